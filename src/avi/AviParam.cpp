/*
 * Reads the headers of an AVI file through a TByteSource once, at construction, without touching
 * media data. Walk loops over top-level RIFF chunks and hands each one's content to
 * ParseAviContent, which descends into 'LIST hdrl' and only notes where 'LIST movi' and 'idx1'
 * sit. ParseHdrl keeps 'avih' and passes each 'LIST strl' to ParseStrl and 'LIST odml' to
 * ParseOdml. ParseStrl fills the TAvistream it appends. Every read goes through m_source, which is
 * set only while Walk runs, and a false return from any parse ends the walk at that RIFF. The
 * TAvistream accessors decode only the bytes kept here.
 */
#include "avi/AviParam.h"

#include <algorithm>
#include <exception>

namespace tavrel {

// ---------------------------------------------------------------------------
// TAvistream

double TAvistream::FrameRate() const {
    // For example, Rate 30000 and Scale 1001 give about 29.97; a Scale of 0 returns 0.0 instead of
    // dividing by zero.
    const TAviStreamHeader h = Header();
    return h.Scale == 0 ? 0.0 : static_cast<double>(h.Rate) / static_cast<double>(h.Scale);
}

bool TAvistream::HasBitmapInfo() const {
    return FourccType() == kFccVids && m_format.size() >= kBitmapInfoHeaderSize;
}

bool TAvistream::HasDvInfo() const {
    // An "iavs" format is the DV block itself. A "vids" format needs the bitmap header followed by
    // a whole DV block, and a compression that IsDvCompression accepts.
    if (FourccType() == kFccIavs) return m_format.size() >= kDvInfoSize;
    return HasBitmapInfo() && m_format.size() >= kBitmapInfoHeaderSize + kDvInfoSize &&
           IsDvCompression(BitmapInfo().Compression);
}

TDvInfo TAvistream::DvInfo() const {
    // A stream without DV info gives a default-constructed TDvInfo.
    if (!HasDvInfo()) return {};
    const std::span<const std::uint8_t> format(m_format);
    return TDvInfo::Decode(FourccType() == kFccIavs ? format
                                                    : format.subspan(kBitmapInfoHeaderSize));
}

std::vector<TSuperIndexEntry> TAvistream::SuperIndexEntries() const {
    std::vector<TSuperIndexEntry> entries;
    const TAviIndexHeader h = IndexHeader();
    // Only an index of indexes whose entries are four 32-bit words decodes; any other index type,
    // or no 'indx' at all, gives an empty list.
    if (!HasIndex() || h.IndexType != kAviIndexOfIndexes || h.LongsPerEntry != 4) return entries;
    // kept is how many entries fit in the bytes stored after the header. A file declaring 1000
    // entries in use therefore still yields only kept entries.
    const std::size_t kept = (kIndexBytes - kIndexHeaderSize) / kSuperIndexEntrySize;
    const std::size_t count = std::min<std::size_t>(kept, h.EntriesInUse);
    const std::span<const std::uint8_t> bytes(m_index);
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back(TSuperIndexEntry::Decode(
            bytes.subspan(kIndexHeaderSize + i * kSuperIndexEntrySize, kSuperIndexEntrySize)));
    return entries;
}

// ---------------------------------------------------------------------------
// TAviParam

namespace {

// Where the chunk after this one starts: past the payload and its pad byte,
// but never beyond the end of the parent.
std::uint64_t NextChunk(std::uint64_t payload, std::uint32_t size, std::uint64_t end) {
    // The pad byte keeps chunks on even positions: payload 100 with size 5 gives 106. Clamping to
    // end means a lying size can never move the walk outside its parent.
    const std::uint64_t next = payload + size + (size & 1u);
    return std::min(next, end);
}

}  // namespace

TAviParam::TAviParam(const std::filesystem::path& fileName) {
    TFileSource file;
    // On failure the walk is skipped, so IsAvi() stays false and OpenError() holds the reason.
    m_openError = file.Open(fileName, TFileSource::TMode::ReadOnly);
    if (m_openError) return;
    Walk(file);
    // The file closes here: everything the reader answers was read by now.
}

TAviParam::TAviParam(TByteSource& source) {
    Walk(source);
}

const TAvistream* TAviParam::VideoStream() const {
    // A negative index means no stream of that kind was found.
    return m_videoStreamIndex < 0 ? nullptr
                                  : &m_streams[static_cast<std::size_t>(m_videoStreamIndex)];
}

const TAvistream* TAviParam::AudioStream() const {
    return m_audioStreamIndex < 0 ? nullptr
                                  : &m_streams[static_cast<std::size_t>(m_audioStreamIndex)];
}

std::string TAviParam::CodecFourCC() const {
    const TAvistream* video = VideoStream();
    return video ? FourCCBytes(video->FourccHandler()) : std::string("####");
}

void TAviParam::Walk(TByteSource& source) {
    // FileSize() is taken once here, and every bound below is measured against it.
    m_source = &source;
    m_fileSize = source.Size();
    try {
        std::uint64_t pos = 0;
        // The top level is a sequence of RIFF chunks: "AVI " first, then the
        // AVIX ones of an OpenDML file. The first chunk that breaks a rule
        // ends the walk; a RIFF that claims more bytes than the file holds is
        // such a chunk.
        while (m_fileSize - pos >= kChunkHeaderSize) {
            TChunkHeader riff;
            if (!ReadChunkHeader(pos, riff)) break;
            // The 32-bit size is widened first, so that size plus header cannot wrap.
            if (std::uint64_t(riff.Size) + kChunkHeaderSize > m_fileSize - pos) break;
            if (riff.Id != kFccRiff) break;
            TFourCC form = 0;
            if (!ReadListType(riff, form)) break;
            // Only the low three bytes, which are the first three characters, are compared after
            // upper-casing. "AVI " and "AVIX" therefore both pass in any case.
            if ((UpperFourCC(form) & 0x00FFFFFFu) != (kFccAvi & 0x00FFFFFFu)) break;
            const std::uint64_t end = riff.Payload + riff.Size;
            // The content starts after the 4-byte form type.
            if (!ParseAviContent(riff.Payload + kListTypeSize, end)) break;
            // A RIFF counts only after its content parsed without error.
            m_isAvi = true;
            ++m_riffCount;
            pos = NextChunk(riff.Payload, riff.Size, m_fileSize);
        }
    } catch (const std::exception&) {
        // Out of memory while keeping a format: the walk ends where it was.
    }
    // The source may not outlive the walk, so no accessor uses it afterwards.
    m_source = nullptr;
}

bool TAviParam::ReadChunkHeader(std::uint64_t pos, TChunkHeader& out) {
    std::array<std::uint8_t, kChunkHeaderSize> bytes{};
    if (!m_source->ReadAt(pos, bytes)) return false;
    out.Id = Le32(bytes, 0);
    out.Size = Le32(bytes, 4);
    out.Payload = pos + kChunkHeaderSize;
    return true;
}

bool TAviParam::ReadListType(const TChunkHeader& chunk, TFourCC& type) {
    // A list too short to hold its type is treated as broken.
    if (chunk.Size < kListTypeSize) return false;
    std::array<std::uint8_t, kListTypeSize> bytes{};
    if (!m_source->ReadAt(chunk.Payload, bytes)) return false;
    type = Le32(bytes, 0);
    return true;
}

bool TAviParam::AtZeroRun(const TChunkHeader& chunk, std::uint64_t end) {
    if (!IsZeroChunkHeader(chunk.Id, chunk.Size)) return false;
    // The chunk's own start is recovered from its payload position.
    const std::uint64_t pos = chunk.Payload - kChunkHeaderSize;
    if (!ZeroRunAt(*m_source, pos, end)) return false;
    // Only the first zero run is recorded, so later runs leave it unchanged.
    if (m_zeroRunPosition == 0) m_zeroRunPosition = pos;
    return true;
}

bool TAviParam::ReadPayload(std::uint64_t pos, std::uint64_t size, std::span<std::uint8_t> out) {
    // out is zeroed before reading, so a short payload leaves zeros past n. For example, size 20
    // into a 56-byte buffer reads 20 bytes and leaves 36 zeros.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, out.size()));
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return m_source->ReadAt(pos, out.first(n));
}

bool TAviParam::ParseAviContent(std::uint64_t begin, std::uint64_t end) {
    std::uint64_t pos = begin;
    while (end - pos >= kChunkHeaderSize) {
        TChunkHeader chunk;
        // A failed header read ends the content but still counts as success, so the RIFF is kept
        // with what was already found.
        if (!ReadChunkHeader(pos, chunk)) return true;
        // Zeros instead of the next chunk: the content ends with what came before.
        if (AtZeroRun(chunk, end)) return true;
        // A child larger than what remains of its RIFF makes the whole RIFF invalid, which stops
        // the walk.
        if (std::uint64_t(chunk.Size) + kChunkHeaderSize > end - pos) return false;
        if (chunk.Id == kFccList) {
            TFourCC type = 0;
            if (!ReadListType(chunk, type)) return false;
            const std::uint64_t listEnd = chunk.Payload + chunk.Size;
            if (type == kFccHdrl) {
                // Only a failing hdrl rejects the RIFF; strl and odml failures are contained
                // inside ParseHdrl.
                if (!ParseHdrl(chunk.Payload + kListTypeSize, listEnd)) return false;
            } else if (type == kFccMovi) {
                // A later 'LIST movi' overwrites this, so the last one met wins; its data is never
                // read.
                m_moviPosition = chunk.Payload + kListTypeSize;
            }
        } else if (chunk.Id == kFccIdx1) {
            m_idx1Position = chunk.Payload;
        }
        // Every chunk, lists included, is left by its declared size: a list
        // walked only in part does not shift the chunks that follow it.
        pos = NextChunk(chunk.Payload, chunk.Size, end);
    }
    return true;
}

bool TAviParam::ParseHdrl(std::uint64_t begin, std::uint64_t end) {
    std::uint64_t pos = begin;
    while (end - pos >= kChunkHeaderSize) {
        TChunkHeader chunk;
        if (!ReadChunkHeader(pos, chunk)) return false;
        if (AtZeroRun(chunk, end)) return true;
        // A child that claims more than its list holds is cut to the list.
        const std::uint64_t size = std::min<std::uint64_t>(chunk.Size, end - chunk.Payload);
        if (chunk.Id == kFccAvih) {
            if (!ReadPayload(chunk.Payload, size, m_mainHeader)) return false;
        } else if (chunk.Id == kFccList) {
            TFourCC type = 0;
            // The results of ParseStrl and ParseOdml are ignored, so a broken stream list does not
            // end hdrl.
            if (size >= kListTypeSize && ReadListType(chunk, type)) {
                const std::uint64_t listEnd = chunk.Payload + size;
                if (type == kFccStrl)
                    ParseStrl(chunk.Payload + kListTypeSize, listEnd);
                else if (type == kFccOdml)
                    ParseOdml(chunk.Payload + kListTypeSize, listEnd);
            }
        }
        // Advancing by the declared size, clamped to end, lets an oversized child end the loop.
        pos = NextChunk(chunk.Payload, chunk.Size, end);
    }
    return true;
}

bool TAviParam::ParseStrl(std::uint64_t begin, std::uint64_t end) {
    // Past kMaxStreams the list is skipped whole; the caller ignores the false.
    if (m_streams.size() >= kMaxStreams) return false;
    // The entry exists before any of its chunks are read, so a strl without 'strh' still counts as
    // a stream with zero headers.
    m_streams.emplace_back();
    const auto index = static_cast<std::int32_t>(m_streams.size() - 1);
    std::uint64_t pos = begin;
    while (end - pos >= kChunkHeaderSize) {
        TChunkHeader chunk;
        if (!ReadChunkHeader(pos, chunk)) return false;
        if (AtZeroRun(chunk, end)) return true;
        const std::uint64_t size = std::min<std::uint64_t>(chunk.Size, end - chunk.Payload);
        // Keep going through the reference: a read below may be the last one.
        TAvistream& stream = m_streams.back();
        if (chunk.Id == kFccStrh) {
            if (!ReadPayload(chunk.Payload, size, stream.m_header)) return false;
            const TFourCC type = stream.FourccType();
            if (type == kFccAuds) {
                // Only the first audio and the first video stream are recorded, in file order.
                if (m_audioStreamIndex < 0) m_audioStreamIndex = index;
            } else if (type == kFccVids || type == kFccIavs) {
                if (m_videoStreamIndex < 0) m_videoStreamIndex = index;
            }
        } else if (chunk.Id == kFccStrf) {
            // The kept size is capped, so a corrupt declared size cannot force a huge allocation.
            const auto kept = static_cast<std::size_t>(
                std::min<std::uint64_t>(size, TAvistream::kMaxFormatBytes));
            stream.m_format.assign(kept, 0);
            // The raw declared size is stored, even when it is larger than what was kept.
            stream.m_declaredFormatSize = chunk.Size;
            // A failed read leaves no partial format behind.
            if (!m_source->ReadAt(chunk.Payload, stream.m_format)) {
                stream.m_format.clear();
                return false;
            }
        } else if (chunk.Id == kFccIndx) {
            // An index too short for its header and four entries ends the list.
            if (size < TAvistream::kIndexBytes) return true;
            if (!m_source->ReadAt(chunk.Payload, stream.m_index)) return false;
            // HasIndex() depends on this position being nonzero. It is set only after the full
            // kIndexBytes were read.
            stream.m_indexEntriesPosition = chunk.Payload + kIndexHeaderSize;
        }
        pos = NextChunk(chunk.Payload, chunk.Size, end);
    }
    return true;
}

bool TAviParam::ParseOdml(std::uint64_t begin, std::uint64_t end) {
    // This is set as soon as the list is met, even if it holds no 'dmlh'.
    m_hasOdml = true;
    std::uint64_t pos = begin;
    while (end - pos >= kChunkHeaderSize) {
        TChunkHeader chunk;
        if (!ReadChunkHeader(pos, chunk)) return false;
        if (AtZeroRun(chunk, end)) return true;
        const std::uint64_t size = std::min<std::uint64_t>(chunk.Size, end - chunk.Payload);
        if (chunk.Id == kFccDmlh && !ReadPayload(chunk.Payload, size, m_extendedHeader))
            return false;
        pos = NextChunk(chunk.Payload, chunk.Size, end);
    }
    return true;
}

}  // namespace tavrel

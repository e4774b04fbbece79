/*
 * Lays out trees of RIFF chunks as bytes and builds DV AVI files from a TAviSpec. Chunk, List and
 * Riff make tree nodes. Build walks them depth-first through Emit, which writes each header,
 * appends the payload or the children, then fills in the size and records where each labelled
 * payload lies. The payload helpers produce little-endian AVI structures, and DvAviChunks
 * assembles the hdrl, movi, idx1 and AVIX parts. MakeDvAvi builds the file twice when the OpenDML
 * super index must point at positions known only after layout. The remaining helpers edit finished
 * files and handle temporary folders and file input and output.
 */
#include "support/RiffBuilder.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace tavrel::test {

TChunk Chunk(const std::string& id, TBytes payload, const std::string& label) {
    TChunk c;
    c.Id = id;
    c.Payload = std::move(payload);
    c.Label = label;
    return c;
}

// The id is fixed to LIST. Payload stays empty because Emit writes only the list type and the
// children of a list.
TChunk List(const std::string& type, std::vector<TChunk> children, const std::string& label) {
    TChunk c;
    c.Id = "LIST";
    c.ListType = type;
    c.Children = std::move(children);
    c.Label = label;
    return c;
}

// Emit treats RIFF and LIST alike, so only the id differs from List.
TChunk Riff(const std::string& form, std::vector<TChunk> children, const std::string& label) {
    TChunk c = List(form, std::move(children), label);
    c.Id = "RIFF";
    return c;
}

void Put16(TBytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(TBytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Put64(TBytes& b, std::uint64_t v) {
    Put32(b, static_cast<std::uint32_t>(v));
    Put32(b, static_cast<std::uint32_t>(v >> 32));
}

// Always writes exactly four bytes: a short code is padded with spaces and a longer one is cut, so
// "ab" becomes "ab  ".
void PutFourCC(TBytes& b, const std::string& code) {
    for (std::size_t i = 0; i < 4; ++i)
        b.push_back(i < code.size() ? static_cast<std::uint8_t>(code[i]) : ' ');
}

// Reads little-endian. The caller must keep pos + 4 within b, because the indexing is not checked.
std::uint32_t Get32(std::span<const std::uint8_t> b, std::uint64_t pos) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[pos + i]) << (8 * i);
    return v;
}

std::string GetFourCC(std::span<const std::uint8_t> b, std::uint64_t pos) {
    return std::string(reinterpret_cast<const char*>(b.data() + pos), 4);
}

namespace {

// The size field is first written as 0 and filled in later, because a list's size is known only
// after its children, pads included, are out. The size counts from just past the header, so for a
// list it includes the four-byte list type. The pad byte after an odd payload comes after the size
// is filled in and is not counted. Example: a 5-byte chunk declares size 5 and takes 8 + 5 + 1 =
// 14 bytes.
void Emit(const TChunk& c, TBytes& out, std::map<std::string, std::uint64_t>& labels) {
    const std::size_t start = out.size();
    PutFourCC(out, c.Id);
    Put32(out, 0);
    const std::size_t payload = out.size();
    // The label maps to the position just past the header: the payload of a plain chunk, or the
    // list type of a list.
    if (!c.Label.empty()) labels[c.Label] = payload;
    if (c.Id == "RIFF" || c.Id == "LIST") {
        PutFourCC(out, c.ListType);
        for (const TChunk& child : c.Children) Emit(child, out, labels);
    } else {
        out.insert(out.end(), c.Payload.begin(), c.Payload.end());
    }
    const std::size_t size = out.size() - payload;
    // DeclaredSize replaces only the written field. The bytes emitted and the pad decision still
    // follow the true size.
    const std::uint32_t declared = c.DeclaredSize.value_or(static_cast<std::uint32_t>(size));
    for (int i = 0; i < 4; ++i) out[start + 4 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    if ((size & 1) && c.Pad) out.push_back(0);
}

// Pads with zeros or cuts to size, so a size below the natural length cuts the structure short.
TBytes Sized(TBytes b, std::size_t size) {
    b.resize(size, 0);
    return b;
}

}  // namespace

// Labels share one map across the whole tree, so a label used twice keeps the later position.
TRiffImage Build(const std::vector<TChunk>& chunks) {
    TRiffImage image;
    for (const TChunk& c : chunks) Emit(c, image.Bytes, image.Payloads);
    return image;
}

// The main header is 56 bytes: ten fields, then four zero words. MaxBytesPerSec, the flags and the
// buffer size are fixed.
TBytes AvihPayload(std::uint32_t microSecPerFrame, std::uint32_t totalFrames, std::uint32_t streams,
                   std::uint32_t width, std::uint32_t height) {
    TBytes b;
    Put32(b, microSecPerFrame);
    Put32(b, 3600000);  // MaxBytesPerSec
    Put32(b, 0);        // PaddingGranularity
    Put32(b, 0x910);    // Flags: has index, interleaved, trust chunk type
    Put32(b, totalFrames);
    Put32(b, 0);  // InitialFrames
    Put32(b, streams);
    Put32(b, 144008);  // SuggestedBufferSize
    Put32(b, width);
    Put32(b, height);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    return b;
}

// An empty handler writes four zero bytes instead of a FourCC. The last four words always say 0,
// 0, 720, 576. The natural length is 56 bytes before Sized cuts or pads it.
TBytes StrhPayload(const std::string& type, const std::string& handler, std::uint32_t scale,
                   std::uint32_t rate, std::uint32_t length, std::size_t size) {
    TBytes b;
    PutFourCC(b, type);
    if (handler.empty())
        Put32(b, 0);
    else
        PutFourCC(b, handler);
    Put32(b, 0);  // Flags
    Put16(b, 0);  // Priority
    Put16(b, 0);  // Language
    Put32(b, 0);  // InitialFrames
    Put32(b, scale);
    Put32(b, rate);
    Put32(b, 0);  // Start
    Put32(b, length);
    Put32(b, 144000);      // SuggestedBufferSize
    Put32(b, 0xFFFFFFFF);  // Quality
    Put32(b, 0);           // SampleSize
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 720);
    Put16(b, 576);
    return Sized(std::move(b), size);
}

TBytes DvInfoPayload(bool pal) {
    TBytes b;
    Put32(b, pal ? 0xD0E0C000u : 0xD0C0C000u);  // DVAAuxSrc: 48 kHz
    Put32(b, 0x00FFFFFFu);                      // DVAAuxCtl
    Put32(b, pal ? 0xD0E0C000u : 0xD0C0C000u);  // DVAAuxSrc1
    Put32(b, 0x00FFFFFFu);                      // DVAAuxCtl1
    Put32(b, pal ? 0xFF20FF00u : 0xFF00FF00u);  // DVVAuxSrc: bit 21 is the 50/60 flag
    Put32(b, 0xFFFF3800u);                      // DVVAuxCtl
    Put32(b, 0);
    Put32(b, 0);
    return b;
}

// A 40-byte header whose size field says 40. With withDvInfo, the 32-byte DV info follows, and its
// PAL choice comes from a height of 576.
TBytes BitmapInfoPayload(const std::string& compression, std::int32_t width, std::int32_t height,
                         bool withDvInfo) {
    TBytes b;
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, 24);
    PutFourCC(b, compression);
    Put32(b, 144000);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    if (withDvInfo) {
        const TBytes dv = DvInfoPayload(height == 576);
        b.insert(b.end(), dv.begin(), dv.end());
    }
    return b;
}

// Byte rate and block align come from channels times whole bytes per sample: 2 channels at 48000
// Hz and 16 bits give 192000 and 4. The natural length is 18 bytes, ending with a zero extra-size
// field.
TBytes WaveFormatPayload(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         std::size_t size) {
    TBytes b;
    Put16(b, 1);  // PCM
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * (bits / 8u));
    Put16(b, static_cast<std::uint16_t>(channels * (bits / 8u)));
    Put16(b, bits);
    Put16(b, 0);
    return Sized(std::move(b), size);
}

// The header holds the real entry count, but the table always has max(capacity, entries) slots,
// with unused slots zero. The payload length therefore does not depend on how many slots are
// filled: 24 header bytes plus 16 per slot.
TBytes SuperIndexPayload(const std::string& chunkId, const std::vector<TIndexEntry>& entries,
                         std::size_t capacity) {
    TBytes b;
    Put16(b, 4);  // wLongsPerEntry
    b.push_back(0);
    b.push_back(0);  // AVI_INDEX_OF_INDEXES
    Put32(b, static_cast<std::uint32_t>(entries.size()));
    PutFourCC(b, chunkId);
    for (int i = 0; i < 3; ++i) Put32(b, 0);
    for (std::size_t i = 0; i < std::max(capacity, entries.size()); ++i) {
        const TIndexEntry e = i < entries.size() ? entries[i] : TIndexEntry{};
        Put64(b, e.Offset);
        Put32(b, e.Size);
        Put32(b, e.Duration);
    }
    return b;
}

// The entry offsets follow 8 + i * (frameSize + 8), a run of equal chunks each with an 8-byte
// header. frameSize 64 gives 8, 80, 152.
TBytes StandardIndexPayload(const std::string& chunkId, std::uint64_t baseOffset,
                            std::uint32_t count, std::uint32_t frameSize) {
    TBytes b;
    Put16(b, 2);
    b.push_back(0);
    b.push_back(1);  // AVI_INDEX_OF_CHUNKS
    Put32(b, count);
    PutFourCC(b, chunkId);
    Put64(b, baseOffset);
    Put32(b, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        Put32(b, 8 + i * (frameSize + 8));
        Put32(b, frameSize);
    }
    return b;
}

// The frame count is followed by zeros up to 248 bytes.
TBytes DmlhPayload(std::uint32_t totalFrames) {
    TBytes b;
    Put32(b, totalFrames);
    return Sized(std::move(b), 248);
}

TBytes TextPayload(const std::string& text) {
    TBytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

namespace {

// Only the last two decimal digits of stream are used: stream 1 with "wb" gives "01wb", and stream
// 112 gives "12wb".
std::string StreamChunkId(int stream, const char* kind) {
    const int n = stream % 100;
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)} + kind;
}

// Each frame's bytes are all 0x10 + f, so frames differ by content. Each audio stream adds an
// 8-byte chunk of 0x33 after every video chunk. When there are AVIX RIFFs, every movi ends with an
// ix00 standard index labelled ix<riff>.
std::vector<TChunk> Movi(const TAviSpec& recipe, int streams, int riff) {
    std::vector<TChunk> chunks;
    for (int f = 0; f < recipe.FramesPerRiff; ++f) {
        TBytes frame(recipe.FrameBytes, static_cast<std::uint8_t>(0x10 + f));
        chunks.push_back(Chunk(StreamChunkId(0, "dc"), frame));
        for (int s = 1; s < streams; ++s)
            chunks.push_back(Chunk(StreamChunkId(s, "wb"), TBytes(8, 0x33)));
    }
    if (recipe.AvixRiffs > 0)
        chunks.push_back(
            Chunk("ix00",
                  StandardIndexPayload("00dc", 0, static_cast<std::uint32_t>(recipe.FramesPerRiff),
                                       static_cast<std::uint32_t>(recipe.FrameBytes)),
                  "ix" + std::to_string(riff)));
    return chunks;
}

// Type 1 has one stream; type 2 has one video stream plus AudioStreams audio streams. frames
// counts the frames of all RIFFs together and is used for the stream lengths and dmlh. The avih
// total-frames field gets only FramesPerRiff. PAL uses rate 25 over scale 1 and 40000 microseconds
// a frame; otherwise 30000 over 1001 and 33367.
std::vector<TChunk> DvAviChunks(const TAviSpec& recipe,
                                const std::vector<TIndexEntry>& videoIndex) {
    const bool pal = recipe.Pal;
    const std::uint32_t scale = pal ? 1 : 1001;
    const std::uint32_t rate = pal ? 25 : 30000;
    const std::int32_t height = pal ? 576 : 480;
    const int streams = recipe.Type == 1 ? 1 : 1 + recipe.AudioStreams;
    const auto frames = static_cast<std::uint32_t>(recipe.FramesPerRiff * (1 + recipe.AvixRiffs));
    const bool odml = recipe.AvixRiffs > 0;

    std::vector<TChunk> hdrl;
    hdrl.push_back(Chunk(
        "avih",
        AvihPayload(pal ? 40000 : 33367, static_cast<std::uint32_t>(recipe.FramesPerRiff),
                    static_cast<std::uint32_t>(streams), 720, static_cast<std::uint32_t>(height)),
        "avih"));
    for (int s = 0; s < streams; ++s) {
        const std::string n = std::to_string(s);
        std::vector<TChunk> strl;
        if (s == 0) {
            strl.push_back(Chunk("strh",
                                 StrhPayload(recipe.Type == 1 ? "iavs" : "vids", recipe.Handler,
                                             scale, rate, frames, recipe.StrhSize),
                                 "strh" + n));
            strl.push_back(Chunk("strf",
                                 recipe.Type == 1 ? DvInfoPayload(pal)
                                                  : BitmapInfoPayload("dvsd", 720, height, true),
                                 "strf" + n));
        } else {
            // The audio length is 1920 samples per frame, so 2 frames give 3840.
            strl.push_back(Chunk("strh",
                                 StrhPayload("auds", "", 1, 48000, frames * 1920, recipe.StrhSize),
                                 "strh" + n));
            strl.push_back(Chunk("strf", WaveFormatPayload(2, 48000, 16), "strf" + n));
        }
        // Every stream gets an indx when OpenDML is on, but only the video stream's indx has
        // entries. Each indx has at least 4 slots.
        if (odml)
            strl.push_back(Chunk("indx",
                                 SuperIndexPayload(StreamChunkId(s, s == 0 ? "dc" : "wb"),
                                                   s == 0 ? videoIndex : std::vector<TIndexEntry>{},
                                                   std::max(4, recipe.AvixRiffs + 1)),
                                 "indx" + n));
        hdrl.push_back(List("strl", std::move(strl), "strl" + n));
    }
    // The two JUNK payloads are 5 and 7 bytes, so Emit follows each with a pad byte.
    if (recipe.OddJunk) hdrl.push_back(Chunk("JUNK", TBytes(5, 0x4A)));
    if (odml) hdrl.push_back(List("odml", {Chunk("dmlh", DmlhPayload(frames), "dmlh")}, "odml"));

    std::vector<TChunk> avi;
    avi.push_back(List("hdrl", std::move(hdrl), "hdrl"));
    if (!recipe.InfoText.empty())
        avi.push_back(List("INFO", {Chunk("ISFT", TextPayload(recipe.InfoText), "isft")}, "info"));
    if (recipe.OddJunk) avi.push_back(Chunk("JUNK", TBytes(7, 0x4A), "junk"));
    avi.push_back(List("movi", Movi(recipe, streams, 0), "movi"));

    TBytes idx1;
    // idx1 offsets count from the movi list type, so the first chunk sits at 4. A video step adds
    // header, payload and pad; an audio step adds 16. With FrameBytes 64 and one audio stream, the
    // offsets are 4, 76, 92, 164.
    std::uint32_t offset = 4;
    for (int f = 0; f < recipe.FramesPerRiff; ++f) {
        PutFourCC(idx1, StreamChunkId(0, "dc"));
        Put32(idx1, 0x10);
        Put32(idx1, offset);
        Put32(idx1, static_cast<std::uint32_t>(recipe.FrameBytes));
        offset += static_cast<std::uint32_t>(8 + recipe.FrameBytes + (recipe.FrameBytes & 1));
        for (int s = 1; s < streams; ++s) {
            PutFourCC(idx1, StreamChunkId(s, "wb"));
            Put32(idx1, 0);
            Put32(idx1, offset);
            Put32(idx1, 8);
            offset += 16;
        }
    }
    avi.push_back(Chunk("idx1", idx1, "idx1"));

    std::vector<TChunk> file;
    file.push_back(Riff("AVI ", std::move(avi), "riff0"));
    // Each extra RIFF is an AVIX form holding only a movi list, labelled avix<r> and movi<r>.
    for (int r = 1; r <= recipe.AvixRiffs; ++r) {
        const std::string n = std::to_string(r);
        file.push_back(
            Riff("AVIX", {List("movi", Movi(recipe, streams, r), "movi" + n)}, "avix" + n));
    }
    return file;
}

}  // namespace

TRiffImage MakeDvAvi(const TAviSpec& recipe) {
    // Without AVIX RIFFs there is no super index, so one pass is enough.
    if (recipe.AvixRiffs == 0) return Build(DvAviChunks(recipe, {}));
    // Two passes: the super index points at the ix00 chunks, whose places are
    // known once the file is laid out (the index keeps its size).
    std::vector<TIndexEntry> placeholder(static_cast<std::size_t>(recipe.AvixRiffs + 1));
    // The placeholder has as many entries as the final index, so the second layout puts every
    // chunk where the first layout did.
    const TRiffImage first = Build(DvAviChunks(recipe, placeholder));
    std::vector<TIndexEntry> entries;
    for (int r = 0; r <= recipe.AvixRiffs; ++r) {
        const std::uint64_t payload = first.At("ix" + std::to_string(r));
        // The ix label points at the payload. The size lies 4 bytes before it and the chunk header
        // 8 bytes before it, so each entry covers the whole chunk: size + 8 bytes from the header.
        const std::uint32_t size = Get32(first.Bytes, payload - 4);
        entries.push_back(
            {payload - 8, size + 8, static_cast<std::uint32_t>(recipe.FramesPerRiff)});
    }
    return Build(DvAviChunks(recipe, entries));
}

// Steps from chunk to chunk by declared size plus pad and stops when fewer than 8 bytes remain. It
// returns the last header position seen, or 0 for a file shorter than 8 bytes. Example: sizes 5
// then 4 put headers at 0 and 14.
std::uint64_t LastTopLevelChunk(std::span<const std::uint8_t> file) {
    std::uint64_t last = 0;
    for (std::uint64_t pos = 0; pos + 8 <= file.size();) {
        last = pos;
        const std::uint64_t size = Get32(file, pos + 4);
        pos += 8 + size + (size & 1);
    }
    return last;
}

// The zeros go at the end of the file, so the enlarged size covers them only when the last
// top-level chunk ends at the file's end.
TBytes WithZeroTail(TBytes file, std::size_t zeros) {
    const std::uint64_t last = LastTopLevelChunk(file);
    // The sum is taken in 64 bits so the check below can see a total past the 32-bit field.
    const std::uint64_t size = std::uint64_t(Get32(file, last + 4)) + zeros;
    if (size > 0xFFFFFFFFu) throw std::length_error("a RIFF holds at most 4 GiB");
    for (int i = 0; i < 4; ++i) file[last + 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    file.resize(file.size() + zeros, 0);
    return file;
}

// The id is four NUL bytes and the declared size is 0. Emit still writes the zeros, and for an odd
// count a pad byte, because it goes by the true size.
TChunk Zeros(std::size_t zeros) {
    TChunk c = Chunk(std::string(4, '\0'), TBytes(zeros, 0));
    c.DeclaredSize = 0;
    return c;
}

TTempFolder::TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates a folder with a unique name. A failure
    // throws.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TTempFolder::~TTempFolder() {
    // Errors go to ec and are not reported.
    std::error_code ec;
    // Files made read-only by a test must not stay behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // An existing file is truncated. A failure to open or write throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

TBytes ReadFile(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty result, not an error.
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tavrel::test

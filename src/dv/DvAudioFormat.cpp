#include "dv/DvAudioFormat.h"

#include <array>
#include <bit>

#include "dv/DvFrame.h"

namespace tavrel {

namespace {

constexpr int kHalf525 = kSequences525 / 2;
constexpr int kHalf625 = kSequences625 / 2;

// One row of samples of a half (45 at 525/60, 54 at 625/50) visits each audio
// block of the half once, at the same byte; the next row uses the next
// sample slot of every block. Inside a row, sample n goes to sequence
// (n/3 + 2(n%3)) mod sequences-per-half and to block 3(n%3) + (n mod row) /
// (row/3).
template <int kSequencesPerHalf, int kBytesPerSample, int kCount>
constexpr std::array<std::uint32_t, kCount> MakePositions() {
    constexpr int kRow = kSequencesPerHalf * kAudioBlocksPerSequence;
    std::array<std::uint32_t, kCount> positions{};
    for (int n = 0; n < kCount; ++n) {
        const int sequence = (n / 3 + 2 * (n % 3)) % kSequencesPerHalf;
        const int block = 3 * (n % 3) + (n % kRow) / (kRow / 3);
        const int byte = 8 + kBytesPerSample * (n / kRow);
        positions[n] = static_cast<std::uint32_t>(sequence * kDifSequenceSize + kAudioOffset +
                                                  block * kAudioBlockStep + byte);
    }
    return positions;
}

constexpr auto kPositions525x16 = MakePositions<kHalf525, 2, 1620>();
constexpr auto kPositions625x16 = MakePositions<kHalf625, 2, 1944>();
constexpr auto kPositions525x12 = MakePositions<kHalf525, 3, 1080>();
constexpr auto kPositions625x12 = MakePositions<kHalf625, 3, 1296>();

// Value of a non-negative code 0..2047.
constexpr int ExpandPositive(int code) {
    if (code < 512) return code;
    const int shift = (code >> 8) - 1;
    return (code - 256 * shift) << shift;
}

constexpr std::array<std::int16_t, 4096> MakeExpandTable() {
    std::array<std::int16_t, 4096> table{};
    for (int stored = 0; stored < 4096; ++stored) {
        const int code = stored < 2048 ? stored : stored - 4096;
        int value = 0;
        if (code >= 0)
            value = ExpandPositive(code);
        else if (code != -2048)
            value = ~ExpandPositive(~code);
        table[stored] = static_cast<std::int16_t>(value);
    }
    return table;
}

constexpr auto kExpand12 = MakeExpandTable();

// Nearest code of a non-negative value, at most `limit`.
int CompressPositive(int value, int limit) {
    int code = value;
    if (value >= 512) {
        const int shift = std::bit_width(static_cast<unsigned>(value)) - 9;
        // Rounding may carry into the first code of the next range, whose
        // value is the next step up: still the nearest.
        code = ((value + (1 << (shift - 1))) >> shift) + 256 * shift;
    }
    return code < limit ? code : limit;
}

int RateIndex(int sampleRate) {
    switch (sampleRate) {
        case 48000:
            return 0;
        case 44100:
            return 1;
        case 32000:
            return 2;
        default:
            return -1;
    }
}

constexpr int kRates[3] = {48000, 44100, 32000};
constexpr int kMinSamples[2][3] = {{1896, 1742, 1264}, {1580, 1452, 1053}};  // [525?][rate]
constexpr int kMaxSamples[2][3] = {{1944, 1786, 1296}, {1620, 1489, 1080}};

// One readable copy of the source pack.
struct TCopy {
    std::uint8_t Key1 = 0;  // PC1 without its reserved bit: LF, AF_SIZE
    std::uint8_t Key4 = 0;  // PC4 without TC: EF, SMP, QU
    std::uint8_t Mode = 0;  // audio mode of PC2
    std::uint8_t Half = 0;  // 0: first audio block channel, 1: second
};

bool ReadCopy(const std::uint8_t* pack, bool is525_60, int half, TCopy& out) {
    const int rate = (pack[4] >> 3) & 0x07;
    const int quantisation = pack[4] & 0x07;
    if (rate > 2 || quantisation > 1) return false;
    if (quantisation == 1 && kRates[rate] != 32000) return false;  // 12 bits hold only 32 kHz
    const int samples = kMinSamples[is525_60][rate] + (pack[1] & 0x3F);
    if (samples > kMaxSamples[is525_60][rate]) return false;
    out.Key1 = static_cast<std::uint8_t>(pack[1] & 0xBF);
    out.Key4 = static_cast<std::uint8_t>(pack[4] & 0xBF);
    out.Mode = static_cast<std::uint8_t>(pack[2] & 0x0F);
    out.Half = static_cast<std::uint8_t>(half);
    return true;
}

}  // namespace

bool operator==(const TDvAudioFormat& a, const TDvAudioFormat& b) {
    return a.Is525_60 == b.Is525_60 && a.SampleRate == b.SampleRate && a.Bits == b.Bits &&
           a.Samples == b.Samples && a.Locked == b.Locked && a.Emphasis == b.Emphasis &&
           a.Pairs == b.Pairs && a.Channels == b.Channels;
}

int DvAudioMinSamples(bool is525_60, int sampleRate) {
    const int r = RateIndex(sampleRate);
    return r < 0 ? 0 : kMinSamples[is525_60][r];
}

int DvAudioMaxSamples(bool is525_60, int sampleRate) {
    const int r = RateIndex(sampleRate);
    return r < 0 ? 0 : kMaxSamples[is525_60][r];
}

int DvAudioSamplesForFrame(bool is525_60, int sampleRate, bool locked, std::int64_t frameIndex) {
    if (RateIndex(sampleRate) < 0 || frameIndex < 0) return 0;
    if (!is525_60) return sampleRate / 25;
    // Samples per 1000 frames × 30 = rate × 1001: exact integer arithmetic.
    const std::int64_t perFrameNum = static_cast<std::int64_t>(sampleRate) * 1001;
    if (locked) {
        const std::int64_t den = 60000;  // counts in pairs of samples
        return static_cast<int>(
            2 * ((frameIndex + 1) * perFrameNum / den - frameIndex * perFrameNum / den));
    }
    const std::int64_t den = 30000;
    return static_cast<int>((frameIndex + 1) * perFrameNum / den - frameIndex * perFrameNum / den);
}

int DvAudioNominalSamples(bool is525_60, int sampleRate) {
    if (RateIndex(sampleRate) < 0) return 0;
    if (!is525_60) return sampleRate / 25;
    return static_cast<int>((static_cast<std::int64_t>(sampleRate) * 1001 + 15000) / 30000);
}

std::int16_t DvAudioExpand12(int code12) {
    return kExpand12[static_cast<unsigned>(code12) & 0xFFF];
}

int DvAudioCompress12(std::int16_t value) {
    if (value >= 0) return CompressPositive(value, 2047);
    // ~value is -value - 1 >= 0; the largest code would mirror into the
    // error code, so the negative side stops one code earlier.
    const int mirrored = CompressPositive(~static_cast<int>(value), 2046);
    return ~mirrored & 0xFFF;
}

std::span<const std::uint32_t> DvAudioPositions(bool is525_60, int bits) {
    using TPositions = std::span<const std::uint32_t>;
    if (bits == 12) return is525_60 ? TPositions(kPositions525x12) : TPositions(kPositions625x12);
    return is525_60 ? TPositions(kPositions525x16) : TPositions(kPositions625x16);
}

std::size_t DvAudioHalfOffset(bool is525_60) {
    return (is525_60 ? kHalf525 : kHalf625) * kDifSequenceSize;
}

int DvAudioSourcePackBlock(int sequence) {
    return sequence % 2 == 0 ? 3 : 0;
}

bool ReadDvAudioFormat(std::span<const std::uint8_t> frame, TDvAudioFormat& out) {
    const int nSeq = SequencesForLength(frame.size());
    if (nSeq == 0) return false;
    const bool is525 = nSeq == kSequences525;

    // Every source pack of the frame, wherever a block holds one.
    std::array<TCopy, kMaxSequences * kAudioBlocksPerSequence> copies;
    int count = 0;
    for (int s = 0; s < nSeq; ++s) {
        const std::uint8_t* sequence = frame.data() + s * kDifSequenceSize + kAudioOffset;
        for (int k = 0; k < kAudioBlocksPerSequence; ++k) {
            const std::uint8_t* pack = sequence + k * kAudioBlockStep + 3;
            if (pack[0] == kPackAudioSource && ReadCopy(pack, is525, s >= nSeq / 2, copies[count]))
                ++count;
        }
    }
    if (count == 0) return false;

    // The most frequent reading wins; the first one on a tie.
    int best = 0;
    int bestVotes = 0;
    for (int i = 0; i < count && bestVotes * 2 <= count; ++i) {
        int votes = 0;
        for (int j = i; j < count; ++j)
            votes += copies[j].Key1 == copies[i].Key1 && copies[j].Key4 == copies[i].Key4;
        if (votes > bestVotes) {
            best = i;
            bestVotes = votes;
        }
    }
    const TCopy& winner = copies[best];

    // Which audio block channels say they hold sound (audio mode 0xF: none).
    int withSound[2] = {0, 0};
    int without[2] = {0, 0};
    for (int i = 0; i < count; ++i)
        (copies[i].Mode == 0x0F ? without : withSound)[copies[i].Half]++;
    const bool known[2] = {withSound[0] + without[0] > 0, withSound[1] + without[1] > 0};
    const bool recorded[2] = {withSound[0] >= without[0], withSound[1] >= without[1]};

    TDvAudioFormat f;
    f.Is525_60 = is525;
    const int rate = (winner.Key4 >> 3) & 0x07;
    f.SampleRate = kRates[rate];
    f.Bits = (winner.Key4 & 0x07) == 1 ? 12 : 16;
    f.Samples = kMinSamples[is525][rate] + (winner.Key1 & 0x3F);
    f.Locked = (winner.Key1 & 0x80) == 0;
    f.Emphasis = (winner.Key4 & 0x80) == 0;
    f.Pairs = f.Bits == 12 && known[1] && recorded[1] ? 2 : 1;
    f.Channels = f.Bits == 16 && known[1] && !recorded[1] && (!known[0] || recorded[0]) ? 1 : 2;
    out = f;
    return true;
}

}  // namespace tavrel

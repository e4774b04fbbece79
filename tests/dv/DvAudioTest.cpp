// The DV sound kernels on synthetic frames: where the samples lie, the
// 12-bit code, the sample counts per frame, the AAUX source pack, round
// trips through the encoder and the decoder for every format, damaged packs
// and lost samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioEncoder.h"
#include "dv/DvFrame.h"
#include "support/DvFrameFactory.h"

namespace tavrel {
namespace {

using TPcm = std::vector<std::int16_t>;
using TFrame = std::vector<std::uint8_t>;

// One format to test: system, sample rate, bits per sample, and number of stereo pairs.
struct TCase {
    bool Ntsc;
    int Rate;
    int Bits;
    int Pairs;
};

// Builds the SCOPED_TRACE label, so a failure names its format.
std::string Name(const TCase& c) {
    return std::string(c.Ntsc ? "NTSC " : "PAL ") + std::to_string(c.Rate) + " Hz " +
           std::to_string(c.Bits) + " bits " + std::to_string(c.Pairs) + " pair(s)";
}

// Every format the multiplexer writes, on both systems.
std::vector<TCase> AllCases() {
    // Five formats on each of the two systems, ten cases. The copy c gets the system of the outer
    // loop.
    std::vector<TCase> cases;
    for (bool ntsc : {false, true})
        for (TCase c :
             {TCase{false, 48000, 16, 1}, TCase{false, 44100, 16, 1}, TCase{false, 32000, 16, 1},
              TCase{false, 32000, 12, 1}, TCase{false, 32000, 12, 2}}) {
            c.Ntsc = ntsc;
            cases.push_back(c);
        }
    return cases;
}

// Factory frame with a fixed date and timecode. The round trip checks that the encoder keeps the
// date and time packs.
TFrame CamcorderFrame(bool ntsc) {
    test::TFrameSpec recipe;
    recipe.Standard = ntsc ? test::TStandard::Ntsc : test::TStandard::Pal;
    recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
    recipe.Timecode = TTimecode{0, 0, 2, 17};
    return test::MakeFrame(recipe);  // with AAUX source, control, date and time packs
}

// Random interleaved stereo over the whole range, its ends included.
TPcm RandomPcm(std::mt19937& rng, int samples) {
    // Random draws seldom reach the ends, so the first sample is forced to -32768 on channel 0 and
    // 32767 on channel 1.
    TPcm pcm(static_cast<std::size_t>(samples) * 2);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (auto& v : pcm) v = static_cast<std::int16_t>(any(rng));
    pcm[0] = -32768;
    pcm[1] = 32767;
    return pcm;
}

// What the decoder must give back for what went in.
TPcm Expected(const TPcm& pcm, int bits) {
    // For 12 bits, the value passed through compress and expand. For 16 bits, every value is kept
    // except -32768, which comes back as -32767.
    TPcm out(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        if (bits == 12)
            out[i] = DvAudioExpand12(DvAudioCompress12(pcm[i]));
        else
            out[i] = pcm[i] == -32768 ? -32767 : pcm[i];
    }
    return out;
}

// True for bytes of audio-block data past the 3-byte header. For example, kAudioOffset + 2 gives
// remainder 2 (header, false), and kAudioOffset + kAudioBlockStep + 3 gives remainder 3 (true).
bool InAudioBlockData(std::size_t offset) {
    const std::size_t inSequence = offset % kDifSequenceSize;
    if (inSequence < kAudioOffset) return false;
    const std::size_t fromAudio = inSequence - kAudioOffset;
    return fromAudio % kAudioBlockStep < kDifBlockSize && fromAudio % kAudioBlockStep >= 3;
}

TPcm Decode(TDvAudioDecoder& decoder, const TFrame& frame, const TDvAudioFormat& format, int pair) {
    // Pair 1 is always stereo. EXPECT_EQ makes a short decode a failure while still returning the
    // buffer.
    const int channels = pair == 0 ? format.Channels : 2;
    TPcm out(static_cast<std::size_t>(format.Samples) * channels);
    EXPECT_EQ(decoder.DecodePair(frame, format, pair, out), out.size());
    return out;
}

// Byte 0 of the source pack of one sequence. The control pack of that sequence lies one
// kAudioBlockStep further on, as the encode test relies on.
std::uint8_t* SourcePackOf(TFrame& frame, int sequence) {
    return frame.data() + sequence * kDifSequenceSize + kAudioOffset +
           DvAudioSourcePackBlock(sequence) * kAudioBlockStep + 3;
}

// Marks sample n of one channel as lost, as a recorder does.
void LoseSample(TFrame& frame, const TDvAudioFormat& f, int pair, int channel, int n) {
    // The second channel of 16-bit sound, or the second pair of 12-bit sound, lies
    // DvAudioHalfOffset bytes after the first.
    const std::size_t half = DvAudioHalfOffset(f.Is525_60);
    if (f.Bits == 16) {
        // Writes the 16-bit lost code 0x80 0x00 at the channel's slot.
        std::uint8_t* at = frame.data() + DvAudioPositions(f.Is525_60, 16)[n] + channel * half;
        at[0] = 0x80;
        at[1] = 0x00;
        return;
    }
    // A 12-bit slot is three bytes for two channels. Byte 0 or 1 belongs to one channel, and byte
    // 2 is shared: channel 0 clears its high nibble, channel 1 its low nibble.
    std::uint8_t* at = frame.data() + DvAudioPositions(f.Is525_60, 12)[n] + pair * half;
    at[channel] = 0x80;
    at[2] = static_cast<std::uint8_t>(channel == 0 ? at[2] & 0x0F : at[2] & 0xF0);
}

// Each system and sample width must use exactly 36 (16-bit) or 24 (12-bit) slots per block, over 9
// blocks in half the sequences. Each slot lies in block data at offset 8 or later, and below the
// half offset.
TEST(DvAudioLayout, EverySlotOfTheAudioBlocksHoldsOneSample) {
    for (bool ntsc : {false, true}) {
        const int nSeq = ntsc ? kSequences525 : kSequences625;
        for (int bits : {16, 12}) {
            const auto positions = DvAudioPositions(ntsc, bits);
            EXPECT_EQ(positions.size(),
                      static_cast<std::size_t>((bits == 16 ? 36 : 24) * 9 * nSeq / 2));
            std::set<std::uint32_t> bytes;
            for (std::uint32_t p : positions)
                for (int b = 0; b < (bits == 16 ? 2 : 3); ++b) {
                    EXPECT_TRUE(InAudioBlockData(p + b)) << p;
                    EXPECT_GE((p + b - kAudioOffset) % kAudioBlockStep, 8u);
                    EXPECT_LT(p + b, DvAudioHalfOffset(ntsc));
                    bytes.insert(p + b);
                }
            // 72 data bytes in each of the 9 blocks of half the sequences.
            EXPECT_EQ(bytes.size(), static_cast<std::size_t>(72 * 9 * nSeq / 2));
        }
    }
}

// The first sample of each block of the first sequences, as the standard's
// shuffle tables give them (sample numbers of one channel).
TEST(DvAudioLayout, FollowsTheStandardShuffle) {
    // Sample numbers that land on byte 8 of block k in sequence s, for PAL and NTSC.
    const int pal[2][9] = {{0, 18, 36, 13, 31, 49, 8, 26, 44}, {3, 21, 39, 16, 34, 52, 11, 29, 47}};
    const int ntsc[2][9] = {{0, 15, 30, 10, 25, 40, 5, 20, 35}, {3, 18, 33, 13, 28, 43, 8, 23, 38}};
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 9; ++k) {
            // Byte 8 of block k of sequence s: the first sample slot of that block.
            const std::uint32_t slot =
                s * kDifSequenceSize + kAudioOffset + k * kAudioBlockStep + 8;
            EXPECT_EQ(DvAudioPositions(false, 16)[pal[s][k]], slot);
            EXPECT_EQ(DvAudioPositions(true, 16)[ntsc[s][k]], slot);
            EXPECT_EQ(DvAudioPositions(false, 12)[pal[s][k]], slot);
            EXPECT_EQ(DvAudioPositions(true, 12)[ntsc[s][k]], slot);
        }
    // The next row of samples takes the next slot of the same blocks.
    EXPECT_EQ(DvAudioPositions(false, 16)[54], DvAudioPositions(false, 16)[0] + 2);
    // Adding 45 in NTSC, or 54 in PAL, moves one slot on in the same block: 3 bytes for 12-bit, 2
    // bytes for 16-bit.
    EXPECT_EQ(DvAudioPositions(true, 12)[45], DvAudioPositions(true, 12)[0] + 3);
}

TEST(DvAudio12Bit, ExactValuesOfTheNonLinearCode) {
    // Pairs of code and expanded value at the segment edges of the code. 0x800 expands to 0.
    const std::pair<int, int> anchors[] = {
        {0x000, 0},     {0x001, 1},      {0x1FF, 511},  {0x200, 512},  {0x2FF, 1022},
        {0x300, 1024},  {0x400, 2048},   {0x500, 4096}, {0x600, 8192}, {0x700, 16384},
        {0x7FF, 32704}, {0xFFF, -1},     {0xE00, -512}, {0xDFF, -513}, {0xD00, -1023},
        {0xCFF, -1025}, {0x801, -32641}, {0x800, 0},
    };
    for (auto [code, value] : anchors) EXPECT_EQ(DvAudioExpand12(code), value) << code;

    // Rising with the code, and each code the nearest of its own value.
    int previous = -32768;
    for (int code = -2047; code <= 2047; ++code) {
        const int stored = code & 0xFFF;
        const int value = DvAudioExpand12(stored);
        EXPECT_GT(value, previous) << code;
        previous = value;
        // Compressing an exact expanded value must give its own code back.
        EXPECT_EQ(DvAudioCompress12(static_cast<std::int16_t>(value)), stored) << code;
    }
}

TEST(DvAudio12Bit, EveryValueTakesTheNearestCodeAndNeverTheErrorCode) {
    // All 65536 inputs are checked. The neighbours are the codes one step either side; those
    // outside ±2047 are skipped, so 0x800 is never compared.
    for (int v = -32768; v <= 32767; ++v) {
        const int code = DvAudioCompress12(static_cast<std::int16_t>(v));
        ASSERT_NE(code, kDvAudioError12) << v;
        // Turns a stored code back to signed; for example, 0xE00 gives -512.
        const int signedCode = code >= 2048 ? code - 4096 : code;
        const int error = std::abs(DvAudioExpand12(code) - v);
        for (int neighbour : {signedCode - 1, signedCode + 1}) {
            if (neighbour < -2047 || neighbour > 2047) continue;
            ASSERT_LE(error, std::abs(DvAudioExpand12(neighbour & 0xFFF) - v)) << v;
        }
    }
}

// PAL counts ignore both the locked flag and the frame index.
TEST(DvAudioSamples, PalFramesAllCarryTheSameCount) {
    for (bool locked : {false, true})
        for (std::int64_t i : {0, 1, 7, 123456}) {
            EXPECT_EQ(DvAudioSamplesForFrame(false, 48000, locked, i), 1920);
            EXPECT_EQ(DvAudioSamplesForFrame(false, 44100, locked, i), 1764);
            EXPECT_EQ(DvAudioSamplesForFrame(false, 32000, locked, i), 1280);
        }
}

TEST(DvAudioSamples, NtscLockedSoundFollowsItsSequences) {
    // A five-frame cycle that sums to 8008 samples.
    const int five[5] = {1600, 1602, 1602, 1602, 1602};
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(DvAudioSamplesForFrame(true, 48000, true, i), five[i % 5]);
    // Fifteen frames of 1066 or 1068 samples that sum to 16016 and then repeat.
    int total = 0;
    for (int i = 0; i < 15; ++i) {
        const int n = DvAudioSamplesForFrame(true, 32000, true, i);
        EXPECT_TRUE(n == 1066 || n == 1068) << i;
        EXPECT_EQ(n, DvAudioSamplesForFrame(true, 32000, true, i + 15));
        total += n;
    }
    EXPECT_EQ(total, 16016);
}

// exact is the whole number of samples due by the end of frame i. The total may never run ahead of
// it; locked counts may trail it by one. For example, at 48 kHz, frame 0 is due 1601 (from
// 1601.6), and a locked 1600 trails by 1.
TEST(DvAudioSamples, NtscCountsNeverDriftAndStayInsideWhatTheFrameCanSay) {
    for (int rate : {48000, 44100, 32000})
        for (bool locked : {false, true}) {
            std::int64_t total = 0;
            for (std::int64_t i = 0; i < 30000; ++i) {
                const int n = DvAudioSamplesForFrame(true, rate, locked, i);
                ASSERT_GE(n, DvAudioMinSamples(true, rate));
                ASSERT_LE(n, DvAudioMaxSamples(true, rate));
                if (locked) {
                    ASSERT_EQ(n % 2, 0);
                }
                total += n;
                const std::int64_t exact = (i + 1) * rate * 1001 / 30000;
                ASSERT_LE(exact - total, locked ? 1 : 0) << rate << " " << i;
                ASSERT_GE(exact - total, 0) << rate << " " << i;
            }
        }
    EXPECT_EQ(DvAudioNominalSamples(true, 48000), 1602);
    EXPECT_EQ(DvAudioNominalSamples(false, 44100), 1764);
    // An unsupported rate gives 0 samples.
    EXPECT_EQ(DvAudioSamplesForFrame(true, 22050, false, 0), 0);
}

// Every format, at the fewest, the usual and the most samples a frame may
// carry: each sample comes back, the frame changes only in its audio blocks,
// and encoding what was decoded writes the same frame again.
TEST(DvAudioRoundTrip, EverySampleComesBackAndOnlyTheAudioBlocksChange) {
    // Each case runs at the minimum, nominal and maximum counts. Even counts are encoded as locked
    // and odd ones as unlocked, matching the even locked counts tested above.
    std::mt19937 rng(20240708);
    for (const TCase& c : AllCases()) {
        const int counts[] = {DvAudioMinSamples(c.Ntsc, c.Rate),
                              DvAudioNominalSamples(c.Ntsc, c.Rate),
                              DvAudioMaxSamples(c.Ntsc, c.Rate)};
        for (int samples : counts) {
            const bool locked = samples % 2 == 0;
            SCOPED_TRACE(Name(c) + ", " + std::to_string(samples) + " samples");
            const TFrame original = CamcorderFrame(c.Ntsc);
            TFrame frame = original;
            const TPcm pair0 = RandomPcm(rng, samples);
            const TPcm pair1 = RandomPcm(rng, samples);
            const TDvAudioEncoding encoding{c.Rate, c.Bits, c.Pairs, locked};
            ASSERT_TRUE(EncodeDvAudio(frame, encoding, samples, pair0, pair1));

            TDvAudioFormat format;
            ASSERT_TRUE(ReadDvAudioFormat(frame, format));
            EXPECT_EQ(format,
                      (TDvAudioFormat{c.Ntsc, c.Rate, c.Bits, samples, locked, false, c.Pairs, 2}));
            TDvAudioDecoder decoder;
            EXPECT_EQ(Decode(decoder, frame, format, 0), Expected(pair0, c.Bits));
            // 12-bit sound with one pair must decode its second pair as silence.
            if (c.Bits == 12) {
                EXPECT_EQ(Decode(decoder, frame, format, 1),
                          c.Pairs == 2 ? Expected(pair1, 12) : TPcm(pair1.size(), 0));
            }
            EXPECT_EQ(decoder.ConcealedSamples(), 0);

            // The encode must have changed something, and only in audio-block data.
            std::size_t changed = 0;
            for (std::size_t i = 0; i < frame.size(); ++i) {
                if (frame[i] == original[i]) continue;
                ++changed;
                ASSERT_TRUE(InAudioBlockData(i)) << "byte " << i << " is not audio";
            }
            EXPECT_GT(changed, 0u);
            // The recording date and time of the audio blocks stay.
            TDifBlock block;
            TDifBlock before;
            // The two packs that existing comment names are looked up in both frames, and their
            // five pack bytes (block bytes 3 to 7) must match.
            for (std::uint8_t id : {0x52, 0x53}) {
                ASSERT_TRUE(FindAudioBlock(frame, id, c.Ntsc ? 10 : 12, block));
                ASSERT_TRUE(FindAudioBlock(original, id, c.Ntsc ? 10 : 12, before));
                EXPECT_TRUE(std::equal(block.begin() + 3, block.begin() + 8, before.begin() + 3));
            }

            // Decoding and re-encoding over the original must rebuild the same bytes, and encoding
            // over its own output must change nothing. Both require the decoded values to map back
            // to their own codes.
            TFrame again = original;
            const TPcm back0 = Decode(decoder, frame, format, 0);
            const TPcm back1 = c.Bits == 12 ? Decode(decoder, frame, format, 1) : TPcm();
            ASSERT_TRUE(EncodeDvAudio(again, encoding, samples, back0, back1));
            EXPECT_TRUE(again == frame);
            TFrame twice = frame;
            ASSERT_TRUE(EncodeDvAudio(twice, encoding, samples, back0, back1));
            EXPECT_TRUE(twice == frame);
        }
    }
}

// The two pairs of 4-channel sound are two stereo streams: nothing of one
// reaches the other, whichever of them is silent.
TEST(DvAudioRoundTrip, FourChannelPairsStaySeparate) {
    for (bool ntsc : {false, true}) {
        // Every value is an exact 12-bit expansion of a code below 2000, so it comes back
        // unchanged and any leak between the pairs would show.
        const int samples = DvAudioNominalSamples(ntsc, 32000);
        TPcm tone(static_cast<std::size_t>(samples) * 2);
        for (int n = 0; n < samples; ++n) {
            tone[2 * n] = DvAudioExpand12(n % 2000);
            tone[2 * n + 1] = DvAudioExpand12((n * 7) % 2000);
        }
        const TPcm silence(tone.size(), 0);
        // loud chooses which pair carries the tone; the other gets silence.
        for (int loud = 0; loud < 2; ++loud) {
            TFrame frame = CamcorderFrame(ntsc);
            ASSERT_TRUE(EncodeDvAudio(frame, {32000, 12, 2, false}, samples,
                                      loud == 0 ? tone : silence, loud == 1 ? tone : silence));
            TDvAudioFormat format;
            ASSERT_TRUE(ReadDvAudioFormat(frame, format));
            EXPECT_EQ(format.Pairs, 2);
            TDvAudioDecoder decoder;
            EXPECT_EQ(Decode(decoder, frame, format, loud), tone);
            EXPECT_EQ(Decode(decoder, frame, format, 1 - loud), silence);
        }
    }
}

TEST(DvAudioEncode, RefusesWhatAFrameCannotHold) {
    TFrame frame = CamcorderFrame(false);
    const TFrame original = frame;
    // Large enough for stereo at the largest count tried, so sizes alone never cause a refusal.
    const TPcm pcm(2 * 1944, 100);
    // 1895 and 1945 lie outside what a 48 kHz PAL frame can say, 22050 Hz is not a supported rate,
    // and three pairs do not exist.
    const std::pair<TDvAudioEncoding, int> refused[] = {
        {{48000, 12, 1, false}, 1920},  // 12 bits only at 32 kHz
        {{48000, 16, 2, false}, 1920},  // two pairs only in 12 bits
        {{22050, 16, 1, false}, 882},  {{48000, 16, 1, false}, 1895},
        {{48000, 16, 1, false}, 1945}, {{32000, 12, 3, false}, 1280},
    };
    for (const auto& [encoding, samples] : refused)
        EXPECT_FALSE(EncodeDvAudio(frame, encoding, samples, pcm, pcm)) << samples;
    // 100 values cannot hold 1920 stereo samples.
    EXPECT_FALSE(EncodeDvAudio(frame, {48000, 16, 1, false}, 1920, TPcm(100), {}));
    // 120001 bytes is the size of neither system.
    TFrame shortFrame(120001, 0);
    EXPECT_FALSE(EncodeDvAudio(shortFrame, {48000, 16, 1, false}, 1602, pcm, {}));
    // None of the refused calls may have touched the frame.
    EXPECT_TRUE(frame == original);

    TDvAudioEncoder encoder;
    EXPECT_FALSE(encoder.Configure({44100, 12, 1, false}));
    // A configured encoder counts frames itself, so locked 48 kHz NTSC follows the 1600, 1602,
    // 1602 cycle above, one Process at a time.
    ASSERT_TRUE(encoder.Configure({48000, 16, 1, true}));
    TFrame ntsc = CamcorderFrame(true);
    for (int expected : {1600, 1602, 1602}) {
        EXPECT_EQ(encoder.SamplesForNextFrame(true), expected);
        ASSERT_TRUE(encoder.Process(ntsc, pcm, {}));
        TDvAudioFormat format;
        ASSERT_TRUE(ReadDvAudioFormat(ntsc, format));
        EXPECT_EQ(format.Samples, expected);
        EXPECT_TRUE(format.Locked);
    }
    EXPECT_EQ(encoder.FrameIndex(), 3);
}

// Stale source and control packs elsewhere in the audio blocks are emptied;
// a control pack in its place keeps its bits but its recording mode.
TEST(DvAudioEncode, LeavesOneSourcePackPerSequenceAndKeepsTheControlBits) {
    TFrame frame = CamcorderFrame(false);
    // A stale copy in a block where none belongs, with another rate.
    std::uint8_t* stray = frame.data() + 2 * kDifSequenceSize + kAudioOffset + 8 * kAudioBlockStep;
    const TPack stale = test::AudioSourcePack(0, 0, 0);
    std::copy(stale.begin(), stale.end(), stray + 3);
    // A control pack with copy protection and a recording start.
    std::uint8_t* control = SourcePackOf(frame, 0) + kAudioBlockStep;
    ASSERT_EQ(control[0], kPackAudioControl);
    control[1] = 0xC3;
    control[2] = 0x3F;  // recording start and end points set, mode "no information"

    ASSERT_TRUE(EncodeDvAudio(frame, {32000, 12, 1, false}, 1280, {}, {}));
    EXPECT_EQ(stray[3], kPackEmpty);
    EXPECT_EQ(control[1], 0xC3);
    EXPECT_EQ(control[2], 0x0F);  // recording mode "original"
    // Every sequence must again hold one source pack in its place. The first six sequences, which
    // hold the first pair, differ in byte 2 from the rest.
    for (int s = 0; s < kSequences625; ++s) {
        const std::uint8_t* pack = SourcePackOf(frame, s);
        ASSERT_EQ(pack[0], kPackAudioSource);
        EXPECT_EQ(pack[2], s < 6 ? 0x30 : 0x3F) << s;  // second pair: no sound
        EXPECT_EQ(pack[3], 0xE0);                      // 50 fields
        EXPECT_EQ(pack[4], 0xD1);                      // 32 kHz, 12 bits
        EXPECT_EQ(pack[kAudioBlockStep + 2], s < 6 ? (s == 0 ? 0x0F : 0xCF) : 0xFF);
    }
}

TEST(DvAudioFormatRead, ReadsTheSourcePack) {
    // The test frame factory: 48 kHz, AF_SIZE 16, unlocked.
    TDvAudioFormat format;
    // The factory frame itself reads back as 1912 unlocked samples.
    ASSERT_TRUE(ReadDvAudioFormat(CamcorderFrame(false), format));
    EXPECT_EQ(format, (TDvAudioFormat{false, 48000, 16, 1912, false, false, 1, 2}));

    TFrame frame = CamcorderFrame(true);
    ASSERT_TRUE(EncodeDvAudio(frame, {44100, 16, 1, true}, 1471, {}, {}));
    // The emphasis bit is cleared in every sequence's copy of the pack, so the format read must
    // show emphasis on.
    for (int s = 0; s < kSequences525; ++s) SourcePackOf(frame, s)[4] &= 0x7F;  // emphasis on
    ASSERT_TRUE(ReadDvAudioFormat(frame, format));
    EXPECT_EQ(format, (TDvAudioFormat{true, 44100, 16, 1471, true, true, 1, 2}));

    // 16-bit sound whose second channel is marked as not recorded is mono.
    for (int s = 5; s < kSequences525; ++s) SourcePackOf(frame, s)[2] = 0x0F;
    ASSERT_TRUE(ReadDvAudioFormat(frame, format));
    EXPECT_EQ(format.Channels, 1);
    // Mono output holds one value per sample, and the decoder must fill it whole.
    TPcm mono(static_cast<std::size_t>(format.Samples));
    TDvAudioDecoder decoder;
    EXPECT_EQ(decoder.DecodePair(frame, format, 0, mono), mono.size());
}

TEST(DvAudioFormatRead, DamagedCopiesAreOutvoted) {
    TFrame frame = CamcorderFrame(false);
    ASSERT_TRUE(EncodeDvAudio(frame, {32000, 12, 2, false}, 1290, {}, {}));
    TDvAudioFormat good;
    ASSERT_TRUE(ReadDvAudioFormat(frame, good));
    const std::uint8_t damages[][5] = {
        {0x50, 0xFF, 0x30, 0xE0, 0xFF},  // rate and quantisation codes 7
        {0x50, 0xFF, 0x30, 0xE0, 0xC1},  // 48 kHz, 12 bits: cannot be
        {0x50, 0xFF, 0x30, 0xE0, 0xD1},  // AF_SIZE 63: more than the frame holds
        {0x50, 0xC0, 0x30, 0xE0, 0xC0},  // valid, but 48 kHz 16 bits
        {0x50, 0xC0, 0x30, 0xE0, 0xC0},
    };
    // Damaged copies go into sequences 0, 2, 4, 6 and 8. The two valid but different copies still
    // lose to the unchanged ones.
    for (int i = 0; i < 5; ++i) std::copy(damages[i], damages[i] + 5, SourcePackOf(frame, 2 * i));
    TDvAudioFormat read;
    ASSERT_TRUE(ReadDvAudioFormat(frame, read));
    EXPECT_EQ(read, good);

    // Once every copy is invalid, no format is left to win.
    for (int s = 0; s < kSequences625; ++s)
        std::copy(damages[0], damages[0] + 5, SourcePackOf(frame, s));
    EXPECT_FALSE(ReadDvAudioFormat(frame, read));
    // Lengths of neither system fail, even though their bytes are all the source pack ID.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{4400}, std::size_t{119999}, std::size_t{144001}})
        EXPECT_FALSE(ReadDvAudioFormat(TFrame(size, 0x50), read)) << size;
}

TEST(DvAudioDecoder, GoesOnWithTheLastGoodFormatAcrossADamagedFrame) {
    TFrame good = CamcorderFrame(false);
    ASSERT_TRUE(EncodeDvAudio(good, {44100, 16, 1, false}, 1770, {}, {}));
    TFrame damaged = good;
    test::ClearAllPacks(damaged, kPackAudioSource);

    TDvAudioDecoder decoder;
    TDvAudioFormat format;
    // own starts true so the test can see the fallback set it to false.
    bool own = true;
    EXPECT_FALSE(decoder.FormatOf(damaged, format, &own));  // nothing seen yet
    ASSERT_TRUE(decoder.FormatOf(good, format, &own));
    EXPECT_TRUE(own);
    ASSERT_TRUE(decoder.FormatOf(damaged, format, &own));
    EXPECT_FALSE(own);
    EXPECT_EQ(format.Samples, 1770);
    EXPECT_EQ(format.SampleRate, 44100);

    // A damaged frame of the other system takes that system's usual count.
    TFrame ntsc = CamcorderFrame(true);
    test::ClearAllPacks(ntsc, kPackAudioSource);
    ASSERT_TRUE(decoder.FormatOf(ntsc, format, &own));
    EXPECT_TRUE(format.Is525_60);
    EXPECT_EQ(format.Samples, 1471);
    // A length of neither system fails even with a last good format held.
    EXPECT_FALSE(decoder.FormatOf(TFrame(1000), format, &own));

    // Reset forgets the last good format, so the damaged frame fails again.
    decoder.Reset();
    EXPECT_FALSE(decoder.FormatOf(damaged, format, &own));
}

TEST(DvAudioDecoder, RefusesWhatDoesNotFitTheFrame) {
    TFrame frame = CamcorderFrame(false);
    ASSERT_TRUE(EncodeDvAudio(frame, {48000, 16, 1, false}, 1920, {}, {}));
    TDvAudioFormat format;
    ASSERT_TRUE(ReadDvAudioFormat(frame, format));
    TDvAudioDecoder decoder;
    // Filled with 7 to show that a refused call writes nothing.
    TPcm out(2 * 1944, 7);
    EXPECT_EQ(decoder.DecodePair(frame, format, 1, out), 0u);  // no second pair in 16 bits
    EXPECT_EQ(decoder.DecodePair(frame, format, 2, out), 0u);
    // One value short of 1920 stereo samples.
    EXPECT_EQ(decoder.DecodePair(frame, format, 0, std::span(out).first(3839)), 0u);
    // A 625 format cannot be decoded from a frame of the other system's size.
    EXPECT_EQ(decoder.DecodePair(TFrame(120000), format, 0, out), 0u);  // the other system
    TDvAudioFormat tooMany = format;
    tooMany.Samples = 1945;
    EXPECT_EQ(decoder.DecodePair(frame, tooMany, 0, out), 0u);
    // 12 bits at 48 kHz is not a format, whatever the count.
    tooMany.Bits = 12;
    tooMany.Samples = 1297;
    EXPECT_EQ(decoder.DecodePair(frame, tooMany, 0, out), 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 7; }));
}

// Lost samples are drawn over from their neighbours: a ramp comes back whole.
TEST(DvAudioConcealment, LostSamplesFollowTheLineOfTheirNeighbours) {
    // PAL 16-bit sound, and NTSC four-channel sound.
    for (const TCase& c : {TCase{false, 48000, 16, 1}, TCase{true, 32000, 12, 2}}) {
        SCOPED_TRACE(Name(c));
        const int samples = DvAudioNominalSamples(c.Ntsc, c.Rate);
        const int pair = c.Pairs - 1;  // 4-channel: damage the second pair
        // A ramp of exact values (12-bit codes below 512 are exact, and even
        // values up to 1022), whose line the previous frame ends on.
        const int step = c.Bits == 12 ? 2 : 4;
        TPcm ramp(static_cast<std::size_t>(samples) * 2);
        for (int n = 0; n < samples; ++n)
            ramp[2 * n] = ramp[2 * n + 1] = static_cast<std::int16_t>(step * (n % 500));
        // The previous frame holds -step throughout, so losing sample 0 is concealed from -step
        // and sample 1, giving 0.
        const TPcm before(ramp.size(), static_cast<std::int16_t>(-step));
        TFrame previous = CamcorderFrame(c.Ntsc);
        TFrame frame = previous;
        const TDvAudioEncoding encoding{c.Rate, c.Bits, c.Pairs, false};
        ASSERT_TRUE(EncodeDvAudio(previous, encoding, samples, before, before));
        ASSERT_TRUE(EncodeDvAudio(frame, encoding, samples, ramp, ramp));
        TDvAudioFormat format;
        ASSERT_TRUE(ReadDvAudioFormat(frame, format));
        // A lone sample, a run of three, the first two and the last one.
        for (int n : {0, 3, 100, 101, 102, samples - 1}) LoseSample(frame, format, pair, 0, n);
        LoseSample(frame, format, pair, 1, 300);

        TDvAudioDecoder decoder;
        // The previous frame is decoded first so the decoder has the end of the line to work from.
        Decode(decoder, previous, format, pair);
        TPcm out = Decode(decoder, frame, format, pair);
        EXPECT_EQ(decoder.ConcealedSamples(), 7);
        TPcm expected = ramp;
        // The last sample has no right-hand neighbour and takes the value of the one before it. At
        // 1920 PAL samples that is 4×418 = 1672 instead of 1676.
        expected[2 * (samples - 1)] = ramp[2 * (samples - 2)];  // held at the end
        EXPECT_EQ(out, expected);
        if (c.Pairs == 2) {
            // Damage in the second pair must leave the first pair whole.
            EXPECT_EQ(Decode(decoder, frame, format, 0), ramp);
        }

        // In Silence mode every lost sample is zero, and untouched samples such as 50 keep their
        // value.
        TDvAudioDecoder silent(TDvAudioConcealment::Silence);
        out = Decode(silent, frame, format, pair);
        for (int n : {0, 3, 100, 101, 102, samples - 1}) EXPECT_EQ(out[2 * n], 0) << n;
        EXPECT_EQ(out[2 * 300 + 1], 0);
        EXPECT_EQ(out[2 * 50], ramp[2 * 50]);
    }
}

TEST(DvAudioConcealment, AChannelLostWholeIsSilent) {
    TFrame frame = CamcorderFrame(false);
    TPcm loud(2 * 1920, 12345);
    ASSERT_TRUE(EncodeDvAudio(frame, {48000, 16, 1, false}, 1920, loud, {}));
    TDvAudioFormat format;
    ASSERT_TRUE(ReadDvAudioFormat(frame, format));
    TDvAudioDecoder decoder;
    // Decoding a frame first gives the decoder history, but a whole lost channel still comes out
    // as zeros.
    Decode(decoder, frame, format, 0);
    for (int n = 0; n < 1920; ++n) LoseSample(frame, format, 0, 1, n);
    const TPcm out = Decode(decoder, frame, format, 0);
    for (int n = 0; n < 1920; ++n) {
        ASSERT_EQ(out[2 * n], 12345);
        ASSERT_EQ(out[2 * n + 1], 0);
    }
    // Every lost sample of the channel counts as concealed.
    EXPECT_EQ(decoder.ConcealedSamples(), 1920);
}

}  // namespace
}  // namespace tavrel

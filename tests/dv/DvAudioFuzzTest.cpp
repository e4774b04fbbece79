// Damaged DV frames, real ones and ones our encoder wrote, fed to the sound
// kernels: nothing may crash or read outside the frame (run this test under
// valgrind or a sanitizer to see the reads), a format read is always one the
// frame could hold, a lost-sample code never comes out of the decoder, and
// encoding over any damage writes only audio blocks and reads back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioEncoder.h"
#include "dv/DvFrame.h"
#include "support/DvFrameFactory.h"
#include "support/Samples.h"

namespace tavrel {
namespace {

using TFrame = std::vector<std::uint8_t>;
using TPcm = std::vector<std::int16_t>;

// Five encodings given as {rate, bits, pairs, locked}: 16-bit at each of the three rates, and 32
// kHz 12-bit with one or two pairs. CheckEncode picks an index from 0 to 4, so that range must
// change with the length of this list.
constexpr TDvAudioEncoding kEncodings[] = {
    {48000, 16, 1, false}, {44100, 16, 1, true}, {32000, 16, 1, false},
    {32000, 12, 1, false}, {32000, 12, 2, true},
};

// One seeded mt19937 drives the damage and also the random choices of CheckEncode. A run therefore
// repeats case for case only while the calls stay in the same order.
class TDamager {
  public:
    explicit TDamager(std::uint32_t seed) : m_rng(seed) {}

    // Both bounds are inclusive, so Int(0, 6) gives seven choices; lo must not exceed hi.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    // Takes the frame by value and applies one to eight damages. nSeq is recomputed before each
    // one because case 4 may change the length. Where SequencesForLength gives 0 (a length of
    // neither system), the block-addressing cases do nothing, since AudioBlock does no bounds
    // checks.
    TFrame Damage(TFrame b) {
        const int damages = Int(1, 8);
        for (int i = 0; i < damages; ++i) {
            const int nSeq = SequencesForLength(b.size());
            switch (Int(0, 6)) {
                case 0:  // bytes anywhere
                    // The emptiness check matters after case 4 has cut the frame to zero bytes,
                    // where Int(0, -1) would be an invalid range.
                    for (int k = Int(1, 50); k > 0 && !b.empty(); --k)
                        b[Int(0, static_cast<int>(b.size()) - 1)] =
                            static_cast<std::uint8_t>(Int(0, 255));
                    break;
                case 1:  // a source pack of any content in any audio block
                    if (nSeq > 0) {
                        // The +3 skips the block header, so pack[0..4] are the five pack bytes:
                        // the audio source ID followed by four random bytes.
                        std::uint8_t* pack = AudioBlock(b, Int(0, nSeq - 1), Int(0, 8)) + 3;
                        pack[0] = kPackAudioSource;
                        for (int k = 1; k < 5; ++k)
                            pack[k] = static_cast<std::uint8_t>(Int(0, 255));
                    }
                    break;
                case 2:  // lost-sample codes over the sample bytes
                    if (nSeq > 0)
                        for (int k = Int(1, 400); k > 0; --k) {
                            std::uint8_t* block = AudioBlock(b, Int(0, nSeq - 1), Int(0, 8));
                            // Offsets 8 to 78 keep both written bytes at or past byte 8, where the
                            // layout test in DvAudioTest puts the first sample slot of a block.
                            const int at = Int(8, 78);
                            block[at] = 0x80;
                            // The second byte is either cleared, giving the 16-bit lost code, or
                            // keeps only its low nibble, as the 12-bit branch of LoseSample in
                            // DvAudioTest writes for channel 0.
                            block[at + 1] = Int(0, 1) ? 0x00 : block[at + 1] & 0x0F;
                        }
                    break;
                case 3:  // a whole audio block gone
                    if (nSeq > 0) {
                        std::uint8_t* block = AudioBlock(b, Int(0, nSeq - 1), Int(0, 8));
                        // The fill covers the three header bytes too, so the block ID and any pack
                        // it held are lost as well.
                        std::fill(block, block + kDifBlockSize,
                                  static_cast<std::uint8_t>(Int(0, 1) ? 0x00 : 0xFF));
                    }
                    break;
                case 4:  // the length: cut or grown, sometimes to the other system's
                    // One draw in four gives the exact size of the other system, so sequences
                    // still resolve but the content does not match. Otherwise the length is
                    // anything from 0 to 150000, and growth pads with 0xFF.
                    b.resize(Int(0, 3) == 0
                                 ? (b.size() == kFrameSize625 ? kFrameSize525 : kFrameSize625)
                                 : static_cast<std::size_t>(Int(0, 150000)),
                             0xFF);
                    break;
                case 5:  // every source pack says no sound in one half
                    if (nSeq > 0)
                        for (int s = nSeq / 2 * Int(0, 1), e = s + nSeq / 2; s < e; ++s)
                            AudioBlock(b, s, DvAudioSourcePackBlock(s))[5] |= 0x0F;
                    break;
                case 6:  // all source packs gone
                    // With no source pack left, ReadDvAudioFormat has nothing to read, and a
                    // decoder can only fall back on what it saw before.
                    test::ClearAllPacks(b, kPackAudioSource);
                    break;
            }
        }
        return b;
    }

  private:
    static std::uint8_t* AudioBlock(TFrame& b, int sequence, int block) {
        // Audio blocks sit kAudioBlockStep apart from kAudioOffset within each sequence. Nothing
        // is checked here, so callers must know the frame has at least sequence + 1 sequences.
        return b.data() + sequence * kDifSequenceSize + kAudioOffset + block * kAudioBlockStep;
    }

    std::mt19937 m_rng;
};

// Real 525-line frames cut from the sample file, then one factory frame per encoding on each
// system (ten in all), so the damage starts both from recorded packs and from this encoder's own
// output.
std::vector<TFrame> Originals() {
    std::vector<TFrame> frames;
    const TFrame sony = test::ReadSample("dv-toolbox_sony_good_quality.dv");
    // A trailing partial frame in the sample file is dropped.
    for (std::size_t at = 0; at + kFrameSize525 <= sony.size(); at += kFrameSize525)
        frames.emplace_back(sony.begin() + static_cast<std::ptrdiff_t>(at),
                            sony.begin() + static_cast<std::ptrdiff_t>(at + kFrameSize525));
    // A fixed seed keeps the encoded originals the same on every run.
    std::mt19937 rng(7);
    for (bool ntsc : {false, true})
        for (const TDvAudioEncoding& encoding : kEncodings) {
            test::TFrameSpec recipe;
            recipe.Standard = ntsc ? test::TStandard::Ntsc : test::TStandard::Pal;
            TFrame frame = test::MakeFrame(recipe);
            const int samples = DvAudioNominalSamples(ntsc, encoding.SampleRate);
            // Interleaved stereo of the nominal count; the same buffer feeds both pairs.
            TPcm pcm(static_cast<std::size_t>(samples) * 2);
            for (auto& v : pcm) v = static_cast<std::int16_t>(rng());
            EXPECT_TRUE(EncodeDvAudio(frame, encoding, samples, pcm, pcm));
            frames.push_back(std::move(frame));
        }
    return frames;
}

// The rules a read format must keep, whatever the damage. The ASSERTs return from this function
// only, so callers stop a loop through HasFatalFailure.
void CheckFormat(const TDvAudioFormat& f, std::size_t frameSize) {
    ASSERT_EQ(f.Is525_60, frameSize == kFrameSize525);
    ASSERT_TRUE(f.SampleRate == 48000 || f.SampleRate == 44100 || f.SampleRate == 32000);
    ASSERT_TRUE(f.Bits == 16 || (f.Bits == 12 && f.SampleRate == 32000));
    ASSERT_GE(f.Samples, DvAudioMinSamples(f.Is525_60, f.SampleRate));
    ASSERT_LE(f.Samples, DvAudioMaxSamples(f.Is525_60, f.SampleRate));
    ASSERT_TRUE(f.Pairs == 1 || (f.Pairs == 2 && f.Bits == 12));
    ASSERT_TRUE(f.Channels == 2 || (f.Channels == 1 && f.Bits == 16));
}

// Decodes every pair into a buffer with guard values after the room the
// format needs: they must stay.
void CheckDecode(TDvAudioDecoder& decoder, const TFrame& frame) {
    constexpr std::int16_t kGuard = 0x5A5A;
    TDvAudioFormat format;
    bool own = false;
    // Frames the decoder refuses are skipped; the own flag is not checked here.
    if (!decoder.FormatOf(frame, format, &own)) return;
    CheckFormat(format, frame.size());
    // 12-bit formats are decoded as two pairs even when Pairs is 1. Pair 0 has Channels values per
    // sample, while pair 1 is always stereo.
    for (int pair = 0; pair < (format.Bits == 12 ? 2 : 1); ++pair) {
        const std::size_t values =
            static_cast<std::size_t>(format.Samples) * (pair == 0 ? format.Channels : 2);
        TPcm out(values + 64, kGuard);
        // The span ends at values, so any write past it would hit the guards checked next.
        ASSERT_EQ(decoder.DecodePair(frame, format, pair, std::span(out).first(values)), values);
        for (std::size_t i = values; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard);
        // -32768 must never come out; the round-trip test expects a 16-bit -32768 back as -32767.
        for (std::size_t i = 0; i < values; ++i) ASSERT_NE(out[i], -32768) << i;
    }
}

// Encoding over the damage changes audio blocks only and reads back whole.
void CheckEncode(TDamager& rng, const TFrame& damaged) {
    const TDvAudioEncoding& encoding = kEncodings[rng.Int(0, 4)];
    const int nSeq = SequencesForLength(damaged.size());
    // When nSeq is 0, is525 is false and the 625 limits choose the count, which the encoder must
    // then refuse.
    const bool is525 = nSeq == kSequences525;
    const int samples = rng.Int(DvAudioMinSamples(is525, encoding.SampleRate),
                                DvAudioMaxSamples(is525, encoding.SampleRate));
    TPcm pcm(static_cast<std::size_t>(samples) * 2);
    for (auto& v : pcm) v = static_cast<std::int16_t>(rng.Int(-32768, 32767));
    TFrame frame = damaged;
    const bool written = EncodeDvAudio(frame, encoding, samples, pcm, pcm);
    // Encoding must succeed exactly when the length belongs to a system.
    ASSERT_EQ(written, nSeq > 0);
    if (!written) {
        // A refused encode must leave every byte as it was.
        ASSERT_TRUE(frame == damaged);
        return;
    }
    // A changed byte is allowed only inside an audio block, past its 3 header bytes; everything
    // else, damage included, must survive unchanged.
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] == damaged[i]) continue;
        const std::size_t inSequence = i % kDifSequenceSize;
        ASSERT_GE(inSequence, kAudioOffset) << i;
        ASSERT_GE((inSequence - kAudioOffset) % kAudioBlockStep, 3u) << i;
        ASSERT_LT((inSequence - kAudioOffset) % kAudioBlockStep, kDifBlockSize) << i;
    }
    TDvAudioFormat format;
    // The freshly written source packs must outweigh whatever damage remains, and give back
    // exactly what was asked.
    ASSERT_TRUE(ReadDvAudioFormat(frame, format));
    EXPECT_EQ(format.SampleRate, encoding.SampleRate);
    EXPECT_EQ(format.Bits, encoding.Bits);
    EXPECT_EQ(format.Samples, samples);
    EXPECT_EQ(format.Pairs, encoding.Pairs);
    // A new decoder has no history. Zero concealed samples means the encoder rewrote every sample
    // slot, including those case 2 had filled with lost codes.
    TDvAudioDecoder decoder;
    TPcm out(pcm.size());
    ASSERT_EQ(decoder.DecodePair(frame, format, 0, out), out.size());
    EXPECT_EQ(decoder.ConcealedSamples(), 0);
}

// 1500 cases cycle through the originals. Because CheckEncode draws from the damager, every case
// depends on the ones before it.
TEST(DvAudioFuzz, DamagedFramesNeverHurt) {
    const std::vector<TFrame> originals = Originals();
    TDamager damager(20240708);
    // Both decoders live across all cases, so state kept from earlier frames is exercised by later
    // damaged ones.
    TDvAudioDecoder interpolating;
    TDvAudioDecoder silencing(TDvAudioConcealment::Silence);
    for (int i = 0; i < 1500; ++i) {
        const TFrame frame = damager.Damage(originals[i % originals.size()]);
        SCOPED_TRACE("case " + std::to_string(i));
        TDvAudioFormat format;
        // A failed read is allowed; only a successful one must be a format the frame can hold.
        if (ReadDvAudioFormat(frame, format)) CheckFormat(format, frame.size());
        CheckDecode(interpolating, frame);
        CheckDecode(silencing, frame);
        CheckEncode(damager, frame);
        // Stops at the first fatal failure inside a helper, so the trace names the case that
        // broke.
        if (HasFatalFailure()) return;
    }
}

// Frames of exact system sizes filled with random bytes, alternating 525 and 625 by parity.
TEST(DvAudioFuzz, RandomBytesOfFrameLength) {
    TDamager rng(99);
    TDvAudioDecoder decoder;
    for (int i = 0; i < 200; ++i) {
        TFrame frame(i % 2 ? kFrameSize525 : kFrameSize625);
        for (auto& b : frame) b = static_cast<std::uint8_t>(rng.Int(0, 255));
        // Source packs in their places, of random content.
        for (int s = 0; s < SequencesForLength(frame.size()); ++s)
            frame[s * kDifSequenceSize + kAudioOffset +
                  DvAudioSourcePackBlock(s) * kAudioBlockStep + 3] = kPackAudioSource;
        CheckDecode(decoder, frame);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tavrel

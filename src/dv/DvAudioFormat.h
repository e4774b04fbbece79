#pragma once
// What the DV splitter and the DV multiplexer share about the sound of a DV
// frame: where every sample of every channel lies in the audio DIF blocks,
// the 12-bit non-linear code, the AAUX source pack that describes the sound,
// and how many samples a frame carries. Stateless, no allocation, no
// exception; a buffer that is not a whole 25 Mbit/s frame (120000 or 144000
// bytes) is never read.
//
// The layout: the first half of the DIF sequences (5 of 10 at 525/60, 6 of
// 12 at 625/50) holds the first audio block channel, the second half the
// second one. With 16-bit sound each half holds one channel (left, then
// right), two bytes a sample, big-endian. With 12-bit sound each half holds
// one stereo pair (channels 1-2, then 3-4), two samples in three bytes. Inside
// a half the samples are shuffled over the sequences and blocks so that a
// damaged block loses scattered samples rather than a run of them.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrel {

// Most samples of one channel a frame can hold (625/50 at 48 kHz).
inline constexpr int kDvAudioMaxSamples = 1944;
// The codes a recorder writes for a sample it could not record.
inline constexpr std::uint16_t kDvAudioError16 = 0x8000;
inline constexpr int kDvAudioError12 = 0x800;

// The sound of one frame as its AAUX source packs describe it.
struct TDvAudioFormat {
    bool Is525_60 = false;  // the system of the frame, from its length
    int SampleRate = 0;     // 48000, 44100 or 32000
    int Bits = 0;           // 16 (linear) or 12 (non-linear, only at 32 kHz)
    int Samples = 0;        // samples of each channel in this frame
    bool Locked = false;    // audio clock locked to the video (LF bit 0)
    bool Emphasis = false;  // recorded with pre-emphasis; samples are never de-emphasised
    // Stereo pairs with sound: 1, or 2 when 12-bit sound has its second pair
    // (channels 3 and 4) recorded.
    int Pairs = 1;
    // Channels of the first pair: 1 when 16-bit sound marks its second
    // channel as not recorded (mono), else 2.
    int Channels = 2;
};

bool operator==(const TDvAudioFormat& a, const TDvAudioFormat& b);

// The format of a frame's sound. Every copy of the AAUX source pack in the
// frame (one per DIF sequence) is read; copies that cannot be right (unknown
// rate or quantisation, 12-bit at another rate than 32 kHz, a sample count
// beyond what the frame holds) are ignored, and the most frequent of the
// others wins, so that damaged copies change nothing. The frame's length, not
// the pack's 50/60 flag, gives the system: the layout follows the length.
// False when no valid copy exists or the buffer is not a whole frame.
bool ReadDvAudioFormat(std::span<const std::uint8_t> frame, TDvAudioFormat& out);

// Fewest and most samples of one channel a frame may carry at a rate (0 for
// an unknown rate). AF_SIZE in the source pack counts from the fewest.
int DvAudioMinSamples(bool is525_60, int sampleRate);
int DvAudioMaxSamples(bool is525_60, int sampleRate);

// The sample count frame `frameIndex` (0 = first frame of the stream) takes
// when the multiplexer writes sound at `sampleRate`:
// - 625/50: rate / 25 in every frame (1920, 1764, 1280);
// - 525/60, locked: even counts, spread so that every run of frames holds
//   the exact 30000/1001 share: at 48 kHz the five-frame sequence 1600, 1602,
//   1602, 1602, 1602; at 32 kHz fifteen frames of 1066 (frames 0 and 7) and
//   1068; at 44.1 kHz 1470 or 1472 over 200 frames;
// - 525/60, unlocked: floor((i + 1) r) - floor(i r) with r = rate × 1001 /
//   30000, that is 1601 or 1602 at 48 kHz, 1471 or 1472 at 44.1 kHz, 1067 or
//   1068 at 32 kHz.
// Every count lies inside what AF_SIZE can say, and the first n frames hold
// n × rate / frame rate samples to within one, so that the sound never
// drifts from the picture. 0 for an unknown rate or a negative index.
int DvAudioSamplesForFrame(bool is525_60, int sampleRate, bool locked, std::int64_t frameIndex);

// The sample count a frame of that system usually carries at that rate (the
// count of a frame whose own packs are lost).
int DvAudioNominalSamples(bool is525_60, int sampleRate);

// The 12-bit non-linear code: codes -511..511 stand for themselves; above,
// each range of 256 codes doubles the step (2, 4, ... 64), up to 2047 for
// 32704; negative codes mirror the positive ones in ones' complement (code
// ~c stands for ~value(c)). -2048 (0x800) is the error code.
//
// Expand12 takes the 12 bits as stored (0..0xFFF) and gives the 16-bit value
// (the error code gives 0; callers test for it first). Compress12 gives the
// nearest code (0..0xFFF), never the error code: the values beyond the last
// codes, 32705..32767 and -32768..-32642, take the last codes.
std::int16_t DvAudioExpand12(int code12);
int DvAudioCompress12(std::int16_t value);

// Where the samples of one channel (16-bit) or one pair (12-bit) lie, in the
// order they are played: offsets inside the first half of the frame's DIF
// sequences (add DvAudioHalfOffset for the second half) of the two bytes of a
// 16-bit sample, or of the three bytes of a 12-bit pair of samples. As many
// as the frame can hold: 1620 or 1944 for 16 bits, 1080 or 1296 for 12 bits.
std::span<const std::uint32_t> DvAudioPositions(bool is525_60, int bits);
std::size_t DvAudioHalfOffset(bool is525_60);

// Position of the AAUX source and control packs in a DIF sequence: audio
// blocks 3 and 4 of even sequences, 0 and 1 of odd ones (IEC 61834).
int DvAudioSourcePackBlock(int sequence);

}  // namespace tavrel

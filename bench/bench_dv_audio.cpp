// Cost per DV frame of the sound kernels of the DV splitter and muxer,
// beside the cost of the datecode reader on the same frames, so that the
// figures read as ratios of one run. One frame is one item: items_per_second
// reads as frames per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioEncoder.h"
#include "dv/DvSceneDetect.h"
#include "support/DvFrameFactory.h"

namespace {

using namespace tavrel;

struct TFormat {
    bool Ntsc;
    TDvAudioEncoding Encoding;
};

constexpr TFormat kPal48k16{false, {48000, 16, 1, false}};
constexpr TFormat kNtsc32k12x2{true, {32000, 12, 2, false}};

std::vector<std::uint8_t> Frame(const TFormat& f) {
    test::TFrameSpec recipe;
    recipe.Standard = f.Ntsc ? test::TStandard::Ntsc : test::TStandard::Pal;
    recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
    recipe.Timecode = TTimecode{0, 0, 2, 17};
    auto frame = test::MakeFrame(recipe);
    const int samples = DvAudioNominalSamples(f.Ntsc, f.Encoding.SampleRate);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples) * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 37);
    EncodeDvAudio(frame, f.Encoding, samples, pcm, pcm);
    return frame;
}

// What the splitter does per frame: the format, then every pair.
void Decode(benchmark::State& state, const TFormat& f) {
    const auto frame = Frame(f);
    TDvAudioDecoder decoder;
    std::vector<std::int16_t> pcm(2 * kDvAudioMaxSamples);
    for (auto _ : state) {
        TDvAudioFormat format;
        decoder.FormatOf(frame, format);
        for (int pair = 0; pair < (format.Bits == 12 ? 2 : 1); ++pair)
            benchmark::DoNotOptimize(decoder.DecodePair(frame, format, pair, pcm));
    }
    state.SetItemsProcessed(state.iterations());
}

// What the muxer does per frame.
void Encode(benchmark::State& state, const TFormat& f) {
    auto frame = Frame(f);
    TDvAudioEncoder encoder;
    encoder.Configure(f.Encoding);
    std::vector<std::int16_t> pcm(2 * kDvAudioMaxSamples, 1234);
    for (auto _ : state) {
        encoder.Process(frame, pcm, pcm);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The datecode reader on the same kind of frame: the yardstick.
void Detector(benchmark::State& state, const TFormat& f) {
    const auto frame = Frame(f);
    Tdv_sceneDetect detector;
    detector.StartStreaming(0);
    for (auto _ : state) detector.ProcessSample(frame);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Detector, Pal, kPal48k16);
BENCHMARK_CAPTURE(Decode, Pal48k16, kPal48k16);
BENCHMARK_CAPTURE(Encode, Pal48k16, kPal48k16);
BENCHMARK_CAPTURE(Detector, Ntsc, kNtsc32k12x2);
BENCHMARK_CAPTURE(Decode, Ntsc32k12FourChannels, kNtsc32k12x2);
BENCHMARK_CAPTURE(Encode, Ntsc32k12FourChannels, kNtsc32k12x2);

}  // namespace

BENCHMARK_MAIN();

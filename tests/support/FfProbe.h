#pragma once
// Runs ffprobe on a file and gives its container and streams as plain fields
// (from `ffprobe -print_format json -show_format -show_streams`), and ffmpeg
// to decode a sound stream into raw samples: a second program, beside
// mediainfo and GStreamer, that reads the files we write.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavrel::test {

struct TFfProbe {
    bool Available = false;  // ffprobe was found and read the file
    std::string Error;
    std::map<std::string, std::string> Format;  // "format_name", "duration"...
    // One map per stream in the file's order ("codec_type", "codec_name",
    // "nb_read_packets" when counted...); nested objects are left out.
    std::vector<std::map<std::string, std::string>> Streams;

    std::string Get(std::size_t stream, const std::string& field) const;
    int Count(const std::string& codecType) const;
};

// countPackets: ffprobe reads the whole file and counts the packets of each
// stream (field "nb_read_packets").
TFfProbe RunFfProbe(const std::filesystem::path& file, bool countPackets = false);

// The samples of the file's sound stream number `index` (0 is the first
// sound stream) as raw bytes of `rawFormat` ("s16le", "u8"...), decoded by
// ffmpeg; false with the reason when ffmpeg is missing or fails.
bool FfDecodeAudio(const std::filesystem::path& file, int index, const std::string& rawFormat,
                   std::vector<std::uint8_t>& out, std::string& error);

}  // namespace tavrel::test

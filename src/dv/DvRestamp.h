#pragma once
// Puts back on a re-encoded DV frame what the encoder cannot know of the
// source frame it was made from: every block that is not picture (header,
// subcode, VAUX and sound). The frame then carries the source's datecode,
// timecode, aspect and recording flags, and the very sound bytes the source
// frame held, so that nothing but the picture changes when a picture is
// decoded, drawn into and encoded again.

#include <cstdint>
#include <span>

namespace tavrel {

// Copies the non-picture blocks of `source` into `encoded`, block by block,
// each block keeping its own ID bytes. Both must be whole frames of the same
// standard (120000 or 144000 bytes); false, and `encoded` unchanged,
// otherwise.
bool RestampFromSource(std::span<std::uint8_t> encoded, std::span<const std::uint8_t> source);

}  // namespace tavrel

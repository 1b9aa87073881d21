// The VOC file format's fixed facts: the names of its block types and codecs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/voc/codecs.hpp"

namespace huskal::voc {

// "sound", "silence", ... for a block type; "unknown" for a type the reader does not know.
[[nodiscard]] const char* block_type_name(std::uint8_t type);
// The codec a sound block of `type` is in, "silence" for a silence block.
[[nodiscard]] std::string block_codec_name(std::uint8_t type, std::optional<Codec> codec);

}  // namespace huskal::voc

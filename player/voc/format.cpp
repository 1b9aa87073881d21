// The VOC file format's fixed facts: its header's layout, its block types and their names.
#include "player/voc/format.hpp"

namespace huskal::voc {

// Maps block type numbers and codecs to display text; the terminator has no name of its own and
// gets "unknown", as numbers outside the enum do.
const char* block_type_name(std::uint8_t type) {
  switch (BlockType{type}) {
    case BlockType::sound: return "sound";
    case BlockType::continuation: return "continuation";
    case BlockType::silence: return "silence";
    case BlockType::marker: return "marker";
    case BlockType::text: return "text";
    case BlockType::repeat_start: return "repeat start";
    case BlockType::repeat_end: return "repeat end";
    case BlockType::extended: return "extended";
    case BlockType::sound_1_20: return "sound (1.20)";
    case BlockType::terminator: break;
  }
  return "unknown";
}

// A codec, when present, decides the name whatever the type is. Without one, a silence block gives
// "silence" and other types an empty string.
std::string block_codec_name(std::uint8_t type, std::optional<Codec> codec) {
  if (codec) {
    return std::string(codec_name(*codec));
  }
  return BlockType{type} == BlockType::silence ? "silence" : "";
}

}  // namespace huskal::voc

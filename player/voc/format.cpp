// The VOC file format's fixed facts: the names of its block types and codecs.
#include "player/voc/format.hpp"

namespace huskal::voc {

const char* block_type_name(std::uint8_t type) {
  switch (type) {
    case 1: return "sound";
    case 2: return "continuation";
    case 3: return "silence";
    case 4: return "marker";
    case 5: return "text";
    case 6: return "repeat start";
    case 7: return "repeat end";
    case 8: return "extended";
    case 9: return "sound (1.20)";
    default: return "unknown";
  }
}

std::string block_codec_name(std::uint8_t type, std::optional<Codec> codec) {
  if (codec) {
    return std::string(codec_name(*codec));
  }
  return type == 3 ? "silence" : "";
}

}  // namespace huskal::voc

// The VOC file format's fixed facts: its header's layout, its block types and their names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "player/voc/codecs.hpp"

namespace huskal::voc {

// The text every VOC file starts with, followed by the byte `signature_end`.
inline constexpr std::array<std::uint8_t, 19> signature{0x43, 0x72, 0x65, 0x61, 0x74, 0x69, 0x76,
                                                        0x65, 0x20, 0x56, 0x6F, 0x69, 0x63, 0x65,
                                                        0x20, 0x46, 0x69, 0x6C, 0x65};
inline constexpr std::uint8_t signature_end = 0x1A;

// The bytes of the header as the format defines it; a file may say its header is longer.
inline constexpr std::size_t header_bytes = 26;

// Where the header's fields lie from the start of the file; each number
// after the signature is 16 bits, low byte first.
inline constexpr std::size_t signature_end_at = 19;
inline constexpr std::size_t header_size_at = 20;
inline constexpr std::size_t version_at = 22;
inline constexpr std::size_t check_word_at = 24;

// The check word that fits `version`.
[[nodiscard]] constexpr std::uint16_t check_word_of(std::uint16_t version) {
  return static_cast<std::uint16_t>((~version + 0x1234) & 0xFFFF);
}

// A block's type, its first byte. The terminator has no length after it;
// every other block has a 24-bit length, then that many bytes.
enum class BlockType : std::uint8_t {
  terminator = 0,
  sound = 1,
  continuation = 2,
  silence = 3,
  marker = 4,
  text = 5,
  repeat_start = 6,
  repeat_end = 7,
  extended = 8,
  sound_1_20 = 9,
};

// The count of a repeat start that repeats without end.
inline constexpr std::uint16_t endless_count = 0xFFFF;

// "sound", "silence", ... for a block type; "unknown" for a type the reader does not know.
[[nodiscard]] const char* block_type_name(std::uint8_t type);
// The codec a sound block of `type` is in, "silence" for a silence block.
[[nodiscard]] std::string block_codec_name(std::uint8_t type, std::optional<Codec> codec);

}  // namespace huskal::voc

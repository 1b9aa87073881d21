// VocWriter: assembles a VOC file in memory, header and blocks, in the order they are added.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "player/voc/codecs.hpp"
#include "player/voc/format.hpp"

namespace vocwrite {

// The fixed text every VOC file begins with, followed by the byte 0x1A.
inline constexpr const auto& voc_signature = huskal::voc::signature;

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t voc_header_size = huskal::voc::header_bytes;
inline constexpr std::uint16_t voc_version_1_10 = 0x010A;
inline constexpr std::uint16_t voc_version_1_20 = 0x0114;

// Codec numbers of blocks 1 and 8 (pack) and block 9 (format), as the player
// names them. A number no codec has is written as Codec{number}.
using Codec = huskal::voc::Codec;

// The channel count of blocks 8 and 9; Channels{n} writes any other count.
enum class Channels : std::uint8_t { mono = 1, stereo = 2 };

// Bytes to write: any contiguous bytes, or a braced list of them.
class ByteList {
 public:
  ByteList(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  ByteList(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  // The list's bytes live until the end of the call that they are written in.
  ByteList(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.size()) {}
  [[nodiscard]] std::span<const std::uint8_t> span() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

[[nodiscard]] std::uint16_t check_word(std::uint16_t version);

// The 26-byte header: signature, 0x1A, header size, version and check word.
[[nodiscard]] std::array<std::uint8_t, voc_header_size> voc_header(std::uint16_t version);

// The one-byte time constant of blocks 1 and 3 whose rate comes nearest to rate_hz.
[[nodiscard]] std::uint8_t time_constant(double rate_hz);

// The two-byte time constant of block 8 whose rate comes nearest to rate_hz.
[[nodiscard]] std::uint16_t time_constant16(double rate_hz, Channels channels);

class VocWriter {
 public:
  // A header of `header_size` bytes: the 26 of the format, then zeros.
  explicit VocWriter(std::uint16_t version = voc_version_1_10,
                     std::uint16_t header_size = voc_header_size);

  // Block 1: mono sound data at the rate of the time constant.
  VocWriter& sound_data(std::uint8_t tc, Codec pack, ByteList data);
  // Block 2: more data in the format of the running sound block.
  VocWriter& continuation(ByteList data);
  // Block 3: count + 1 samples of silence.
  VocWriter& silence(std::uint16_t count, std::uint8_t tc);
  // Block 4: a marker for the playing program.
  VocWriter& marker(std::uint16_t value);
  // Block 5: a text, written with its closing NUL byte.
  VocWriter& text(std::string_view text);
  // Blocks 6 and 7: what lies between them plays count + 1 times (0xFFFF: endlessly).
  VocWriter& repeat_start(std::uint16_t count);
  VocWriter& repeat_end();
  // Block 8: rate, channels and codec of the next block 1 (the mode byte is channels - 1).
  VocWriter& extended(std::uint16_t tc16, Codec pack, Channels channels);
  // Block 9: sound data with its real rate, sample size, channel count and codec.
  VocWriter& new_sound_data(std::uint32_t rate_hz, std::uint8_t bits, Channels channels,
                            Codec format, ByteList data);
  // Any block, its body as given: a type no reader knows, or a body of the wrong size.
  VocWriter& block(std::uint8_t type, ByteList body);
  // Bytes as they are, a broken block for instance.
  VocWriter& raw(ByteList bytes);
  // Block 0: the end of the file.
  VocWriter& terminator();

  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const& { return bytes_; }
  [[nodiscard]] std::vector<std::uint8_t> bytes() && { return std::move(bytes_); }
  // Where each block added with a length starts.
  [[nodiscard]] const std::vector<std::size_t>& block_starts() const { return block_starts_; }

 private:
  void block_head(huskal::voc::BlockType type, std::size_t length);
  void put_u16(std::uint16_t value);
  void put_u32(std::uint32_t value);
  void put(std::span<const std::uint8_t> data);

  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> block_starts_;
};

// 16-bit signed samples as little-endian bytes, the layout of 16-bit block data.
[[nodiscard]] std::vector<std::uint8_t> s16_bytes(std::span<const std::int16_t> samples);

// Writes the bytes to a file, replacing it.
[[nodiscard]] std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                              std::span<const std::uint8_t> bytes);

}  // namespace vocwrite

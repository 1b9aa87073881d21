// Builds VOC headers and blocks as bytes, little-endian as the format stores them.
#include "voc_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace vocwrite {

namespace {

using huskal::voc::BlockType;

// Builds the file front to back in one byte vector. The constructor lays down the header, and each
// block method then calls block_head with the body's length before appending exactly that many
// bytes, so the length must be known beforehand and is not patched later. The block methods return
// the writer itself so that calls can be chained. They don't check that the order of blocks makes
// sense; that is up to the caller. write_file stores finished bytes and knows nothing of the
// format.
constexpr std::uint8_t low_byte(std::uint32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
constexpr std::uint8_t high_byte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value >> 8);
}

// Writes `value` low byte first at `at` of a header.
void put_u16_at(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = low_byte(value);
  bytes[at + 1] = high_byte(value);
}

// A block's length field holds 24 bits.
constexpr std::size_t max_block_length = 0xFFFFFF;

}  // namespace

std::uint16_t check_word(std::uint16_t version) {
  return huskal::voc::check_word_of(version);
}

std::array<std::uint8_t, voc_header_size> voc_header(std::uint16_t version) {
  std::array<std::uint8_t, voc_header_size> header{};
  std::copy(voc_signature.begin(), voc_signature.end(), header.begin());
  header[huskal::voc::signature_end_at] = huskal::voc::signature_end;
  put_u16_at(header, huskal::voc::header_size_at, voc_header_size);
  put_u16_at(header, huskal::voc::version_at, version);
  put_u16_at(header, huskal::voc::check_word_at, check_word(version));
  return header;
}

// Inverts rate = 1000000 / (256 - tc). For 11025 Hz the quotient 90.7 rounds to 91, giving 165,
// which stands for about 10989 Hz. Rates too low for the byte, below about 3906 Hz, end at 0.
std::uint8_t time_constant(double rate_hz) {
  const double tc = 256.0 - std::round(1'000'000.0 / rate_hz);
  return static_cast<std::uint8_t>(std::clamp(tc, 0.0, 255.0));
}

// The divisor covers all channels together: stereo at 22050 Hz gives 256000000 / 44100, rounded to
// 5805, and so 59731. The same rate in mono gives a different constant, so channels must match
// those passed to extended.
std::uint16_t time_constant16(double rate_hz, Channels channels) {
  const double divisor = std::round(256'000'000.0 / (static_cast<double>(channels) * rate_hz));
  return static_cast<std::uint16_t>(std::clamp(65536.0 - divisor, 0.0, 65535.0));
}

VocWriter::VocWriter(std::uint16_t version, std::uint16_t header_size) {
  const auto header = voc_header(version);
  bytes_.assign(header.begin(), header.end());
  // Overwrites the size that voc_header stored. A header_size below 26 goes into the field as
  // given, yet the 26 bytes stay, so the field can disagree with the real header.
  put_u16_at(bytes_, huskal::voc::header_size_at, header_size);
  bytes_.resize(std::max<std::size_t>(header_size, voc_header_size), 0);
}

VocWriter& VocWriter::sound_data(std::uint8_t tc, Codec pack, ByteList data) {
  // The 2 counts the rate and codec bytes; the four bytes of the block head are not part of the
  // length. 100 data bytes give a length of 102.
  block_head(BlockType::sound, data.span().size() + 2);
  bytes_.push_back(tc);
  bytes_.push_back(static_cast<std::uint8_t>(pack));
  put(data.span());
  return *this;
}

VocWriter& VocWriter::continuation(ByteList data) {
  block_head(BlockType::continuation, data.span().size());
  put(data.span());
  return *this;
}

VocWriter& VocWriter::silence(std::uint16_t count, std::uint8_t tc) {
  block_head(BlockType::silence, 3);
  // The count is written unchanged, so a caller who wants 8000 samples of silence must pass 7999.
  put_u16(count);
  bytes_.push_back(tc);
  return *this;
}

VocWriter& VocWriter::marker(std::uint16_t value) {
  block_head(BlockType::marker, 2);
  put_u16(value);
  return *this;
}

VocWriter& VocWriter::text(std::string_view text) {
  // The extra byte is the closing NUL, which a string_view doesn't include in its size.
  block_head(BlockType::text, text.size() + 1);
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return *this;
}

VocWriter& VocWriter::repeat_start(std::uint16_t count) {
  block_head(BlockType::repeat_start, 2);
  put_u16(count);
  return *this;
}

VocWriter& VocWriter::repeat_end() {
  block_head(BlockType::repeat_end, 0);
  return *this;
}

VocWriter& VocWriter::extended(std::uint16_t tc16, Codec pack, Channels channels) {
  block_head(BlockType::extended, 4);
  put_u16(tc16);
  bytes_.push_back(static_cast<std::uint8_t>(pack));
  // Mono is written as 0 and stereo as 1; Channels{0} wraps round to 255.
  bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(channels) - 1));
  return *this;
}

VocWriter& VocWriter::new_sound_data(std::uint32_t rate_hz, std::uint8_t bits, Channels channels,
                                     Codec format, ByteList data) {
  // The 12 is the fixed part before the data: 4 bytes of rate, 1 of bits, 1 of channels, 2 of
  // codec and 4 zero bytes. Any field added or dropped below must change it too.
  block_head(BlockType::sound_1_20, data.span().size() + 12);
  put_u32(rate_hz);
  bytes_.push_back(bits);
  bytes_.push_back(static_cast<std::uint8_t>(channels));
  put_u16(static_cast<std::uint16_t>(format));
  put_u32(0);
  put(data.span());
  return *this;
}

VocWriter& VocWriter::block(std::uint8_t type, ByteList body) {
  block_head(BlockType{type}, body.span().size());
  put(body.span());
  return *this;
}

VocWriter& VocWriter::raw(ByteList bytes) {
  put(bytes.span());
  return *this;
}

// This block is a lone type byte with no length field, so it bypasses block_head and does not
// appear in block_starts_.
VocWriter& VocWriter::terminator() {
  bytes_.push_back(std::to_underlying(BlockType::terminator));
  return *this;
}

// The length check comes before anything is appended, so a block that is too long throws and
// leaves the writer as it was. The recorded start is the offset of the type byte, 26 for the first
// block after a default header. A length of 0x012345 is stored as 45 23 01.
void VocWriter::block_head(BlockType type, std::size_t length) {
  if (length > max_block_length) {
    throw std::length_error("VOC block longer than its 24-bit length field can hold");
  }
  block_starts_.push_back(bytes_.size());
  bytes_.push_back(std::to_underlying(type));
  bytes_.push_back(length & 0xFF);
  bytes_.push_back((length >> 8) & 0xFF);
  bytes_.push_back((length >> 16) & 0xFF);
}

void VocWriter::put_u16(std::uint16_t value) {
  bytes_.push_back(low_byte(value));
  bytes_.push_back(high_byte(value));
}

void VocWriter::put_u32(std::uint32_t value) {
  // Low half first keeps the whole value little-endian: 22050, or 0x5622, becomes 22 56 00 00.
  put_u16(static_cast<std::uint16_t>(value & 0xFFFF));
  put_u16(static_cast<std::uint16_t>(value >> 16));
}

void VocWriter::put(std::span<const std::uint8_t> data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> s16_bytes(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (const std::int16_t sample : samples) {
    // Going through the unsigned type keeps the two's complement bits for splitting: -2 becomes
    // 0xFFFE, stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(low_byte(bits));
    bytes.push_back(high_byte(bits));
  }
  return bytes;
}

std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved now because fclose may change errno before the write's failure is reported.
  const int write_errno = errno;
  // fclose stands first so that the file is closed even after a failed write. Its own result
  // matters as well, since buffered bytes may reach the disk only here. On failure a partial file
  // can remain.
  if (std::fclose(file) != 0 || !written) {
    return std::unexpected(std::error_code(written ? errno : write_errno, std::generic_category()));
  }
  return {};
}

}  // namespace vocwrite

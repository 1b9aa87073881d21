// Builds VOC files byte by byte for the player's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace huskal::test {

using Bytes = std::vector<std::uint8_t>;

// Calls append in order and return the builder, so they can be chained. Nothing checks that the
// result is a valid file, which lets tests write odd ones.
class VocBuilder {
 public:
  // The signature, 0x1A and three 16-bit fields fill 26 bytes. A larger header_size pads with
  // zeros; a smaller one cuts the header short.
  explicit VocBuilder(std::uint16_t version = 0x010A, std::uint16_t header_size = 26) {
    const std::string signature = "Creative Voice File";
    bytes_.assign(signature.begin(), signature.end());
    bytes_.push_back(0x1A);
    put16(header_size);
    put16(version);
    // The check word for version 0x010A is 0xFEF5 + 0x1234, which keeps 0x1129 in 16 bits.
    put16(static_cast<std::uint16_t>((~version + 0x1234) & 0xFFFF));
    bytes_.resize(header_size, 0);
  }

  // The length counts the body without the four bytes of type and length. It has 24 bits, so a
  // body must stay below 16 MiB.
  VocBuilder& block(std::uint8_t type, const Bytes& body) {
    bytes_.push_back(type);
    put24(static_cast<std::uint32_t>(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  VocBuilder& sound(std::uint8_t tc, std::uint8_t pack, const Bytes& data) {
    Bytes body{tc, pack};
    body.insert(body.end(), data.begin(), data.end());
    return block(1, body);
  }
  VocBuilder& more(const Bytes& data) { return block(2, data); }
  VocBuilder& silence(std::uint16_t count, std::uint8_t tc) {
    return block(3, {lo(count), hi(count), tc});
  }
  VocBuilder& marker(std::uint16_t value) { return block(4, {lo(value), hi(value)}); }
  // The closing zero counts towards the length: "hi" makes a body of 3 bytes.
  VocBuilder& text(const std::string& text) {
    Bytes body(text.begin(), text.end());
    body.push_back(0);
    return block(5, body);
  }
  VocBuilder& repeat(std::uint16_t count) { return block(6, {lo(count), hi(count)}); }
  VocBuilder& repeat_end() { return block(7, {}); }
  VocBuilder& extended(std::uint16_t tc16, std::uint8_t pack, std::uint8_t mode) {
    return block(8, {lo(tc16), hi(tc16), pack, mode});
  }
  VocBuilder& sound9(std::uint32_t rate_hz, std::uint8_t bits, std::uint8_t channels,
                     std::uint16_t format, const Bytes& data) {
    // The fixed part is 12 bytes, low byte first: 44100 is written 44 AC 00 00 in hex. The last
    // four are zeros.
    Bytes body{static_cast<std::uint8_t>(rate_hz),
               static_cast<std::uint8_t>(rate_hz >> 8),
               static_cast<std::uint8_t>(rate_hz >> 16),
               static_cast<std::uint8_t>(rate_hz >> 24),
               bits,
               channels,
               lo(format),
               hi(format),
               0,
               0,
               0,
               0};
    body.insert(body.end(), data.begin(), data.end());
    return block(9, body);
  }
  // Adds no type or length, so a test can write a broken block.
  VocBuilder& raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The terminator is a lone zero byte without a length, and is written just where a test asks for
  // it.
  VocBuilder& end() {
    bytes_.push_back(0);
    return *this;
  }
  Bytes bytes() const { return bytes_; }

 private:
  static std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
  static std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
  void put16(std::uint16_t v) {
    bytes_.push_back(lo(v));
    bytes_.push_back(hi(v));
  }
  void put24(std::uint32_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 16));
  }
  Bytes bytes_;
};

}  // namespace huskal::test

// The bad-input corpus of the player: damaged variants of a few small valid VOC files.
#include "corpus.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>

namespace huskal::badinput {
namespace {

// The 19 ASCII characters every VOC file starts with, then 0x1A.
constexpr std::array<std::uint8_t, 20> signature{0x43, 0x72, 0x65, 0x61, 0x74, 0x69, 0x76,
                                                 0x65, 0x20, 0x56, 0x6F, 0x69, 0x63, 0x65,
                                                 0x20, 0x46, 0x69, 0x6C, 0x65, 0x1A};

void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// A VOC file under construction, remembering where each block starts.
class Builder {
 public:
  explicit Builder(unsigned version = 0x010A) {
    bytes_.assign(signature.begin(), signature.end());
    put16(bytes_, 26);
    put16(bytes_, version);
    put16(bytes_, (~version + 0x1234) & 0xFFFF);
  }

  Builder& block(std::uint8_t type, const Bytes& body) {
    starts_.push_back(bytes_.size());
    bytes_.push_back(type);
    const auto length = static_cast<std::uint32_t>(body.size());
    bytes_.push_back(static_cast<std::uint8_t>(length & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>((length >> 16) & 0xFF));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }

  // Type 1: time constant, codec, data.
  Builder& sound(std::uint8_t tc, std::uint8_t codec, const Bytes& data) {
    Bytes body{tc, codec};
    body.insert(body.end(), data.begin(), data.end());
    return block(1, body);
  }

  // Type 9: rate, bits, channels, codec, four reserved bytes, data.
  Builder& sound9(std::uint32_t rate_hz, std::uint8_t bits, std::uint8_t channels, unsigned codec,
                  const Bytes& data) {
    Bytes body;
    put32(body, rate_hz);
    body.push_back(bits);
    body.push_back(channels);
    put16(body, codec);
    body.insert(body.end(), 4, 0);
    body.insert(body.end(), data.begin(), data.end());
    return block(9, body);
  }

  Builder& silence(unsigned count, std::uint8_t tc) {
    Bytes body;
    put16(body, count);
    body.push_back(tc);
    return block(3, body);
  }

  Builder& repeat(unsigned count) {
    Bytes body;
    put16(body, count);
    return block(6, body);
  }

  Builder& repeat_end() { return block(7, {}); }

  Builder& extended(unsigned tc16, std::uint8_t codec, std::uint8_t mode) {
    Bytes body;
    put16(body, tc16);
    body.push_back(codec);
    body.push_back(mode);
    return block(8, body);
  }

  Builder& end() {
    bytes_.push_back(0);
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }
  const std::vector<std::size_t>& starts() const { return starts_; }

 private:
  Bytes bytes_;
  std::vector<std::size_t> starts_;
};

Bytes ramp(std::size_t count, unsigned step) {
  Bytes data(count);
  for (std::size_t i = 0; i < count; ++i) {
    data[i] = static_cast<std::uint8_t>(128 + (i * step) % 64 - 32);
  }
  return data;
}

Bytes s16_samples() {
  Bytes data;
  for (int v : {0, 1000, -1000, 32767, -32768, 5, -5, 0}) {
    put16(data, static_cast<unsigned>(v) & 0xFFFF);
  }
  return data;
}

struct Base {
  std::string name;
  Builder file;
  // The first blocks whose headers are changed byte by byte, by the size
  // of each one's fixed part (the bytes after type and length). A repeat
  // count is left out: changed, it asks for up to 65535 passes, which is a
  // long file rather than a bad one.
  std::vector<std::size_t> header_bytes;
};

std::vector<Base> bases() {
  std::vector<Base> out;
  out.push_back({"pcm8", Builder().sound(156, 0, ramp(24, 5)).silence(40, 156).end(), {2, 3}});
  out.push_back(
      {"s16",
       Builder(0x0114).sound9(11025, 16, 1, 4, s16_samples()).block(2, s16_samples()).end(),
       {12, 0}});
  out.push_back({"stereo_adpcm",
                 Builder()
                     .extended(65536 - 128, 0, 1)
                     .sound(0, 0, ramp(16, 3))
                     .repeat(1)
                     .sound(156, 1, ramp(9, 7))
                     .repeat_end()
                     .end(),
                 {4, 2}});
  out.push_back({"markers_adpcm2",
                 Builder()
                     .block(4, {7, 0})
                     .block(5, {'h', 'i', 0})
                     .sound(100, 3, ramp(12, 11))
                     .sound9(8000, 8, 1, 6, ramp(10, 9))
                     .end(),
                 {2, 0, 2}});
  return out;
}

void set24(Bytes& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  bytes[at + 2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
}

// The values a changed byte takes: the edges of its range, and a small
// step and a flipped top bit away from what it was.
std::set<std::uint8_t> changed_values(std::uint8_t was) {
  std::set<std::uint8_t> values{0x00,
                                0x01,
                                0x7F,
                                0x80,
                                0xFE,
                                0xFF,
                                static_cast<std::uint8_t>(was ^ 0x01),
                                static_cast<std::uint8_t>(was ^ 0x80),
                                static_cast<std::uint8_t>(was + 1),
                                static_cast<std::uint8_t>(was - 1)};
  values.erase(was);
  return values;
}

void add_damaged(std::vector<Case>& corpus, const Base& base) {
  const Bytes& good = base.file.bytes();
  const std::vector<std::size_t>& starts = base.file.starts();

  for (std::size_t length = 0; length < good.size(); ++length) {
    corpus.push_back({base.name + " cut to " + std::to_string(length) + " bytes",
                      Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))});
  }

  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < 26; ++i) {
    positions.push_back(i);
  }
  for (std::size_t b = 0; b < base.header_bytes.size() && b < starts.size(); ++b) {
    for (std::size_t i = 0; i < 4 + base.header_bytes[b]; ++i) {
      positions.push_back(starts[b] + i);
    }
  }
  for (std::size_t at : positions) {
    for (std::uint8_t value : changed_values(good[at])) {
      Bytes bad = good;
      bad[at] = value;
      corpus.push_back(
          {base.name + " byte " + std::to_string(at) + " set to " + std::to_string(value),
           std::move(bad)});
    }
  }

  // Lengths past the end of the file, for each block.
  for (std::size_t start : starts) {
    const std::size_t rest = good.size() - (start + 4);
    for (std::uint32_t length : {static_cast<std::uint32_t>(rest + 1),
                                 static_cast<std::uint32_t>(rest + 1000), 0xFFFFFFu}) {
      Bytes bad = good;
      set24(bad, start + 1, length);
      corpus.push_back({base.name + " block at " + std::to_string(start) + " of length " +
                            std::to_string(length),
                        std::move(bad)});
    }
  }
}

std::vector<Case> crafted() {
  const Bytes data = ramp(8, 5);
  std::vector<Case> out;
  auto add = [&](std::string name, const Builder& file) {
    out.push_back({std::move(name), file.bytes()});
  };

  for (const std::uint8_t tc : {std::uint8_t{0}, std::uint8_t{255}}) {
    const std::string t = std::to_string(tc);
    add("sound rate byte " + t, Builder().sound(tc, 0, data).end());
    add("silence rate byte " + t, Builder().silence(100, tc).end());
    add("silence rate byte " + t + " of 65536 frames", Builder().silence(0xFFFF, tc).end());
    add("extended rate bytes " + t,
        Builder().extended(tc * 0x101u, 0, 0).sound(156, 0, data).end());
    add("extended stereo rate bytes " + t,
        Builder().extended(tc * 0x101u, 0, 1).sound(156, 0, data).end());
    add("version 1.20 rate " + t, Builder(0x0114).sound9(tc, 8, 1, 0, data).end());
  }
  add("version 1.20 rate 0xFFFFFFFF", Builder(0x0114).sound9(0xFFFFFFFFu, 8, 1, 0, data).end());
  add("version 1.20 rate 1 MHz", Builder(0x0114).sound9(1'000'000, 8, 1, 0, data).end());

  add("repeat start without end", Builder().repeat(3).sound(156, 0, data).end());
  add("repeat end without start",
      Builder().sound(156, 0, data).repeat_end().sound(156, 0, data).end());
  add("two repeat ends", Builder().repeat(1).sound(156, 0, data).repeat_end().repeat_end().end());
  add("nested repeats", Builder()
                            .repeat(2)
                            .repeat(1)
                            .sound(156, 0, data)
                            .repeat_end()
                            .silence(9, 156)
                            .repeat_end()
                            .end());
  {
    // Three of the levels play twice, so the sound is played eight times.
    Builder deep;
    for (int i = 0; i < 20; ++i) {
      deep.repeat(i % 7 == 0 ? 1 : 0);
    }
    deep.sound(200, 0, data);
    for (int i = 0; i < 20; ++i) {
      deep.repeat_end();
    }
    add("repeats nested 20 deep", deep.end());
  }
  add("endless repeat", Builder().repeat(0xFFFF).sound(156, 0, data).repeat_end().end());
  add("endless repeat without end", Builder().repeat(0xFFFF).sound(156, 0, data).end());
  add("endless repeat of no sound", Builder().repeat(0xFFFF).block(4, {1, 0}).repeat_end().end());
  add("endless repeat of an empty sound",
      Builder().repeat(0xFFFF).sound(156, 0, {}).repeat_end().end());
  add("endless repeats nested",
      Builder().repeat(0xFFFF).repeat(0xFFFF).sound(156, 0, data).repeat_end().repeat_end().end());
  add("repeat of 1024 passes of one frame",
      Builder().repeat(0x3FF).sound(156, 0, {128}).repeat_end().end());
  add("repeat start cut short", Builder().block(6, {5}).sound(156, 0, data).end());

  for (const std::uint8_t type : std::initializer_list<std::uint8_t>{10, 11, 0x7F, 0x80, 0xFF}) {
    add("unknown block type " + std::to_string(type),
        Builder().block(type, {1, 2, 3}).sound(156, 0, data).end());
  }
  for (const std::uint8_t codec : std::initializer_list<std::uint8_t>{5, 8, 0x80, 0xFF}) {
    add("unknown codec " + std::to_string(codec) + " in a sound block",
        Builder().sound(156, codec, data).block(2, data).sound(156, 0, data).end());
    add("unknown codec " + std::to_string(codec) + " in an extended block",
        Builder().extended(65536 - 256, codec, 0).sound(156, codec, data).end());
  }
  for (unsigned codec : {5u, 8u, 0x100u, 0x201u, 0xFFFFu}) {
    add("unknown codec " + std::to_string(codec) + " in a version 1.20 block",
        Builder(0x0114).sound9(8000, 8, 1, codec, data).block(2, data).end());
  }
  add("ADPCM in stereo", Builder(0x0114).sound9(8000, 4, 2, 1, data).end());
  add("three channels", Builder(0x0114).sound9(8000, 8, 3, 0, data).end());
  add("no channels", Builder(0x0114).sound9(8000, 8, 0, 0, data).end());
  add("extended mode 2", Builder().extended(65536 - 256, 0, 2).sound(156, 0, data).end());
  add("continuation first", Builder().block(2, data).end());
  add("16-bit stereo odd bytes",
      Builder(0x0114).sound9(8000, 16, 2, 4, ramp(7, 3)).block(2, ramp(5, 3)).end());
  add("sound block shorter than its fixed part", Builder().block(1, {156}).end());
  add("version 1.20 block shorter than its fixed part",
      Builder(0x0114).block(9, {0x40, 0x1F, 0, 0}).end());
  add("text without NUL", Builder().block(5, Bytes(2000, 'x')).sound(156, 0, data).end());
  add("no terminator and no blocks", Builder());
  return out;
}

}  // namespace

std::vector<Case> valid_files() {
  std::vector<Case> out;
  for (const Base& base : bases()) {
    out.push_back({base.name, base.file.bytes()});
  }
  return out;
}

std::vector<Case> bad_input_corpus() {
  std::vector<Case> corpus;
  for (const Base& base : bases()) {
    add_damaged(corpus, base);
  }
  for (Case& c : crafted()) {
    corpus.push_back(std::move(c));
  }
  return corpus;
}

}  // namespace huskal::badinput

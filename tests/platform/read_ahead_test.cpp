// The read-ahead against the file it reads: the same answers, read by read, with far fewer reads.
#include "platform/read_ahead.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace huskal::platform {
namespace {

// A regular file as the operating system reads it: a read gives what is
// asked while there is data; one that reaches the failing offset gives the
// bytes before it, and the next one fails there (EIO), again and again. Where
// `gives_nothing`, the read that reaches it fails at once, as some devices
// and direct I/O fail a whole request.
struct SimulatedFile {
  std::string bytes;
  std::optional<std::size_t> failing_offset = {};
  bool gives_nothing = false;
  std::size_t position = 0;
  int reads = 0;

  sys::Result<std::size_t> read(std::span<std::byte> into) {
    ++reads;
    std::size_t n = std::min(into.size(), bytes.size() - std::min(bytes.size(), position));
    if (failing_offset && *failing_offset < position + n) {
      if (*failing_offset <= position || gives_nothing) {
        return std::unexpected(sys::Error{EIO});
      }
      n = *failing_offset - position;
    }
    std::memcpy(into.data(), bytes.data() + position, n);
    position += n;
    return n;
  }
};

// One read's answer: the bytes, or the error.
struct Answer {
  int error = 0;
  std::string bytes = {};
  bool operator==(const Answer&) const = default;
};

// The answers to reads of these sizes in turn, until the end has been met
// twice or the failure three times.
template <class Read>
std::vector<Answer> answers(Read read, const std::vector<std::size_t>& sizes) {
  std::vector<Answer> got;
  int ends = 0;
  int failures = 0;
  for (std::size_t i = 0; ends < 2 && failures < 3; ++i) {
    std::vector<std::byte> into(sizes[i % sizes.size()]);
    auto n = read(std::span(into));
    if (!n) {
      got.push_back({.error = n.error().number});
      ++failures;
      continue;
    }
    got.push_back({.bytes = std::string(reinterpret_cast<const char*>(into.data()), *n)});
    ends += *n == 0 ? 1 : 0;
  }
  return got;
}

std::string content(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>(i * 31 + i / 251);
  }
  return bytes;
}

TEST(ReadAhead, AnswersEveryReadAsTheFileDoes) {
  const std::vector<std::vector<std::size_t>> request_patterns = {
      {512},  // as the run-time reads
      {1, 512, 700, 70000, 3, 4096},
  };
  const std::size_t capacities[] = {1000, 4096, 65536};
  const std::size_t lengths[] = {0, 1, 511, 512, 513, 999, 1000, 1001, 4095, 4096, 4097, 70000};
  const std::optional<std::size_t> failing_offsets[] = {
      std::nullopt, 0, 1, 511, 512, 513, 999, 1000, 1001, 1024, 4096, 65536};
  for (std::size_t capacity : capacities) {
    std::vector<std::byte> buffer(capacity);
    for (std::size_t length : lengths) {
      for (const auto& failing : failing_offsets) {
        for (const auto& sizes : request_patterns) {
          SCOPED_TRACE(::testing::Message()
                       << "capacity " << capacity << ", length " << length << ", failing at "
                       << (failing ? std::to_string(*failing) : "none") << ", first read "
                       << sizes[0]);
          SimulatedFile plain{content(length), failing};
          SimulatedFile underneath{content(length), failing};
          ReadAhead ahead([&](std::span<std::byte> into) { return underneath.read(into); }, buffer);
          const auto expected =
              answers([&](std::span<std::byte> into) { return plain.read(into); }, sizes);
          ASSERT_EQ(answers([&](std::span<std::byte> into) { return ahead.read(into); }, sizes),
                    expected);
        }
      }
    }
  }
}

TEST(ReadAhead, AFillThatFailsWholeIsReadAgainAsAsked) {
  // A fill that reaches the failing offset fails without a byte; the reads
  // asked for, of a size that divides the buffer's, then go to the file
  // itself, so the failure comes at the one that reaches the offset.
  const std::size_t capacities[] = {4096, 65536};
  const std::size_t failing_offsets[] = {0,    1,    511,   512,   513,  4095,
                                         4096, 5000, 65535, 65536, 69999};
  for (std::size_t capacity : capacities) {
    std::vector<std::byte> buffer(capacity);
    for (std::size_t failing : failing_offsets) {
      SCOPED_TRACE(::testing::Message() << "capacity " << capacity << ", failing at " << failing);
      SimulatedFile plain{content(70000), failing, true};
      SimulatedFile underneath{content(70000), failing, true};
      ReadAhead ahead([&](std::span<std::byte> into) { return underneath.read(into); }, buffer);
      const auto expected =
          answers([&](std::span<std::byte> into) { return plain.read(into); }, {512});
      ASSERT_EQ(answers([&](std::span<std::byte> into) { return ahead.read(into); }, {512}),
                expected);
    }
  }
}

TEST(ReadAhead, ReadsTheFileInBlocksOfItsBuffer) {
  std::vector<std::byte> buffer(65536);
  SimulatedFile file{content(200'000)};
  ReadAhead ahead([&](std::span<std::byte> into) { return file.read(into); }, buffer);
  const auto got = answers([&](std::span<std::byte> into) { return ahead.read(into); }, {512});
  ASSERT_EQ(got.size(), 200'000 / 512 + 1 + 2);
  // Four reads that fill the buffer, the last of them short, and one for
  // each read at the end, where reading the file itself block by block
  // takes 393.
  EXPECT_EQ(file.reads, 4 + 2);
}

}  // namespace
}  // namespace huskal::platform

// The byte source of a stream read as it arrives: what it keeps, in memory
// or in its temporary file, under the VOC reader, and where it can seek.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/system.hpp"
#include "player/source/stream_source.hpp"
#include "player/voc/reader.hpp"
#include "support/temp_dir.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using huskal::player::StreamSource;
using huskal::testing::TempDir;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;
namespace voc = huskal::voc;

// Writes the bytes into a pipe from a thread of its own, as a producer
// would; it stops where the reader goes away.
class Producer {
 public:
  explicit Producer(const Bytes& bytes) : broken_pipe_(SIGPIPE, huskal::sys::Disposition::ignore) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read_end_ = ends[0];
    writer_ = std::jthread([bytes, fd = ends[1]] {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
          break;
        }
        done += static_cast<std::size_t>(wrote);
      }
      ::close(fd);
    });
  }
  [[nodiscard]] int read_end() const { return read_end_; }

 private:
  huskal::sys::ScopedSignal broken_pipe_;
  int read_end_ = -1;
  std::jthread writer_;
};

// TMPDIR set for as long as it lives.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& path) {
    if (const char* before = std::getenv("TMPDIR")) {
      before_ = before;
    }
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~TemporaryFolder() { before_ ? ::setenv("TMPDIR", before_->c_str(), 1) : ::unsetenv("TMPDIR"); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

 private:
  std::optional<std::string> before_;
};

struct Played {
  std::vector<std::int16_t> samples;
  std::vector<std::string> problems;
};

Played play(voc::ByteSource& source) {
  voc::Reader reader(source);
  Played played;
  for (;;) {
    const voc::Event& event = reader.next();
    if (const auto* sound = std::get_if<voc::Sound>(&event)) {
      played.samples.insert(played.samples.end(), sound->samples.begin(), sound->samples.end());
    } else if (const auto* warning = std::get_if<voc::Warning>(&event)) {
      played.problems.push_back(warning->problem.text);
    } else if (const auto* error = std::get_if<voc::Error>(&event)) {
      played.problems.push_back(error->problem.text);
      return played;
    } else if (std::holds_alternative<voc::End>(event)) {
      return played;
    }
  }
}

// `count` bytes of 8-bit sound: a ramp, so that a misplaced byte shows.
Bytes ramp(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

// A stretch of sound, then a repeat of `body_bytes` played twice, then more sound.
Bytes with_repeat(std::size_t body_bytes) {
  return VocWriter()
      .sound_data(131, Codec::pcm_u8, ramp(200'000))
      .repeat_start(1)
      .sound_data(131, Codec::pcm_u8, ramp(body_bytes))
      .repeat_end()
      .sound_data(131, Codec::pcm_u8, ramp(200'000))
      .terminator()
      .bytes();
}

// The size of the unnamed temporary file this process holds in `folder`, if any.
std::optional<std::uintmax_t> temporary_file_size(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(folder + "/")) {
      struct stat info{};
      if (::stat(entry.path().c_str(), &info) == 0) {
        return static_cast<std::uintmax_t>(info.st_size);
      }
    }
  }
  return std::nullopt;
}

TEST(StreamSource, GivesTheFilesSoundFromMemoryOrItsTemporaryFile) {
  struct Case {
    const char* name;
    Bytes file;
    bool folder_usable;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      // Without a repeat nothing outgrows memory, so no temporary file is needed.
      {"a long stream without a repeat, no temporary folder",
       VocWriter().sound_data(131, Codec::pcm_u8, ramp(3'000'000)).terminator().bytes(), false,
       std::nullopt},
      {"a repeat longer than memory", with_repeat(300'000), true, std::nullopt},
      {"a repeat longer than memory, no temporary folder", with_repeat(300'000), false,
       "cannot keep the stream's repeat in the temporary folder: no such file"},
      {"a repeat that fits in memory, no temporary folder", with_repeat(20'000), false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const TemporaryFolder tmpdir(c.folder_usable ? folder.path() : folder / "missing");
    voc::MemorySource file(c.file);
    const Played expected = play(file);
    Producer producer(c.file);
    StreamSource stream(producer.read_end(), true, 128 * 1024);
    const Played got = play(stream);
    if (c.problem) {
      EXPECT_EQ(got.problems, std::vector<std::string>{*c.problem});
    } else {
      EXPECT_EQ(got.problems, expected.problems);
      EXPECT_EQ(got.samples, expected.samples);
    }
  }
}

// Once the repeat is over, what is kept fits in memory again and the
// temporary file gives its disk space back.
TEST(StreamSource, EmptiesItsTemporaryFileOnceTheRepeatIsOver) {
  TempDir folder;
  const TemporaryFolder tmpdir(folder.path());
  Producer producer(with_repeat(500'000));
  StreamSource stream(producer.read_end(), true, 128 * 1024);
  voc::Reader reader(stream);
  std::uintmax_t most = 0;
  for (;;) {
    const voc::Event& event = reader.next();
    if (std::holds_alternative<voc::End>(event) || std::holds_alternative<voc::Error>(event)) {
      break;
    }
    most = std::max(most, temporary_file_size(folder.path()).value_or(0));
  }
  EXPECT_GE(most, 500'000u);
  EXPECT_EQ(temporary_file_size(folder.path()), std::optional<std::uintmax_t>(0));
}

TEST(StreamSource, SeeksOnlyWithinWhatItKept) {
  Producer producer(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  StreamSource stream(producer.read_end(), true);
  EXPECT_FALSE(stream.size().has_value());
  std::vector<std::uint8_t> bytes(10);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto read = stream.read(std::span(bytes).subspan(got));
    ASSERT_TRUE(read && *read > 0);
    got += *read;
  }
  stream.forget_before(4);
  EXPECT_FALSE(stream.seek(3));
  EXPECT_FALSE(stream.seek(11));
  ASSERT_TRUE(stream.seek(4));
  std::vector<std::uint8_t> again(3);
  EXPECT_EQ(stream.read(again).value_or(0), 3u);
  EXPECT_EQ(again, (std::vector<std::uint8_t>{4, 5, 6}));
  ASSERT_TRUE(stream.seek(10));
  const auto at_end = stream.read(again);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(*at_end, 0u);
}

}  // namespace

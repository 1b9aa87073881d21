// Runs of the built vplay that play streams as they arrive: from a pipe, a
// FIFO and a process substitution, on SDL's disk driver.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

const std::string vplay = VPLAY_PATH;

// Playing on SDL's disk driver into `disk_file`; without real-time pacing
// unless `paced`.
std::vector<std::string> disk_audio(const std::string& disk_file, bool paced = false) {
  std::vector<std::string> env{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk_file};
  if (!paced) {
    env.emplace_back("SDL_DISKAUDIODELAY=0");
  }
  return env;
}

// The samples the disk driver wrote, without the silence a device plays
// while it waits for sound: the sounds here hold no sample of value 0.
std::vector<std::int16_t> heard(const std::string& disk_file) {
  std::vector<std::int16_t> samples = read_s16(disk_file);
  samples.erase(std::remove(samples.begin(), samples.end(), std::int16_t{0}), samples.end());
  return samples;
}

// `count` 8-bit samples, none of them the middle value 0x80 (silence).
Bytes ramp(std::size_t count, unsigned step) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint8_t>(i * step);
    bytes[i] = value == 0x80 ? 0x81 : value;
  }
  return bytes;
}

void write_all(int fd, const Bytes& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(wrote, 0);
    done += static_cast<std::size_t>(wrote);
  }
}

// A pipe whose ends are closed in the programs the test starts.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) {
      ::close(std::exchange(read_end, -1));
    }
  }
  void close_write() {
    if (write_end >= 0) {
      ::close(std::exchange(write_end, -1));
    }
  }
};

// The player hears the first block before the rest of the stream is sent:
// if it waited for the end, its disk file would stay silent.
TEST(VplayStreams, PlayingStartsBeforeTheProducerHasFinished) {
  TempDir dir;
  TempDir audio;
  const Bytes first_block = ramp(4000, 3);
  const Bytes second_block = ramp(4000, 5);
  const Bytes file = VocWriter()
                         .sound_data(131, Codec::pcm_u8, first_block)
                         .sound_data(131, Codec::pcm_u8, second_block)
                         .terminator()
                         .bytes();
  const std::size_t header_and_first = 26 + 4 + 2 + first_block.size();
  Pipe feed;
  StartedProgram player({.argv = {vplay, "-q", "-"},
                         .env = test_environment(disk_audio(audio / "disk.raw", true)),
                         .cwd = dir.path(),
                         .stdin_fd = feed.read_end,
                         .capture = RunOptions::Capture::files});
  feed.close_read();
  write_all(feed.write_end, Bytes(file.begin(), file.begin() + header_and_first));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    started = heard(audio / "disk.raw").size() >= 1000;
  }
  EXPECT_TRUE(started) << "nothing was heard before the stream ended";
  write_all(feed.write_end, Bytes(file.begin() + header_and_first, file.end()));
  feed.close_write();

  const RunResult run = player.wait();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  TempDir reference;
  write_file(dir / "whole.voc", file);
  ASSERT_EQ(run_program({vplay, "-q", "whole.voc"}, dir.path(), disk_audio(reference / "disk.raw"))
                .exit_code,
            0);
  EXPECT_EQ(heard(audio / "disk.raw"), heard(reference / "disk.raw"));
}

// A stream plays exactly what the same file plays, through each kind of
// stream, with repeats (one longer than the memory a stream keeps, so it is
// kept in a temporary file), the stretch and volume options, and --loops.
TEST(VplayStreams, PlayTheSamplesTheSameFilePlays) {
  struct Case {
    const char* name;
    Bytes file;
    const char* options;
  };
  const Case cases[] = {
      {"nested repeats",
       VocWriter()
           .sound_data(131, Codec::pcm_u8, ramp(500, 3))
           .repeat_start(2)
           .sound_data(131, Codec::pcm_u8, ramp(300, 5))
           .repeat_start(1)
           .silence(99, 131)
           .sound_data(131, Codec::pcm_u8, ramp(200, 7))
           .repeat_end()
           .repeat_end()
           .sound_data(131, Codec::pcm_u8, ramp(400, 9))
           .terminator()
           .bytes(),
       ""},
      // At 48 000 Hz the device takes large buffers, so the test is quick.
      {"a repeat longer than the memory a stream keeps",
       VocWriter(0x0114)
           .new_sound_data(48000, 8, Channels::mono, Codec::pcm_u8, ramp(1000, 3))
           .repeat_start(1)
           .new_sound_data(48000, 8, Channels::mono, Codec::pcm_u8, ramp(1'200'000, 7))
           .repeat_end()
           .new_sound_data(48000, 8, Channels::mono, Codec::pcm_u8, ramp(1000, 5))
           .terminator()
           .bytes(),
       ""},
      {"start, length and volume",
       VocWriter()
           .sound_data(131, Codec::pcm_u8, ramp(8000, 3))
           .repeat_start(3)
           .sound_data(131, Codec::pcm_u8, ramp(2000, 5))
           .repeat_end()
           .terminator()
           .bytes(),
       "--start 0.4 --length 0.9 --volume 0.5"},
      {"an endless repeat played three times",
       VocWriter()
           .repeat_start(0xFFFF)
           .sound_data(131, Codec::pcm_u8, ramp(700, 3))
           .repeat_end()
           .terminator()
           .bytes(),
       "--loops 3"},
  };
  const char* const commands[] = {
      "cat in.voc | V -q OPTIONS -",
      "mkfifo fifo && { cat in.voc > fifo & } && V -q OPTIONS fifo",
      "V -q OPTIONS <(cat in.voc)",
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "in.voc", c.file);
    TempDir reference;
    const std::string options = c.options;
    ASSERT_EQ(run_shell("V -q " + options + " in.voc", vplay, dir.path(),
                        disk_audio(reference / "disk.raw"))
                  .exit_code,
              0);
    const std::vector<std::int16_t> expected = heard(reference / "disk.raw");
    ASSERT_FALSE(expected.empty());
    for (std::string command : commands) {
      command.replace(command.find("OPTIONS"), 7, options);
      SCOPED_TRACE(std::string(c.name) + ": " + command);
      TempDir audio;
      ::unlink((dir / "fifo").c_str());
      const RunResult run = run_shell(command, vplay, dir.path(), disk_audio(audio / "disk.raw"));
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(heard(audio / "disk.raw"), expected);
    }
  }
}

// A stream cut off plays what it held, with the warning the same cut file
// gives; one that ends before --start says so.
TEST(VplayStreams, AStreamThatEndsEarlySaysWhatTheFileWouldSay) {
  const Bytes whole = VocWriter()
                          .sound_data(131, Codec::pcm_u8, ramp(3000, 3))
                          .sound_data(131, Codec::pcm_u8, ramp(3000, 5))
                          .terminator()
                          .bytes();
  struct Case {
    const char* name;
    std::size_t bytes;
    const char* options;
  };
  const Case cases[] = {
      {"cut inside its second block", whole.size() - 1000, ""},
      {"cut inside a block header", 26 + 4 + 2 + 3000 + 2, ""},
      {"ended before --start", whole.size(), "--start 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir file_audio;
    TempDir stream_audio;
    write_file(dir / "cut.voc", Bytes(whole.begin(), whole.begin() + static_cast<long>(c.bytes)));
    const std::string options = c.options;
    const RunResult from_file = run_shell("V -q " + options + " cut.voc", vplay, dir.path(),
                                          disk_audio(file_audio / "disk.raw"));
    const RunResult from_stream = run_shell("cat cut.voc | V -q " + options + " -", vplay,
                                            dir.path(), disk_audio(stream_audio / "disk.raw"));
    EXPECT_EQ(from_stream.exit_code, from_file.exit_code);
    std::string err = from_file.err;
    for (std::size_t at; (at = err.find("cut.voc")) != std::string::npos;) {
      err.replace(at, 7, "standard input");
    }
    EXPECT_NE(err, "");
    EXPECT_EQ(from_stream.err, err);
    EXPECT_EQ(heard(stream_audio / "disk.raw"), heard(file_audio / "disk.raw"));
  }
}

TEST(VplayStreams, AnEndlessRepeatPlaysUntilCtrlC) {
  TempDir dir;
  TempDir audio;
  const Bytes file = VocWriter()
                         .repeat_start(0xFFFF)
                         .sound_data(131, Codec::pcm_u8, Bytes(100, 0x81))
                         .repeat_end()
                         .terminator()
                         .bytes();
  Pipe feed;
  StartedProgram player({.argv = {vplay, "-q", "-"},
                         .env = test_environment(disk_audio(audio / "disk.raw")),
                         .cwd = dir.path(),
                         .stdin_fd = feed.read_end,
                         .capture = RunOptions::Capture::files});
  feed.close_read();
  write_all(feed.write_end, file);
  // The stream has ended; its repeat goes on from what was kept.
  feed.close_write();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  player.signal(SIGINT);
  const RunResult run = player.wait();
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::int16_t> got = heard(audio / "disk.raw");
  EXPECT_GT(got.size(), 100u * 10);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::int16_t s) { return s == 256; }));
}

// A stream's output opens for its first sound: mono here, so a stereo
// block after it is heard mixed down to mono.
TEST(VplayStreams, AStreamTurningStereoIsMixedToItsFirstSound) {
  TempDir dir;
  TempDir audio;
  const Bytes file = VocWriter(0x0114)
                         .new_sound_data(8000, 16, Channels::mono, Codec::pcm_s16, {100, 0, 200, 0})
                         .new_sound_data(8000, 16, Channels::stereo, Codec::pcm_s16,
                                         {10, 0, 30, 0, 0xF6, 0xFF, 0xE2, 0xFF})
                         .terminator()
                         .bytes();
  write_file(dir / "in.voc", file);
  const RunResult run =
      run_shell("cat in.voc | V -q -", vplay, dir.path(), disk_audio(audio / "disk.raw"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(heard(audio / "disk.raw"), (std::vector<std::int16_t>{100, 200, 20, -20}));
}

}  // namespace

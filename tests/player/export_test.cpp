// Runs of the built vplay that read streams and write sound files: pipes,
// formats, sample widths, targets, and the errors and interruptions that
// must leave nothing behind.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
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
namespace fs = std::filesystem;

const std::string vplay = VPLAY_PATH;

// The command run by bash in `directory`, with "V" standing for the vplay built.
RunResult shell(const std::string& command, const std::string& directory,
                const std::vector<std::string>& extra = {}) {
  // `extra` holds NAME=value entries for the environment of the command.
  return run_shell(command, vplay, directory, extra);
}

// A directory is listed in no fixed order, so the names are sorted to compare with literal lists
// and with snapshots taken before a run.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes ramp8(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The cast keeps the value modulo 256. As 7 is odd, each run of 256 samples holds every byte
    // value once, so a dropped or shifted sample changes the sound: index 36 gives 252 and index
    // 37 gives 3.
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  return bytes;
}

// 8-bit sound at 10 000 Hz, then at 20 000 Hz inside a repeat: its highest
// rate and its length are known only once all of it is read.
Bytes two_rates() {
  // The first argument of sound_data is a rate divisor: 1000000 / (256 - 156) is 10 000 Hz and
  // 1000000 / (256 - 206) is 20 000 Hz.
  return VocWriter()
      .sound_data(156, Codec::pcm_u8, ramp8(3000))
      .repeat_start(1)
      .sound_data(206, Codec::pcm_u8, ramp8(2000))
      .repeat_end()
      .terminator()
      .bytes();
}

Bytes little_endian(const std::vector<std::int16_t>& samples) {
  Bytes data;
  for (const std::int16_t s : samples) {
    data.push_back(static_cast<std::uint8_t>(s));
    data.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return data;
}

Bytes pcm16(std::uint32_t rate_hz, const std::vector<std::int16_t>& samples) {
  return VocWriter(0x0114)
      .new_sound_data(rate_hz, 16, Channels::mono, Codec::pcm_s16, little_endian(samples))
      .terminator()
      .bytes();
}

// One second of a 440 Hz sine at 16 000 Hz, as 16-bit samples.
std::vector<std::int16_t> sine(int rate_hz) {
  // As many samples as the rate make one second at any rate. That lets a test compare an export
  // that changed its rate with the same tone computed at the new one.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(rate_hz));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // A peak of 8000 is about a quarter of full scale, which leaves a lossy codec room to
    // overshoot without clipping.
    samples[i] = static_cast<std::int16_t>(
        std::lround(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate_hz)));
  }
  return samples;
}

// An endless repeat of 1000 8-bit samples, for exports as long as wanted.
Bytes endless() {
  // The count 0xFFFF marks a repeat without end. One pass is 1000 samples at 10 000 Hz, or 0.1 s,
  // so --loops 3000 makes five minutes of sound and 3,000,000 bytes at 8 bits.
  return VocWriter()
      .repeat_start(0xFFFF)
      .sound_data(156, Codec::pcm_u8, ramp8(1000))
      .repeat_end()
      .terminator()
      .bytes();
}

// The defaults double as the answer for a file that could not be opened: format 0, rate 0 and no
// samples.
struct SoundFacts {
  int format = 0;  // libsndfile's major format and encoding
  int rate_hz = 0;
  std::vector<std::int16_t> samples;
};

// libsndfile wants `info` zeroed before it opens a file with a header, which the default argument
// provides. A headerless file needs its rate, channels and format filled in by the caller.
SoundFacts read_facts(const std::string& path, SF_INFO info = {}) {
  SoundFacts facts;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return facts;
  }
  facts.format = info.format;
  facts.rate_hz = info.samplerate;
  // Sized first for what the header declares, then cut to what was really read, so a file that
  // promises more than it holds does not pass with trailing zeros. The read counts frames, hence
  // the multiplication by the channels.
  facts.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  facts.samples.resize(static_cast<std::size_t>(
      sf_readf_short(file, facts.samples.data(), info.frames) * info.channels));
  sf_close(file);
  return facts;
}

void expect_same_sound(const std::string& got_path, const std::string& want_path) {
  const SoundFile got = read_sound_file(got_path);
  const SoundFile want = read_sound_file(want_path);
  // Two files without samples would compare equal, so the reference must hold some. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_FALSE(want.samples.empty());
  EXPECT_EQ(got.rate_hz, want.rate_hz);
  EXPECT_EQ(got.channels, want.channels);
  EXPECT_EQ(got.samples, want.samples);
}

bool is_root() {
  return ::geteuid() == 0;
}

// Whether every folder above `path` lets others through, so that a user
// without privileges can reach it.
bool others_reach(const fs::path& path) {
  // The walk starts at `path` itself and stops before the root folder. Passing through a folder
  // takes its execute bit, so one folder without it for others settles the answer.
  for (fs::path folder = path; folder != folder.root_path(); folder = folder.parent_path()) {
    if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none) {
      return false;
    }
  }
  return true;
}

// The arguments that run a program as a user without privileges, so that
// permissions hold for a test run by root.
std::vector<std::string> unprivileged(std::vector<std::string> argv) {
  // For root, setpriv switches to user and group 65534 and drops the supplementary groups, which
  // could otherwise still grant access. The "--" ends its options, so those that follow belong to
  // the program. For other users the arguments return unchanged.
  if (is_root()) {
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  return argv;
}

TEST(VplayExports, PipesFifosAndStandardOutputGiveTheFilesSamples) {
  // Opening a FIFO waits for the other end, so in the two FIFO commands one side runs in the
  // background. Where sox is that side, the final wait matters: out.wav is complete only once sox
  // has ended, which may be after vplay.
  const char* const commands[] = {
      "cat in.voc | V -q -o out.wav -",
      "mkfifo fifo && { cat in.voc > fifo & } && V -q -o out.wav fifo",
      "cat in.voc | V -q -o out.wav /dev/stdin",
      "V -q -o out.wav <(cat in.voc)",
      "V -q -o - -t wav in.voc | sox -V1 -t wav - out.wav",
      "V -q -o /dev/stdout -t wav in.voc | sox -V1 -t wav - out.wav",
      "V -q -o - -t WAV in.voc > out.wav",
      "mkfifo fifo && { sox -V1 -t wav fifo out.wav & } && V -q -o fifo -t wav in.voc && wait",
      "cat in.voc | V -q -o - -t wav - | sox -V1 -t wav - out.wav",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    TempDir dir;
    write_file(dir / "in.voc", two_rates());
    // The reference is the plain export from file to file, made anew in each folder, so the
    // commands differ from it only in how the bytes travel.
    ASSERT_EQ(run_program({vplay, "-q", "-o", "ref.wav", "in.voc"}, dir.path()).exit_code, 0);
    const RunResult run = shell(command, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_same_sound(dir / "out.wav", dir / "ref.wav");
  }
}

// A WAV stream whose length is known before its first byte declares its real
// sizes, so that a reader of the pipe warns of nothing: an odd count of 8-bit
// bytes (and its pad byte), 16-bit sound, a stretch, a stream read whole.
TEST(VplayStreams, AWavStreamOfAKnownLengthDeclaresItsSizes) {
  TempDir dir;
  write_file(dir / "odd.voc",
             VocWriter().sound_data(156, Codec::pcm_u8, ramp8(1001)).terminator().bytes());
  write_file(dir / "sine.voc", pcm16(16000, sine(16000)));
  // The file name stands last in each case, as the command below splits the text at its last
  // space.
  const char* const cases[] = {
      "odd.voc",
      "sine.voc",
      "--start 0.25 --length 0.5 sine.voc",
      "--rate 44100 odd.voc",
  };
  for (const char* arguments : cases) {
    SCOPED_TRACE(arguments);
    const std::string a = arguments;
    // For "--start 0.25 --length 0.5 sine.voc" the part after the last space is the file to feed
    // through cat, and the part before it keeps the options, to which "-" is added. For "odd.voc"
    // there is no space: rfind gives npos, npos + 1 wraps to 0, and the whole text is the file
    // while the options are empty.
    const RunResult run =
        shell("V -q -o ref.wav " + a + " && V -q -o - -t wav " + a +
                  " | cat > piped.wav && cat piped.wav | sox -t wav - out.wav && cat " +
                  a.substr(a.rfind(' ') + 1) + " | V -q -o - -t wav " +
                  a.substr(0, a.rfind(' ') + 1) + "- | cat > fed.wav",
              dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no "Premature EOF" from sox
    expect_same_sound(dir / "out.wav", dir / "ref.wav");
    const Bytes piped = read_bytes(dir / "piped.wav");
    // The same sound read from a pipe must give the same bytes, header included, as when read from
    // its file.
    EXPECT_TRUE(read_bytes(dir / "fed.wav") == piped);
    // The header fields are read at fixed offsets up to byte 43, so a shorter file has to stop the
    // test here.
    ASSERT_GE(piped.size(), 44u);
    const auto u32 = [&piped](std::size_t at) {
      return static_cast<std::uint32_t>(piped[at] | piped[at + 1] << 8 | piped[at + 2] << 16 |
                                        piped[at + 3] << 24);
    };
    // The RIFF size at offset 4 counts what follows its own eight bytes, and the data size at
    // offset 40 leaves out the pad byte. The 1001 samples of odd.voc give a data size of 1001,
    // padded to 1002, so a file of 1046 bytes and a RIFF size of 1038.
    EXPECT_EQ(u32(4), piped.size() - 8);
    EXPECT_EQ(u32(40) + (u32(40) & 1u), piped.size() - 44);
  }
  // Sound of two rates resampled into one: its count of frames is not known
  // before the end, so the sizes stay "unknown".
  write_file(dir / "two.voc", two_rates());
  // The output goes through cat so that vplay writes to a pipe, where it cannot go back to fill in
  // the sizes at the end.
  const RunResult two = shell("V -q -o - -t wav two.voc | cat > piped.wav", dir.path());
  ASSERT_EQ(two.exit_code, 0) << two.err;
  const Bytes piped = read_bytes(dir / "piped.wav");
  ASSERT_GE(piped.size(), 44u);
  // All bits set in both size fields, the RIFF size and the data size, is how the stream says that
  // its length is unknown.
  EXPECT_TRUE(Bytes(piped.begin() + 4, piped.begin() + 8) == Bytes(4, 0xFF));
  EXPECT_TRUE(Bytes(piped.begin() + 40, piped.begin() + 44) == Bytes(4, 0xFF));
}

// Standard output may be a file others write to as well: what vplay wrote
// ends where the next writer starts.
TEST(VplayExports, ASharedStandardOutputKeepsEveryWritersBytes) {
  TempDir dir;
  write_file(dir / "a.voc", two_rates());
  write_file(dir / "b.voc", pcm16(16000, sine(16000)));
  ASSERT_EQ(run_program({vplay, "-q", "-o", "a.wav", "a.voc"}, dir.path()).exit_code, 0);
  ASSERT_EQ(run_program({vplay, "-q", "-o", "b.wav", "b.voc"}, dir.path()).exit_code, 0);
  // The exports to files of their own are the measure: joined byte for byte, they are what the
  // shared file must hold, headers included, even where a sound starts after other bytes.
  const Bytes a = read_bytes(dir / "a.wav");
  const Bytes b = read_bytes(dir / "b.wav");
  const auto joined = [](std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  struct Case {
    const char* command;
    Bytes file;
  };
  // The braces give all the commands one open file and so one shared write position. If vplay left
  // that position anywhere but at the end of its sound, the next writer would overwrite part of it
  // or leave a gap. If it wrote from the start of the file, HEAD or the first sound would be lost.
  const Case cases[] = {
      {"{ V -q -o - -t wav b.voc; V -q -o - -t wav a.voc; } > out", joined({b, a})},
      {"{ printf HEAD; V -q -o - -t wav a.voc; printf TAIL; } > out",
       joined({{'H', 'E', 'A', 'D'}, a, {'T', 'A', 'I', 'L'}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult run = shell(c.command, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(read_bytes(dir / "out") == c.file);
  }
}

// The rate a sound file says it holds, 0 when libsndfile cannot open it;
// for a stream, whose length is not known, only the rate is read.
int rate_of(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return 0;
  }
  sf_close(file);
  return info.samplerate;
}

// A stream is written as the same export to a file would be: on a pipe or
// appended to a file, at the rate a format of a few rates holds.
TEST(VplayExports, PipesAndAppendedFilesGetWhatAFileWould) {
  TempDir dir;
  write_file(dir / "in.voc", two_rates());  // 20 000 Hz at most: neither Opus nor MP3 has it
  for (const char* type : {"wav", "flac", "opus", "mp3"}) {
    SCOPED_TRACE(type);
    const std::string t = type;
    // One command makes the three outputs to compare: a file by name, a pipe emptied by cat, and
    // standard output appended to a file that already holds four bytes.
    const RunResult run = shell("V -q -o file." + t + " in.voc && V -q -o - -t " + t +
                                    " in.voc | cat > piped && printf HEAD > appended && V -q -o - "
                                    "-t " +
                                    t + " in.voc >> appended",
                                dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Bytes piped = read_bytes(dir / "piped");
    // The piped copy gets the same four bytes in front, so both can be compared whole, and a HEAD
    // that was overwritten would show too.
    piped.insert(piped.begin(), {'H', 'E', 'A', 'D'});
    const Bytes appended = read_bytes(dir / "appended");
    // An Ogg stream carries a serial number of its own choosing in every page.
    if (t == "opus") {
      EXPECT_EQ(appended.size(), piped.size());
    } else {
      EXPECT_TRUE(appended == piped);
    }
    const int file_rate_hz = rate_of(dir / ("file." + t));
    // rate_of gives 0 for a file that cannot be opened, so without this check two unreadable
    // outputs would count as agreeing.
    EXPECT_NE(file_rate_hz, 0);
    EXPECT_EQ(rate_of(dir / "piped"), file_rate_hz);
  }
}

TEST(VplayExports, WhatCannotBeStreamedIsSaidInOneLine) {
  struct Case {
    const char* command;
    const char* out;  // the exit status the command echoes
    const char* err;
  };
  // PIPESTATUS[0] is the status of vplay itself, where $? would be that of the last command in the
  // pipe. The 141 is 128 + 13, an end by SIGPIPE. Its 100000 passes make 10 000 s of sound, far
  // more than head takes, so the pipe does break. The 0 from wc shows that not one byte was
  // written before the refusal.
  const Case cases[] = {
      {"V -o - -t wav --loops 100000 loop.voc | head -c 100 > /dev/null; echo ${PIPESTATUS[0]}",
       "141\n", ""},
      // Refused before a byte is written, on a pipe and onto a file opened to append.
      {"V -o - -t aiff in.voc | wc -c; echo ${PIPESTATUS[0]}", "0\n1\n",
       "vplay: standard output: AIFF cannot be written as a stream; write it to a file, or "
       "stream WAV (-t wav)\n"},
      {"printf HEAD > app; V -o - -t caf in.voc >> app; echo $?; cat app; rm app", "1\nHEAD",
       "vplay: standard output: CAF cannot be appended, as it cannot be written as a stream; "
       "write it to a file of its own, or append WAV (-t wav)\n"},
      {"yes | V -o x.wav -; echo $?", "1\n", "vplay: standard input: offset 0: not a VOC file\n"},
      {"V -o x.wav - < /dev/null; echo $?", "1\n",
       "vplay: standard input: offset 0: not a VOC file: only 0 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    write_file(dir / "in.voc", two_rates());
    write_file(dir / "loop.voc", endless());
    const RunResult run = shell(c.command, dir.path());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // A temporary file left by a refused export would show here as an extra name. The append case
    // removes its own file first.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.voc", "loop.voc"}));
  }
}

// Whether libsndfile decodes this encoding to exactly the samples encoded.
bool is_lossless(int format) {
  // The mask keeps the encoding and drops the container's bits, so one list serves WAV, AIFF, CAF
  // and the others. An encoding not listed is held to the looser comparison for lossy formats.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_DPCM_8:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16: return true;
    default: return false;
  }
}

double rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (const std::int16_t s : samples) {
    // The product is taken in double, so the sum of squares cannot overflow an integer.
    sum += static_cast<double>(s) * s;
  }
  // Dividing by at least 1 gives 0 for an empty vector instead of 0 / 0.
  return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(samples.size(), 1)));
}

TEST(VplayExports, RatesLoopsAndFormats) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::string> options;
    int rate_hz;
    int channels;
    std::size_t frames;
  };
  // The frame counts follow from the durations. 1000 samples at 10 000 Hz last 0.1 s, which is
  // 2000 frames at 20 000 Hz; with the 2000 of the second block that makes 4000. At 44 100 Hz the
  // same 0.1 s is 4410 frames. In the stereo case 256000000 / 16000 is 16 000 samples a second, or
  // 8000 Hz for each channel; 200 bytes are 100 frames, and the silence, stored as its length less
  // one, adds 100 more.
  const Case cases[] = {
      {"a rate change is resampled to the highest rate",
       VocWriter()
           .sound_data(156, Codec::pcm_u8, Bytes(1000, 0x90))
           .sound_data(206, Codec::pcm_u8, Bytes(2000, 0x90))
           .terminator()
           .bytes(),
       {},
       20000,
       1,
       4000},
      {"--rate sets the output rate",
       VocWriter().sound_data(156, Codec::pcm_u8, Bytes(1000, 0x90)).terminator().bytes(),
       {"--rate", "44100"},
       44100,
       1,
       4410},
      {"mono blocks join a stereo stream",
       VocWriter()
           .extended(65536 - 16000, Codec::pcm_u8, Channels::stereo)
           .sound_data(0, Codec::pcm_u8, Bytes(200, 0x90))
           .silence(99, 131)
           .terminator()
           .bytes(),
       {},
       8000,
       2,
       200},
      {"an endless repeat is written once by default",
       VocWriter()
           .repeat_start(0xFFFF)
           .sound_data(156, Codec::pcm_u8, Bytes(100, 0x90))
           .repeat_end()
           .terminator()
           .bytes(),
       {},
       10000,
       1,
       100},
      {"--loops sets the passes of an endless repeat",
       VocWriter()
           .repeat_start(0xFFFF)
           .sound_data(156, Codec::pcm_u8, Bytes(100, 0x90))
           .repeat_end()
           .terminator()
           .bytes(),
       {"--loops", "3"},
       10000,
       1,
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "in.voc", c.file);
    std::vector<std::string> argv{VPLAY_PATH, "-o", "out.wav"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("in.voc");
    const RunResult run = run_program(argv, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const SoundFile got = read_sound_file(dir / "out.wav");
    EXPECT_EQ(got.rate_hz, c.rate_hz);
    EXPECT_EQ(got.channels, c.channels);
    // Samples are interleaved, so a stereo file holds two for each frame.
    EXPECT_EQ(got.samples.size(), c.frames * static_cast<std::size_t>(c.channels));
  }
}

TEST(VplayExports, EveryFormatLibsndfileListsHoldsTheSamples) {
  // These names are tried whether or not the library gives them as an extension; one that it does
  // give is run once, as duplicates are removed below.
  std::vector<std::string> types{"aif", "ogg", "opus", "mp3"};
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The field works both ways: it takes the index of the format asked for, and the call
    // overwrites it with the format's code while filling in the extension.
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    types.emplace_back(info.extension);
  }
  std::sort(types.begin(), types.end());
  // unique removes equal neighbours only, so it depends on the sort before it.
  types.erase(std::unique(types.begin(), types.end()), types.end());

  TempDir dir;
  const std::vector<std::int16_t> samples = sine(16000);
  write_file(dir / "sine.voc", pcm16(16000, samples));
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    const std::string name = "out." + type;
    const RunResult run = run_program({vplay, "-q", "-o", name, "sine.voc"}, dir.path());
    if (type == "sd2") {
      // libsndfile keeps an SD2 file's facts in a second file, beside it.
      EXPECT_EQ(run.exit_code, 1);
      // A match sought at position 0 alone tests how the message starts; its remaining words are
      // left open.
      EXPECT_EQ(run.err.rfind("vplay: out.sd2: SD2 files need a second file", 0), 0u) << run.err;
      continue;
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    SF_INFO raw{};
    if (type == "raw") {
      // A raw file has no header, so the reader is told what was exported: 16 000 Hz, one channel,
      // 16-bit samples. The other types are opened with the zeroed struct.
      raw = {0, 16000, 1, SF_FORMAT_RAW | SF_FORMAT_PCM_16, 0, 0};
    }
    const SoundFacts got = read_facts(dir / name, raw);
    ASSERT_FALSE(got.samples.empty());
    if (is_lossless(got.format)) {
      EXPECT_EQ(got.samples, samples);
      continue;
    }
    // A lossy encoding, at its own rate where it keeps only a few: the sine
    // at that rate within a tenth of its level.
    const std::vector<std::int16_t> want = sine(got.rate_hz);
    // A lossy codec works in whole blocks and may add or drop a little at the ends. The margin of
    // 2% is 320 samples at 16 000 Hz and 960 at 48 000 Hz.
    EXPECT_NEAR(static_cast<double>(got.samples.size()), static_cast<double>(want.size()),
                0.02 * static_cast<double>(want.size()));
    // The lengths may differ by that margin, so only the part both have is compared.
    std::vector<std::int16_t> error(std::min(got.samples.size(), want.size()));
    for (std::size_t k = 0; k < error.size(); ++k) {
      error[k] = static_cast<std::int16_t>(got.samples[k] - want[k]);
    }
    // The bound catches a shift in time as well as a wrong level. At 16 000 Hz one sample is 0.17
    // radians of a 440 Hz sine, and a sine shifted by that much differs from itself by 17% of its
    // level. A codec's delay therefore has to be made up for.
    EXPECT_LT(rms(error), 0.1 * rms(want));
  }
}

TEST(VplayExports, EightBitSoundStaysEightBitInByteFormats) {
  // Every 8-bit value, twice, in the formats whose 8-bit samples vplay hands
  // to libsndfile as bytes, and in FLAC, whose libsndfile converts them.
  Bytes every(512);
  std::vector<std::int16_t> want(every.size());
  for (std::size_t i = 0; i < every.size(); ++i) {
    // As 37 is odd, 256 steps visit each byte value once, and 512 steps twice, in an order that
    // jumps about rather than climbs.
    every[i] = static_cast<std::uint8_t>(i * 37);
    // The 16-bit value of an unsigned byte, with silence moved from 128 to 0: 0 becomes -32768,
    // 128 becomes 0 and 255 becomes 32512.
    want[i] = static_cast<std::int16_t>((every[i] - 128) * 256);
  }
  TempDir dir;
  write_file(dir / "every.voc",
             VocWriter().sound_data(156, Codec::pcm_u8, every).terminator().bytes());
  for (const std::string type : {"wav", "rf64", "w64", "aiff", "caf", "flac"}) {
    SCOPED_TRACE(type);
    const std::string name = "out." + type;
    ASSERT_EQ(run_program({vplay, "-q", "-o", name, "every.voc"}, dir.path()).exit_code, 0);
    const SoundFacts got = read_facts(dir / name);
    const int encoding = got.format & SF_FORMAT_SUBMASK;
    // Whether the stored bytes are signed depends on the container, so either encoding will do; a
    // 16-bit one would mean that the sound had been widened.
    EXPECT_TRUE(encoding == SF_FORMAT_PCM_U8 || encoding == SF_FORMAT_PCM_S8) << encoding;
    EXPECT_EQ(got.samples, want);
  }
}

TEST(VplayExports, TheSampleWidthFollowsTheSound) {
  const Bytes eight_bit =
      VocWriter().sound_data(156, Codec::pcm_u8, ramp8(4000)).terminator().bytes();
  const Bytes sixteen_bit = pcm16(10000, sine(10000));
  // Both blocks run at 10 000 Hz, so no resampling takes place and the 16-bit result comes from
  // the widest block alone. In two_rates the blocks are both 8-bit and the resampling is what
  // widens the result.
  const Bytes mixed =
      VocWriter(0x0114)
          .sound_data(156, Codec::pcm_u8, ramp8(1000))
          .new_sound_data(10000, 16, Channels::mono, Codec::pcm_s16, little_endian(sine(10000)))
          .terminator()
          .bytes();
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::string> options;
    const char* output;
    int encoding;
  };
  const Case cases[] = {
      {"8-bit PCM stays 8-bit", eight_bit, {}, "x.wav", SF_FORMAT_PCM_U8},
      {"8-bit ADPCM too",
       VocWriter()
           .sound_data(156, Codec::adpcm4, {0x80, 0x77, 0x77, 0x88, 0x12, 0x34})
           .terminator()
           .bytes(),
       {},
       "x.wav",
       SF_FORMAT_PCM_U8},
      {"signed where the format's 8 bits are", eight_bit, {}, "x.aiff", SF_FORMAT_PCM_S8},
      {"16-bit stays 16-bit", sixteen_bit, {}, "x.flac", SF_FORMAT_PCM_16},
      {"mixed widths: the widest", mixed, {}, "x.wav", SF_FORMAT_PCM_16},
      {"resampled: the widest", two_rates(), {}, "x.wav", SF_FORMAT_PCM_16},
      {"--rate resamples", eight_bit, {"--rate", "22050"}, "x.wav", SF_FORMAT_PCM_16},
      {"--volume scales", eight_bit, {"--volume", "0.5"}, "x.wav", SF_FORMAT_PCM_16},
      {"--bits 24", eight_bit, {"--bits", "24"}, "x.wav", SF_FORMAT_PCM_24},
      {"--bits 8 of a 16-bit sound", sixteen_bit, {"--bits", "8"}, "x.wav", SF_FORMAT_PCM_U8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "in.voc", c.file);
    std::vector<std::string> argv{vplay, "-q", "-o", c.output};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("in.voc");
    const RunResult run = run_program(argv, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_facts(dir / c.output).format & SF_FORMAT_SUBMASK, c.encoding);
  }
}

TEST(VplayExports, AnEightBitExportEqualsSoxsDecoding) {
  TempDir dir;
  write_file(dir / "in.voc",
             VocWriter().sound_data(156, Codec::pcm_u8, ramp8(5000)).terminator().bytes());
  ASSERT_EQ(run_program({vplay, "-q", "-o", "ours.wav", "in.voc"}, dir.path()).exit_code, 0);
  ASSERT_EQ(run_program({"sox", "in.voc", "theirs.wav"}, dir.path()).exit_code, 0);
  const SoundFacts ours = read_facts(dir / "ours.wav");
  const SoundFacts theirs = read_facts(dir / "theirs.wav");
  EXPECT_EQ(ours.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(ours.format, theirs.format);
  EXPECT_EQ(ours.rate_hz, theirs.rate_hz);
  EXPECT_EQ(ours.samples, theirs.samples);
  // Equal sizes add what equal samples cannot show: that neither header carries chunks the other
  // lacks.
  EXPECT_EQ(fs::file_size(dir / "ours.wav"), fs::file_size(dir / "theirs.wav"));
}

TEST(VplayExports, TheTargetIsReplacedOnlyThroughItsName) {
  TempDir dir;
  write_file(dir / "in.voc", two_rates());
  ASSERT_EQ(run_program({vplay, "-q", "-o", "ref.wav", "in.voc"}, dir.path()).exit_code, 0);
  {
    SCOPED_TRACE("an existing file keeps its mode");
    write_file(dir / "kept.wav", {'o', 'l', 'd'});
    ::chmod((dir / "kept.wav").c_str(), 0640);
    ASSERT_EQ(run_program({vplay, "-q", "-o", "kept.wav", "in.voc"}, dir.path()).exit_code, 0);
    expect_same_sound(dir / "kept.wav", dir / "ref.wav");
    // The mode 0640 differs from the 0644 a new file gets under the common umask of 022, so a mode
    // that was not carried over would show.
    EXPECT_EQ(fs::status(dir / "kept.wav").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  {
    SCOPED_TRACE("a symbolic link's target is replaced, the link stays");
    // Both links name their target relative to their own folder. The first points at an existing
    // file, the second at one that the export has to create.
    write_file(dir / "real.wav", {'o', 'l', 'd'});
    fs::create_symlink("real.wav", dir / "link.wav");
    fs::create_symlink("new.wav", dir / "dangling.wav");
    for (const char* link : {"link.wav", "dangling.wav"}) {
      ASSERT_EQ(run_program({vplay, "-q", "-o", link, "in.voc"}, dir.path()).exit_code, 0);
      EXPECT_TRUE(fs::is_symlink(dir / link));
    }
    expect_same_sound(dir / "real.wav", dir / "ref.wav");
    expect_same_sound(dir / "new.wav", dir / "ref.wav");
  }
  {
    SCOPED_TRACE("a device is written directly");
    // A device has no extension, so -t must name the format. For a test run by root, a rename over
    // the target would succeed and turn the device into an ordinary file, which is what the check
    // for a character device guards against.
    const RunResult run =
        run_program({vplay, "-q", "-o", "/dev/null", "-t", "wav", "in.voc"}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  {
    SCOPED_TRACE("VPLAY_OUTPUT stands for -o");
    const RunResult run =
        run_program({vplay, "-q", "in.voc"}, dir.path(), {"VPLAY_OUTPUT=demo.wav"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_same_sound(dir / "demo.wav", dir / "ref.wav");
  }
  // The full list of names also shows that none of these exports left a temporary file.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"dangling.wav", "demo.wav", "in.voc", "kept.wav", "link.wav",
                                      "new.wav", "real.wav", "ref.wav"}));
}

// A replaced file is a new file: it keeps its owner and group where the
// writer may give them, and its set-ID bits only along with them.
TEST(VplayExports, AReplacedFileKeepsItsOwnerOrLosesItsSetIdBits) {
  if (!is_root()) {
    GTEST_SKIP() << "owners other than one's own can be set up by root only";
  }
  struct Case {
    const char* name;
    uid_t owner;  // and group, of the file replaced, mode 06777
    bool by_root;
    uid_t new_owner;
    mode_t new_mode;
  };
  // Giving a file away takes root. In the first case root hands the new file to user 65534 and the
  // bits 06000 stay. In the second the file comes to belong to user 65534, and 06777 becomes 0777:
  // otherwise the bits granted for root's file would apply to another owner's.
  const Case cases[] = {
      {"root replaces a user's setuid file", 65534, true, 65534, 06777},
      {"a user replaces root's setuid file", 0, false, 65534, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    // The unprivileged run needs to reach the folder from the root down, and to write in it, which
    // the mode 0777 set above allows. A closed folder further up is beyond the test's control, so
    // the case is skipped.
    if (!c.by_root && !others_reach(dir.path())) {
      GTEST_SKIP() << "the temporary folder cannot be reached without privileges";
    }
    write_file(dir / "in.voc", two_rates());
    write_file(dir / "out.wav", {'o', 'l', 'd'});
    // The order matters: on Linux a change of owner clears the set-ID bits of an executable file,
    // so the mode 06777 has to be set afterwards.
    ASSERT_EQ(::chown((dir / "out.wav").c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod((dir / "out.wav").c_str(), 06777), 0);
    std::vector<std::string> argv{vplay, "-q", "-o", "out.wav", "in.voc"};
    const RunResult run = run_program(c.by_root ? argv : unprivileged(argv), dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    struct stat now{};
    ASSERT_EQ(::stat((dir / "out.wav").c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, c.new_owner);
    EXPECT_EQ(now.st_gid, c.new_owner);
    // The mask drops the file type, which st_mode carries as well, and keeps the set-ID bits with
    // the permissions.
    EXPECT_EQ(now.st_mode & 07777, c.new_mode) << std::oct << now.st_mode;
  }
}

TEST(VplayExports, ErrorsNameTheirFileAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const std::string usage = " (try 'vplay --help')\n";
  // An exit code of 2, with the hint at --help, is for a wrong command line; the failures with
  // files give 1. In the AIFF case, 5000000 passes of 1000 bytes are 5,000,000,000 bytes, more
  // than the 4,294,967,296 in 4 GiB.
  const Case cases[] = {
      {"a directory to read", {"-o", "x.wav", "sounds"}, 1, "vplay: sounds: is a directory\n"},
      {"a device to read",
       {"-o", "x.wav", "/dev/zero"},
       1,
       "vplay: /dev/zero: not a sound file but a device\n"},
      {"an unreadable file",
       {"-o", "x.wav", "secret.voc"},
       1,
       "vplay: secret.voc: permission denied\n"},
      // A folder takes the sound as DIR/NAME.wav, where it may write.
      {"a folder that cannot be written",
       {"-o", "locked", "in.voc"},
       1,
       "vplay: locked/in.wav: permission denied\n"
       "vplay: 0 of 1 files converted into locked, 0:00.0 of sound; 1 failed\n"},
      {"a missing output folder",
       {"-o", "nowhere/x.wav", "in.voc"},
       1,
       "vplay: nowhere/x.wav: the folder nowhere does not exist\n"},
      {"an unwritable output folder",
       {"-o", "locked/x.wav", "in.voc"},
       1,
       "vplay: locked/x.wav: permission denied\n"},
      {"an unwritable output file",
       {"-o", "kept.wav", "in.voc"},
       1,
       "vplay: kept.wav: permission denied\n"},
      {"the input through a symbolic link",
       {"-o", "link.wav", "in.voc"},
       1,
       "vplay: link.wav: writing it would destroy the sound being read\n"},
      {"the input through a hard link",
       {"-o", "hard.wav", "in.voc"},
       1,
       "vplay: hard.wav: writing it would destroy the sound being read\n"},
      {"a rate out of range",
       {"-o", "x.wav", "--rate", "400000", "in.voc"},
       2,
       "vplay: --rate needs a whole number of hertz from 1000 to 384000, not '400000'" + usage},
      {"a format too small for the sound",
       {"-o", "x.aiff", "--loops", "5000000", "loop.voc"},
       1,
       "vplay: x.aiff: the sound is too long for AIFF files, which hold at most 4 GiB; write "
       ".wav, .w64, .caf or .flac; no file was written\n"},
      {"a width the format lacks",
       {"-o", "x.flac", "--bits", "32", "in.voc"},
       1,
       "vplay: x.flac: FLAC files cannot hold 32-bit samples; no file was written\n"},
      {"an extension of no format",
       {"-o", "x.mp9", "in.voc"},
       1,
       "vplay: x.mp9: no sound file format for this extension; name one with -t, such as -t wav; "
       "no file was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    write_file(dir / "in.voc", two_rates());
    write_file(dir / "loop.voc", endless());
    write_file(dir / "secret.voc", two_rates());
    write_file(dir / "kept.wav", {'k', 'e', 'p', 't'});
    ::chmod((dir / "secret.voc").c_str(), 0);
    ::chmod((dir / "kept.wav").c_str(), 0444);
    fs::create_directory(dir / "sounds");
    fs::create_directory(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0555);
    fs::create_symlink("in.voc", dir / "link.wav");
    fs::create_hard_link(dir / "in.voc", dir / "hard.wav");
    // Taken once all the files are set up, so that a file created or removed by the run shows as a
    // difference.
    const std::vector<std::string> before = names_in(dir.path());
    std::vector<std::string> argv{vplay};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Run without privileges, so that permissions hold for root too.
    if (is_root() && !others_reach(dir.path())) {
      GTEST_SKIP() << "the temporary folder cannot be reached without privileges, so "
                      "permissions cannot be shown to root";
    }
    const RunResult run = run_program(unprivileged(argv), dir.path());
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(names_in(dir.path()), before);
    // The listing of the outer folder does not look inside this one, so it is checked by itself.
    EXPECT_TRUE(names_in(dir / "locked").empty());
    // The folder can be written, so a rename over kept.wav would succeed in spite of its mode
    // 0444. Its old content shows that the file's own permission was respected.
    EXPECT_EQ(read_bytes(dir / "kept.wav"), (Bytes{'k', 'e', 'p', 't'}));
    // hard.wav and in.voc are two names of one file, so this also shows that the input is whole.
    // Opening either of the two targets for writing would have emptied it before it was read.
    EXPECT_EQ(read_bytes(dir / "hard.wav"), two_rates());
  }
}

// A small file system of its own, for exports that run out of room.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    fs::create_directory(path_);
    // Mounting takes privileges that a test run often lacks. On failure the folder stays an
    // ordinary one of unlimited size, so callers must ask mounted() before they rely on the limit.
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallFileSystem() {
    // Unmounting has to come before the folder around it is deleted. The object is declared after
    // its TempDir, and locals are destroyed in reverse order, so it does.
    if (mounted_) {
      ::umount(path_.c_str());
    }
  }
  // A copy would unmount the same folder a second time.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(VplayExports, AStoppedOrFailedExportLeavesNoFile) {
  struct Case {
    int signal_number;
    bool existing;
  };
  // Any signal that ends a program by default ends an export only once its
  // temporary file is gone; a broken pipe, most likely standard error's, is
  // not reported.
  for (const Case c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, true},
                       Case{SIGQUIT, false}, Case{SIGUSR1, true}, Case{SIGPIPE, false}}) {
    SCOPED_TRACE(strsignal(c.signal_number));
    TempDir dir;
    write_file(dir / "loop.voc", endless());
    if (c.existing) {
      write_file(dir / "out.wav", {'o', 'l', 'd'});
    }
    const std::vector<std::string> before = names_in(dir.path());
    // Resampled to a low rate, the endless sound writes little while it lasts.
    const RunResult run = huskal::testing::run(
        {.argv = {vplay, "-o", "out.wav", "--rate", "1000", "--loops", "4000000000", "loop.voc"},
         .env = test_environment(),
         .cwd = dir.path(),
         .capture = RunOptions::Capture::files,
         .signals = {{700, c.signal_number}}});
    // The program must die of the signal itself and not exit with a status of its own, so that
    // whoever started it can tell an interruption from a failure.
    EXPECT_EQ(run.signal, c.signal_number);
    if (c.signal_number == SIGPIPE) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err,
                std::string("vplay: out.wav: interrupted; ") +
                    (c.existing ? "the file is left as it was\n" : "no file was written\n"));
    }
    // SIGQUIT may leave a core file, where the system writes them.
    std::vector<std::string> after = names_in(dir.path());
    std::erase_if(after, [](const std::string& name) { return name.starts_with("core"); });
    EXPECT_EQ(after, before);
    if (c.existing) {
      EXPECT_EQ(read_bytes(dir / "out.wav"), (Bytes{'o', 'l', 'd'}));
    }
  }
  {
    SCOPED_TRACE("a file-size limit is a full disk, not the end of the program");
    TempDir dir;
    write_file(dir / "loop.voc", endless());
    // bash counts this limit in units of 1024 bytes, so 20 KiB stand against the 3,000,000 bytes
    // of the export. Going past it raises SIGXFSZ, which ends a program by default. With exec,
    // vplay takes the place of bash and the status is its own.
    const RunResult run =
        shell("ulimit -f 20; exec V -o out.wav --loops 3000 loop.voc", dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "vplay: out.wav: the file has grown past the size limit for files; no file was "
              "written\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"loop.voc"});
  }

  TempDir dir;
  write_file(dir / "loop.voc", endless());
  SmallFileSystem small(dir / "small");
  // The skip comes after the signal and size-limit cases, which have already run and been checked
  // by then.
  if (!small.mounted()) {
    GTEST_SKIP() << "a 1 MB tmpfs could not be mounted here: the full-disk case is not run";
  }
  write_file(dir / "small/kept.wav", {'o', 'l', 'd'});
  // 3000 passes are 3,000,000 bytes, nearly three times what the 1 MB file system holds. One
  // target exists and the other does not, so both endings of the message are checked.
  for (const char* name : {"small/kept.wav", "small/new.wav"}) {
    SCOPED_TRACE(name);
    const RunResult run =
        run_program({vplay, "-o", name, "--loops", "3000", "loop.voc"}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, std::string("vplay: ") + name + ": the disk is full; " +
                           (name == std::string("small/kept.wav") ? "the file is left as it was\n"
                                                                  : "no file was written\n"));
    EXPECT_EQ(names_in(dir / "small"), std::vector<std::string>{"kept.wav"});
    EXPECT_EQ(read_bytes(dir / "small/kept.wav"), (Bytes{'o', 'l', 'd'}));
  }
}

// A reader that stops reading (of the sound, of --info, of text blocks or
// warnings) cannot hold vplay once a signal asks it to end: it ends as the
// signal says, its temporary file removed.
TEST(VplayRobustness, AWriteThatWaitsForItsReaderGivesWayToASignal) {
  TempDir dir;
  write_file(dir / "loop.voc", endless());
  VocWriter warnings;
  VocWriter markers;
  VocWriter texts;
  // The counts make the output larger than a pipe can buffer, commonly 64 KiB on Linux, so vplay
  // ends up waiting in a write. The texts alone come to 300,000 bytes. Block type 10 is one the
  // VOC format does not define, so each such block gives cause for a warning.
  for (int i = 0; i < 3000; ++i) {
    warnings.block(10, {0}).sound_data(156, Codec::pcm_u8, ramp8(10));
    markers.marker(static_cast<std::uint16_t>(i));
    texts.text(std::string(100, 't')).sound_data(156, Codec::pcm_u8, ramp8(10));
  }
  write_file(dir / "warnings.voc", warnings.terminator().bytes());
  write_file(dir / "markers.voc", markers.terminator().bytes());
  write_file(dir / "texts.voc", texts.terminator().bytes());
  struct Case {
    const char* command;  // run with a FIFO "held" that nobody reads
    const char* signal;
    const char* status;
  };
  // The statuses are 128 plus the signal's number: 143 for SIGTERM (15), 130 for SIGINT (2), 129
  // for SIGHUP (1). The shell opens the FIFO for reading and writing at once, which does not wait
  // for a partner. That keeps a reader in existence, so vplay's writes block instead of failing
  // with a broken pipe.
  const Case cases[] = {
      {"V -q -o - -t wav --loops 4000000000 loop.voc > held", "TERM", "143"},
      {"V -q -o held -t wav --loops 4000000000 loop.voc", "INT", "130"},
      {"V -q -o out.wav warnings.voc 2> held", "HUP", "129"},
      {"V --info markers.voc > held", "TERM", "143"},
      {"V -q texts.voc > held", "TERM", "143"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The reader opens the FIFO and never reads; a program still there after
    // fifteen seconds is killed, which shows as 137. Job control keeps
    // SIGINT for a program started in the background.
    const RunResult run =
        shell(std::string("set -m; mkfifo held; exec 3<>held; ") + c.command +
                  " & pid=$!; sleep 1; kill -" + c.signal +
                  " $pid; for i in $(seq 150); do kill -0 $pid 2>/dev/null || "
                  "break; sleep 0.1; done; kill -KILL $pid 2>/dev/null; wait "
                  "$pid; echo $?; rm held; ls -A",
              dir.path(),
              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null", "SDL_DISKAUDIODELAY=0"});
    // ls -A lists names that begin with a dot too, so a hidden temporary file would show. out.wav
    // is absent even in the case that was writing it, where the warnings are what blocked.
    EXPECT_EQ(run.out,
              std::string(c.status) + "\nloop.voc\nmarkers.voc\ntexts.voc\nwarnings.voc\n");
  }
}

TEST(VplayRobustness, ClosedStandardDescriptorsGiveACleanFile) {
  TempDir dir;
  // Cutting 500 bytes from the end falls inside the 2000 samples of the last sound block, so the
  // file still has sound to export.
  Bytes cut = two_rates();
  cut.resize(cut.size() - 500);  // a warning to write, where standard error would be
  write_file(dir / "cut.voc", cut);
  ASSERT_EQ(run_program({vplay, "-o", "ref.wav", "cut.voc"}, dir.path()).exit_code, 0);
  // With descriptors 0 and 2 closed, the next files opened take those numbers. A warning written
  // to descriptor 2 could then land in the WAV file itself, which the comparison with ref.wav
  // would show.
  const RunResult run = shell("V -o w.wav cut.voc <&- 2>&-", dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(read_bytes(dir / "w.wav"), read_bytes(dir / "ref.wav"));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limits_work = false;  // the sanitizer reserves terabytes
#else
constexpr bool address_space_limits_work = true;
#endif

// Starts an export from standard input, limits its address space to what it
// has taken plus `headroom_kib`, then feeds it the sound.
RunResult export_with_headroom(const std::string& directory, const Bytes& sound,
                               long headroom_kib) {
  int feed[2];
  // Close-on-exec keeps the child from inheriting the writing end. If it held that end as well,
  // its standard input would never come to an end.
  EXPECT_EQ(::pipe2(feed, O_CLOEXEC), 0);
  StartedProgram child({.argv = {vplay, "-o", "m.wav", "-"},
                        .env = inherited_environment(),
                        .cwd = directory,
                        .stdin_fd = feed[0],
                        .capture = RunOptions::Capture::files});
  ::close(feed[0]);
  // Once it waits for its input, everything it needs to start is mapped.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The kernel reports VmSize in kB after its label, so the word that follows the match is the
  // number. It counts mapped address space, the quantity that the limit below restricts.
  long taken_kib = 0;
  {
    std::ifstream status("/proc/" + std::to_string(child.pid()) + "/status");
    for (std::string word; status >> word;) {
      if (word == "VmSize:") {
        status >> taken_kib;
      }
    }
  }
  // prlimit takes bytes: 10000 KiB in use and 64 KiB of headroom give 10064 * 1024 = 10305536.
  const std::string limit = std::to_string((taken_kib + headroom_kib) * 1024);
  // The limit is set from outside on the running process, so loading the program and its libraries
  // is not subject to it, and only what comes afterwards can run out.
  EXPECT_EQ(
      run_program({"prlimit", "--pid", std::to_string(child.pid()), "--as=" + limit}, directory)
          .exit_code,
      0);
  // The child may already have died for lack of memory, and writing to its pipe would then kill
  // the test program. With the signal ignored the write merely fails, and its result is not
  // needed, as the child's own status tells what happened.
  std::signal(SIGPIPE, SIG_IGN);
  // The sound is about 5 KB and fits into the pipe's buffer, so this single write does not wait
  // for the child to read.
  [[maybe_unused]] const auto written = ::write(feed[1], sound.data(), sound.size());
  ::close(feed[1]);
  // The close just before gives the child the end of its input; waiting with the pipe still open
  // could last forever.
  return child.wait();
}

TEST(VplayRobustness, RunningOutOfMemoryIsOneLineAndNoFile) {
  if (!address_space_limits_work) {
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
  }
  TempDir dir;
  const Bytes sound = two_rates();
  int failures = 0;
  // The steps, from nothing to 8 MiB, let the memory run out at different points of the export.
  // Which of them succeed depends on the system, so each run may end either way, but must end
  // properly: a finished file, or one line and no file.
  for (const long headroom_kib : {0L, 64L, 160L, 256L, 512L, 1024L, 2048L, 3072L, 4096L, 8192L}) {
    SCOPED_TRACE(headroom_kib);
    const RunResult run = export_with_headroom(dir.path(), sound, headroom_kib);
    if (run.exit_code == 0) {
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"m.wav"});
      // The next run starts from an empty folder again, as the checks on its names require.
      fs::remove(dir / "m.wav");
      continue;
    }
    ++failures;
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("vplay: ") &&
                run.err.find("out of memory") != std::string::npos)
        << run.err;
    // Exactly one newline rules out a second message, such as one from the C++ runtime about an
    // uncaught exception.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
  // If no run failed, the limits had no effect and the checks above proved nothing about running
  // out of memory.
  EXPECT_GT(failures, 0);
}

}  // namespace

// The keys while vplay plays on a pseudo-terminal, into SDL's disk driver
// paced in real time: what is heard (the samples the device took), the
// line, the exit status, and the terminal's settings left as they were.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/run.hpp"
#include "support/terminal.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace huskal::testing {
namespace {

using namespace std::chrono_literals;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

constexpr int rate_hz = 8000;

// `seconds` of 16-bit stereo at 8000 Hz (a rate the disk driver opens at,
// so nothing is resampled) whose every frame tells its own place: frame i
// is (1000 + i / 256, 1000 + i % 256).
std::vector<std::uint8_t> numbered_sound(double seconds) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < static_cast<int>(seconds * rate_hz); ++i) {
    samples.push_back(static_cast<std::int16_t>(1000 + i / 256));
    samples.push_back(static_cast<std::int16_t>(1000 + i % 256));
  }
  return VocWriter()
      .new_sound_data(rate_hz, 16, Channels::stereo, Codec::pcm_s16, vocwrite::s16_bytes(samples))
      .terminator()
      .bytes();
}

// Frames the device took in a row: from frame `first` to `last`.
struct Stretch {
  long first = 0;
  long last = 0;
  bool operator==(const Stretch&) const = default;
};

struct Heard {
  std::vector<Stretch> runs;  // where the place of the frames jumps, a new one starts
  long longest_silence = 0;   // in frames: where the device played nothing
};

// What the disk driver wrote of a numbered sound. Silence (a held or starved
// device) is left out of the runs.
Heard heard_numbers(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  Heard heard;
  long silence = 0;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const auto left = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
    const auto right = static_cast<std::int16_t>(bytes[at + 2] | bytes[at + 3] << 8);
    if (left == 0 && right == 0) {
      heard.longest_silence = std::max(heard.longest_silence, ++silence);
      continue;
    }
    silence = 0;
    const long frame = (left - 1000L) * 256 + (right - 1000L);
    if (heard.runs.empty() || frame != heard.runs.back().last + 1) {
      heard.runs.push_back({frame, frame});
    } else {
      heard.runs.back().last = frame;
    }
  }
  return heard;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// The settings of a terminal no program has touched: those the terminal
// of each run starts with.
termios fresh_settings() {
  Pty pty;
  termios settings{};
  tcgetattr(pty.controller(), &settings);
  return settings;
}

// The drawings of the line: the text between carriage returns and line ends,
// the one being drawn included.
std::vector<std::string> drawings(const std::string& screen) {
  std::vector<std::string> found;
  std::string text;
  for (const char c : screen) {
    if (c == '\r' || c == '\n') {
      if (!text.empty()) {
        found.push_back(text);
      }
      text.clear();
    } else {
      text += c;
    }
  }
  if (!text.empty()) {
    found.push_back(text);
  }
  for (std::string& d : found) {
    for (std::size_t at; (at = d.find("\x1b[K")) != std::string::npos;) {
      d.erase(at, 3);
    }
  }
  return found;
}

// The time heard that a drawing shows ("  0:01.2 / "), in tenths; -1 for none.
long elapsed_tenths(const std::string& drawing) {
  const std::size_t slash = drawing.find(" / ");
  const std::size_t start = slash == std::string::npos ? slash : drawing.rfind(' ', slash - 1);
  unsigned minutes = 0;
  unsigned seconds = 0;
  unsigned tenths = 0;
  if (start == std::string::npos ||
      std::sscanf(drawing.c_str() + start + 1, "%u:%u.%u", &minutes, &seconds, &tenths) != 3) {
    return -1;
  }
  return (minutes * 60L + seconds) * 10 + tenths;
}

class Keys : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir audio;
  RunOptions options;

  void SetUp() override {
    options.env = test_environment(
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk_file(), "TERM=xterm"});
    options.cwd = dir.path();
    options.terminal = Terminal{100};
  }
  std::string disk_file() const { return audio / "disk.raw"; }
  void play(const std::vector<std::string>& args) {
    options.argv = {VPLAY_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
  }

  // Waits until the program has put the terminal into key mode.
  static bool wait_for_key_mode(TerminalSession& session) {
    for (int tries = 0; tries < 500; ++tries) {
      termios now{};
      if (tcgetattr(session.controller(), &now) == 0 && (now.c_lflag & ICANON) == 0) {
        return true;
      }
      session.wait_for("\x01", 20ms);  // reads what it shows meanwhile
    }
    return false;
  }
  // Waits until the live line (not a final one) shows at least `tenths` heard.
  static bool wait_for_heard(TerminalSession& session, long tenths) {
    for (int tries = 0; tries < 1000; ++tries) {
      const auto all = drawings(session.screen());
      const bool live = !all.empty() && (all.back().find("%)") != std::string::npos ||
                                         all.back().find(" / ?") != std::string::npos);
      if (live && elapsed_tenths(all.back()) >= tenths) {
        return true;
      }
      session.wait_for("\x01", 20ms);
    }
    return false;
  }
  // Reads what it shows for a while.
  static void watch(TerminalSession& session, std::chrono::milliseconds time) {
    session.wait_for("\x01", time);
  }
};

TEST_F(Keys, PauseHoldsTheSoundAndTheClock) {
  write_file(dir / "a.voc", numbered_sound(2));
  play({"a.voc"});
  TerminalSession session(options);
  ASSERT_TRUE(wait_for_key_mode(session));
  ASSERT_TRUE(wait_for_heard(session, 3)) << session.screen();
  ASSERT_TRUE(session.type(" "));
  ASSERT_TRUE(session.wait_for("paused", 5s)) << session.screen();
  watch(session, 1200ms);
  const std::string while_paused = session.screen();
  ASSERT_TRUE(session.type("p"));
  const auto result = session.end_within(30s);
  ASSERT_TRUE(result) << session.screen();
  EXPECT_EQ(result->exit_code, 0) << result->out;

  // The clock stood still while paused: every drawing then shows the
  // same time, and the first after it goes on from there.
  std::vector<long> paused_times;
  for (const std::string& d : drawings(while_paused)) {
    if (d.find("  paused") != std::string::npos) {
      paused_times.push_back(elapsed_tenths(d));
    }
  }
  ASSERT_FALSE(paused_times.empty()) << while_paused;
  EXPECT_EQ(std::count(paused_times.begin(), paused_times.end(), paused_times.front()),
            static_cast<long>(paused_times.size()))
      << while_paused;
  const auto after = drawings(result->out.substr(while_paused.size()));
  ASSERT_FALSE(after.empty());
  EXPECT_LE(elapsed_tenths(after.front()), paused_times.front() + 2) << after.front();
  // Every frame was heard once, in order, with the held stretch (about
  // 1.2 s) played as silence.
  const Heard heard = heard_numbers(disk_file());
  EXPECT_EQ(heard.runs, (std::vector<Stretch>{{0, 2 * rate_hz - 1}}));
  EXPECT_GE(heard.longest_silence, rate_hz * 8 / 10);
}

// Each seek moves exactly its time from the frame heard when it came: 5 s
// on, 5 s back, 60 s back (to the start), then 60 s on (past the end: the
// file has played).
TEST_F(Keys, SeeksSkipWhatTheySayAndStayInTheFile) {
  write_file(dir / "a.voc", numbered_sound(12));
  play({"a.voc"});
  TerminalSession session(options);
  ASSERT_TRUE(wait_for_key_mode(session));
  ASSERT_TRUE(wait_for_heard(session, 3)) << session.screen();
  for (const char* arrow : {"\x1b[C", "\x1b[D", "\x1b[B"}) {
    ASSERT_TRUE(session.type(arrow));
    watch(session, 400ms);
  }
  ASSERT_TRUE(session.type("\x1bOA"));  // as a terminal in application mode sends it
  const auto result = session.end_within(5s);
  ASSERT_TRUE(result) << session.screen();
  EXPECT_EQ(result->exit_code, 0) << result->out;
  EXPECT_EQ(drawings(result->out).back(), "a.voc  0:12.0  16-bit PCM 8000 Hz stereo");

  const Heard heard = heard_numbers(disk_file());
  ASSERT_EQ(heard.runs.size(), 4u) << heard.runs.size();
  const auto& runs = heard.runs;
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_EQ(runs[1].first, runs[0].last + 1 + 5 * rate_hz);
  EXPECT_EQ(runs[2].first, runs[1].last + 1 - 5 * rate_hz);
  EXPECT_EQ(runs[3].first, 0);
  EXPECT_LT(runs[3].last, 12 * rate_hz - 1);
}

TEST_F(Keys, VolumeAndMuteActOnTheSoundAndShowOnTheLine) {
  // 16384 throughout: -1, -2 and -3 dB make 14602, 13014 and 11599.
  const std::vector<std::int16_t> level(3 * rate_hz, 16384);
  write_file(dir / "a.voc", VocWriter()
                                .new_sound_data(rate_hz, 16, Channels::mono, Codec::pcm_s16,
                                                vocwrite::s16_bytes(level))
                                .terminator()
                                .bytes());
  play({"a.voc"});
  TerminalSession session(options);
  ASSERT_TRUE(wait_for_key_mode(session));
  ASSERT_TRUE(wait_for_heard(session, 3)) << session.screen();
  // Each key after the one before is heard, so each level is.
  for (const auto& [key, shown] : {std::pair{"9", "volume -1.0 dB"},
                                   {"-", "volume -2.0 dB"},
                                   {"9", "volume -3.0 dB"},
                                   {"m", "muted"}}) {
    ASSERT_TRUE(session.type(key));
    ASSERT_TRUE(session.wait_for(shown, 5s)) << session.screen();
    watch(session, 200ms);
  }
  watch(session, 200ms);
  ASSERT_TRUE(session.type("M"));
  const auto result = session.end_within(30s);
  ASSERT_TRUE(result) << session.screen();
  EXPECT_EQ(result->exit_code, 0);

  // The levels in the order heard, each once however long it lasted.
  std::vector<int> levels;
  const std::vector<std::uint8_t> bytes = read_bytes(disk_file());
  for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
    const int sample = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
    if (levels.empty() || levels.back() != sample) {
      levels.push_back(sample);
    }
  }
  // Silence at the start and the end may come from the device, before the
  // sound and after it.
  while (!levels.empty() && levels.back() == 0) {
    levels.pop_back();
  }
  const auto first_sound = std::find_if(levels.begin(), levels.end(), [](int l) { return l != 0; });
  levels.erase(levels.begin(), first_sound);
  const std::vector<int> expected{16384, 14602, 13014, 11599, 0, 11599};
  EXPECT_EQ(levels, expected);
}

// n and Enter go on with the next file, q ends the run at once, with the
// exit status of what was played until then.
TEST_F(Keys, NextGoesOnAndQuitEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* next;
    int exit_code;
  };
  const Case cases[] = {
      {"all found", {"a.voc", "a.voc", "a.voc"}, "\r", 0},
      {"one missing", {"a.voc", "gone.voc", "a.voc", "a.voc"}, "n", 1},
  };
  write_file(dir / "a.voc", numbered_sound(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.files);
    TerminalSession session(options);
    ASSERT_TRUE(wait_for_key_mode(session));
    ASSERT_TRUE(wait_for_heard(session, 3)) << session.screen();
    ASSERT_TRUE(session.type(c.next));
    // The first file's final line, then the next file's live line.
    ASSERT_TRUE(session.wait_for("stereo\x1b[K\r\n", 5s)) << session.screen();
    ASSERT_TRUE(wait_for_heard(session, 3)) << session.screen();
    ASSERT_TRUE(session.type("q"));
    const auto started = std::chrono::steady_clock::now();
    const auto result = session.end_within(10s);
    ASSERT_TRUE(result) << session.screen();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(result->exit_code, c.exit_code) << result->out;
    // Two files left their final lines, each stopped early; none followed.
    const auto all = drawings(result->out);
    const long finals = std::count_if(all.begin(), all.end(), [](const std::string& d) {
      return d.starts_with("a.voc  0:0") && d.find(" / 0:10.0  16-bit") != std::string::npos &&
             d.find("%)") == std::string::npos;
    });
    EXPECT_EQ(finals, 2) << result->out;
    EXPECT_TRUE(same_settings(fresh_settings(), [&] {
      termios now{};
      tcgetattr(session.controller(), &now);
      return now;
    }()));
  }
}

// Pause is the run's, not the file's: the next file starts held.
TEST_F(Keys, TheNextFileStartsPausedAfterAPause) {
  write_file(dir / "a.voc", numbered_sound(10));
  play({"a.voc", "a.voc"});
  TerminalSession session(options);
  ASSERT_TRUE(wait_for_key_mode(session));
  ASSERT_TRUE(wait_for_heard(session, 3)) << session.screen();
  ASSERT_TRUE(session.type(" "));
  ASSERT_TRUE(session.wait_for("paused", 5s)) << session.screen();
  ASSERT_TRUE(session.type("n"));
  ASSERT_TRUE(session.wait_for("stereo\x1b[K\r\n", 5s)) << session.screen();
  ASSERT_TRUE(session.wait_for("a.voc  0:00.0 / 0:10.0 (0%)  paused", 5s)) << session.screen();
  watch(session, 500ms);
  const auto held = drawings(session.screen()).back();
  EXPECT_EQ(elapsed_tenths(held), 0) << held;
  ASSERT_TRUE(session.type("q"));
  const auto result = session.end_within(10s);
  ASSERT_TRUE(result) << session.screen();
  EXPECT_EQ(result->exit_code, 0);
}

termios settings_of(const TerminalSession& session) {
  termios now{};
  tcgetattr(session.controller(), &now);
  return now;
}

// Every way out leaves the terminal's settings as they were before.
TEST_F(Keys, EveryWayOutLeavesTheTerminalAsItWas) {
  struct Case {
    const char* name;
    const char* keys;  // typed once the file plays
    int signal_sent;   // sent once the file plays, or 0
    int exit_code;     // 128 + `signal` where a signal ended it
    int signal;
  };
  const Case cases[] = {
      {"the end", "", 0, 0, 0},
      {"q", "q", 0, 0, 0},
      {"Ctrl-C", "\x03", 0, 130, SIGINT},
      {"Ctrl-\\", "\x1c", 0, 131, SIGQUIT},
      {"SIGTERM", "", SIGTERM, 143, SIGTERM},
      {"SIGHUP", "", SIGHUP, 129, SIGHUP},
      {"a file that is no VOC file next", "", 0, 1, 0},
  };
  write_file(dir / "a.voc", numbered_sound(0.8));
  write_file(dir / "b.voc", "RIFF, but not a sound file");
  const termios before = fresh_settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play({"a.voc", "b.voc"});
    if (c.exit_code != 1) {
      options.argv.pop_back();
    }
    TerminalSession session(options);
    ASSERT_TRUE(wait_for_key_mode(session));
    ASSERT_TRUE(wait_for_heard(session, 2)) << session.screen();
    ASSERT_TRUE(session.type(c.keys));
    if (c.signal_sent != 0) {
      kill(session.pid(), c.signal_sent);
    }
    const auto result = session.end_within(10s);
    ASSERT_TRUE(result) << session.screen();
    EXPECT_EQ(result->exit_code, c.exit_code) << result->out;
    EXPECT_EQ(result->signal, c.signal);
    EXPECT_TRUE(same_settings(settings_of(session), before));
  }
}

// Ctrl-Z gives the terminal back as it was before the player stops, and fg
// takes key mode again: a shell with job control runs it.
TEST_F(Keys, CtrlZAndFgLeaveAndTakeKeyModeAgain) {
  write_file(dir / "a.voc", numbered_sound(10));
  options.argv = {"/bin/bash", "-c", "set -m; \"$0\" a.voc; echo \"stopped $?\"; read -r; fg",
                  VPLAY_PATH};
  const termios before = fresh_settings();
  TerminalSession session(options);
  ASSERT_TRUE(wait_for_key_mode(session));
  ASSERT_TRUE(wait_for_heard(session, 2)) << session.screen();
  ASSERT_TRUE(session.type("\x1a"));
  ASSERT_TRUE(session.wait_for("stopped 148", 10s)) << session.screen();
  EXPECT_TRUE(same_settings(settings_of(session), before));
  const std::size_t shown_before = session.screen().size();
  ASSERT_TRUE(session.type("\n"));
  ASSERT_TRUE(wait_for_key_mode(session));
  // The line is drawn again below what the shell wrote.
  ASSERT_TRUE(wait_for_heard(session, 2));
  EXPECT_NE(session.screen().find("a.voc  0:0", shown_before), std::string::npos);
  ASSERT_TRUE(session.type("q"));
  const auto result = session.end_within(10s);
  ASSERT_TRUE(result) << session.screen();
  EXPECT_EQ(result->exit_code, 0) << result->out;
  EXPECT_TRUE(same_settings(settings_of(session), before));
}

// A stream cannot go back: the first key that asks says so, once; it goes
// forward exactly as a file does.
TEST_F(Keys, AStreamSeeksForwardOnlyAndSaysSoOnce) {
  write_file(dir / "a.voc", numbered_sound(12));
  options.argv = {"/bin/bash", "-c", "\"$0\" <(cat a.voc)", VPLAY_PATH};
  TerminalSession session(options);
  ASSERT_TRUE(wait_for_key_mode(session));
  ASSERT_TRUE(wait_for_heard(session, 3)) << session.screen();
  for (const char* arrow : {"\x1b[D", "\x1b[B", "\x1b[C"}) {
    ASSERT_TRUE(session.type(arrow));
    watch(session, 400ms);
  }
  ASSERT_TRUE(session.type("\x1b[A"));
  const auto result = session.end_within(10s);
  ASSERT_TRUE(result) << session.screen();
  EXPECT_EQ(result->exit_code, 0) << result->out;
  const std::string said = ": a stream seeks forward only\r\n";
  const std::size_t at = result->out.find(said);
  ASSERT_NE(at, std::string::npos) << result->out;
  EXPECT_EQ(result->out.find(said, at + 1), std::string::npos) << result->out;

  const Heard heard = heard_numbers(disk_file());
  ASSERT_EQ(heard.runs.size(), 2u);
  EXPECT_EQ(heard.runs[0].first, 0);
  EXPECT_EQ(heard.runs[1].first, heard.runs[0].last + 1 + 5 * rate_hz);
}

// No key mode where standard input is not the terminal, nor for an export,
// nor in the background: the terminal stays as it was throughout, and q is
// not a key there.
TEST_F(Keys, NoKeysWithoutTheTerminalOrWhenWriting) {
  write_file(dir / "a.voc", numbered_sound(1));
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool stdin_from_null;
  };
  const Case cases[] = {
      {"standard input elsewhere", {VPLAY_PATH, "a.voc"}, true},
      // The export waits for its stream's end, a second after its sound.
      {"an export",
       {"/bin/bash", "-c", "\"$0\" -o out.wav <(cat a.voc; sleep 1)", VPLAY_PATH},
       false},
      // A player in the background that touched the terminal would be stopped.
      {"in the background",
       {"/bin/bash", "-c", "set -m; \"$0\" a.voc & wait $!", VPLAY_PATH},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.argv = c.argv;
    options.stdin_file.reset();
    if (c.stdin_from_null) {
      options.stdin_file = "/dev/null";
    }
    TerminalSession session(options);
    watch(session, 300ms);
    ASSERT_TRUE(session.type("q"));
    bool key_mode = false;
    std::optional<RunResult> result;
    for (int rounds = 0; rounds < 1000 && !(result = session.end_within(20ms)); ++rounds) {
      key_mode = key_mode || (settings_of(session).c_lflag & ICANON) == 0;
    }
    ASSERT_TRUE(result) << session.screen();
    EXPECT_FALSE(key_mode);
    EXPECT_EQ(result->exit_code, 0) << result->out;
  }
  EXPECT_TRUE(exists(dir / "out.wav"));
}

}  // namespace
}  // namespace huskal::testing

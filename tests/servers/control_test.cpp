// Signals, two players at once, the time told and what mixers show, through real servers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "servers/listening.hpp"
#include "servers/sounds.hpp"
#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using namespace std::chrono_literals;

constexpr int rate_hz = 48'000;

class Control : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    start_server(GetParam().server, {rate_hz, 1}, server_);
    if (server_) {
      write_file(dir_ / "long.voc", noise_voc(rate_hz, 3.0, 1));
      write_file(dir_ / "next.voc", noise_voc(rate_hz, 0.5, 2));
    }
  }

  std::unique_ptr<SoundServer> server_;
  TempDir dir_;
};

// The seconds of `expected` heard from its start on, up to where the recording differs.
double seconds_heard(const std::vector<std::int16_t>& expected,
                     const std::vector<std::int16_t>& recording) {
  return static_cast<double>(compare_heard(expected, 1, recording, 1).matched_frames) / rate_hz;
}

TEST_P(Control, CtrlCSkipsToTheNextFileAtOnce) {
  if (!server_) {
    return;
  }
  const auto long_sound = exported(dir_.path(), "long", rate_hz);
  const auto next_sound = exported(dir_.path(), "next", rate_hz);
  ListenedRun run(*server_, {{"-q", "long", "next"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(1s);
  run.signal(SIGINT);
  const double signalled = run.elapsed();
  const Listened listened = run.finish();
  EXPECT_EQ(listened.exit_code, 0) << listened.err;
  // What was heard of the first file ends within a tenth of a second of
  // the key; its start came after vplay's.
  const Heard first = compare_heard(long_sound, 1, listened.recording, 1);
  const double heard = static_cast<double>(first.matched_frames) / rate_hz;
  EXPECT_LT(heard, signalled + 0.1);
  EXPECT_GT(heard, 0.5);
  // Then the next file, whole, and nothing of the first one after it.
  const std::vector<std::int16_t> rest(
      listened.recording.begin() +
          static_cast<std::ptrdiff_t>(first.first_frame + first.matched_frames),
      listened.recording.end());
  const Heard second = compare_heard(next_sound, 1, rest, 1);
  EXPECT_TRUE(second.whole) << second.detail;
}

TEST_P(Control, EndingSignalsStopTheSound) {
  if (!server_) {
    return;
  }
  struct Case {
    const char* name;
    std::vector<int> signals;
    int exit_code;
  };
  const Case cases[] = {{"SIGTERM", {SIGTERM}, 143},
                        {"SIGHUP", {SIGHUP}, 129},
                        {"a second SIGINT", {SIGINT, SIGINT}, 130}};
  const auto long_sound = exported(dir_.path(), "long", rate_hz);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenedRun run(*server_, {{"-q", "long", "next"}, dir_.path(), GetParam().driver});
    std::this_thread::sleep_for(700ms);
    for (const int signal_number : c.signals) {
      run.signal(signal_number);
      std::this_thread::sleep_for(20ms);
    }
    const double signalled = run.elapsed();
    const Listened listened = run.finish();
    EXPECT_EQ(listened.exit_code, c.exit_code) << listened.err;
    EXPECT_LT(seconds_heard(long_sound, listened.recording), signalled + 0.1);
    // At most a moment of the next file, which a first Ctrl-C starts.
    const Heard first = compare_heard(long_sound, 1, listened.recording, 1);
    EXPECT_LE(end_of_sound(listened.recording, 1),
              first.first_frame + first.matched_frames + static_cast<std::size_t>(rate_hz / 10));
  }
}

TEST_P(Control, StoppedEarlyTellsTheTimeHeard) {
  if (!server_) {
    return;
  }
  const auto long_sound = exported(dir_.path(), "long", rate_hz);
  ListenedRun run(*server_, {{"long"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(1200ms);
  run.signal(SIGTERM);
  const Listened listened = run.finish();
  static const std::regex line("(.*\n)?long.voc  0:0([0-9]\\.[0-9]) / 0:03\\.0 .*\n",
                               std::regex::extended);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(listened.err, match, line)) << listened.err;
  // The line shows tenths, cut: what was heard lies in its tenth, give or
  // take a tenth.
  const double shown = std::stod(match[2].str());
  const double heard = seconds_heard(long_sound, listened.recording);
  EXPECT_GT(heard, shown - 0.1) << listened.err;
  EXPECT_LT(heard, shown + 0.2) << listened.err;
}

// A text block is shown when the sound at it is heard, not when it is
// written: half a second before the end, where the player ends once its last
// frame has been heard.
TEST_P(Control, TextsAreShownAsTheyAreHeard) {
  if (!server_) {
    return;
  }
  const auto noise = [](double seconds, std::uint32_t seed) {
    return vocwrite::s16_bytes(noise_s16(static_cast<std::size_t>(rate_hz * seconds), seed));
  };
  write_file(dir_ / "told.voc", vocwrite::VocWriter(0x0114)
                                    .new_sound_data(rate_hz, 16, vocwrite::Channels::mono,
                                                    vocwrite::Codec::pcm_s16, noise(1.0, 3))
                                    .text("half a second to go")
                                    .new_sound_data(rate_hz, 16, vocwrite::Channels::mono,
                                                    vocwrite::Codec::pcm_s16, noise(0.5, 4))
                                    .terminator()
                                    .bytes());
  // The milliseconds from the text's line to the end of the player's output.
  const std::string script =
      "\"$0\" -q told | { IFS= read -r line; t1=$(date +%s%N); cat >/dev/null; "
      "t2=$(date +%s%N); echo \"$line $(( (t2 - t1) / 1000000 ))\"; }";
  Listening listening{{"-c", script, VPLAY_PATH}, dir_.path(), GetParam().driver};
  listening.program = "/bin/sh";
  const Listened listened = listen(*server_, listening);
  ASSERT_EQ(listened.exit_code, 0) << listened.err;
  static const std::regex told("half a second to go ([0-9]+)\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(listened.out, match, told)) << listened.out;
  // Half a second, give or take the tenth of a second the clock may be off
  // (PipeWire's PulseAudio server tells no latency of its own: the clock
  // runs up to that ahead there), the 50 ms the end may come after the last
  // frame, and as much again for a busy machine.
  const int ms = std::stoi(match[1].str());
  EXPECT_GT(ms, 400);
  EXPECT_LT(ms, 700);
}

TEST_P(Control, TwoPlayersAtOnceBothPlay) {
  if (!server_) {
    return;
  }
  MonitorRecording recording(*server_);
  ASSERT_TRUE(recording.started());
  std::vector<std::string> env = server_->env();
  if (!GetParam().driver.empty()) {
    env.push_back("SDL_AUDIODRIVER=" + GetParam().driver);
  }
  OwnedProcess first({{VPLAY_PATH, "-q", "next"}, env, dir_.path()});
  OwnedProcess second({{VPLAY_PATH, "-q", "next"}, env, dir_.path()});
  const auto first_status = first.wait(10s);
  const auto second_status = second.wait(10s);
  ASSERT_TRUE(first_status && second_status);
  EXPECT_EQ(*first_status, 0);
  EXPECT_EQ(*second_status, 0);
  const auto heard = recording.stop();
  const auto from = first_sound(heard, 1);
  ASSERT_TRUE(from);
  // Two sounds of half a second, mixed: at least half a second heard.
  EXPECT_GE(end_of_sound(heard, 1) - *from, static_cast<std::size_t>(rate_hz / 2));
}

TEST_P(Control, MixersShowPlayerFileAndRole) {
  if (!server_) {
    return;
  }
  ListenedRun run(*server_, {{"-q", "long"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(700ms);
  const std::string inputs = server_->tool({"pactl", "list", "sink-inputs"}).out;
  run.signal(SIGTERM);
  (void)run.finish();
  for (const char* property :
       {"application.name = \"vplay\"", "media.name = \"long.voc\"", "media.role = \"music\""}) {
    EXPECT_NE(inputs.find(property), std::string::npos) << property << " in\n" << inputs;
  }
}

TEST_P(Control, DevicesListedAndChosenByName) {
  if (!server_) {
    return;
  }
  std::vector<std::string> env = server_->env();
  if (!GetParam().driver.empty()) {
    env.push_back("SDL_AUDIODRIVER=" + GetParam().driver);
  }
  const RunResult listed = run_program({VPLAY_PATH, "--list-devices"}, dir_.path(), env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "default\nout\n");
  // The sink as the list names it.
  const auto expected = exported(dir_.path(), "next", rate_hz);
  const Listened chosen =
      listen(*server_, {{"-q", "--device", "out", "next"}, dir_.path(), GetParam().driver});
  EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
  const Heard heard = compare_heard(expected, 1, chosen.recording, 1);
  EXPECT_TRUE(heard.whole) << heard.detail;
  const RunResult missing =
      run_program({VPLAY_PATH, "-q", "--device", "nowhere", "next"}, dir_.path(), env);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err.rfind("vplay: no audio device: the sound server has no device named "
                              "'nowhere' (vplay --list-devices shows those there are)",
                              0),
            0U)
      << missing.err;
}

INSTANTIATE_TEST_SUITE_P(On, Control, ::testing::ValuesIn(all_routes()),
                         [](const auto& test) { return route_name(test.param); });

}  // namespace

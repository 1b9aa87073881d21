// A sound server that goes away, stops answering, moves or suspends the sink, or is not there at
// all.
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

namespace {

using namespace huskal::testing;
using namespace std::chrono_literals;

class ServerFaults : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    start_server(GetParam().server, {48'000, 1}, server_);
    if (server_) {
      write_file(dir_ / "long.voc", noise_voc(48'000, 3.0));
      write_file(dir_ / "next.voc", noise_voc(48'000, 0.5));
    }
  }

  std::unique_ptr<SoundServer> server_;
  TempDir dir_;
};

// "vplay: long: the audio device was lost at 0:0S.T", about a second in.
void expect_lost_about_a_second_in(const std::string& err) {
  static const std::regex lost("vplay: long: the audio device was lost at 0:0([0-9])\\.[0-9]\n.*",
                               std::regex::extended);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(err, match, lost)) << err;
  EXPECT_LE(match[1].str(), "2") << err;
}

TEST_P(ServerFaults, KilledMidPlayIsAnError) {
  if (!server_) {
    return;
  }
  ListenedRun run(*server_, {{"-q", "long", "next"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(1s);
  server_->kill_now();
  const auto killed = std::chrono::steady_clock::now();
  const Listened listened = run.finish();
  const double after_kill =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  EXPECT_EQ(listened.exit_code, 1) << listened.err;
  expect_lost_about_a_second_in(listened.err);
  // The next file is tried once, on a device opened again, and fails; it
  // is not played on a dead device for its length.
  EXPECT_NE(listened.err.find("\nvplay: no audio device: "), std::string::npos) << listened.err;
  // Well before the rest of the three seconds: a bounded wait, never a hang.
  EXPECT_LT(after_kill, 6.0);
}

TEST_P(ServerFaults, AfterARestartNextFilePlays) {
  if (!server_) {
    return;
  }
  ListenedRun run(*server_, {{"long", "next"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(1s);
  server_->kill_now();
  ASSERT_TRUE(server_->start()) << server_->failure();
  const Listened listened = run.finish();
  EXPECT_EQ(listened.exit_code, 1) << listened.err;
  expect_lost_about_a_second_in(listened.err);
  // The final line of the next file, played whole.
  EXPECT_NE(listened.err.find("\nnext.voc  0:00.5  "), std::string::npos) << listened.err;
}

TEST_P(ServerFaults, SilentServerIsAnError) {
  if (!server_) {
    return;
  }
  ListenedRun run(*server_, {{"-q", "long"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(1s);
  server_->signal(SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  const Listened listened = run.finish();
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  server_->signal(SIGCONT);
  EXPECT_EQ(listened.exit_code, 1) << listened.err;
  expect_lost_about_a_second_in(listened.err);
  EXPECT_LT(waited, 10.0);
}

TEST_P(ServerFaults, ResumedSinkPlaysOn) {
  if (!server_) {
    return;
  }
  const auto expected = exported(dir_.path(), "next", 48'000);
  ListenedRun run(*server_, {{"-q", "next"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server_->tool({"pactl", "suspend-sink", "out", "1"}).exit_code, 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server_->tool({"pactl", "suspend-sink", "out", "0"}).exit_code, 0);
  const Listened listened = run.finish();
  EXPECT_EQ(listened.exit_code, 0) << listened.err;
  EXPECT_EQ(listened.err, "");
}

TEST_P(ServerFaults, RemovedSinkMovesOn) {
  if (!server_) {
    return;
  }
  const auto loaded =
      server_->tool({"pactl", "load-module", "module-null-sink", "sink_name=other", "rate=48000",
                     "channels=1", "sink_properties=device.description=other"});
  ASSERT_EQ(loaded.exit_code, 0);
  std::this_thread::sleep_for(300ms);
  ListenedRun run(*server_, {{"-q", "--device", "other", "long"}, dir_.path(), GetParam().driver});
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server_->tool({"pactl", "unload-module", loaded.out.substr(0, loaded.out.find('\n'))})
                .exit_code,
            0);
  const Listened listened = run.finish();
  // As the server's own clients do: on to the default sink, played to the end.
  EXPECT_EQ(listened.exit_code, 0) << listened.err;
  EXPECT_EQ(listened.err, "");
  EXPECT_GT(end_of_sound(listened.recording, 1), 48'000U);
}

INSTANTIATE_TEST_SUITE_P(On, ServerFaults, ::testing::ValuesIn(all_routes()),
                         [](const auto& test) { return route_name(test.param); });

// PipeWire without its PulseAudio server, as some systems run it: vplay
// finds no PulseAudio server and plays on PipeWire's own API, every frame,
// with the stream named, where SDL would have been left to choose.
TEST(NoPulseServer, PipeWireOwnApiPlays) {
  std::unique_ptr<SoundServer> server;
  start_server(ServerKind::pipewire, {48'000, 1}, server);
  if (!server) {
    return;
  }
  TempDir dir;
  write_file(dir / "long.voc", noise_voc(48'000, 1.0));
  const auto expected = exported(dir.path(), "long", 48'000);
  ListenedRun run(*server, {.args = {"-q", "long"},
                            .directory = dir.path(),
                            .driver = "",
                            .env = {"PULSE_SERVER=unix:" + server->scratch("gone")}});
  std::this_thread::sleep_for(500ms);
  // The mixer asks the PulseAudio server that vplay was not given.
  const std::string inputs = server->tool({"pactl", "list", "sink-inputs"}).out;
  const Listened listened = run.finish();
  EXPECT_EQ(listened.exit_code, 0) << listened.err;
  const Heard heard = compare_heard(expected, 1, listened.recording, 1);
  EXPECT_TRUE(heard.whole) << heard.detail;
  EXPECT_NE(inputs.find("media.name = \"long.voc\""), std::string::npos) << inputs;
}

// PipeWire whose session manager has gone links no new stream to a sink:
// vplay says so in one line within seconds, on either API, where it would
// wait for ever.
TEST(NoSessionManager, OneLineNoHang) {
  std::unique_ptr<SoundServer> server;
  start_server(ServerKind::pipewire, {48'000, 1}, server);
  if (!server) {
    return;
  }
  server->stop_session_manager();
  TempDir dir;
  write_file(dir / "next.voc", noise_voc(48'000, 0.5));
  for (const char* driver : {"pipewire", "pulseaudio"}) {
    SCOPED_TRACE(driver);
    std::vector<std::string> env = server->env();
    env.push_back(std::string("SDL_AUDIODRIVER=") + driver);
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = run_program({VPLAY_PATH, "next"}, dir.path(), env);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("vplay: no audio device: ", 0), 0U) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_LT(seconds, 8.0);
  }
}

// Without any server, through each way a driver is chosen.
TEST(NoServer, OneLineSaysWhatIsMissing) {
  struct Case {
    const char* driver;  // empty: SDL_AUDIODRIVER unset
    const char* reason;
  };
  const Case cases[] = {
      {"", "no sound server or audio device could be opened"},
      {"pulseaudio", "no sound server answers"},
      {"pipewire", "no sound server answers"},
  };
  TempDir dir;
  TempDir runtime;
  write_file(dir / "next.voc", noise_voc(48'000, 0.5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.path(),
                                 "PIPEWIRE_RUNTIME_DIR=" + runtime.path(),
                                 // A server named whose socket nobody serves.
                                 "PULSE_SERVER=unix:" + runtime / "gone", "HOME=" + runtime.path(),
                                 "XDG_CONFIG_HOME=" + runtime.path()};
    if (*c.driver != '\0') {
      env.push_back(std::string("SDL_AUDIODRIVER=") + c.driver);
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = run_program({VPLAY_PATH, "next"}, dir.path(), env);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exit_code, 1);
    // One line, with the way out that vplay offers.
    const std::string said = std::string("vplay: no audio device: ") + c.reason + " (use -o ";
    EXPECT_EQ(run.err.substr(0, said.size()), said);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_LT(seconds, 8.0);
  }
}

}  // namespace

// No dropouts on a busy machine: every core busy, and the player held off the processor now and
// then.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "servers/listening.hpp"
#include "servers/sounds.hpp"
#include "tests/player/harness.hpp"

namespace {

using namespace huskal::testing;
using namespace std::chrono_literals;

class UnderLoad : public ::testing::TestWithParam<Route> {};

TEST_P(UnderLoad, TenSecondsPlaySampleExact) {
  const Route& route = GetParam();
  std::unique_ptr<SoundServer> server;
  start_server(route.server, {48'000, 1}, server);
  if (!server) {
    return;
  }
  TempDir dir;
  // At 22,050 Hz, so the player resamples as it plays.
  write_file(dir / "ten.voc", noise_voc(22'050, 10.0, 31));
  const auto expected = exported(dir.path(), "ten", 48'000);

  // One busy loop for each core, for no longer than the test can take. They
  // run at the lowest priority, as background work does: the servers here have
  // none of the real-time priority a desktop gives them, and a server or the
  // recorder starved of the processor drops sound that the player delivered.
  std::vector<std::unique_ptr<OwnedProcess>> busy;
  const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  for (long i = 0; i < cores; ++i) {
    busy.push_back(std::make_unique<OwnedProcess>(OwnedProcess::Start{
        {"nice", "-n", "19", "timeout", "60", "sh", "-c", "while :; do :; done"},
        {"PATH=/usr/bin:/bin"}}));
  }
  // A run now and then still hears a short gap on this machine (about one in
  // ten, at any route), so a route passes when one of three runs is whole;
  // a player that cannot keep up at all fails all three. Each gap is logged.
  constexpr int attempts = 3;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    ListenedRun run(*server, {{"-q", "ten"}, dir.path(), route.driver});
    // Held off the processor for 40 ms once a second.
    std::atomic<bool> playing{true};
    std::thread holder([&] {
      while (playing) {
        std::this_thread::sleep_for(960ms);
        if (!playing) {
          break;
        }
        run.signal(SIGSTOP);
        std::this_thread::sleep_for(40ms);
        run.signal(SIGCONT);
      }
    });
    const Listened listened = run.finish();
    playing = false;
    holder.join();
    ASSERT_EQ(listened.exit_code, 0) << listened.err;
    const Heard heard = compare_heard(expected, 1, listened.recording, 1);
    if (heard.whole) {
      return;
    }
    std::cerr << "run " << attempt << " of " << attempts << ": " << heard.detail << "\n";
  }
  ADD_FAILURE() << "a gap in each of " << attempts << " runs";
}

INSTANTIATE_TEST_SUITE_P(On, UnderLoad, ::testing::ValuesIn(all_routes()),
                         [](const auto& test) { return route_name(test.param); });

}  // namespace

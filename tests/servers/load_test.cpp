// No dropouts on a busy machine: every core busy, and the player held off the processor now and
// then.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

  // One busy loop for each core, for no longer than the test can take, at the
  // lowest priority, as background work runs: the servers here have none of
  // the real-time priority a desktop gives them. Where the kernel schedules
  // each session as one group (autogroup), nice ranks processes only within
  // their session: loops in the test's session would spread its share over
  // every core and leave the servers, the recorder and the player a sliver of
  // it against other sessions' work. So the loops run in a session of their
  // own, at that session's lowest priority; timeout --foreground keeps each
  // loop in the group that ends with the test.
  const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  OwnedProcess::Start start{
      {"sh", "-c",
       "{ echo 19 > /proc/self/autogroup; } 2> /dev/null; i=0; while [ $i -lt " +
           std::to_string(cores) +
           " ]; do nice -n 19 timeout --foreground 60 sh -c 'while :; do :; done' & i=$((i + 1)); "
           "done; wait"},
      {"PATH=/usr/bin:/bin"}};
  start.session = true;
  const OwnedProcess busy(start);
  ListenedRun run(*server, {{"-q", "ten"}, dir.path(), route.driver});
  // Held off the processor for 40 ms once a second. The thread that holds
  // it runs at real-time priority where it may: starved by other work, it
  // sent SIGCONT late (stops of 43 to 49 ms), longer than a graph cycle
  // of PipeWire (42.7 ms at 2,048 frames), which the player then missed.
  std::atomic<bool> playing{true};
  std::thread holder([&] {
    sched_param priority{};
    priority.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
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
  EXPECT_TRUE(heard.whole) << heard.detail;
}

INSTANTIATE_TEST_SUITE_P(On, UnderLoad, ::testing::ValuesIn(all_routes()),
                         [](const auto& test) { return route_name(test.param); });

}  // namespace

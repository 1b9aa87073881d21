// What a test hears of vplay through a sound server: runs recorded at the sink, compared with the
// export.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "servers/sound_server.hpp"

namespace huskal::testing {

// The SDL_AUDIODRIVER a server is heard through: the name of the server's
// own API, the other one it serves, and none (""), for vplay's own choice.
struct Route {
  ServerKind server;
  std::string driver;
};
std::string route_name(const Route& route);
// How a failing test names its route.
void PrintTo(const Route& route, std::ostream* out);
// Every route: PulseAudio through "pulseaudio" and vplay's choice; PipeWire
// through those and "pipewire", its own API.
std::vector<Route> all_routes();

// Starts a server for a test into `server`; leaves it null when it could not
// (the test is then skipped, or has failed: in CI, or when the server was
// there and did not come up).
void start_server(ServerKind kind, SinkFormat sink, std::unique_ptr<SoundServer>& server);

// How a recording compares with the sound expected.
struct Heard {
  bool whole = false;  // every frame, from the first sound to the last, then only silence
  std::size_t expected_frames = 0;  // from the first sound to the last, in the export
  std::size_t matched_frames = 0;   // equal in the recording, from the first on
  std::size_t first_frame = 0;      // where the first sound is in the recording
  std::string detail;               // what differs, for a failure message
};
// Aligns both at their first frame that is not silent and compares them
// frame by frame. A mono sound recorded on a stereo sink is compared with
// each channel.
Heard compare_heard(std::span<const std::int16_t> expected, int expected_channels,
                    std::span<const std::int16_t> recorded, int recorded_channels);

// The frame of a recording where the first sound is, or nullopt.
std::optional<std::size_t> first_sound(std::span<const std::int16_t> samples, int channels);
// The frame after the last sound, or 0.
std::size_t end_of_sound(std::span<const std::int16_t> samples, int channels);

struct Listened {
  int exit_code = -1;  // 128 + N when ended by signal N; -1 when it did not end in time
  std::string out;
  std::string err;
  std::vector<std::int16_t> recording;
  // Seconds from the start of vplay to its end.
  double seconds = 0;
};

struct Listening {
  std::vector<std::string> args;   // vplay's arguments
  std::string directory;           // where vplay runs
  std::string driver;              // SDL_AUDIODRIVER, empty for SDL's own choice
  std::vector<std::string> env{};  // more of the environment, in place of the server's
  std::chrono::milliseconds limit{20'000};
  std::string program = VPLAY_PATH;  // what runs, given `args`
};

// A vplay that runs while the test goes on, with the sink recorded.
class ListenedRun {
 public:
  ListenedRun(const SoundServer& server, const Listening& listening);
  // Waits at most `limit` from the start for vplay to end, then stops the recording.
  Listened finish();
  void signal(int signal_number) const { vplay_->signal(signal_number); }
  double elapsed() const;

 private:
  const SoundServer& server_;
  Listening listening_;
  std::string capture_;
  std::unique_ptr<MonitorRecording> recording_;
  std::unique_ptr<OwnedProcess> vplay_;
  std::chrono::steady_clock::time_point start_;
};

// Runs vplay with the server's environment and records what the sink plays.
Listened listen(const SoundServer& server, const Listening& listening);

// The sound `vplay -o` writes for a file at a rate: what a listener must hear.
std::vector<std::int16_t> exported(const std::string& directory, const std::string& name,
                                   int rate_hz);

}  // namespace huskal::testing

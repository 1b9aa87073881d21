// What a test hears of vplay through a sound server: runs recorded at the sink, compared with the
// export.
#include "servers/listening.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace huskal::testing {

namespace {

using namespace std::chrono_literals;

// Returns an empty string for a file that is missing or empty.
std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A frame is silent only when every channel is exactly zero. The caller keeps `frame` below the
// number of whole frames.
bool silent_frame(std::span<const std::int16_t> samples, std::size_t frame, int channels) {
  for (int c = 0; c < channels; ++c) {
    if (samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Also the suffix of the parameterized test names, which may hold only letters, digits and
// underscores: "PipeWire_SdlChoice" for an empty driver.
std::string route_name(const Route& route) {
  return std::string(route.server == ServerKind::pulseaudio ? "PulseAudio" : "PipeWire") + "_" +
         (route.driver.empty() ? std::string("SdlChoice") : route.driver);
}

void PrintTo(const Route& route, std::ostream* out) {
  *out << route_name(route);
}

std::vector<Route> all_routes() {
  return {{ServerKind::pulseaudio, "pulseaudio"},
          {ServerKind::pulseaudio, ""},
          {ServerKind::pipewire, "pipewire"},
          {ServerKind::pipewire, "pulseaudio"},
          {ServerKind::pipewire, ""}};
}

// Gives the server back through a parameter because GTEST_SKIP returns from the function it stands
// in, which must therefore return void.
void start_server(ServerKind kind, SinkFormat sink, std::unique_ptr<SoundServer>& server) {
  // Cleared first, so that a server left from an earlier call is not taken for a new one on the
  // paths that return early.
  server.reset();
  if (const auto missing = SoundServer::missing(kind)) {
    if (servers_required()) {
      ADD_FAILURE() << server_name(kind) << ": " << *missing;
      return;
    }
    GTEST_SKIP() << server_name(kind) << ": " << *missing;
  }
  server = std::make_unique<SoundServer>(kind, sink);
  if (!server->start()) {
    ADD_FAILURE() << server->failure();
    // Dropped only after its failure has been read; callers then need to test nothing but the
    // pointer.
    server.reset();
  }
}

std::optional<std::size_t> first_sound(std::span<const std::int16_t> samples, int channels) {
  // Whole frames only: 7 samples in 2 channels count as 3 frames.
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    if (!silent_frame(samples, frame, channels)) {
      return frame;
    }
  }
  return std::nullopt;
}

std::size_t end_of_sound(std::span<const std::int16_t> samples, int channels) {
  // Counts down to 1 and tests the frame below, so the unsigned index never wraps. With the last
  // sound in frame 6 the result is 7, one past it.
  for (std::size_t frame = samples.size() / static_cast<std::size_t>(channels); frame > 0;
       --frame) {
    if (!silent_frame(samples, frame - 1, channels)) {
      return frame;
    }
  }
  return 0;
}

// Latency puts an unknown stretch of silence before the sound, so both sides are lined up at their
// first frame with sound. If the export sounds in frames 2 to 9, 8 frames are expected; with the
// first sound recorded at frame 500, frames 500 to 507 must equal them and nothing may sound from
// 508 on.
Heard compare_heard(std::span<const std::int16_t> expected, int expected_channels,
                    std::span<const std::int16_t> recorded, int recorded_channels) {
  Heard heard;
  const auto expected_first = first_sound(expected, expected_channels);
  // An empty or silent export leaves `whole` false, so a failed export cannot pass as a match.
  if (!expected_first) {
    heard.detail = "the sound expected is silent";
    return heard;
  }
  const std::size_t expected_end = end_of_sound(expected, expected_channels);
  heard.expected_frames = expected_end - *expected_first;
  const auto recorded_first = first_sound(recorded, recorded_channels);
  if (!recorded_first) {
    heard.detail = "nothing was heard";
    return heard;
  }
  heard.first_frame = *recorded_first;
  const std::size_t recorded_frames = recorded.size() / static_cast<std::size_t>(recorded_channels);
  const auto at = [](std::span<const std::int16_t> samples, int channels, std::size_t frame,
                     int channel) {
    return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
  };
  std::size_t matched = 0;
  for (; matched < heard.expected_frames && *recorded_first + matched < recorded_frames;
       ++matched) {
    bool same = true;
    for (int c = 0; c < recorded_channels; ++c) {
      // Mono is read from channel 0 for each recorded channel. Otherwise channels pair by index,
      // so the export needs at least as many as the recording.
      const int from = expected_channels == 1 ? 0 : c;
      if (at(expected, expected_channels, *expected_first + matched, from) !=
          at(recorded, recorded_channels, *recorded_first + matched, c)) {
        same = false;
      }
    }
    // Stops at the first difference, so matched_frames is the length of the equal run from the
    // start, not a count of equal frames.
    if (!same) {
      break;
    }
  }
  heard.matched_frames = matched;
  std::ostringstream detail;
  if (matched < heard.expected_frames) {
    detail << "frame " << matched << " of " << heard.expected_frames << " differs";
    if (*recorded_first + matched >= recorded_frames) {
      detail << " (the recording ends there)";
    } else {
      const std::size_t frame = *recorded_first + matched;
      detail << ": heard " << at(recorded, recorded_channels, frame, 0) << ", expected "
             << at(expected, expected_channels, *expected_first + matched, 0);
      // The length heard helps tell a wrong sample from missing or added frames: compare it with
      // the number expected.
      const std::size_t heard_end = end_of_sound(recorded, recorded_channels);
      detail << "; sound heard for " << heard_end - *recorded_first << " frames";
    }
    heard.detail = detail.str();
    return heard;
  }
  const std::size_t after = *recorded_first + matched;
  if (end_of_sound(recorded, recorded_channels) > after) {
    detail << "more sound after the last frame expected, "
           << end_of_sound(recorded, recorded_channels) - after << " frames";
    heard.detail = detail.str();
    return heard;
  }
  heard.whole = true;
  return heard;
}

// The recording starts before vplay does, so that the first frames are not missed. Runs in one
// test process share a capture name, made from its process id, so the files of the run before are
// removed first. `server` is kept by reference and must outlive the run.
ListenedRun::ListenedRun(const SoundServer& server, const Listening& listening)
    : server_(server),
      listening_(listening),
      capture_(server.scratch("vplay-" + std::to_string(::getpid()))) {
  recording_ = std::make_unique<MonitorRecording>(server);
  if (!recording_->started()) {
    ADD_FAILURE() << "the recording of the sink did not start";
  }
  std::vector<std::string> env = server.env();
  if (!listening.driver.empty()) {
    env.push_back("SDL_AUDIODRIVER=" + listening.driver);
  }
  for (const std::string& entry : listening.env) {
    // The name is cut with its '=', so "PATH=/x" replaces "PATH=..." but leaves a longer name such
    // as "PATH_MORE=..." alone. Entries must have the form NAME=value. They come after the driver
    // and can replace it too.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  std::vector<std::string> argv{listening.program};
  argv.insert(argv.end(), listening.args.begin(), listening.args.end());
  ::unlink((capture_ + ".out").c_str());
  ::unlink((capture_ + ".err").c_str());
  // Taken before the process is started, so the limit and `seconds` include the time to start it.
  start_ = std::chrono::steady_clock::now();
  vplay_ = std::make_unique<OwnedProcess>(
      OwnedProcess::Start{argv, env, listening.directory, capture_ + ".out", capture_ + ".err"});
}

double ListenedRun::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

Listened ListenedRun::finish() {
  Listened listened;
  // The limit runs from the start of vplay, not from this call: with 20,000 ms and a test that
  // slept for 1,000, about 19,000 are left. Past the limit the wait is zero, not negative.
  const auto left = listening_.limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start_);
  const std::optional<int> status = vplay_->wait(std::max(left, std::chrono::milliseconds(0)));
  // Read before the recording is stopped, so that stopping it does not count as playing time.
  listened.seconds = elapsed();
  if (status) {
    // Ended by signal 9, the code is 137. Without a status it stays at -1.
    listened.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }
  // Stopped only after the wait for vplay, so the end of the sound is in the recording.
  listened.recording = recording_->stop();
  listened.out = read_text(capture_ + ".out");
  listened.err = read_text(capture_ + ".err");
  return listened;
}

Listened listen(const SoundServer& server, const Listening& listening) {
  ListenedRun run(server, listening);
  return run.finish();
}

std::vector<std::int16_t> exported(const std::string& directory, const std::string& name,
                                   int rate_hz) {
  const std::string path = directory + "/expected-" + std::to_string(rate_hz) + ".raw";
  // 16 bits at the sink's rate, the sample format in which the recording is compared.
  OwnedProcess child(
      {{VPLAY_PATH, "-q", "--rate", std::to_string(rate_hz), "--bits", "16", "-o", path, name},
       {"LC_ALL=C"},
       directory});
  const std::optional<int> status = child.wait(20s);
  // A failure here does not end the function, which returns a value and so cannot use ASSERT. If
  // no file was written, the result is empty.
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "vplay -o " << path << " failed";
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first: 0x34 0x12 becomes 0x1234, and 0xFE 0xFF becomes -2. Without the casts to
    // unsigned char, a low byte of 0x80 or more could be sign-extended and overwrite the high
    // byte.
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  ::unlink(path.c_str());
  return samples;
}

}  // namespace huskal::testing

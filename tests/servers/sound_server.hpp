// Sound servers the tests start themselves: PulseAudio or PipeWire with a null sink, and its
// recording.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace huskal::testing {

// A process started by a test, in a process group of its own, killed with
// its group when the object goes, and by the kernel when the test dies.
class OwnedProcess {
 public:
  struct Start {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // the whole environment, "NAME=value"
    std::string directory = ".";
    std::string out_path = "/dev/null";  // standard output and error go here
    std::string err_path = "/dev/null";
    pid_t group = 0;  // 0: a group of its own; else the group to join
    // A session of its own, and with it a group of its own; where the kernel
    // groups processes by session for scheduling, a scheduling group too.
    bool session = false;
  };
  explicit OwnedProcess(const Start& start);
  ~OwnedProcess();
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int signal_number) const;
  // Waits for the end, at most `limit`; then kills the group. The wait
  // status, or nullopt when it had to be killed.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Asks the group to end with `signal_number`, kills it after a grace time.
  void stop(int signal_number);

 private:
  pid_t pid_ = -1;
  pid_t group_ = -1;
  std::optional<int> status_;
};

enum class ServerKind { pulseaudio, pipewire };

const char* server_name(ServerKind kind);
// How a failing test names a server.
void PrintTo(ServerKind kind, std::ostream* out);

struct SinkFormat {
  int rate_hz = 48'000;
  int channels = 2;
};

// A sound server in a private runtime directory, with one null sink "out"
// at a fixed rate and channel count as its default. Nothing of the user's
// or the machine's own servers is seen or touched: clients given env() talk
// to this server only, and never start one of their own.
class SoundServer {
 public:
  SoundServer(ServerKind kind, SinkFormat sink);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Whether the server's programs are installed; where they are not, the
  // reason, for a skip (or, in CI, a failure).
  static std::optional<std::string> missing(ServerKind kind);

  // Starts the server and waits until it takes clients; false (with the
  // server's log in `failure()`) when it did not come up.
  bool start();
  // Kills the server at once, as a crash would.
  void kill_now();
  // Sends a signal to the server's main process (SIGSTOP: it stops answering).
  void signal(int signal_number) const;
  // Stops the server gently.
  void stop();
  // Stops PipeWire's session manager, which links new streams to the sink.
  void stop_session_manager();
  const std::string& failure() const { return failure_; }

  ServerKind kind() const { return kind_; }
  const SinkFormat& sink() const { return sink_; }
  // The environment for a client of this server (PATH and LC_ALL included).
  std::vector<std::string> env() const;
  // Runs a client tool (pactl, say) with env(); its exit code and output.
  struct ToolRun {
    int exit_code = -1;
    std::string out;
  };
  ToolRun tool(const std::vector<std::string>& argv) const;
  // A private directory for the test's own files.
  std::string scratch(const std::string& name) const { return dir_ / ("scratch-" + name); }

 private:
  void write_configuration() const;
  bool wait_until_ready();

  ServerKind kind_;
  SinkFormat sink_;
  TempDir dir_;
  std::vector<std::unique_ptr<OwnedProcess>> processes_;
  std::string failure_;
};

// The sink's monitor recorded into a raw file of 16-bit samples, from
// construction until stop().
class MonitorRecording {
 public:
  explicit MonitorRecording(const SoundServer& server);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;

  // Whether the recorder is taking sound steadily (its file has grown by a
  // fifth of a second): waits at most a few seconds.
  bool started();
  // Lets the recorder take what the server still sends for `tail`, stops it
  // and returns the interleaved samples.
  std::vector<std::int16_t> stop(std::chrono::milliseconds tail = std::chrono::milliseconds(300));

 private:
  std::string path_;
  long settled_bytes_;
  std::optional<OwnedProcess> recorder_;
};

// Whether tests that need a server fail where it is missing (in CI) rather
// than being skipped.
bool servers_required();

}  // namespace huskal::testing

// Sound servers the tests start themselves: PulseAudio or PipeWire with a null sink, and its
// recording.
#include "servers/sound_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace huskal::testing {

namespace {

using namespace std::chrono_literals;

// Runs a sound server as child processes that keep their settings, sockets and files in one
// temporary directory, and records what its null sink plays. SoundServer::start() writes the
// configuration, forks through OwnedProcess and polls with pactl until the sink named out is the
// default. Clients, pactl and parec included, find the server through env(), so the socket path
// there must match the written configuration. MonitorRecording wants a started server: construct
// it, wait for started(), play, then call stop() once for the samples.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Joins byte pairs low byte first, whatever the host's own order: 0x34 0x12 gives 0x1234, and 0xFF
// 0xFF gives -1. An odd last byte is dropped, so 5 bytes make 2 samples.
std::vector<std::int16_t> read_samples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

std::string channel_positions(int channels) {
  return channels == 1 ? "[ MONO ]" : "[ FL FR ]";
}

}  // namespace

OwnedProcess::OwnedProcess(const Start& start) {
  // Built before the fork: exec wants null-terminated arrays of writable strings, and a child
  // forked from a threaded test must not allocate. The copies own the characters, so they have to
  // outlive the pointers.
  std::vector<std::string> strings = start.argv;
  std::vector<char*> argv;
  for (std::string& arg : strings) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = start.env;
  std::vector<char*> env;
  for (std::string& entry : env_strings) {
    env.push_back(entry.data());
  }
  env.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Ends with the test, whatever way the test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; if it was gone before, the
    // child has a new parent by now and leaves by itself.
    if (::getppid() != parent) {
      ::_exit(126);
    }
    if (start.session) {
      ::setsid();
    } else {
      ::setpgid(0, start.group);
    }
    const int in_fd = ::open("/dev/null", O_RDONLY);
    // Opened before chdir, so relative paths count from the test's directory. O_APPEND lets both
    // streams share one file without overwriting each other, as the server log does, and keeps
    // what an earlier run wrote.
    const int out_fd = ::open(start.out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int err_fd = ::open(start.err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(start.directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execvpe(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  // Set here too, so the group exists before either side goes on (a child
  // that leads a session of its own sets its group itself).
  group_ = start.group != 0 ? start.group : pid_;
  // If the parent made the child a group leader first, the child's setsid() would fail, so a
  // session child is left alone here.
  if (!start.session) {
    ::setpgid(pid_, group_);
  }
}

OwnedProcess::~OwnedProcess() {
  stop(SIGTERM);
}

// Reaps the child once it has ended and keeps the status, since waitpid gives it out only once.
// Later calls answer from status_.
bool OwnedProcess::running() {
  if (status_ || pid_ <= 0) {
    return false;
  }
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

// Reaches the process alone, not its group. Once the child is reaped nothing is sent, as the
// system may have given its id to another process.
void OwnedProcess::signal(int signal_number) const {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, signal_number);
  }
}

// Polls every 2 ms. The result is the raw wait status, to be read with WIFEXITED and the like;
// nullopt also comes back when the fork had failed.
std::optional<int> OwnedProcess::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(2ms);
  }
  // Time is up. The signal goes to the whole group, so for a child that joined another's group it
  // takes that group's leader too. The blocking waitpid then collects the child.
  if (running()) {
    ::kill(-group_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    return std::nullopt;
  }
  return status_;
}

// Sends the signal to the process only and allows it 3 s. The rest of a group it leads gets
// SIGKILL at the end, even when the process itself had ended before.
void OwnedProcess::stop(int signal_number) {
  if (pid_ <= 0) {
    return;
  }
  if (running()) {
    ::kill(pid_, signal_number);
    (void)wait(3s);
  }
  // Whatever the process left in its group goes with it.
  if (group_ == pid_) {
    ::kill(-group_, SIGKILL);
  }
  // Makes a second stop(), such as the destructor's, return at once rather than signal a group id
  // that may be in use again.
  pid_ = -1;
}

const char* server_name(ServerKind kind) {
  return kind == ServerKind::pulseaudio ? "PulseAudio" : "PipeWire";
}

void PrintTo(ServerKind kind, std::ostream* out) {
  *out << server_name(kind);
}

bool servers_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

SoundServer::SoundServer(ServerKind kind, SinkFormat sink) : kind_(kind), sink_(sink) {}

SoundServer::~SoundServer() {
  stop();
}

// Names the first program not found. Both kinds need pactl and parec, since the readiness check
// and the recording speak the PulseAudio protocol to PipeWire too.
std::optional<std::string> SoundServer::missing(ServerKind kind) {
  const std::vector<std::string> programs =
      kind == ServerKind::pulseaudio
          ? std::vector<std::string>{"pulseaudio", "pactl", "parec"}
          : std::vector<std::string>{"pipewire", "wireplumber", "pactl", "parec"};
  for (const std::string& program : programs) {
    if (!on_path(program)) {
      return program + " is not installed (make test installs it)";
    }
  }
  return std::nullopt;
}

// This is the whole environment of a child, so a PULSE_SERVER set for the user does not come
// through. LC_ALL=C keeps tool output untranslated.
std::vector<std::string> SoundServer::env() const {
  const char* path = std::getenv("PATH");
  return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
          "LC_ALL=C",
          "HOME=" + dir_ / "home",
          "XDG_RUNTIME_DIR=" + dir_ / "run",
          "XDG_CONFIG_HOME=" + dir_ / "config",
          "XDG_STATE_HOME=" + dir_ / "state",
          "PIPEWIRE_RUNTIME_DIR=" + dir_ / "run",
          "PULSE_RUNTIME_PATH=" + dir_ / "run/pulse",
          "PULSE_STATE_PATH=" + dir_ / "state/pulse",
          "PULSE_CLIENTCONFIG=" + dir_ / "config/pulse/client.conf",
          "PULSE_SERVER=unix:" + dir_ / "run/pulse/native"};
}

void SoundServer::write_configuration() const {
  const std::string rate = std::to_string(sink_.rate_hz);
  const std::string channels = std::to_string(sink_.channels);
  // A client of this server never starts a server of its own.
  write_text(dir_ / "config/pulse/client.conf", "autospawn = no\n");
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(dir_ / "state/pulse");
  std::filesystem::create_directories(dir_ / "run/pulse");
  ::chmod((dir_ / "run").c_str(), 0700);
  if (kind_ == ServerKind::pulseaudio) {
    // The sink's rate is the server's only rate, so nothing is resampled.
    write_text(dir_ / "config/pulse/daemon.conf",
               "default-sample-format = s16le\n"
               "default-sample-rate = " +
                   rate + "\nalternate-sample-rate = " + rate +
                   "\ndefault-sample-channels = " + channels +
                   "\nflat-volumes = no\n"
                   "exit-idle-time = -1\n");
    write_text(dir_ / "server.pa",
               "load-module module-null-sink sink_name=out format=s16le rate=" + rate +
                   " channels=" + channels +
                   " norewinds=1 sink_properties=device.description=out\n"
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                   dir_ / "run/pulse/native" + "\nset-default-sink out\n");
    return;
  }
  // PipeWire with its PulseAudio server in the same process, a null sink
  // that drives the graph at the one rate allowed, and WirePlumber to link
  // the streams; WirePlumber's parts that need a desktop bus or devices are
  // left out.
  write_text(
      dir_ / "pipewire.conf",
      "context.properties = {\n"
      "  core.daemon = true\n  core.name = pipewire-0\n"
      "  default.clock.rate = " +
          rate + "\n  default.clock.allowed-rates = [ " + rate +
          " ]\n"
          "  support.dbus = false\n}\n"
          "context.spa-libs = {\n"
          "  audio.convert.* = audioconvert/libspa-audioconvert\n"
          "  support.* = support/libspa-support\n}\n"
          "context.modules = [\n"
          "  { name = libpipewire-module-rt args = { nice.level = -11 } "
          "flags = [ ifexists nofail ] }\n"
          "  { name = libpipewire-module-protocol-native }\n"
          "  { name = libpipewire-module-profiler }\n"
          "  { name = libpipewire-module-metadata }\n"
          "  { name = libpipewire-module-spa-node-factory }\n"
          "  { name = libpipewire-module-client-node }\n"
          "  { name = libpipewire-module-client-device }\n"
          "  { name = libpipewire-module-access }\n"
          "  { name = libpipewire-module-adapter }\n"
          "  { name = libpipewire-module-link-factory }\n"
          "  { name = libpipewire-module-session-manager }\n"
          "  { name = libpipewire-module-protocol-pulse "
          "args = { server.address = [ \"unix:native\" ] } }\n"
          "]\n"
          "context.objects = [\n"
          "  { factory = spa-node-factory args = { factory.name = support.node.driver "
          "node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }\n"
          "  { factory = spa-node-factory args = { factory.name = support.node.driver "
          "node.name = Freewheel-Driver priority.driver = 19000 "
          "node.group = pipewire.freewheel node.freewheel = true } }\n"
          "  { factory = adapter args = { factory.name = support.null-audio-sink "
          "node.name = out node.description = out media.class = Audio/Sink "
          "audio.rate = " +
          rate + " audio.channels = " + channels +
          " audio.position = " + channel_positions(sink_.channels) +
          " monitor.channel-volumes = false node.driver = true "
          "priority.driver = 30000 } }\n"
          "]\n");
  // Starts from the installed configuration and cuts the Bluetooth entry up to, not including, its
  // newline, so the next line stays whole. Without such an entry the text is taken unchanged.
  std::string components = read_text("/usr/share/wireplumber/wireplumber.conf");
  if (const auto at = components.find("{ name = bluetooth.lua"); at != std::string::npos) {
    components.erase(at, components.find('\n', at) - at);
  }
  write_text(dir_ / "config/wireplumber/wireplumber.conf", components);
  write_text(dir_ / "config/wireplumber/main.lua.d/51-tests.lua",
             "alsa_monitor.enabled = false\n"
             "v4l2_monitor.enabled = false\n"
             "libcamera_monitor.enabled = false\n"
             "default_access.properties[\"enable-flatpak-portal\"] = false\n");
}

bool SoundServer::start() {
  failure_.clear();
  // Ended processes stay in the list after stop() or kill_now(), so a list that is not empty means
  // the configuration is already written, and a restart reuses it.
  if (processes_.empty()) {
    write_configuration();
  }
  // Destroying the old entries ends whatever still runs, so the new server does not meet the old
  // one on the same sockets.
  processes_.clear();
  const std::string log = dir_ / "server.log";
  if (kind_ == ServerKind::pulseaudio) {
    processes_.push_back(std::make_unique<OwnedProcess>(OwnedProcess::Start{
        {"pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
         "--exit-idle-time=-1", "--log-target=stderr", "-F", dir_ / "server.pa"},
        env(),
        dir_.path(),
        log,
        log}));
  } else {
    processes_.push_back(std::make_unique<OwnedProcess>(OwnedProcess::Start{
        {"pipewire", "-c", dir_ / "pipewire.conf"}, env(), dir_.path(), log, log}));
    // WirePlumber needs the server's socket.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (::access((dir_ / "run/pipewire-0").c_str(), F_OK) != 0 &&
           std::chrono::steady_clock::now() < end && processes_.front()->running()) {
      std::this_thread::sleep_for(5ms);
    }
    // Joins PipeWire's process group, so the SIGKILL that completes stopping PipeWire also takes a
    // WirePlumber left over.
    processes_.push_back(std::make_unique<OwnedProcess>(OwnedProcess::Start{
        {"wireplumber"}, env(), dir_.path(), log, log, processes_.front()->pid()}));
  }
  if (!wait_until_ready()) {
    failure_ = std::string(server_name(kind_)) + " did not start; its log:\n" + read_text(log);
    stop();
    return false;
  }
  return true;
}

bool SoundServer::wait_until_ready() {
  // Ready when its PulseAudio server names the null sink as the default,
  // which on PipeWire also means that WirePlumber runs.
  const auto end = std::chrono::steady_clock::now() + 15s;
  // The limit is checked between tries only: a pactl started just before 15 s may itself take 10
  // s, so the wait can last about 25 s.
  while (std::chrono::steady_clock::now() < end) {
    for (auto& process : processes_) {
      if (!process->running()) {
        return false;
      }
    }
    if (const ToolRun run = tool({"pactl", "get-default-sink"});
        run.exit_code == 0 && run.out == "out\n") {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Goes front to back, so PipeWire dies before WirePlumber. SIGKILL leaves no chance to clean up,
// and the reaped entries stay for the next start() to clear.
void SoundServer::kill_now() {
  for (auto& process : processes_) {
    if (process) {
      process->signal(SIGKILL);
      (void)process->wait(3s);
    }
  }
}

void SoundServer::signal(int signal_number) const {
  if (!processes_.empty()) {
    processes_.front()->signal(signal_number);
  }
}

void SoundServer::stop() {
  // WirePlumber first, then the server it talks to.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    if (*it) {
      (*it)->stop(SIGTERM);
    }
  }
}

// WirePlumber does not lead its group, so when it ends within the grace time the group gets no
// SIGKILL and PipeWire runs on.
void SoundServer::stop_session_manager() {
  if (kind_ == ServerKind::pipewire && processes_.size() > 1) {
    processes_.back()->stop(SIGTERM);
  }
}

SoundServer::ToolRun SoundServer::tool(const std::vector<std::string>& argv) const {
  // The name is the same for every call in one test process, so two calls must not overlap. The
  // old file is removed because the child appends.
  const std::string out = dir_ / ("tool-" + std::to_string(::getpid()) + ".out");
  ::unlink(out.c_str());
  OwnedProcess child({argv, env(), dir_.path(), out, "/dev/null"});
  const std::optional<int> status = child.wait(10s);
  ToolRun run;
  // A timeout, a death by signal or a failed fork gives -1; a tool that exits with 1 gives 1, and
  // one that could not be executed gives 127.
  run.exit_code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  run.out = read_text(out);
  ::unlink(out.c_str());
  return run;
}

// Removes an old recording first, since the recorder appends and started() counts bytes. At 48000
// Hz and 2 channels, settled_bytes_ is 48000 * 2 * 2 / 5 = 38400, which is 0.2 s of sound.
MonitorRecording::MonitorRecording(const SoundServer& server)
    : path_(server.scratch("monitor.raw")),
      settled_bytes_(server.sink().rate_hz * server.sink().channels * 2 / 5) {
  ::unlink(path_.c_str());
  recorder_.emplace(OwnedProcess::Start{
      {"parec", "--device=out.monitor", "--raw", "--format=s16le",
       "--rate=" + std::to_string(server.sink().rate_hz),
       "--channels=" + std::to_string(server.sink().channels), "--latency-msec=100"},
      server.env(),
      ".",
      path_,
      path_ + ".log"});
}

MonitorRecording::~MonitorRecording() = default;

bool MonitorRecording::started() {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end && recorder_->running()) {
    struct stat info{};
    // A fifth of a second recorded: the graph has settled on its quantum.
    if (::stat(path_.c_str(), &info) == 0 && info.st_size >= settled_bytes_) {
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Call it once, as it empties the recorder_ that both it and started() use. The file is read only
// after the wait for parec, so the samples written on the interrupt are included.
std::vector<std::int16_t> MonitorRecording::stop(std::chrono::milliseconds tail) {
  std::this_thread::sleep_for(tail);
  // parec writes out what it holds when interrupted.
  recorder_->signal(SIGINT);
  (void)recorder_->wait(3s);
  recorder_.reset();
  return read_samples(path_);
}

}  // namespace huskal::testing

// The audio device sink, played through SDL2; the only part of the player that uses SDL.
//
// SDL2 serves every driver but the PulseAudio API's (pulse_sink.cpp, which
// drains and has the server's own clock). SDL has neither: its queue empties
// when SDL has taken the last samples, and a close then drops what the server
// still holds. So finish() keeps the device open, playing silence, for the
// time the server can hold (the device buffers asked for, sized in time) after
// the queue has emptied, and the clock counts that latency off the frames
// SDL has taken. A device that SDL reports gone, or that takes nothing for
// seconds, is lost: a write or finish fails rather than hang.
#include "player/sink/sdl_sink.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/system.hpp"
#include "player/interrupt.hpp"
#include "player/text/display_text.hpp"

namespace huskal::player {

namespace {

// Device buffers kept queued ahead of the device: enough to ride out
// scheduling delays, few enough that an interrupt or the end is heard at once.
constexpr double queued_seconds = 0.16;
constexpr Uint32 poll_ms = 2;
// Tens of milliseconds: with the queue ahead of it, enough to ride out a
// busy machine. SDL's PipeWire driver asks the graph for a quantum of one
// buffer, so this is also no less than the graph's usual quantum (1,024
// frames at 48,000 Hz): the stream never pulls the graph down.
constexpr double buffer_seconds = 0.04;
// What a server holds after SDL has taken the last frame, in device buffers:
// SDL's own buffer and the server's, with one more to spare.
constexpr int held_buffers = 3;
// A device that takes no sound for this long, unpaused, is gone.
constexpr Uint32 stall_limit_ms = 3000;
// PipeWire's usual graph rate, for a driver that does not tell the device's.
constexpr int pipewire_rate_hz = 48'000;
constexpr std::array<int, 11> standard_rates_hz{8'000,  11'025, 16'000, 22'050,  32'000, 44'100,
                                                48'000, 88'200, 96'000, 176'400, 192'000};
constexpr std::string_view default_device = "default";

// Some drivers' libraries print their own complaints to standard error while
// SDL probes them; this keeps the player's report to its one line.
class QuietStderr {
 public:
  QuietStderr() {
    auto saved = sys::dup(STDERR_FILENO);
    auto null = sys::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved && null && sys::dup2(*null, STDERR_FILENO)) {
      saved_ = *saved;
    } else if (saved) {
      (void)sys::close(*saved);
    }
    if (null) {
      (void)sys::close(*null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      (void)sys::dup2(saved_, STDERR_FILENO);
      (void)sys::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// SDL is loaded when a device is first opened, not at start: exporting and
// describing files then never map SDL and the many libraries it pulls in, which
// keeps the player's start fast and its memory small.
struct Sdl {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_QueueAudio) QueueAudio;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
  decltype(&SDL_LockAudioDevice) LockAudioDevice;
  decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
  decltype(&SDL_Delay) Delay;
  decltype(&SDL_GetTicks) GetTicks;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
  decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
  decltype(&SDL_GetAudioDeviceSpec) GetAudioDeviceSpec;
  decltype(&SDL_GetDefaultAudioInfo) GetDefaultAudioInfo;
  decltype(&SDL_GetNumAudioDrivers) GetNumAudioDrivers;
  decltype(&SDL_GetAudioDriver) GetAudioDriver;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::expected<const Sdl*, std::string> load_sdl() {
  static Sdl sdl{};
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
      failure = "the SDL2 library (libSDL2-2.0.so.0) is not installed";
    } else if (!(bind(library, "SDL_SetHint", sdl.SetHint) &&
                 bind(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
                 bind(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
                 bind(library, "SDL_GetError", sdl.GetError) &&
                 bind(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                 bind(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
                 bind(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                 bind(library, "SDL_QueueAudio", sdl.QueueAudio) &&
                 bind(library, "SDL_GetQueuedAudioSize", sdl.GetQueuedAudioSize) &&
                 bind(library, "SDL_ClearQueuedAudio", sdl.ClearQueuedAudio) &&
                 bind(library, "SDL_LockAudioDevice", sdl.LockAudioDevice) &&
                 bind(library, "SDL_UnlockAudioDevice", sdl.UnlockAudioDevice) &&
                 bind(library, "SDL_Delay", sdl.Delay) &&
                 bind(library, "SDL_GetTicks", sdl.GetTicks) &&
                 bind(library, "SDL_GetAudioDeviceStatus", sdl.GetAudioDeviceStatus) &&
                 bind(library, "SDL_GetNumAudioDevices", sdl.GetNumAudioDevices) &&
                 bind(library, "SDL_GetAudioDeviceName", sdl.GetAudioDeviceName) &&
                 bind(library, "SDL_GetAudioDeviceSpec", sdl.GetAudioDeviceSpec) &&
                 bind(library, "SDL_GetDefaultAudioInfo", sdl.GetDefaultAudioInfo) &&
                 bind(library, "SDL_GetNumAudioDrivers", sdl.GetNumAudioDrivers) &&
                 bind(library, "SDL_GetAudioDriver", sdl.GetAudioDriver) &&
                 bind(library, "SDL_GetCurrentAudioDriver", sdl.GetCurrentAudioDriver))) {
      failure = "the SDL2 library installed is older than version 2.24";
    }
  }
  if (!failure.empty()) {
    return std::unexpected(failure);
  }
  return &sdl;
}

// Why SDL's audio could not start, in plain words: SDL's own texts name
// its internals, and the fix is in the choice of driver.
std::string driver_failure(const Sdl& sdl) {
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  if (asked == nullptr || *asked == '\0') {
    return "no sound server or audio device could be opened";
  }
  const std::string shown = printable(asked);
  std::string_view names = asked;
  while (!names.empty()) {
    const std::string_view name = names.substr(0, names.find(','));
    names.remove_prefix(std::min(names.size(), name.size() + 1));
    for (int i = 0; i < sdl.GetNumAudioDrivers(); ++i) {
      if (const char* driver = sdl.GetAudioDriver(i); driver != nullptr && name == driver) {
        return "the audio driver " + shown + " (SDL_AUDIODRIVER) found no sound server or device";
      }
    }
  }
  return "SDL_AUDIODRIVER=" + shown + " names no audio driver this system has";
}

bool is_listed(const Sdl& sdl, const std::string& device_name) {
  for (int i = 0; i < sdl.GetNumAudioDevices(0); ++i) {
    if (const char* name = sdl.GetAudioDeviceName(i, 0); name != nullptr && device_name == name) {
      return true;
    }
  }
  return false;
}

// Why a device could not be opened, in plain words.
std::string open_failure(const Sdl& sdl, const std::string& device_name) {
  const char* driver = sdl.GetCurrentAudioDriver();
  const std::string by = "the audio driver " + printable(driver != nullptr ? driver : "?");
  if (device_name.empty() || device_name == default_device) {
    const char* asked = std::getenv("SDL_AUDIODRIVER");
    if (asked == nullptr || *asked == '\0') {
      return "no sound server or audio device could be opened";
    }
    return by + " could not open the default device";
  }
  if (!is_listed(sdl, device_name)) {
    return by + " has no device named '" + printable(device_name) +
           "' (vplay --list-devices shows those there are)";
  }
  return by + " could not open the device '" + printable(device_name) + "'";
}

std::expected<const Sdl*, std::string> start_audio() {
  auto sdl = load_sdl();
  if (!sdl) {
    return sdl;
  }
  // The player handles Ctrl-C itself, so playback stops at once.
  (*sdl)->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // What a sound server's mixer shows for the stream.
  (*sdl)->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "vplay");
  (*sdl)->SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music");
  QuietStderr quiet;
  if ((*sdl)->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(driver_failure(**sdl));
  }
  return sdl;
}

// Opens a device, paused: the default one for an empty name or "default".
bool on_pipewire(const Sdl& sdl) {
  const char* driver = sdl.GetCurrentAudioDriver();
  return driver != nullptr && std::string_view(driver) == "pipewire";
}

SDL_AudioDeviceID open_device(const Sdl& sdl, const std::string& name, int rate_hz, int channels,
                              SDL_AudioSpec& have) {
  SDL_AudioSpec want{};
  want.freq = rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(buffer_frames(rate_hz, buffer_seconds));
  const bool by_default = name.empty() || name == default_device;
  QuietStderr quiet;
  return sdl.OpenAudioDevice(by_default ? nullptr : name.c_str(), 0, &want, &have,
                             SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
}

class DeviceSink final : public AudioSink {
 public:
  explicit DeviceSink(DeviceChoice choice) : choice_(std::move(choice)) {}
  ~DeviceSink() override { abandon(); }
  DeviceSink(const DeviceSink&) = delete;
  DeviceSink& operator=(const DeviceSink&) = delete;

  bool lost() const override { return lost_; }

  std::expected<StreamFormat, std::string> open(StreamFormat wanted) override {
    // Files of the same format play on in the device already open.
    if (device_ != 0 && !lost_ && wanted.rate_hz == wanted_.rate_hz &&
        wanted.channels == wanted_.channels) {
      return have_;
    }
    abandon();
    lost_ = false;
    auto started = start_audio();
    if (!started) {
      return std::unexpected("no audio device: " + started.error());
    }
    sdl_ = *started;
    started_ = true;
    const std::string title = wanted.title.empty() ? std::string("vplay") : wanted.title;
    sdl_->SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, title.c_str());
    const int rate_hz = device_rate_hz(choice_.rate_hz, preferred_rate_hz(), wanted.rate_hz);
    SDL_AudioSpec have{};
    device_ = open_device(*sdl_, choice_.name, rate_hz, wanted.channels, have);
    if (device_ == 0) {
      return std::unexpected("no audio device: " + open_failure(*sdl_, choice_.name));
    }
    frame_bytes_ = static_cast<Uint32>(wanted.channels) * 2;
    buffer_frames_ = have.samples > 0 ? have.samples
                                      : static_cast<Uint32>(buffer_frames(rate_hz, buffer_seconds));
    wanted_ = wanted;
    have_ = StreamFormat{have.freq, wanted.channels};
    playing_ = false;
    queued_total_ = 0;
    lead_frames_ = 0;
    drained_ = true;
    return have_;
  }

  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override {
    const auto limit = static_cast<Uint32>(queued_seconds * have_.rate_hz) * frame_bytes_;
    const std::size_t piece_samples = buffer_frames_ * (frame_bytes_ / 2);
    // Queued a buffer at a time, so the queue never runs far ahead of what is heard.
    while (!samples.empty()) {
      if (!wait_while([&] { return sdl_->GetQueuedAudioSize(device_) > limit; })) {
        return failure();
      }
      if (queued_total_ == 0 && lead_frames_ == 0 && on_pipewire(*sdl_)) {
        // PipeWire may drop the start of a stream that joins a running graph
        // late; a buffer of silence first keeps the first frame heard.
        const std::vector<std::int16_t> silence(piece_samples, 0);
        if (sdl_->QueueAudio(device_, silence.data(),
                             static_cast<Uint32>(silence.size() * sizeof(std::int16_t))) != 0) {
          return std::unexpected("the audio device stopped taking sound");
        }
        lead_frames_ = buffer_frames_;
      }
      const auto piece = samples.first(std::min(samples.size(), piece_samples));
      if (sdl_->QueueAudio(device_, piece.data(), static_cast<Uint32>(piece.size_bytes())) != 0) {
        return std::unexpected("the audio device stopped taking sound");
      }
      queued_total_ += piece.size_bytes() / frame_bytes_;
      drained_ = false;
      samples = samples.subspan(piece.size());
      if (!playing_ && !held_) {
        sdl_->PauseAudioDevice(device_, 0);
        playing_ = true;
      }
    }
    return {};
  }

  std::uint64_t played_frames() const override {
    if (device_ == 0 || drained_) {
      return queued_total_;
    }
    // What SDL has taken, less what the server may still hold of it and
    // the silence played first.
    const std::uint64_t all = queued_total_ + lead_frames_;
    const std::uint64_t held =
        sdl_->GetQueuedAudioSize(device_) / frame_bytes_ + held_frames() + lead_frames_;
    return all - std::min(all, held);
  }

  std::expected<void, std::string> finish() override {
    if (device_ == 0 || drained_) {
      return {};
    }
    if (!playing_ && !held_) {
      sdl_->PauseAudioDevice(device_, 0);
      playing_ = true;
    }
    if (!wait_while([&] { return sdl_->GetQueuedAudioSize(device_) > 0; })) {
      return failure();
    }
    // SDL has taken the last frame; the server plays what it holds while
    // the device goes on with silence.
    const Uint32 end = sdl_->GetTicks() + static_cast<Uint32>(1000 * held_frames() / have_.rate_hz);
    if (!wait_while([&] { return static_cast<Sint32>(end - sdl_->GetTicks()) > 0; })) {
      return failure();
    }
    drained_ = true;
    return {};
  }

  void pause() override {
    held_ = true;
    if (device_ != 0 && playing_) {
      sdl_->PauseAudioDevice(device_, 1);
      playing_ = false;
    }
  }

  void resume() override {
    held_ = false;
    if (device_ != 0 && !playing_ && sdl_->GetQueuedAudioSize(device_) > 0) {
      sdl_->PauseAudioDevice(device_, 0);
      playing_ = true;
    }
  }

  std::uint64_t discard() override {
    if (device_ == 0) {
      return queued_total_;
    }
    // Under the device's lock, so no buffer is taken between the count and
    // the clearing: what was dropped is then exactly what was never played.
    sdl_->LockAudioDevice(device_);
    const std::uint64_t held = sdl_->GetQueuedAudioSize(device_) / frame_bytes_;
    sdl_->ClearQueuedAudio(device_);
    sdl_->UnlockAudioDevice(device_);
    queued_total_ -= std::min(queued_total_, held);
    // All that SDL took is heard, what the server holds of it too, before
    // the next frame: played_frames() comes up to this count.
    return queued_total_;
  }

  void abandon() override {
    // Closing drops what the server holds, so an interrupt silences the
    // sound at once; the next file opens the device again.
    if (device_ != 0) {
      sdl_->ClearQueuedAudio(device_);
      sdl_->CloseAudioDevice(device_);
      device_ = 0;
    }
    if (started_) {
      sdl_->QuitSubSystem(SDL_INIT_AUDIO);
      started_ = false;
    }
  }

 private:
  std::uint64_t held_frames() const {
    return static_cast<std::uint64_t>(held_buffers) * buffer_frames_;
  }

  // Waits, ticking, while `busy()` holds; false on an interrupt, when the
  // caller ends the wait, or when the device is lost: SDL reports it
  // stopped, or it takes nothing for seconds while it plays.
  template <typename Busy>
  bool wait_while(Busy busy) {
    Uint32 progressed = sdl_->GetTicks();
    Uint32 queued = sdl_->GetQueuedAudioSize(device_);
    while (busy()) {
      if (interrupt_signal() != 0) {
        return false;
      }
      if (playing_ && sdl_->GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        lost_ = true;
        return false;
      }
      const Uint32 now_queued = sdl_->GetQueuedAudioSize(device_);
      const Uint32 now = sdl_->GetTicks();
      if (now_queued != queued || now_queued == 0 || !playing_ || held_) {
        queued = now_queued;
        progressed = now;
      } else if (now - progressed > stall_limit_ms) {
        lost_ = true;
        return false;
      }
      if (!waiting()) {
        return false;
      }
      sdl_->Delay(poll_ms);
    }
    return true;
  }

  // After a wait that ended early: an interrupt, or the caller ending it,
  // is no failure (the caller sees it and goes on), a lost device is.
  std::expected<void, std::string> failure() const {
    if (!lost_) {
      return {};
    }
    return std::unexpected(std::string("the audio device was lost"));
  }

  // The rate the device runs at by itself, where the driver tells it; the
  // stream is resampled to it here rather than by SDL or the driver.
  std::optional<int> preferred_rate_hz() const {
    SDL_AudioSpec spec{};
    if (choice_.name.empty() || choice_.name == default_device) {
      if (sdl_->GetDefaultAudioInfo(nullptr, &spec, 0) == 0 && spec.freq > 0) {
        return spec.freq;
      }
    } else {
      const int count = sdl_->GetNumAudioDevices(0);
      for (int i = 0; i < count; ++i) {
        const char* name = sdl_->GetAudioDeviceName(i, 0);
        if (name != nullptr && choice_.name == name && sdl_->GetAudioDeviceSpec(i, 0, &spec) == 0 &&
            spec.freq > 0) {
          return spec.freq;
        }
      }
    }
    // SDL's PipeWire driver does not tell the rate; the graph's usual one
    // spares the server a resampling.
    if (on_pipewire(*sdl_)) {
      return pipewire_rate_hz;
    }
    return std::nullopt;
  }

  DeviceChoice choice_;
  const Sdl* sdl_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  Uint32 frame_bytes_ = 2;
  Uint32 buffer_frames_ = 1024;
  StreamFormat wanted_;
  StreamFormat have_;
  bool started_ = false;
  bool playing_ = false;
  bool held_ = false;               // paused by pause() until resume()
  std::uint64_t queued_total_ = 0;  // frames handed to SDL since the device opened
  std::uint64_t lead_frames_ = 0;   // silence queued before the first frame
  bool drained_ = true;             // the server has played every frame queued
  bool lost_ = false;
};

}  // namespace

int device_rate_hz(std::optional<int> asked_hz, std::optional<int> preferred_hz, int sound_hz) {
  if (asked_hz) {
    return *asked_hz;
  }
  if (preferred_hz) {
    return *preferred_hz;
  }
  int nearest = standard_rates_hz.front();
  for (const int rate : standard_rates_hz) {
    if (std::abs(rate - sound_hz) <= std::abs(nearest - sound_hz)) {
      nearest = rate;
    }
  }
  return nearest;
}

int buffer_frames(int rate_hz, double seconds) {
  const double frames = std::max(1.0, rate_hz * seconds);
  const int below = 1 << static_cast<int>(std::floor(std::log2(frames)));
  return frames - below < 2 * below - frames ? below : 2 * below;
}

std::unique_ptr<AudioSink> make_sdl_sink(DeviceChoice choice) {
  return std::make_unique<DeviceSink>(std::move(choice));
}

std::expected<std::vector<std::string>, std::string> list_sdl_devices() {
  auto started = start_audio();
  if (!started) {
    return std::unexpected("no audio device: " + started.error());
  }
  const Sdl& sdl = **started;
  std::vector<std::string> candidates{std::string(default_device)};
  for (int i = 0; i < sdl.GetNumAudioDevices(0); ++i) {
    if (const char* name = sdl.GetAudioDeviceName(i, 0)) {
      candidates.emplace_back(name);
    }
  }
  // A device is listed when it opens: some drivers name devices they
  // cannot open, and others open a default device they do not name.
  std::vector<std::string> names;
  for (const std::string& name : candidates) {
    SDL_AudioSpec have{};
    if (const SDL_AudioDeviceID device = open_device(sdl, name, 48'000, 2, have); device != 0) {
      sdl.CloseAudioDevice(device);
      names.push_back(printable(name));
    }
  }
  std::string failure = names.empty() ? open_failure(sdl, std::string()) : std::string();
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  if (!failure.empty()) {
    return std::unexpected("no audio device: " + failure);
  }
  return names;
}

}  // namespace huskal::player

// The audio device sink, played through SDL2; the only part of the player that uses SDL.
#include "player/sdl_sink.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "player/interrupt.hpp"

namespace huskal::player {

namespace {

constexpr int buffer_frames = 1024;
// Frames kept queued ahead of the device: enough to ride out scheduling delays,
// few enough that an interrupt or the end is heard at once.
constexpr int queued_frames_limit = 4 * buffer_frames;
constexpr Uint32 poll_ms = 2;

// Some drivers' libraries print their own complaints to standard error while
// SDL probes them; this keeps the player's report to its one line.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) {
      ::dup2(null_fd, STDERR_FILENO);
    }
    if (null_fd >= 0) {
      ::close(null_fd);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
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
  decltype(&SDL_Delay) Delay;
  decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
  decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
  decltype(&SDL_GetAudioDeviceSpec) GetAudioDeviceSpec;
  decltype(&SDL_GetDefaultAudioInfo) GetDefaultAudioInfo;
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
      failure = std::string("the SDL2 library could not be loaded: ") + dlerror();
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
                 bind(library, "SDL_Delay", sdl.Delay) &&
                 bind(library, "SDL_GetNumAudioDevices", sdl.GetNumAudioDevices) &&
                 bind(library, "SDL_GetAudioDeviceName", sdl.GetAudioDeviceName) &&
                 bind(library, "SDL_GetAudioDeviceSpec", sdl.GetAudioDeviceSpec) &&
                 bind(library, "SDL_GetDefaultAudioInfo", sdl.GetDefaultAudioInfo))) {
      failure = "the SDL2 library lacks an audio function";
    }
  }
  if (!failure.empty()) {
    return std::unexpected(failure);
  }
  return &sdl;
}

std::expected<const Sdl*, std::string> start_audio() {
  auto sdl = load_sdl();
  if (!sdl) {
    return sdl;
  }
  // The player handles Ctrl-C itself, so playback stops at once.
  (*sdl)->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QuietStderr quiet;
  if ((*sdl)->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::unexpected(std::string((*sdl)->GetError()));
  }
  return sdl;
}

class DeviceSink final : public AudioSink {
 public:
  explicit DeviceSink(std::string device_name) : device_name_(std::move(device_name)) {}
  ~DeviceSink() override { abandon(); }
  DeviceSink(const DeviceSink&) = delete;
  DeviceSink& operator=(const DeviceSink&) = delete;

  std::expected<StreamFormat, std::string> open(StreamFormat wanted) override {
    // Files of the same format play on in the device already open.
    if (device_ != 0 && wanted.rate_hz == wanted_.rate_hz && wanted.channels == wanted_.channels) {
      return have_;
    }
    abandon();
    auto started = start_audio();
    if (!started) {
      return std::unexpected("no audio device: " + started.error());
    }
    sdl_ = *started;
    started_ = true;
    SDL_AudioSpec want{};
    want.freq = preferred_rate_hz().value_or(wanted.rate_hz);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(wanted.channels);
    want.samples = buffer_frames;
    SDL_AudioSpec have{};
    {
      QuietStderr quiet;
      device_ = sdl_->OpenAudioDevice(device_name_.empty() ? nullptr : device_name_.c_str(), 0,
                                      &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (device_ == 0) {
      return std::unexpected("no audio device: " + std::string(sdl_->GetError()));
    }
    frame_bytes_ = static_cast<Uint32>(wanted.channels) * 2;
    wanted_ = wanted;
    have_ = StreamFormat{have.freq, wanted.channels};
    playing_ = false;
    queued_total_ = 0;
    return have_;
  }

  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override {
    const Uint32 limit = queued_frames_limit * frame_bytes_;
    const std::size_t piece_samples = buffer_frames * (frame_bytes_ / 2);
    // Queued a buffer at a time, so the queue never runs far ahead of what is heard.
    while (!samples.empty()) {
      while (sdl_->GetQueuedAudioSize(device_) > limit && interrupt_signal() == 0) {
        waiting();
        sdl_->Delay(poll_ms);
      }
      if (interrupt_signal() != 0) {
        return {};
      }
      const auto piece = samples.first(std::min(samples.size(), piece_samples));
      if (sdl_->QueueAudio(device_, piece.data(), static_cast<Uint32>(piece.size_bytes())) != 0) {
        return std::unexpected(std::string(sdl_->GetError()));
      }
      queued_total_ += piece.size_bytes() / frame_bytes_;
      samples = samples.subspan(piece.size());
      if (!playing_) {
        sdl_->PauseAudioDevice(device_, 0);
        playing_ = true;
      }
    }
    return {};
  }

  std::uint64_t played_frames() const override {
    if (device_ == 0) {
      return queued_total_;
    }
    const std::uint64_t held = sdl_->GetQueuedAudioSize(device_) / frame_bytes_;
    return queued_total_ - std::min(queued_total_, held);
  }

  std::expected<void, std::string> finish() override {
    if (device_ != 0 && !playing_) {
      sdl_->PauseAudioDevice(device_, 0);
      playing_ = true;
    }
    while (device_ != 0 && sdl_->GetQueuedAudioSize(device_) > 0 && interrupt_signal() == 0) {
      waiting();
      sdl_->Delay(poll_ms);
    }
    return {};
  }

  void abandon() override {
    if (device_ != 0 && interrupt_signal() != 0) {
      // On an interrupt the sound stops at once by pausing; the device stays
      // open for the next file, or for the process's end to close.
      sdl_->ClearQueuedAudio(device_);
      sdl_->PauseAudioDevice(device_, 1);
      playing_ = false;
      return;
    }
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
  // The rate the device runs at by itself, where the driver tells it; the
  // stream is resampled to it here rather than by SDL or the driver.
  std::optional<int> preferred_rate_hz() const {
    SDL_AudioSpec spec{};
    if (device_name_.empty()) {
      if (sdl_->GetDefaultAudioInfo(nullptr, &spec, 0) == 0 && spec.freq > 0) {
        return spec.freq;
      }
      return std::nullopt;
    }
    const int count = sdl_->GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
      const char* name = sdl_->GetAudioDeviceName(i, 0);
      if (name != nullptr && device_name_ == name && sdl_->GetAudioDeviceSpec(i, 0, &spec) == 0 &&
          spec.freq > 0) {
        return spec.freq;
      }
    }
    return std::nullopt;
  }

  std::string device_name_;
  const Sdl* sdl_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  Uint32 frame_bytes_ = 2;
  StreamFormat wanted_;
  StreamFormat have_;
  bool started_ = false;
  bool playing_ = false;
  std::uint64_t queued_total_ = 0;  // frames handed to SDL since the device opened
};

}  // namespace

std::unique_ptr<AudioSink> make_device_sink(std::string device_name) {
  return std::make_unique<DeviceSink>(std::move(device_name));
}

std::expected<std::vector<std::string>, std::string> list_devices() {
  auto started = start_audio();
  if (!started) {
    return std::unexpected("no audio device: " + started.error());
  }
  const Sdl& sdl = **started;
  std::vector<std::string> names;
  const int count = sdl.GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = sdl.GetAudioDeviceName(i, 0)) {
      names.emplace_back(name);
    }
  }
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

}  // namespace huskal::player

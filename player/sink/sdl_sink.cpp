// The audio device sink played through SDL2, which only it and sdl_library use.
//
// SDL2 serves every driver but the PulseAudio API's and PipeWire's own
// (pulse_sink.cpp and pipewire_sink.cpp, which drain and have the server's
// clock); SDL's pipewire driver is reached only where SDL picks it after
// neither server answered. SDL has no drain and no clock: its queue empties
// when SDL has taken the last samples, and a close then drops what the server
// still holds. So finish() keeps the device open, playing silence, for the
// time the server can hold (the device buffers asked for, sized in time) after
// the queue has emptied, and the clock counts that latency off the frames
// SDL has taken. A device that SDL reports gone, or that takes nothing for
// seconds, is lost: a write or finish fails rather than hang.
#include "player/sink/sdl_sink.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "player/interrupt.hpp"
#include "player/sink/sdl_library.hpp"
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
// What is left queued of a sound when the next one in a row is written, in
// device buffers: time enough to open and start that one, so that it
// follows without a gap.
constexpr int follow_lead_buffers = 2;
// A device that takes no sound for this long, unpaused, is gone.
constexpr Uint32 stall_limit_ms = 3000;
// PipeWire's usual graph rate, for a driver that does not tell the device's.
constexpr int pipewire_rate_hz = 48'000;
constexpr std::array<int, 11> standard_rates_hz{8'000,  11'025, 16'000, 22'050,  32'000, 44'100,
                                                48'000, 88'200, 96'000, 176'400, 192'000};
using sdl::default_device;
using sdl::open_failure;
using sdl::QuietStderr;
using sdl::Sdl;
using sdl::start_audio;

bool on_pipewire(const Sdl& sdl) {
  const char* driver = sdl.GetCurrentAudioDriver();
  return driver != nullptr && std::string_view(driver) == "pipewire";
}

// Opens a device, paused: the default one for an empty name or "default".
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
    // The sound before, of another format, is heard to its end first.
    if (device_ != 0 && !lost_) {
      (void)finish();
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
      start();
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

  std::uint64_t written_frames() const override { return queued_total_; }

  std::expected<void, std::string> end_sound() override {
    if (device_ == 0 || drained_) {
      return {};
    }
    start();
    const Uint32 lead = follow_lead_buffers * buffer_frames_ * frame_bytes_;
    if (!wait_while([&] { return sdl_->GetQueuedAudioSize(device_) > lead; })) {
      return failure();
    }
    return {};
  }

  std::expected<void, std::string> finish() override {
    if (device_ == 0 || drained_) {
      return {};
    }
    start();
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
  // Lets the device play what is queued, unless the sound is held.
  void start() {
    if (!playing_ && !held_) {
      sdl_->PauseAudioDevice(device_, 0);
      playing_ = true;
    }
  }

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

// The audio device: a stream on a sound server's own API where one answers, else SDL2's choice.
#include "player/sink/device_sink.hpp"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "player/interrupt.hpp"
#include "player/sink/pipewire_sink.hpp"
#include "player/sink/pulse_sink.hpp"

namespace huskal::player {

namespace {

// SDL stands for whatever SDL chooses.
enum class Api { pulseaudio, pipewire, sdl };

// The sound servers tried on their own APIs, in order, and whether SDL is
// tried after them.
struct Apis {
  std::vector<Api> servers;
  bool then_sdl = true;
};

constexpr auto restart_wait = std::chrono::seconds(2);

// Unset, SDL_AUDIODRIVER tries the PulseAudio API first (PulseAudio, and
// PipeWire's PulseAudio server), then PipeWire's own: a PipeWire without its
// PulseAudio server is the server SDL's pipewire driver would reach, played
// to here with the drain and the server's clock. Where neither runs, each
// try fails at once, for want of a socket, before SDL chooses.
Apis wanted_apis() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver == nullptr || *driver == '\0') {
    return {{Api::pulseaudio, Api::pipewire}, true};
  }
  if (std::string_view(driver) == "pulseaudio") {
    return {{Api::pulseaudio}, false};
  }
  if (std::string_view(driver) == "pipewire") {
    return {{Api::pipewire}, false};
  }
  return {{}, true};
}

std::unique_ptr<ServerSink> make_server_sink(Api server, const DeviceChoice& choice) {
  return server == Api::pulseaudio ? make_pulse_sink(choice) : make_pipewire_sink(choice);
}

// Chooses the API when a device is opened: at the first file, and again
// after the device was lost.
class ChosenSink final : public AudioSink {
 public:
  explicit ChosenSink(DeviceChoice choice) : choice_(std::move(choice)) {}

  std::expected<StreamFormat, std::string> open(StreamFormat wanted) override {
    if (active_ && !active_->lost()) {
      return active_->open(wanted);
    }
    // The API whose device was lost, if one was.
    const bool after_loss = active_ != nullptr;
    const Api lost = active_api_;
    active_.reset();
    const Apis apis = wanted_apis();
    const bool only = apis.servers.size() == 1 && !apis.then_sdl;
    for (const Api server : apis.servers) {
      auto sink = make_server_sink(server, choice_);
      sink->while_waiting([this] { return waiting(); });
      if (held_) {
        sink->pause();
      }
      auto opened = sink->open(wanted);
      // A server that went away may be on its way back (restarted by its
      // session): it gets a moment before the device counts as gone.
      const auto end = std::chrono::steady_clock::now() + restart_wait;
      while (after_loss && lost == server && !opened && sink->no_server() &&
             interrupt_signal() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        opened = sink->open(wanted);
      }
      if (opened || !sink->no_server() || only) {
        const bool gone = sink->lost();
        active_ = std::move(sink);
        active_api_ = server;
        if (!opened) {
          return std::unexpected("no audio device: " + (only && gone
                                                            ? std::string("no sound server answers")
                                                            : opened.error()));
        }
        return opened;
      }
    }
    active_ = make_sdl_sink(choice_);
    active_api_ = Api::sdl;
    active_->while_waiting([this] { return waiting(); });
    if (held_) {
      active_->pause();
    }
    return active_->open(wanted);
  }

  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override {
    return active_->write(samples);
  }
  std::expected<void, std::string> finish() override {
    return active_ ? active_->finish() : std::expected<void, std::string>{};
  }
  std::expected<void, std::string> end_sound() override {
    return active_ ? active_->end_sound() : std::expected<void, std::string>{};
  }
  std::uint64_t played_frames() const override { return active_ ? active_->played_frames() : 0; }
  std::uint64_t written_frames() const override { return active_ ? active_->written_frames() : 0; }
  void abandon() override {
    if (active_) {
      active_->abandon();
    }
  }
  bool lost() const override { return active_ && active_->lost(); }
  void pause() override {
    held_ = true;
    if (active_) {
      active_->pause();
    }
  }
  void resume() override {
    held_ = false;
    if (active_) {
      active_->resume();
    }
  }
  std::uint64_t discard() override { return active_ ? active_->discard() : 0; }

 private:
  DeviceChoice choice_;
  std::unique_ptr<AudioSink> active_;
  Api active_api_ = Api::sdl;
  bool held_ = false;  // a sink chosen while the sound is held starts held
};

}  // namespace

std::unique_ptr<AudioSink> make_device_sink(DeviceChoice choice) {
  return std::make_unique<ChosenSink>(std::move(choice));
}

std::expected<std::vector<std::string>, std::string> list_devices() {
  const Apis apis = wanted_apis();
  for (const Api server : apis.servers) {
    if (auto names = server == Api::pulseaudio ? pulse_devices() : pipewire_devices();
        !names.empty()) {
      return names;
    }
  }
  if (!apis.then_sdl) {
    return std::unexpected("no audio device: no sound server answers");
  }
  return list_sdl_devices();
}

}  // namespace huskal::player

// The audio device: a stream on the PulseAudio API where a server answers, else SDL2's choice.
#include "player/sink/device_sink.hpp"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "player/interrupt.hpp"
#include "player/sink/pulse_sink.hpp"

namespace huskal::player {

namespace {

enum class Api { pulse_first, pulse_only, sdl };

constexpr auto restart_wait = std::chrono::seconds(2);

Api wanted_api() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver == nullptr || *driver == '\0') {
    return Api::pulse_first;
  }
  return std::string_view(driver) == "pulseaudio" ? Api::pulse_only : Api::sdl;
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
    const bool after_loss = active_ != nullptr;
    active_.reset();
    const Api api = wanted_api();
    if (api != Api::sdl) {
      auto pulse = make_pulse_sink(choice_);
      pulse->while_waiting([this] { return waiting(); });
      if (held_) {
        pulse->pause();
      }
      auto opened = pulse->open(wanted);
      // A server that went away may be on its way back (restarted by its
      // session): it gets a moment before the device counts as gone.
      const auto end = std::chrono::steady_clock::now() + restart_wait;
      while (after_loss && !opened && pulse->no_server() && interrupt_signal() == 0 &&
             std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        opened = pulse->open(wanted);
      }
      if (opened || !pulse->no_server() || api == Api::pulse_only) {
        active_ = std::move(pulse);
        if (!opened) {
          return std::unexpected("no audio device: " + (api == Api::pulse_only && active_->lost()
                                                            ? std::string("no sound server answers")
                                                            : opened.error()));
        }
        return opened;
      }
    }
    active_ = make_sdl_sink(choice_);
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
  bool held_ = false;  // a sink chosen while the sound is held starts held
};

}  // namespace

std::unique_ptr<AudioSink> make_device_sink(DeviceChoice choice) {
  return std::make_unique<ChosenSink>(std::move(choice));
}

std::expected<std::vector<std::string>, std::string> list_devices() {
  if (wanted_api() != Api::sdl) {
    if (auto names = pulse_devices(); !names.empty()) {
      return names;
    }
    if (wanted_api() == Api::pulse_only) {
      return std::unexpected("no audio device: no sound server answers");
    }
  }
  return list_sdl_devices();
}

}  // namespace huskal::player

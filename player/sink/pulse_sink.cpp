// The audio device sink on the PulseAudio API, which PulseAudio and PipeWire both serve.
//
// Why this API and not SDL's: SDL2 has no drain and no latency query. Its
// queue empties when SDL has taken the last samples, not when the server has
// played them, so a close then drops the server's buffer (the end of every
// sound) and a clock built on the queue runs ahead of what is heard. On this
// API the stream drains (pa_stream_drain ends when the last frame has been
// played), the clock is the server's own (pa_stream_get_time, its latency
// taken into account), a lost server shows in the context's state, and a skip
// drops what the server holds at once. So the stream can ask for a latency
// that rides out a busy machine without making the end or a skip late.
// PipeWire serves the same API, so this covers the desktops of the last
// years; SDL2 stays for every other driver (sdl_sink.cpp).
#include "player/sink/pulse_sink.hpp"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "player/interrupt.hpp"
#include "player/sink/pulse_library.hpp"
#include "player/text/display_text.hpp"

namespace huskal::player {

namespace {

using namespace std::chrono_literals;

// What the stream asks the server to hold: enough to ride out the player
// being held off the processor for a while on a busy machine. The drain keeps
// the end exact and a skip drops the buffer at once, so its size shows
// nowhere else.
constexpr pa_usec_t target_latency_us = 200'000;
// What is left to hear of a sound when the next one in a row is written:
// time enough to open and start that one, so that it follows without a gap.
constexpr int follow_lead_ms = 100;
// How long a playing stream may go without word from the server before it
// counts as lost.
constexpr auto stall_limit = 3s;

using pulse::Connection;
using pulse::load_pulse;
using pulse::poll_interval;
using pulse::Pulse;
using pulse::sink_named;
using pulse::SinkFacts;
using pulse::sinks;

bool is_default(const std::string& name) {
  return name.empty() || name == "default";
}

class PulseDeviceSink final : public ServerSink {
 public:
  explicit PulseDeviceSink(DeviceChoice choice) : choice_(std::move(choice)) {}
  ~PulseDeviceSink() override {
    close_stream();
    connection_.reset();
  }
  PulseDeviceSink(const PulseDeviceSink&) = delete;
  PulseDeviceSink& operator=(const PulseDeviceSink&) = delete;

  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    std::size_t left = samples.size_bytes();
    while (left > 0) {
      std::size_t room = 0;
      if (!wait_for([&] { return (room = pa_->writable_size(stream_)) > 0; })) {
        return failure();
      }
      const std::size_t piece = std::min(room, left) / frame_bytes_ * frame_bytes_;
      pa_->lock(connection_->loop());
      const int written =
          piece > 0 ? pa_->stream_write(stream_, bytes, piece, nullptr, 0, PA_SEEK_RELATIVE) : 0;
      pa_->unlock(connection_->loop());
      if (written < 0) {
        lost_ = true;
        return failure();
      }
      if (interrupt_signal() != 0) {
        return {};
      }
      bytes += piece;
      left -= piece;
      written_frames_ += piece / frame_bytes_;
    }
    return {};
  }

  std::expected<void, std::string> finish() override {
    // A drain of a stream already played out still waits on the server.
    if (stream_ == nullptr || drained_frames_ == written_frames_) {
      return {};
    }
    // The drain ends when the server has played the last frame written.
    pa_->lock(connection_->loop());
    pa_operation* drain = pa_->stream_drain(stream_, nullptr, nullptr);
    pa_->unlock(connection_->loop());
    if (drain == nullptr) {
      lost_ = true;
      return failure();
    }
    const bool drained =
        wait_for([&] { return pa_->operation_state(drain) != PA_OPERATION_RUNNING; });
    pa_->lock(connection_->loop());
    if (pa_->operation_state(drain) == PA_OPERATION_RUNNING) {
      pa_->operation_cancel(drain);
    }
    pa_->operation_unref(drain);
    pa_->unlock(connection_->loop());
    if (!drained) {
      return failure();
    }
    drained_frames_ = written_frames_;
    return {};
  }

  std::expected<void, std::string> end_sound() override {
    if (stream_ == nullptr || drained_frames_ == written_frames_) {
      return {};
    }
    // A stream that has not yet been given enough to start starts now: the
    // next sound is to follow what it holds, not to complete it.
    if (!held_) {
      pa_->lock(connection_->loop());
      (void)connection_->finish(pa_->stream_trigger(stream_, nullptr, nullptr));
      pa_->unlock(connection_->loop());
    }
    const auto lead = static_cast<std::uint64_t>(have_.rate_hz) * follow_lead_ms / 1000;
    if (!wait_for([&] { return written_frames_ - heard_frames() <= lead; })) {
      return failure();
    }
    return {};
  }

  std::uint64_t played_frames() const override {
    if (stream_ == nullptr || drained_frames_ == written_frames_) {
      return written_frames_;
    }
    pa_->lock(connection_->loop());
    const std::uint64_t heard = heard_frames();
    pa_->unlock(connection_->loop());
    return heard;
  }

  void abandon() override { close_stream(); }

  void pause() override {
    held_ = true;
    cork(1);
  }

  void resume() override {
    held_ = false;
    cork(0);
  }

  std::uint64_t discard() override {
    if (stream_ == nullptr) {
      return written_frames_;
    }
    // The server drops what it has not played; what was written is then
    // what the listener has heard.
    pa_->lock(connection_->loop());
    pa_operation* flush = pa_->stream_flush(stream_, nullptr, nullptr);
    const bool flushed = connection_->finish(flush);
    pa_->unlock(connection_->loop());
    if (flushed) {
      written_frames_ = played_frames();
    }
    return written_frames_;
  }

 private:
  void cork(int corked) {
    if (stream_ == nullptr) {
      return;
    }
    pa_->lock(connection_->loop());
    (void)connection_->finish(pa_->stream_cork(stream_, corked, nullptr, nullptr));
    pa_->unlock(connection_->loop());
  }

  // The frames the server has played, by its clock; called with the loop locked.
  std::uint64_t heard_frames() const {
    pa_usec_t played_us = 0;
    if (pa_->stream_time(stream_, &played_us) == 0) {
      const auto frames =
          static_cast<std::uint64_t>(static_cast<double>(played_us) * have_.rate_hz / 1e6);
      // The interpolated clock can step back a little; what was heard stays heard.
      last_played_ = std::max(last_played_, std::min(frames, written_frames_));
    }
    return last_played_;
  }

  bool streaming() const override { return stream_ != nullptr; }
  bool connected() const override { return connection_ != nullptr; }
  void disconnect() override { connection_.reset(); }

  bool connect() override {
    pa_ = load_pulse();
    auto connection = pa_ != nullptr ? std::make_unique<Connection>(*pa_) : nullptr;
    if (!connection || !connection->open()) {
      return false;
    }
    connection_ = std::move(connection);
    return true;
  }

  bool connection_good() override {
    pa_->lock(connection_->loop());
    const bool good = connection_->good();
    pa_->unlock(connection_->loop());
    return good;
  }

  std::expected<StreamFormat, std::string> open_stream(StreamFormat wanted) override {
    pa_->lock(connection_->loop());
    std::optional<SinkFacts> sink;
    if (!is_default(choice_.name)) {
      sink = sink_named(*pa_, *connection_, choice_.name);
      if (!sink) {
        pa_->unlock(connection_->loop());
        return std::unexpected("the sound server has no device named '" + printable(choice_.name) +
                               "' (vplay --list-devices shows those there are)");
      }
    }
    // Without --rate the server opens the stream at its sink's own rate
    // (PA_STREAM_FIX_RATE), which spares asking for the rate first.
    const bool sink_rate = !choice_.rate_hz;
    int rate_hz = device_rate_hz(
        choice_.rate_hz, sink && sink->rate_hz > 0 ? std::optional(sink->rate_hz) : std::nullopt,
        wanted.rate_hz);
    const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(rate_hz),
                              static_cast<std::uint8_t>(wanted.channels)};
    pa_proplist* props = pa_->proplist_new();
    const std::string title = wanted.title.empty() ? std::string("vplay") : wanted.title;
    pa_->proplist_sets(props, PA_PROP_MEDIA_NAME, title.c_str());
    pa_->proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_->stream_new(connection_->context(), title.c_str(), &spec, nullptr, props);
    pa_->proplist_free(props);
    if (stream_ == nullptr) {
      pa_->unlock(connection_->loop());
      return std::unexpected("the sound server refused a stream of " + std::to_string(rate_hz) +
                             " Hz");
    }
    const std::uint32_t frame_bytes = 2U * static_cast<std::uint32_t>(wanted.channels);
    // In bytes of the stream's rate, which the server may yet raise to its
    // sink's: counted at no less than 48,000 Hz, so the time is never short.
    const auto bytes_rate = static_cast<std::uint64_t>(std::max(rate_hz, 48'000));
    const auto latency_bytes =
        static_cast<std::uint32_t>(bytes_rate * target_latency_us / 1'000'000 * frame_bytes);
    // Playing starts with the buffer full (the server's default), so a
    // stall early on finds it as deep as later.
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), latency_bytes,
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1)};
    // A stream opened while the sound is held starts held.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
        (held_ ? PA_STREAM_START_CORKED : 0) | (sink_rate ? PA_STREAM_FIX_RATE : 0));
    const char* device = sink && !is_default(choice_.name) ? sink->name.c_str() : nullptr;
    const bool connected =
        pa_->stream_connect(stream_, device, &attr, flags, nullptr, nullptr) == 0;
    pa_->unlock(connection_->loop());
    if (!connected || !wait_for([&] { return pa_->stream_state(stream_) == PA_STREAM_READY; })) {
      close_stream();
      const bool gone = lost_;
      lost_ = false;
      if (gone) {
        connection_.reset();
        no_server_ = true;
        return std::unexpected("no sound server answers");
      }
      return std::unexpected("the sound server could not open a stream of " +
                             std::to_string(rate_hz) + " Hz");
    }
    pa_->lock(connection_->loop());
    if (const pa_sample_spec* taken = pa_->stream_sample_spec(stream_);
        taken != nullptr && taken->rate > 0) {
      rate_hz = static_cast<int>(taken->rate);
    }
    pa_->unlock(connection_->loop());
    frame_bytes_ = frame_bytes;
    wanted_ = wanted;
    have_ = StreamFormat{rate_hz, wanted.channels};
    written_frames_ = 0;
    last_played_ = 0;
    drained_frames_ = std::numeric_limits<std::uint64_t>::max();
    return have_;
  }

  void close_stream() override {
    if (stream_ == nullptr) {
      return;
    }
    // Disconnecting drops what the server holds of the stream at once.
    pa_->lock(connection_->loop());
    pa_->stream_disconnect(stream_);
    pa_->stream_unref(stream_);
    pa_->unlock(connection_->loop());
    stream_ = nullptr;
  }

  // Waits, ticking, until `ready()` (called with the loop locked) holds, an
  // interrupt comes, the caller ends the wait, or the stream is lost (the
  // server fails, or answers nothing for seconds); true when ready.
  template <typename Ready>
  bool wait_for(Ready ready) {
    long long last_answer_us = -1;
    auto answered = std::chrono::steady_clock::now();
    for (;;) {
      pa_->lock(connection_->loop());
      const bool good = connection_->good() && PA_STREAM_IS_GOOD(pa_->stream_state(stream_));
      const bool done = good && ready();
      // The stream asks the server for its timing every tenth of a second,
      // whether it plays, is held or its sink is suspended: a server that
      // answers no more is as good as gone.
      long long answer_us = -1;
      if (const pa_timing_info* timing = good ? pa_->timing_info(stream_) : nullptr) {
        answer_us = timing->timestamp.tv_sec * 1'000'000LL + timing->timestamp.tv_usec;
      }
      pa_->unlock(connection_->loop());
      if (!good) {
        lost_ = true;
        return false;
      }
      if (done) {
        return true;
      }
      if (interrupt_signal() != 0) {
        return false;
      }
      const auto now = std::chrono::steady_clock::now();
      if (answer_us != last_answer_us) {
        last_answer_us = answer_us;
        answered = now;
      } else if (now - answered > stall_limit) {
        lost_ = true;
        return false;
      }
      if (!waiting()) {
        return false;
      }
      std::this_thread::sleep_for(poll_interval);
    }
  }

  DeviceChoice choice_;
  const Pulse* pa_ = nullptr;
  std::unique_ptr<Connection> connection_;
  pa_stream* stream_ = nullptr;
  std::uint32_t frame_bytes_ = 2;
  mutable std::uint64_t last_played_ = 0;
};

}  // namespace

std::unique_ptr<ServerSink> make_pulse_sink(DeviceChoice choice) {
  return std::make_unique<PulseDeviceSink>(std::move(choice));
}

std::vector<std::string> pulse_devices() {
  const Pulse* pa = load_pulse();
  if (pa == nullptr) {
    return {};
  }
  Connection connection(*pa);
  if (!connection.open()) {
    return {};
  }
  pa->lock(connection.loop());
  std::vector<std::string> names{"default"};
  for (const SinkFacts& sink : sinks(*pa, connection)) {
    names.push_back(printable(sink.description.empty() ? sink.name : sink.description));
  }
  pa->unlock(connection.loop());
  return names;
}

}  // namespace huskal::player

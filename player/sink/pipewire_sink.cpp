// The audio device sink on PipeWire's own API, which only PipeWire serves.
//
// Why this API where SDL's pipewire driver was: SDL2 has no drain and no
// latency query, so through it the end is guessed (the device kept open for
// a few buffers after SDL's queue empties) and the clock runs on what SDL has
// taken. A pw_stream tells, each graph cycle, when the frames it is handed
// will be heard (pw_stream_get_time_n: the cycle's time, the graph's delay to
// the device and what the resampler holds), so the clock here counts the
// frames handed over in each cycle from that moment on, and finish() ends
// when it has the last frame heard. The stream's `drained` event is not
// waited for: it comes a graph cycle or two after the last frame was taken
// (43 to 85 ms at a quantum of 2,048 frames), later than the last frame is
// heard, and does not count the device's own delay. Instead the stream plays
// silence whenever it has no sound, which also pushes the resampler's last
// frames out. The stream's state and a question put to the server every
// tenth of a second tell a server that went away or stopped answering.
//
// The frames wait in a ring of 200 ms that the graph's thread empties a
// cycle at a time (PW_STREAM_FLAG_RT_PROCESS); a sound starts once the ring
// is full, or ends, so a cycle never takes a start that is still being
// written. The stream asks for a node latency of tens of milliseconds, no
// less than the graph's usual quantum: it never pulls the graph below that,
// and its cycles are long enough to ride out a busy machine. This sink is a
// client of the graph itself: a player held off the processor for longer
// than a cycle misses it, where PipeWire's PulseAudio server (pulse_sink.cpp)
// holds the buffer on the server's side.
#include "player/sink/pipewire_sink.hpp"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "player/interrupt.hpp"
#include "player/sink/graph_feed.hpp"
#include "player/sink/pipewire_library.hpp"
#include "player/text/display_text.hpp"

namespace huskal::player {

namespace {

using namespace std::chrono_literals;

// What the ring holds ahead of the graph.
constexpr int buffer_ms = 200;
// What is left to hear of a sound when the next one in a row is written:
// time enough to open and start that one, so that it follows without a gap.
constexpr int follow_lead_ms = 100;
// How long the server may leave a question unanswered before it counts as lost.
constexpr auto stall_limit = 3s;
// The node latency asked for, rounded to a power of two frames.
constexpr double node_latency_seconds = 0.04;

using pipewire::Connection;
using pipewire::load_pipewire;
using pipewire::PipeWire;
using pipewire::poll_interval;
using pipewire::SinkFacts;

bool is_default(const std::string& name) {
  return name.empty() || name == "default";
}

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A sink by its node's name or, as --list-devices shows it, its description.
std::optional<SinkFacts> sink_named(Connection& connection, const std::string& name) {
  const std::vector<SinkFacts> sinks = connection.sinks();
  for (const SinkFacts& sink : sinks) {
    if (sink.name == name) {
      return sink;
    }
  }
  for (const SinkFacts& sink : sinks) {
    if (sink.description == name) {
      return sink;
    }
  }
  return std::nullopt;
}

class PipeWireDeviceSink final : public ServerSink {
 public:
  explicit PipeWireDeviceSink(DeviceChoice choice) : choice_(std::move(choice)) {}
  ~PipeWireDeviceSink() override {
    close_stream();
    connection_.reset();
  }
  PipeWireDeviceSink(const PipeWireDeviceSink&) = delete;
  PipeWireDeviceSink& operator=(const PipeWireDeviceSink&) = delete;

  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override {
    const std::int16_t* from = samples.data();
    std::size_t left = samples.size() / channels_;
    while (left > 0) {
      std::size_t room = 0;
      if (!wait_for([&] { return (room = feed_.room()) > 0; })) {
        return failure();
      }
      const std::size_t piece = std::min(room, left);
      feed_.put(from, piece);
      from += piece * channels_;
      left -= piece;
      written_frames_ += piece;
      // A full ring starts the sound.
      if (feed_.room() == 0) {
        feed_.start(true);
      }
      if (interrupt_signal() != 0) {
        return {};
      }
    }
    return {};
  }

  std::expected<void, std::string> finish() override {
    if (stream_ == nullptr || drained_frames_ == written_frames_) {
      return {};
    }
    feed_.start(true);
    if (!wait_for([&] { return feed_.heard(monotonic_ns()) >= written_frames_; })) {
      return failure();
    }
    drained_frames_ = written_frames_;
    // The next sound fills the ring before it starts.
    feed_.start(false);
    return {};
  }

  std::expected<void, std::string> end_sound() override {
    if (stream_ == nullptr || drained_frames_ == written_frames_) {
      return {};
    }
    // A sound that has not filled the ring starts now: the next sound is to
    // follow what it holds, not to complete it.
    feed_.start(true);
    const auto lead = static_cast<std::uint64_t>(have_.rate_hz) * follow_lead_ms / 1000;
    if (!wait_for([&] { return written_frames_ - feed_.heard(monotonic_ns()) <= lead; })) {
      return failure();
    }
    return {};
  }

  std::uint64_t played_frames() const override {
    if (stream_ == nullptr || drained_frames_ == written_frames_) {
      return written_frames_;
    }
    return feed_.heard(monotonic_ns());
  }

  void abandon() override { close_stream(); }

  void pause() override {
    held_ = true;
    set_active(false);
  }

  void resume() override {
    held_ = false;
    set_active(true);
  }

  std::uint64_t discard() override {
    if (stream_ == nullptr) {
      return written_frames_;
    }
    // The ring drops what the graph has not taken; what the graph took is
    // heard before the next frame written.
    written_frames_ = feed_.drop();
    feed_.start(false);
    return written_frames_;
  }

 private:
  void set_active(bool active) {
    if (stream_ == nullptr) {
      return;
    }
    connection_->lock();
    (void)pw_->set_active(stream_, active);
    connection_->unlock();
  }

  bool streaming() const override { return stream_ != nullptr; }
  bool connected() const override { return connection_ != nullptr; }
  void disconnect() override { connection_.reset(); }

  bool connect() override {
    pw_ = load_pipewire();
    auto connection = pw_ != nullptr ? std::make_unique<Connection>(*pw_) : nullptr;
    if (!connection || !connection->open()) {
      return false;
    }
    connection_ = std::move(connection);
    return true;
  }

  bool connection_good() override {
    connection_->lock();
    const bool good = connection_->good();
    connection_->unlock();
    return good;
  }

  // Fills a buffer for the graph, in its thread: the ring's frames while the
  // sound plays, silence for the rest.
  static void on_process(void* data) { static_cast<PipeWireDeviceSink*>(data)->process(); }

  void process() {
    pw_buffer* buffer = pw_->dequeue_buffer(stream_);
    if (buffer == nullptr) {
      return;
    }
    spa_data& block = buffer->buffer->datas[0];
    if (block.data == nullptr) {
      (void)pw_->queue_buffer(stream_, buffer);
      return;
    }
    const std::size_t room = block.maxsize / frame_bytes_;
    const std::size_t wanted =
        buffer->requested > 0 ? std::min<std::size_t>(buffer->requested, room) : room;
    // The first frame of this cycle is heard after the graph's delay and
    // what waits before it in the stream and its resampler.
    pw_time time{};
    std::int64_t heard_at_ns = monotonic_ns();
    if (pw_->stream_time(stream_, &time, sizeof time) == 0 && time.rate.denom > 0) {
      const double delay_s = static_cast<double>(time.delay) * time.rate.num / time.rate.denom +
                             static_cast<double>(time.queued + time.buffered) / have_.rate_hz;
      heard_at_ns = time.now + static_cast<std::int64_t>(delay_s * 1e9);
    }
    feed_.take(static_cast<std::int16_t*>(block.data), wanted, heard_at_ns);
    block.chunk->offset = 0;
    block.chunk->stride = static_cast<std::int32_t>(frame_bytes_);
    block.chunk->size = static_cast<std::uint32_t>(wanted * frame_bytes_);
    buffer->size = wanted;
    (void)pw_->queue_buffer(stream_, buffer);
  }

  std::expected<StreamFormat, std::string> open_stream(StreamFormat wanted) override {
    connection_->lock();
    std::optional<SinkFacts> sink;
    if (!is_default(choice_.name)) {
      sink = sink_named(*connection_, choice_.name);
      if (!sink) {
        connection_->unlock();
        return std::unexpected("the sound server has no device named '" + printable(choice_.name) +
                               "' (vplay --list-devices shows those there are)");
      }
    }
    // Without --rate the stream runs at the graph's own rate, so that the
    // server resamples nothing.
    const int graph_rate_hz = connection_->graph_rate_hz();
    const int rate_hz = device_rate_hz(
        choice_.rate_hz, graph_rate_hz > 0 ? std::optional(graph_rate_hz) : std::nullopt,
        wanted.rate_hz);
    const int clock_hz = graph_rate_hz > 0 ? graph_rate_hz : rate_hz;
    const int latency_frames =
        std::max(buffer_frames(clock_hz, node_latency_seconds), connection_->graph_quantum());
    const std::string title = wanted.title.empty() ? std::string("vplay") : wanted.title;
    const std::string latency = std::to_string(latency_frames) + "/" + std::to_string(clock_hz);
    pw_properties* props = pw_->properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_APP_NAME, "vplay", PW_KEY_APP_ID, "vplay", PW_KEY_NODE_NAME, "vplay",
        PW_KEY_MEDIA_NAME, title.c_str(), PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    if (sink) {
      (void)pw_->properties_set(props, PW_KEY_TARGET_OBJECT, sink->name.c_str());
    }
    stream_ = pw_->stream_new(connection_->core(), title.c_str(), props);
    if (stream_ == nullptr) {
      connection_->unlock();
      return std::unexpected("the sound server refused a stream of " + std::to_string(rate_hz) +
                             " Hz");
    }
    // The ring holds 200 ms, and never less than two of the graph's cycles.
    channels_ = static_cast<std::size_t>(wanted.channels);
    frame_bytes_ = 2 * channels_;
    have_ = StreamFormat{rate_hz, wanted.channels};
    feed_.reset(static_cast<std::size_t>(
                    std::max<std::int64_t>(static_cast<std::int64_t>(rate_hz) * buffer_ms / 1000,
                                           2LL * latency_frames * rate_hz / clock_hz)),
                wanted.channels, rate_hz);
    stream_events_ = pw_stream_events{};
    stream_events_.version = PW_VERSION_STREAM_EVENTS;
    stream_events_.process = on_process;
    pw_->stream_add_listener(stream_, &stream_hook_, &stream_events_, this);

    std::uint8_t pod[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod, sizeof pod);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = static_cast<std::uint32_t>(rate_hz);
    info.channels = static_cast<std::uint32_t>(wanted.channels);
    if (wanted.channels == 1) {
      info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else if (wanted.channels == 2) {
      info.position[0] = SPA_AUDIO_CHANNEL_FL;
      info.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else {
      info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // A stream opened while the sound is held starts held.
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS |
        (held_ ? PW_STREAM_FLAG_INACTIVE : 0));
    const bool connected =
        pw_->stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0;
    connection_->unlock();
    // The stream plays once the session manager has linked it to a sink
    // and the graph runs it; a stream that no one links (no session
    // manager, or a sink that stays suspended) would wait for ever. A held
    // one is only connected.
    const auto end = std::chrono::steady_clock::now() + stall_limit;
    bool unplayed = false;
    const bool ready =
        connected && wait_for([&] {
          const pw_stream_state state = pw_->stream_state(stream_, nullptr);
          if (state == PW_STREAM_STATE_STREAMING || (held_ && state == PW_STREAM_STATE_PAUSED)) {
            return true;
          }
          unplayed = std::chrono::steady_clock::now() > end;
          return unplayed;
        });
    if (!ready || unplayed) {
      close_stream();
      const bool gone = lost_;
      lost_ = false;
      if (gone) {
        connection_.reset();
        no_server_ = true;
        return std::unexpected("no sound server answers");
      }
      if (unplayed) {
        return std::unexpected("the sound server did not start playing the stream");
      }
      return std::unexpected("the sound server could not open a stream of " +
                             std::to_string(rate_hz) + " Hz");
    }
    wanted_ = wanted;
    written_frames_ = 0;
    drained_frames_ = std::numeric_limits<std::uint64_t>::max();
    return have_;
  }

  void close_stream() override {
    if (stream_ == nullptr) {
      return;
    }
    // Destroying the stream drops what the graph holds of it at once.
    connection_->lock();
    spa_hook_remove(&stream_hook_);
    pw_->stream_destroy(stream_);
    connection_->unlock();
    stream_ = nullptr;
  }

  // Waits, ticking, until `ready()` (called with the loop locked) holds, an
  // interrupt comes, the caller ends the wait, or the stream is lost (the
  // server fails, or answers nothing for seconds); true when ready.
  template <typename Ready>
  bool wait_for(Ready ready) {
    for (;;) {
      connection_->lock();
      const pw_stream_state state = pw_->stream_state(stream_, nullptr);
      const bool good = connection_->good() && state != PW_STREAM_STATE_ERROR &&
                        state != PW_STREAM_STATE_UNCONNECTED;
      const bool done = good && ready();
      const auto unanswered = good ? connection_->unanswered() : std::chrono::seconds(0);
      connection_->unlock();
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
      if (unanswered > stall_limit) {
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
  const PipeWire* pw_ = nullptr;
  std::unique_ptr<Connection> connection_;
  pw_stream* stream_ = nullptr;
  spa_hook stream_hook_{};
  pw_stream_events stream_events_{};
  std::size_t channels_ = 1;
  std::size_t frame_bytes_ = 2;
  GraphFeed feed_;
};

}  // namespace

std::unique_ptr<ServerSink> make_pipewire_sink(DeviceChoice choice) {
  return std::make_unique<PipeWireDeviceSink>(std::move(choice));
}

std::vector<std::string> pipewire_devices() {
  const PipeWire* pw = load_pipewire();
  if (pw == nullptr) {
    return {};
  }
  Connection connection(*pw);
  if (!connection.open()) {
    return {};
  }
  connection.lock();
  std::vector<std::string> names{"default"};
  for (const SinkFacts& sink : connection.sinks()) {
    names.push_back(printable(sink.description.empty() ? sink.name : sink.description));
  }
  connection.unlock();
  return names;
}

}  // namespace huskal::player

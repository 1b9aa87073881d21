// libpulse, loaded when a device first opens, and a connection to the server it talks to.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/interrupt.hpp"

namespace huskal::player::pulse {

// How long the server may take to answer at all, and how often a wait looks.
inline constexpr auto answer_limit = std::chrono::seconds(5);
inline constexpr auto poll_interval = std::chrono::milliseconds(2);

// libpulse is loaded when a device is first opened, as SDL is: exporting and
// describing files never map it.
struct Pulse {
  decltype(&pa_threaded_mainloop_new) mainloop_new;
  decltype(&pa_threaded_mainloop_free) mainloop_free;
  decltype(&pa_threaded_mainloop_start) mainloop_start;
  decltype(&pa_threaded_mainloop_stop) mainloop_stop;
  decltype(&pa_threaded_mainloop_lock) lock;
  decltype(&pa_threaded_mainloop_unlock) unlock;
  decltype(&pa_threaded_mainloop_get_api) get_api;
  decltype(&pa_proplist_new) proplist_new;
  decltype(&pa_proplist_free) proplist_free;
  decltype(&pa_proplist_sets) proplist_sets;
  decltype(&pa_context_new_with_proplist) context_new;
  decltype(&pa_context_unref) context_unref;
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_get_state) context_state;
  decltype(&pa_context_get_sink_info_by_name) sink_info_by_name;
  decltype(&pa_context_get_sink_info_list) sink_info_list;
  decltype(&pa_operation_get_state) operation_state;
  decltype(&pa_operation_unref) operation_unref;
  decltype(&pa_operation_cancel) operation_cancel;
  decltype(&pa_stream_new_with_proplist) stream_new;
  decltype(&pa_stream_unref) stream_unref;
  decltype(&pa_stream_connect_playback) stream_connect;
  decltype(&pa_stream_disconnect) stream_disconnect;
  decltype(&pa_stream_get_state) stream_state;
  decltype(&pa_stream_writable_size) writable_size;
  decltype(&pa_stream_write) stream_write;
  decltype(&pa_stream_drain) stream_drain;
  decltype(&pa_stream_cork) stream_cork;
  decltype(&pa_stream_flush) stream_flush;
  decltype(&pa_stream_trigger) stream_trigger;
  decltype(&pa_stream_get_time) stream_time;
  decltype(&pa_stream_get_timing_info) timing_info;
  decltype(&pa_stream_get_sample_spec) stream_sample_spec;
};

// The library's functions, or null where libpulse is not installed.
[[nodiscard]] const Pulse* load_pulse();

// A connection to the server: the main loop's thread and the context.
class Connection {
 public:
  explicit Connection(const Pulse& pa) : pa_(pa) {}
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects, waiting a bounded time for the server to answer.
  bool open() {
    loop_ = pa_.mainloop_new();
    if (loop_ == nullptr) {
      return false;
    }
    pa_proplist* props = pa_.proplist_new();
    pa_.proplist_sets(props, PA_PROP_APPLICATION_NAME, "vplay");
    pa_.proplist_sets(props, PA_PROP_APPLICATION_ID, "vplay");
    pa_.proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    context_ = pa_.context_new(pa_.get_api(loop_), "vplay", props);
    pa_.proplist_free(props);
    if (context_ == nullptr ||
        pa_.context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_.mainloop_start(loop_) < 0) {
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + answer_limit;
    for (;;) {
      pa_.lock(loop_);
      const pa_context_state_t state = pa_.context_state(context_);
      pa_.unlock(loop_);
      if (state == PA_CONTEXT_READY) {
        return true;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > end ||
          interrupt_signal() != 0) {
        return false;
      }
      std::this_thread::sleep_for(poll_interval);
    }
  }

  void close() {
    if (loop_ != nullptr) {
      pa_.mainloop_stop(loop_);
    }
    if (context_ != nullptr) {
      pa_.context_disconnect(context_);
      pa_.context_unref(context_);
      context_ = nullptr;
    }
    if (loop_ != nullptr) {
      pa_.mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  bool good() const { return PA_CONTEXT_IS_GOOD(pa_.context_state(context_)); }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Waits, the loop unlocked, until an operation ends or a bounded time
  // passes; false when it did not end.
  bool finish(pa_operation* operation) {
    if (operation == nullptr) {
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + answer_limit;
    while (pa_.operation_state(operation) == PA_OPERATION_RUNNING && good() &&
           std::chrono::steady_clock::now() < end) {
      pa_.unlock(loop_);
      std::this_thread::sleep_for(poll_interval);
      pa_.lock(loop_);
    }
    const bool done = pa_.operation_state(operation) == PA_OPERATION_DONE;
    if (!done) {
      pa_.operation_cancel(operation);
    }
    pa_.operation_unref(operation);
    return done;
  }

 private:
  const Pulse& pa_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// What the server says of a sink: its name, description and rate.
struct SinkFacts {
  std::string name;
  std::string description;
  int rate_hz = 0;
};

// The server's sinks; called with the loop locked.
[[nodiscard]] std::vector<SinkFacts> sinks(const Pulse& pa, Connection& connection);
// A sink by its name or, as --list-devices shows it, its description;
// called with the loop locked.
[[nodiscard]] std::optional<SinkFacts> sink_named(const Pulse& pa, Connection& connection,
                                                  const std::string& name);

}  // namespace huskal::player::pulse

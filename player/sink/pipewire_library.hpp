// libpipewire, loaded when a device first opens, and a connection to the server it talks to.
#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace huskal::player::pipewire {

// How long the server may take to answer at all, and how often a wait looks.
inline constexpr auto answer_limit = std::chrono::seconds(5);
inline constexpr auto poll_interval = std::chrono::milliseconds(2);

// libpipewire is loaded when a device is first opened, as libpulse and SDL
// are: exporting and describing files never map it, and vplay runs where it
// is not installed. Only the library's real functions are here; the rest of
// its API (the core's and the registry's methods, the format builder) is
// inline code in its headers.
struct PipeWire {
  decltype(&pw_init) init;
  decltype(&pw_thread_loop_new) loop_new;
  decltype(&pw_thread_loop_destroy) loop_destroy;
  decltype(&pw_thread_loop_start) loop_start;
  decltype(&pw_thread_loop_stop) loop_stop;
  decltype(&pw_thread_loop_lock) lock;
  decltype(&pw_thread_loop_unlock) unlock;
  decltype(&pw_thread_loop_get_loop) get_loop;
  decltype(&pw_context_new) context_new;
  decltype(&pw_context_destroy) context_destroy;
  decltype(&pw_context_connect) context_connect;
  decltype(&pw_core_disconnect) core_disconnect;
  decltype(&pw_proxy_destroy) proxy_destroy;
  decltype(&pw_properties_new) properties_new;
  decltype(&pw_properties_set) properties_set;
  decltype(&pw_stream_new) stream_new;
  decltype(&pw_stream_destroy) stream_destroy;
  decltype(&pw_stream_add_listener) stream_add_listener;
  decltype(&pw_stream_connect) stream_connect;
  decltype(&pw_stream_get_state) stream_state;
  decltype(&pw_stream_dequeue_buffer) dequeue_buffer;
  decltype(&pw_stream_queue_buffer) queue_buffer;
  decltype(&pw_stream_set_active) set_active;
  decltype(&pw_stream_get_time_n) stream_time;
};

// The library's functions, or null where libpipewire is not installed.
[[nodiscard]] const PipeWire* load_pipewire();

// What the server says of a sink: its node's name and description.
struct SinkFacts {
  std::string name;
  std::string description;
};

// A connection to the server: the loop's thread, the context and the core.
// The loop's thread runs the core's events; every call from another thread
// is made with the loop locked (lock()/unlock()), and so is every member
// below but open() and the destructor.
class Connection {
 public:
  explicit Connection(const PipeWire& pw) : pw_(pw) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects, waiting a bounded time for the server's first answer.
  bool open();

  void lock() const { pw_.lock(loop_); }
  void unlock() const { pw_.unlock(loop_); }
  pw_core* core() const { return core_; }
  // False once the server has gone away or refused the connection.
  bool good() const { return good_; }
  // The graph's rate and its quantum in frames, as the server tells them.
  int graph_rate_hz() const { return graph_rate_hz_; }
  int graph_quantum() const { return graph_quantum_; }

  // Keeps asking the server for an answer, one question at a time; the time
  // since the question still open was asked (zero when none is).
  std::chrono::steady_clock::duration unanswered();
  // The server's sinks, after a round trip; empty when it does not answer.
  std::vector<SinkFacts> sinks();

 private:
  static void on_info(void* data, const pw_core_info* info);
  static void on_done(void* data, std::uint32_t id, int seq);
  static void on_error(void* data, std::uint32_t id, int seq, int res, const char* message);
  // Waits, the loop unlocked, until the server has answered a question
  // asked now; false when it does not in a bounded time.
  bool round_trip();

  const PipeWire& pw_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook core_hook_{};
  pw_core_events core_events_{};
  bool good_ = true;
  int graph_rate_hz_ = 0;
  int graph_quantum_ = 0;
  int asked_seq_ = -1;     // the question open, or -1
  int answered_seq_ = -1;  // the last question answered
  std::chrono::steady_clock::time_point asked_at_{};
};

}  // namespace huskal::player::pipewire

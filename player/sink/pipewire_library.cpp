// libpipewire, loaded when a device first opens, and a connection to the server it talks to.
#include "player/sink/pipewire_library.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "player/interrupt.hpp"

namespace huskal::player::pipewire {

namespace {

using namespace std::chrono_literals;

// How often a wait asks the server whether it is still there.
constexpr auto question_interval = 100ms;

// Looks one function up by name and stores it with its real type. A null result gives false, which
// ends the chain of calls in load_pipewire().
template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// The core's and the registry's methods are macros over GNU statement
// expressions, which pedantic warnings flag; they are used here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
void listen_to_core(pw_core* core, spa_hook* hook, const pw_core_events* events, void* data) {
  // The hook and the events table are kept by pointer, so both must stay in place until the hook
  // is removed.
  pw_core_add_listener(core, hook, events, data);
}

// Sends a sync and returns its sequence number; the server's done event brings the same number
// back, which is how on_done() tells which question was answered.
int ask_core(pw_core* core) {
  return pw_core_sync(core, PW_ID_CORE, 0);
}

void listen_to_registry(pw_registry* registry, spa_hook* hook, const pw_registry_events* events,
                        void* data) {
  pw_registry_add_listener(registry, hook, events, data);
}
#pragma GCC diagnostic pop

// Gives 0 for a missing dictionary, a missing key or text that is no number, so callers take only
// values above 0.
int number_in(const spa_dict* props, const char* key) {
  const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  return value != nullptr ? std::atoi(value) : 0;
}

}  // namespace

// The table is handed out only when every function was found, so callers need not check single
// entries. The library stays loaded for the rest of the process, as the pointers need it.
const PipeWire* load_pipewire() {
  static PipeWire pw{};
  static bool tried = false;
  static bool loaded = false;
  if (!tried) {
    // Set before the attempt, so a failed load is not tried again on later calls.
    tried = true;
    void* library = dlopen("libpipewire-0.3.so.0", RTLD_LAZY | RTLD_LOCAL);
    loaded = library != nullptr && bind(library, "pw_init", pw.init) &&
             bind(library, "pw_thread_loop_new", pw.loop_new) &&
             bind(library, "pw_thread_loop_destroy", pw.loop_destroy) &&
             bind(library, "pw_thread_loop_start", pw.loop_start) &&
             bind(library, "pw_thread_loop_stop", pw.loop_stop) &&
             bind(library, "pw_thread_loop_lock", pw.lock) &&
             bind(library, "pw_thread_loop_unlock", pw.unlock) &&
             bind(library, "pw_thread_loop_get_loop", pw.get_loop) &&
             bind(library, "pw_context_new", pw.context_new) &&
             bind(library, "pw_context_destroy", pw.context_destroy) &&
             bind(library, "pw_context_connect", pw.context_connect) &&
             bind(library, "pw_core_disconnect", pw.core_disconnect) &&
             bind(library, "pw_proxy_destroy", pw.proxy_destroy) &&
             bind(library, "pw_properties_new", pw.properties_new) &&
             bind(library, "pw_properties_set", pw.properties_set) &&
             bind(library, "pw_stream_new", pw.stream_new) &&
             bind(library, "pw_stream_destroy", pw.stream_destroy) &&
             bind(library, "pw_stream_add_listener", pw.stream_add_listener) &&
             bind(library, "pw_stream_connect", pw.stream_connect) &&
             bind(library, "pw_stream_get_state", pw.stream_state) &&
             bind(library, "pw_stream_dequeue_buffer", pw.dequeue_buffer) &&
             bind(library, "pw_stream_queue_buffer", pw.queue_buffer) &&
             bind(library, "pw_stream_set_active", pw.set_active) &&
             bind(library, "pw_stream_get_time_n", pw.stream_time);
    if (loaded) {
      pw.init(nullptr, nullptr);
    }
  }
  return loaded ? &pw : nullptr;
}

// Takes down whatever open() got done, in reverse, since open() leaves its partial work here when
// it fails.
Connection::~Connection() {
  if (loop_ == nullptr) {
    return;
  }
  pw_.lock(loop_);
  if (core_ != nullptr) {
    spa_hook_remove(&core_hook_);
    pw_.core_disconnect(core_);
    core_ = nullptr;
  }
  // The loop must be unlocked before it is stopped: stopping waits for its thread to end, and that
  // thread needs the lock to get there.
  pw_.unlock(loop_);
  pw_.loop_stop(loop_);
  // The context goes after the thread has stopped using it, but before the loop it was made on.
  if (context_ != nullptr) {
    pw_.context_destroy(context_);
  }
  pw_.loop_destroy(loop_);
}

bool Connection::open() {
  loop_ = pw_.loop_new("vplay", nullptr);
  if (loop_ == nullptr) {
    return false;
  }
  pw_properties* props = pw_.properties_new(PW_KEY_APP_NAME, "vplay", PW_KEY_APP_ID, "vplay",
                                            PW_KEY_MEDIA_ROLE, "Music", nullptr);
  // The context takes ownership of props, so nothing here frees them.
  context_ = pw_.context_new(pw_.get_loop(loop_), props, 0);
  if (context_ == nullptr || pw_.loop_start(loop_) < 0) {
    return false;
  }
  // The loop's thread is running from here on. Holding the lock until the listener is attached
  // keeps it from handling the server's first events while nobody listens.
  lock();
  // Fails at once where no server has its socket.
  core_ = pw_.context_connect(context_, nullptr, 0);
  if (core_ != nullptr) {
    core_events_.version = PW_VERSION_CORE_EVENTS;
    core_events_.info = on_info;
    core_events_.done = on_done;
    core_events_.error = on_error;
    listen_to_core(core_, &core_hook_, &core_events_, this);
  }
  // The server tells the graph's clock before it answers the first question.
  const bool answered = core_ != nullptr && round_trip();
  unlock();
  return answered;
}

void Connection::on_info(void* data, const pw_core_info* info) {
  auto* connection = static_cast<Connection*>(data);
  // An info event without a usable value leaves the earlier rate as it was.
  if (const int rate_hz = number_in(info->props, "default.clock.rate"); rate_hz > 0) {
    connection->graph_rate_hz_ = rate_hz;
  }
  if (const int quantum = number_in(info->props, "default.clock.quantum"); quantum > 0) {
    connection->graph_quantum_ = quantum;
  }
}

// Runs in the loop's thread with the loop locked, as the other events do, so answered_seq_ needs
// no atomic.
void Connection::on_done(void* data, std::uint32_t id, int seq) {
  if (id == PW_ID_CORE) {
    static_cast<Connection*>(data)->answered_seq_ = seq;
  }
}

void Connection::on_error(void* data, std::uint32_t id, int, int res, const char*) {
  // The core's broken pipe: the server has gone.
  if (id == PW_ID_CORE && res == -EPIPE) {
    // Nothing sets this back to true: a lost connection stays lost, and round_trip() stops waiting
    // at once.
    static_cast<Connection*>(data)->good_ = false;
  }
}

// The caller must hold the lock exactly once. It is recursive, so a second hold would survive the
// unlock() below and keep the loop's thread from ever delivering the answer.
bool Connection::round_trip() {
  const int seq = ask_core(core_);
  const auto end = std::chrono::steady_clock::now() + answer_limit;
  while (answered_seq_ != seq && good_ && std::chrono::steady_clock::now() < end &&
         interrupt_signal() == 0) {
    unlock();
    std::this_thread::sleep_for(poll_interval);
    lock();
  }
  // The wait also ends on a timeout, an interrupt or a lost server, so the answer itself is
  // checked again.
  return answered_seq_ == seq && good_;
}

// Never waits: it is meant to be called repeatedly. If a question goes out at 0 ms and is answered
// at 3 ms, a call at 50 ms returns zero and the next question goes out from 100 ms on. If that one
// stays open, a call at 700 ms returns 600 ms.
std::chrono::steady_clock::duration Connection::unanswered() {
  const auto now = std::chrono::steady_clock::now();
  if (asked_seq_ != -1 && answered_seq_ == asked_seq_) {
    asked_seq_ = -1;
  }
  if (asked_seq_ == -1) {
    // asked_at_ starts at the clock's epoch, so the first question need not wait for an earlier
    // one.
    if (now - asked_at_ >= question_interval) {
      asked_seq_ = ask_core(core_);
      asked_at_ = now;
    }
    return {};
  }
  return now - asked_at_;
}

namespace {

struct SinkList {
  std::vector<SinkFacts> found;
};

// Called in the loop's thread for each object the registry names; keeps only nodes whose media
// class is exactly Audio/Sink.
void note_global(void* data, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                 const spa_dict* props) {
  if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) {
    return;
  }
  const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
  if (media_class == nullptr || std::strcmp(media_class, "Audio/Sink") != 0) {
    return;
  }
  const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
  const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
  // A missing property becomes an empty string, as a std::string must not be built from null. The
  // text is copied because the dictionary belongs to the event.
  static_cast<SinkList*>(data)->found.push_back(
      {name != nullptr ? name : "", description != nullptr ? description : ""});
}

}  // namespace

// The loop's thread fills the local list while round_trip() has the loop unlocked; once that
// returns, the lock is held again and the list can be read.
std::vector<SinkFacts> Connection::sinks() {
  SinkList list;
  auto* registry = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (registry == nullptr) {
    return {};
  }
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global = note_global;
  spa_hook hook{};
  listen_to_registry(registry, &hook, &events, &list);
  // The registry names every object there is before it answers.
  const bool answered = round_trip();
  // The hook, the events and the list are locals, so the hook has to come off before they go out
  // of scope, answered or not.
  spa_hook_remove(&hook);
  pw_.proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
  // Without an answer the list may be incomplete, so it is dropped whole.
  return answered ? list.found : std::vector<SinkFacts>{};
}

}  // namespace huskal::player::pipewire

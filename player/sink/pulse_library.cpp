// libpulse, loaded when a device first opens, and a connection to the server it talks to.
#include "player/sink/pulse_library.hpp"

#include <dlfcn.h>

namespace huskal::player::pulse {

namespace {

// Resolves libpulse's functions at run time and asks the server about its sinks. Each bind takes
// the function type from the Pulse field it fills, so the cast follows the header's declaration,
// and reports whether the symbol was found. The resulting table drives the sink queries: they
// start an operation, then let Connection::finish release the loop's lock so that the loop's
// thread can run note_sink, which fills a vector on the caller's stack. The caller must hold that
// lock on an open connection, and what the lock guards may change during the wait.
template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

const Pulse* load_pulse() {
  static Pulse pulse{};
  // The first outcome lasts for the life of the process: after a failed load, later calls return
  // null without trying again.
  static bool tried = false;
  static bool loaded = false;
  if (!tried) {
    tried = true;
    void* library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_LOCAL);
    // The chain stops at the first symbol not found, which leaves the later fields null; loaded
    // then stays false, so callers never get a partly filled table. The library is never closed,
    // since the pointers lead into it.
    loaded = library != nullptr && bind(library, "pa_threaded_mainloop_new", pulse.mainloop_new) &&
             bind(library, "pa_threaded_mainloop_free", pulse.mainloop_free) &&
             bind(library, "pa_threaded_mainloop_start", pulse.mainloop_start) &&
             bind(library, "pa_threaded_mainloop_stop", pulse.mainloop_stop) &&
             bind(library, "pa_threaded_mainloop_lock", pulse.lock) &&
             bind(library, "pa_threaded_mainloop_unlock", pulse.unlock) &&
             bind(library, "pa_threaded_mainloop_get_api", pulse.get_api) &&
             bind(library, "pa_proplist_new", pulse.proplist_new) &&
             bind(library, "pa_proplist_free", pulse.proplist_free) &&
             bind(library, "pa_proplist_sets", pulse.proplist_sets) &&
             bind(library, "pa_context_new_with_proplist", pulse.context_new) &&
             bind(library, "pa_context_unref", pulse.context_unref) &&
             bind(library, "pa_context_connect", pulse.context_connect) &&
             bind(library, "pa_context_disconnect", pulse.context_disconnect) &&
             bind(library, "pa_context_get_state", pulse.context_state) &&
             bind(library, "pa_context_get_sink_info_by_name", pulse.sink_info_by_name) &&
             bind(library, "pa_context_get_sink_info_list", pulse.sink_info_list) &&
             bind(library, "pa_operation_get_state", pulse.operation_state) &&
             bind(library, "pa_operation_unref", pulse.operation_unref) &&
             bind(library, "pa_operation_cancel", pulse.operation_cancel) &&
             bind(library, "pa_stream_new_with_proplist", pulse.stream_new) &&
             bind(library, "pa_stream_unref", pulse.stream_unref) &&
             bind(library, "pa_stream_connect_playback", pulse.stream_connect) &&
             bind(library, "pa_stream_disconnect", pulse.stream_disconnect) &&
             bind(library, "pa_stream_get_state", pulse.stream_state) &&
             bind(library, "pa_stream_writable_size", pulse.writable_size) &&
             bind(library, "pa_stream_write", pulse.stream_write) &&
             bind(library, "pa_stream_drain", pulse.stream_drain) &&
             bind(library, "pa_stream_cork", pulse.stream_cork) &&
             bind(library, "pa_stream_flush", pulse.stream_flush) &&
             bind(library, "pa_stream_trigger", pulse.stream_trigger) &&
             bind(library, "pa_stream_get_time", pulse.stream_time) &&
             bind(library, "pa_stream_get_timing_info", pulse.timing_info) &&
             bind(library, "pa_stream_get_sample_spec", pulse.stream_sample_spec);
  }
  return loaded ? &pulse : nullptr;
}

namespace {

void note_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  // libpulse passes eol 0 with each sink, a positive value after the last and a negative one on
  // failure, so an unknown name adds nothing. The strings are copied because info lasts only for
  // this call.
  if (eol == 0 && info != nullptr) {
    static_cast<std::vector<SinkFacts>*>(userdata)->push_back(
        {info->name != nullptr ? info->name : "",
         info->description != nullptr ? info->description : "",
         static_cast<int>(info->sample_spec.rate)});
  }
}

}  // namespace

std::vector<SinkFacts> sinks(const Pulse& pa, Connection& connection) {
  // An operation that does not end in time is cancelled before finish returns, so no late callback
  // writes to this vector once it is gone. Sinks noted before then are still returned.
  std::vector<SinkFacts> found;
  (void)connection.finish(pa.sink_info_list(connection.context(), note_sink, &found));
  return found;
}

std::optional<SinkFacts> sink_named(const Pulse& pa, Connection& connection,
                                    const std::string& name) {
  std::vector<SinkFacts> found;
  (void)connection.finish(
      pa.sink_info_by_name(connection.context(), name.c_str(), note_sink, &found));
  if (!found.empty()) {
    // A match on the node name wins over another sink's equal description.
    return found.front();
  }
  // A name as --list-devices shows it: the sink's description.
  for (SinkFacts& sink : sinks(pa, connection)) {
    // This costs a second question, with its own limit: a server that answers neither holds the
    // caller for about 5 + 5 = 10 seconds. Of sinks that share a description, the first listed is
    // taken.
    if (sink.description == name) {
      return sink;
    }
  }
  return std::nullopt;
}

}  // namespace huskal::player::pulse

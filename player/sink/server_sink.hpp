// An audio device sink that plays through a sound server's own API, and can tell a server missing.
#pragma once

#include "player/sink/audio_sink.hpp"

namespace huskal::player {

// A stream on a sound server. Its open() fails when no server answers; the
// sink then says so with no_server(), and the next API may be tried.
class ServerSink : public AudioSink {
 public:
  // True when the last open() failed because no server answered (rather
  // than for a device or format the server refused).
  [[nodiscard]] virtual bool no_server() const = 0;
};

}  // namespace huskal::player

// The audio device sink on the PulseAudio API, which PulseAudio and PipeWire both serve.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "player/sink/audio_sink.hpp"
#include "player/sink/sdl_sink.hpp"

namespace huskal::player {

// A stream on the PulseAudio server the environment names (PULSE_SERVER,
// or the user's own). Its open() fails when no server answers; the sink
// then says so with no_server().
class PulseSink : public AudioSink {
 public:
  // True when the last open() failed because no server answered (rather
  // than for a device or format the server refused).
  [[nodiscard]] virtual bool no_server() const = 0;
};

[[nodiscard]] std::unique_ptr<PulseSink> make_pulse_sink(DeviceChoice choice);

// The server's sinks, "default" first then each by its description; an
// empty list when no server answers.
[[nodiscard]] std::vector<std::string> pulse_devices();

}  // namespace huskal::player

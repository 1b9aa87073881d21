// The audio device sink on the PulseAudio API, which PulseAudio and PipeWire both serve.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "player/sink/sdl_sink.hpp"
#include "player/sink/server_sink.hpp"

namespace huskal::player {

// A stream on the PulseAudio server the environment names (PULSE_SERVER,
// or the user's own).
[[nodiscard]] std::unique_ptr<ServerSink> make_pulse_sink(DeviceChoice choice);

// The server's sinks, "default" first then each by its description; an
// empty list when no server answers.
[[nodiscard]] std::vector<std::string> pulse_devices();

}  // namespace huskal::player

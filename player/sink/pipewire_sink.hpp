// The audio device sink on PipeWire's own API, which only PipeWire serves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "player/sink/sdl_sink.hpp"
#include "player/sink/server_sink.hpp"

namespace huskal::player {

// A stream on the PipeWire server the environment names (PIPEWIRE_REMOTE,
// or the user's own).
[[nodiscard]] std::unique_ptr<ServerSink> make_pipewire_sink(DeviceChoice choice);

// The server's sinks, "default" first then each by its description; an
// empty list when no server answers.
[[nodiscard]] std::vector<std::string> pipewire_devices();

}  // namespace huskal::player

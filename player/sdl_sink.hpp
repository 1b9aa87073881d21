// The audio device sink, played through SDL2; the only part of the player that uses SDL.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "player/audio_sink.hpp"

namespace huskal::player {

// A sink for the named output device, or the default device for an empty name.
// Its open() fails with "no audio device: <reason>" when none can be opened.
[[nodiscard]] std::unique_ptr<AudioSink> make_device_sink(std::string device_name);

// The names of the output devices SDL knows.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> list_devices();

}  // namespace huskal::player

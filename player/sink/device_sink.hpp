// The audio device: a stream on a sound server's own API where one answers, else SDL2's choice.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "player/sink/audio_sink.hpp"
#include "player/sink/sdl_sink.hpp"

namespace huskal::player {

// A sink for the chosen output device. With SDL_AUDIODRIVER "pulseaudio" it
// plays on the PulseAudio API (PulseAudio, or PipeWire's PulseAudio server),
// with "pipewire" on PipeWire's own; unset, on the first of the two whose
// server answers, else through SDL, as with any other driver named. Its
// open() fails with "no audio device: <reason>", the reason in plain words,
// when none can be opened.
[[nodiscard]] std::unique_ptr<AudioSink> make_device_sink(DeviceChoice choice);

// The devices that can be opened: "default" first, then the others by name.
// The error says in plain words why there is none.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> list_devices();

}  // namespace huskal::player

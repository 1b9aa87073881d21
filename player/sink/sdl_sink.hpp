// The audio device sink, played through SDL2; the only part of the player that uses SDL.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/sink/audio_sink.hpp"

namespace huskal::player {

// The device asked for: a name as --list-devices shows it (empty or
// "default" for the default device), and the rate --rate asks for, if any.
struct DeviceChoice {
  std::string name;
  std::optional<int> rate_hz;
};

// A sink for the chosen output device through SDL. Its open() fails with
// "no audio device: <reason>", the reason in plain words, when none can be
// opened.
[[nodiscard]] std::unique_ptr<AudioSink> make_sdl_sink(DeviceChoice choice);

// The devices SDL can open: "default" first, then those the driver names.
// The error says in plain words why there is none.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> list_sdl_devices();

// The rate a device is opened at: the one asked for with --rate; else the
// device's own preferred rate; else the standard rate (8,000 to 192,000 Hz)
// nearest to the sound's, so that a sound of 1 Hz does not open a device at
// 1 Hz. Ties go to the higher rate.
[[nodiscard]] int device_rate_hz(std::optional<int> asked_hz, std::optional<int> preferred_hz,
                                 int sound_hz);

// The frames of one device buffer at a rate: the power of two nearest to
// `seconds` of sound, so the queue and the wait at the end are the same in
// time at every rate.
[[nodiscard]] int buffer_frames(int rate_hz, double seconds = 0.04);

}  // namespace huskal::player

// The command line of vplay: its options in GNU form, their values and their combinations.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "player/options.hpp"

namespace huskal::player {

// What one run of vplay is asked to do.
struct Invocation {
  std::vector<std::string> names;  // the sound files, "-" for standard input
  PlayOptions play;
  bool info = false;     // describe the files instead of playing them
  bool json = false;     // with `info`: as one JSON document
  bool shuffle = false;  // play the files in a random order
  bool list_devices = false;
  bool help = false;
  bool version = false;
  // --output names a folder: each sound is written into it, beside the others.
  bool folder_output = false;
  unsigned jobs = 0;   // how many sounds are converted at once; 0: one for each core
  bool force = false;  // a folder conversion replaces files that are there already
};

// Whether a path names a folder that is there; a name that ends in "/" is
// taken for a folder whatever this says.
using FolderTest = bool (*)(const std::string& path);

// Parses the arguments after the program name, in GNU form; the error is a
// one-line reason. `vplay_output` is the value of VPLAY_OUTPUT: when not
// empty it stands for "-o FILE" in a run that neither writes nor describes
// files nor lists devices by its options. `is_folder` tells whether the
// output named is a folder (none: only a name ending in "/" is one).
[[nodiscard]] std::expected<Invocation, std::string> parse_invocation(
    std::span<const std::string> args, std::string_view vplay_output = {},
    FolderTest is_folder = nullptr);

// The help text, naming the sound file formats `sound_types` for -o and -t.
[[nodiscard]] std::string usage_text(std::span<const std::string> sound_types);

}  // namespace huskal::player

// The command line of vplay: parsing it, and running what it asks for.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "player/play.hpp"

namespace huskal::player {

struct CommandLine {
  std::vector<std::string> names;
  PlayOptions play;
  bool info = false;
  bool list_devices = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; the error is a one-line reason.
[[nodiscard]] std::expected<CommandLine, std::string> parse_command_line(
    std::span<const std::string> args);

[[nodiscard]] std::string usage_text();

// Runs the command line; returns the exit code: 0 played, 1 a file could not be
// played, 2 bad usage, 128 + signal when interrupted.
[[nodiscard]] int run(std::span<const std::string> args);

}  // namespace huskal::player

// The command launch: one command line handed to the command interpreter, waited for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"

namespace huskal::runtime {

inline constexpr std::size_t max_command_length = 124;

// A program's command tail in DOS's layout: a count, "/C ", the text, CR.
struct CommandTail {
  std::array<std::uint8_t, 129> bytes{};
  std::size_t size = 0;  // bytes used, the CR included

  // The interpreter's arguments: "/C" and the text, none for an empty text.
  [[nodiscard]] std::vector<std::string> arguments() const;
};

// The tail for a command text; nothing for a text longer than 124 characters.
[[nodiscard]] std::optional<CommandTail> command_tail(std::string_view text);

// The text after "COMSPEC=" in the first environment string that begins
// with exactly those bytes; nothing without one.
[[nodiscard]] std::optional<std::string> comspec(std::span<const std::string> environment);

// Hands a command line to the command interpreter and waits until it, and
// whatever it started, has ended. Its outcome is never looked at. `where`
// is the address of the program's call, which a failure reports.
void run_command(Runtime& rt, std::string_view text, CodeAddress where);

}  // namespace huskal::runtime

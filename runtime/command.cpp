// The command launch: one command line handed to the command interpreter, waited for.
#include "runtime/command.hpp"

#include <algorithm>

namespace huskal::runtime {

std::optional<CommandTail> command_tail(std::string_view text) {
  CommandTail tail;
  if (text.empty()) {
    tail.bytes[0] = 0;
    tail.bytes[1] = '\r';
    tail.size = 2;
    return tail;
  }
  if (text.size() > max_command_length) {
    return std::nullopt;
  }
  const std::string_view switch_c = "/C ";
  std::ranges::copy(switch_c, tail.bytes.begin() + 1);
  std::ranges::copy(text, tail.bytes.begin() + 4);
  tail.bytes[4 + text.size()] = '\r';
  tail.bytes[0] = static_cast<std::uint8_t>(switch_c.size() + text.size());
  tail.size = 5 + text.size();
  return tail;
}

std::vector<std::string> CommandTail::arguments() const {
  const std::size_t count = bytes[0];
  if (count == 0) {
    return {};
  }
  return {"/C", std::string(bytes.begin() + 4, bytes.begin() + 1 + count)};
}

std::optional<std::string> comspec(std::span<const std::string> environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with("COMSPEC=")) {
      return entry.substr(8);
    }
  }
  return std::nullopt;
}

void run_command(Runtime& rt, std::string_view text, CodeAddress where) {
  rt.enter(where);
  const std::optional<CommandTail> tail = command_tail(text);
  if (!tail) {
    rt.fatal_error(RunTimeError::illegal_function_call);
  }

  platform::Dos& dos = rt.dos();
  // Without COMSPEC the suite's own interpreter is started: this platform's
  // counterpart of the one in the root directory of the drive.
  std::optional<std::string> named = comspec(dos.environment());
  const std::string interpreter = named ? std::move(*named) : dos.default_interpreter();

  // Memory blocks, interrupt vectors, the floating-point vectors, file
  // control blocks and the break setting have no POSIX counterpart: there
  // is nothing to hand back before the child runs, nor to take back after.
  // The interrupt keys stay harmless for this program; the child gets the
  // usual ones.
  const std::vector<std::string> arguments = tail->arguments();
  const platform::LaunchResult launched = dos.execute(interpreter, arguments);

  rt.announce_software_floating_point();
  rt.console().after_command();

  switch (launched.outcome) {
    case platform::LaunchOutcome::ran: return;
    case platform::LaunchOutcome::no_memory: rt.fatal_error(RunTimeError::out_of_memory);
    case platform::LaunchOutcome::not_started: rt.fatal_error(RunTimeError::illegal_function_call);
  }
}

}  // namespace huskal::runtime

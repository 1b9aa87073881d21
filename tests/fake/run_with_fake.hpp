// Runs run-time steps against the fake DOS until they return or the program ends.
#pragma once

#include <functional>
#include <optional>

#include "fake_dos.hpp"
#include "runtime/runtime.hpp"

namespace huskal::testing {

// The address that tests give the run-time's operations as their caller's.
inline constexpr runtime::CodeAddress test_call{0x5EED, 0x0042};

// The exit code when the steps ended the program; nothing when they returned.
inline std::optional<int> run_with_fake(FakeDos& dos,
                                        const std::function<void(runtime::Runtime&)>& steps) {
  runtime::Runtime rt(dos);
  try {
    rt.prepare();
    steps(rt);
  } catch (const ProgramEnded& ended) {
    return ended.exit_code;
  }
  return std::nullopt;
}

// The report line that `fatal_error` writes, without its address.
inline std::string report_prefix(std::string_view message) {
  return "\r\n" + std::string(message) + " in line No line number in module HUSKAL   at address ";
}

}  // namespace huskal::testing

// The one-line display of name, format and time on a terminal's standard error.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace huskal::player {

class TerminalLine {
 public:
  TerminalLine(bool enabled, std::string name, std::string format,
               std::optional<double> total_seconds);
  ~TerminalLine() { clear(); }
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  void update(double elapsed_seconds);
  void clear();

 private:
  bool enabled_;
  std::string name_;
  std::string format_;
  std::optional<double> total_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace huskal::player

// The one-line display of name, format and time on a terminal's standard error.
#include "player/terminal_line.hpp"

#include <cstdio>

#include "player/display_text.hpp"

namespace huskal::player {

// Redraws one status line in place on standard error. update() draws it at a limited pace, and
// clear(), which the destructor also calls, wipes it if it is showing.
TerminalLine::TerminalLine(bool enabled, std::string name, std::string format,
                           std::optional<double> total_seconds)
    : enabled_(enabled),
      name_(std::move(name)),
      format_(std::move(format)),
      total_(total_seconds) {}

void TerminalLine::update(double elapsed_seconds) {
  if (!enabled_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The first update always draws; after one at 0 ms, those at 100 and 200 ms are skipped.
  if (shown_ && now - last_ < std::chrono::milliseconds(250)) {
    return;
  }
  last_ = now;
  shown_ = true;
  const std::string total = total_ ? clock_text(*total_) : std::string("endless");
  // The closing escape erases what a longer previous line left behind.
  std::fprintf(stderr, "\r%s  %s  %s / %s\033[K", name_.c_str(), format_.c_str(),
               clock_text(elapsed_seconds).c_str(), total.c_str());
  std::fflush(stderr);
}

void TerminalLine::clear() {
  if (shown_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    // The next update() then draws at once.
    shown_ = false;
  }
}

}  // namespace huskal::player

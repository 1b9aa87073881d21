// The line on standard error that shows what is playing, and the final line
// that stays once a file has played.
#include "player/text/terminal_line.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "player/text/display_text.hpp"
#include "player/text/messages.hpp"

namespace huskal::player {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);
// The terminal echoes a Ctrl-C or Ctrl-\ typed while the live line shows
// ("^C") after the line. Left room for it, the echo never wraps onto a new
// row, which the final line's carriage return would not take back.
constexpr int echo_columns = 2;
constexpr int meter_cells = 10;
constexpr double meter_range_db = 60;

volatile std::sig_atomic_t width_changed = 0;

extern "C" void note_width_change(int) {
  width_changed = 1;
}

int terminal_columns() {
  const auto size = sys::window_size(STDERR_FILENO);
  return size && size->ws_col > 0 ? size->ws_col : 80;
}

std::string_view ellipsis() {
  return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0 ? "\u2026" : "...";
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (std::string_view part : parts) {
    if (part.empty()) {
      continue;
    }
    if (!line.empty()) {
      line += "  ";
    }
    line += part;
  }
  return line;
}

// A failed write to the terminal is not worth more than the line itself.
void write_error(const std::string& text) {
  write_giving_way(STDERR_FILENO, text);
}

}  // namespace

LineMode line_mode(bool quiet) {
  if (quiet) {
    return LineMode::quiet;
  }
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  return ::isatty(STDERR_FILENO) == 1 && !dumb ? LineMode::live : LineMode::plain;
}

std::string fit_line(const LineParts& parts, int columns) {
  // The last column stays empty: some terminals wrap as soon as it is written.
  const int room = columns - 1;
  for (const std::string& line :
       {joined({parts.name, parts.time, parts.format, parts.meter}),
        joined({parts.name, parts.time, parts.format}), joined({parts.name, parts.time})}) {
    if (display_width(line) <= room) {
      return line;
    }
  }
  const std::string_view mark = ellipsis();
  const int name_room = room - display_width(parts.time) - 2 - display_width(mark);
  if (name_room >= 1) {
    std::string name(cut_to_width(parts.name, name_room));
    name += mark;
    return joined({name, parts.time});
  }
  return std::string(cut_to_width(parts.time, std::max(room, 0)));
}

std::string meter_text(double peak) {
  int cells = 0;
  if (peak > 0) {
    const double db = 20 * std::log10(std::min(peak, 1.0));
    cells = static_cast<int>(std::lround((db + meter_range_db) * meter_cells / meter_range_db));
    cells = std::clamp(cells, 0, meter_cells);
  }
  return "[" + std::string(static_cast<std::size_t>(cells), '=') +
         std::string(static_cast<std::size_t>(meter_cells - cells), ' ') + "]";
}

TerminalLine::TerminalLine(LineMode mode, std::string_view name, std::string format,
                           std::string total)
    : mode_(mode), name_(printable(name)), format_(std::move(format)), total_(std::move(total)) {
  if (mode_ != LineMode::live) {
    return;
  }
  columns_ = terminal_columns();
  width_changed = 0;
  width_signal_.emplace(SIGWINCH, note_width_change, SA_RESTART);
}

TerminalLine::~TerminalLine() {
  if (mode_ == LineMode::live) {
    clear();
  }
}

void TerminalLine::show(double elapsed_seconds, double peak) {
  if (mode_ != LineMode::live) {
    return;
  }
  const bool resized = width_changed != 0;
  if (resized) {
    width_changed = 0;
    columns_ = terminal_columns();
  }
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && !resized && now - last_draw_ < redraw_interval) {
    return;
  }
  last_draw_ = now;
  const std::string time = clock_text(elapsed_seconds) + " / " + total_;
  const std::string meter = peak >= 0 ? meter_text(peak) : std::string();
  draw(fit_line({name_, time, format_, meter}, columns_ - echo_columns));
}

void TerminalLine::draw(const std::string& text) {
  if (shown_ && text == last_text_) {
    return;
  }
  write_error("\r" + text + "\033[K");
  last_text_ = text;
  shown_ = true;
}

void TerminalLine::clear() {
  if (shown_) {
    write_error("\r\033[K");
    shown_ = false;
  }
}

void TerminalLine::finish(double elapsed_seconds, bool complete) {
  if (mode_ == LineMode::quiet) {
    return;
  }
  const std::string time =
      complete ? clock_text(elapsed_seconds) : clock_text(elapsed_seconds) + " / " + total_;
  if (mode_ == LineMode::plain) {
    write_error(joined({name_, time, format_}) + "\n");
    return;
  }
  if (width_changed != 0) {
    width_changed = 0;
    columns_ = terminal_columns();
  }
  write_error("\r" + fit_line({name_, time, format_, {}}, columns_) + "\033[K\n");
  shown_ = false;
}

}  // namespace huskal::player

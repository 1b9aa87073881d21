// The line that shows on standard error what is playing, and the final line that stays.
#include "player/text/terminal_line.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "player/text/display_text.hpp"
#include "player/text/messages.hpp"

namespace huskal::player {

namespace {

// Builds the status line from its parts, fits it to the terminal's width and redraws it in place.
// In live mode show() gathers time, state and meter, passes them through fit_line() and hands the
// result to draw(), which writes only what differs from the last text. set_paused(), notify() and
// redraw() write nothing: they set state that the next show() picks up. The signal handler
// likewise only sets a flag, which show() and finish() turn into a new width. finish() ends the
// line with a line break, after which the destructor has nothing to erase.
constexpr auto redraw_interval = std::chrono::milliseconds(100);
// The terminal echoes a Ctrl-C or Ctrl-\ typed while the live line shows
// ("^C") after the line. Left room for it, the echo never wraps onto a new
// row, which the final line's carriage return would not take back.
constexpr int echo_columns = 2;
constexpr auto notice_time = std::chrono::milliseconds(1500);
constexpr double meter_floor_db = -99;

volatile std::sig_atomic_t width_changed = 0;

extern "C" void note_width_change(int) {
  width_changed = 1;
}

int terminal_columns() {
  // A terminal may report a width of 0 when it does not know it, so that counts as a failed query
  // and gives 80.
  const auto size = sys::window_size(STDERR_FILENO);
  return size && size->ws_col > 0 ? size->ws_col : 80;
}

std::string_view ellipsis() {
  return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0 ? "\u2026" : "...";
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (std::string_view part : parts) {
    // An empty part is skipped with its gap, so a missing state or meter leaves no run of four
    // blanks.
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
  const std::string kept = joined({parts.time, parts.state});
  for (const std::string& line :
       {joined({parts.name, kept, parts.format_text, parts.meter}),
        joined({parts.name, kept, parts.format_text}), joined({parts.name, kept})}) {
    if (display_width(line) <= room) {
      return line;
    }
  }
  const std::string_view mark = ellipsis();
  // The 2 is the gap joined() puts after the name. With 40 columns, room is 39; a time of "0:01.2
  // / 0:03.0 (40%)" takes 21 and a one-column mark 1, so the name gets 15.
  const int name_room = room - display_width(kept) - 2 - display_width(mark);
  if (name_room >= 1) {
    std::string name(cut_to_width(parts.name, name_room));
    name += mark;
    return joined({name, kept});
  }
  // On a very narrow terminal room can be negative, as show() has already taken the echo columns
  // off; it is raised to 0 here.
  return std::string(cut_to_width(kept, std::max(room, 0)));
}

std::string time_text(double elapsed_seconds, std::string_view total,
                      std::optional<double> total_seconds) {
  std::string text = clock_text(elapsed_seconds) + " / " + std::string(total);
  if (total_seconds && *total_seconds > 0) {
    const double share = std::clamp(elapsed_seconds / *total_seconds, 0.0, 1.0);
    // Cut, not rounded: 100% is shown only at the end.
    text += " (" + std::to_string(static_cast<int>(share * 100)) + "%)";
  }
  return text;
}

std::string meter_text(double peak) {
  // Written as a negation so that NaN also counts as silent; the logarithm below needs a peak
  // above 0.
  if (!(peak > 0)) {
    return "peak silent";
  }
  // A peak of 0.5 gives -6.02, shown as "peak  -6 dB". The floor of -99 keeps the number within
  // three characters, which makes the text 11 columns wide, the same as "peak silent".
  const double db = std::max(meter_floor_db, 20 * std::log10(std::min(peak, 1.0)));
  char text[16];
  std::snprintf(text, sizeof text, "peak %3ld dB", std::lround(db));
  return text;
}

TerminalLine::TerminalLine(LineMode mode, std::string_view name, std::string format_text,
                           std::string total, std::optional<double> total_seconds)
    : mode_(mode),
      name_(printable(name)),
      format_text_(std::move(format_text)),
      total_(std::move(total)),
      total_seconds_(total_seconds) {
  if (mode_ != LineMode::live) {
    return;
  }
  columns_ = terminal_columns();
  width_changed = 0;
  // SA_RESTART lets system calls that support it carry on after a resize instead of failing with
  // EINTR.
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
    // Cleared before the width is read: a resize that arrives in between sets the flag again and
    // is handled by the next call.
    width_changed = 0;
    columns_ = terminal_columns();
  }
  const auto now = std::chrono::steady_clock::now();
  if (!notice_.empty() && now >= notice_until_) {
    notice_.clear();
    // Without this the expired notice could stay until the redraw interval is over.
    changed_ = true;
  }
  if (shown_ && !resized && !changed_ && now - last_draw_ < redraw_interval) {
    return;
  }
  last_draw_ = now;
  changed_ = false;
  const std::string time = time_text(elapsed_seconds, total_, total_seconds_);
  const std::string state = joined({paused_ ? "paused" : "", notice_});
  const std::string meter = peak >= 0 ? meter_text(peak) : std::string();
  draw(fit_line({name_, time, state, format_text_, meter}, columns_ - echo_columns));
}

void TerminalLine::set_paused(bool paused) {
  changed_ = changed_ || paused != paused_;
  paused_ = paused;
}

void TerminalLine::notify(std::string text) {
  notice_ = printable(text);
  notice_until_ = std::chrono::steady_clock::now() + notice_time;
  changed_ = true;
}

void TerminalLine::redraw() {
  shown_ = false;
  changed_ = true;
}

void TerminalLine::draw(const std::string& text) {
  if (shown_ && text == last_text_) {
    return;
  }
  // The carriage return goes back to the first column and the escape sequence erases what a longer
  // earlier line left to the right.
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
    write_error(joined({name_, time, format_text_}) + "\n");
    return;
  }
  if (width_changed != 0) {
    width_changed = 0;
    columns_ = terminal_columns();
  }
  // The line break follows at once, so no columns are kept free for an echo here.
  write_error("\r" + fit_line({name_, time, {}, format_text_, {}}, columns_) + "\033[K\n");
  shown_ = false;
}

}  // namespace huskal::player

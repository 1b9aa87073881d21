// What vplay writes for the user: its messages on standard error, and the
// results it prints on standard output, each giving way to a stop.
#include "player/text/messages.hpp"

#include <unistd.h>

#include "platform/system.hpp"
#include "player/interrupt.hpp"
#include "player/text/display_text.hpp"
#include "player/text/error_text.hpp"

namespace huskal::player {

namespace {

constexpr std::size_t block_bytes = 64 * 1024;

bool stopping() {
  return interrupt_signal() != 0;
}

}  // namespace

void say(std::string_view line) {
  write_giving_way(STDERR_FILENO, "vplay: " + printable(line) + "\n");
}

void write_giving_way(int fd, std::string_view text) {
  (void)sys::write_all_or_stop(fd, text, stopping);
}

void StandardOutput::write(std::string_view text) {
  written_ = true;
  if (error_number_ != 0) {
    return;
  }
  held_ += text;
  if (held_.size() >= block_bytes) {
    flush();
  }
}

void StandardOutput::flush() {
  if (error_number_ == 0 && !held_.empty()) {
    if (auto written = sys::write_all_or_stop(STDOUT_FILENO, held_, stopping); !written) {
      error_number_ = written.error().number;
    }
  }
  held_.clear();
}

std::optional<std::string> StandardOutput::close() {
  if (!written_) {
    return std::nullopt;
  }
  flush();
  // A file system may report a failed write only when the file is closed.
  if (auto closed = sys::close(STDOUT_FILENO); !closed && error_number_ == 0) {
    error_number_ = closed.error().number;
  }
  if (closed_at_start_) {
    return "standard output is closed";
  }
  if (error_number_ != 0) {
    return "standard output: " + plain_reason(error_number_);
  }
  return std::nullopt;
}

}  // namespace huskal::player

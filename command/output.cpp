// Writing the interpreter's text to a descriptor: listings in blocks, and one-line messages.
#include "command/output.hpp"

#include <unistd.h>

#include "platform/system.hpp"

namespace huskal::command {
namespace {

// Collects listing lines in a block and writes them in large pieces, while messages go straight
// out; finish must be the last call on a sink, since no destructor writes the rest.
constexpr std::size_t block_bytes = 64 * 1024;

}  // namespace

DescriptorSink::DescriptorSink(int fd) : fd_(fd) {
  block_.reserve(block_bytes + 256);
}

void DescriptorSink::line(std::string_view text) {
  block_ += text;
  if (block_.size() >= block_bytes) {
    flush();
  }
}

bool DescriptorSink::finish() {
  flush();
  return written_;
}

void DescriptorSink::flush() {
  if (written_ && !sys::write_all(fd_, block_)) {
    written_ = false;
  }
  // The block is emptied even after a failure, so it cannot grow while later lines are dropped.
  block_.clear();
}

void write_text(int fd, std::string_view text) {
  (void)sys::write_all(fd, text);
}

bool close_standard_output() {
  return sys::close(STDOUT_FILENO).has_value();
}

bool deliver_to_standard_output(std::string_view text) {
  const bool written = sys::write_all(STDOUT_FILENO, text).has_value();
  // The close stands first so that it happens even after a failed write.
  return close_standard_output() && written;
}

void write_message(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 1);
  line += message;
  line += '\n';
  write_text(STDERR_FILENO, line);
}

}  // namespace huskal::command

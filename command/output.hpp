// Writing the interpreter's text to a descriptor: listings in blocks, and one-line messages.
#pragma once

#include <string>
#include <string_view>

#include "command/listing.hpp"

namespace huskal::command {

// Gathers lines into blocks of about 64 KiB and writes each to a descriptor
// once full, so that a long listing is never held whole. After a write has
// failed nothing more is written.
class DescriptorSink final : public LineSink {
 public:
  explicit DescriptorSink(int fd);

  void line(std::string_view text) override;
  // Writes what is left; false when any write failed.
  [[nodiscard]] bool finish();

 private:
  void flush();

  int fd_;
  std::string block_;
  bool written_ = true;
};

// Writes all of `text`. A text that cannot be delivered is lost: the exit
// status still tells what happened.
void write_text(int fd, std::string_view text);

// Closes standard output once the interpreter has written its own text
// there, as a tool must: a file system may report a failed write only at
// the close. False when the close failed.
[[nodiscard]] bool close_standard_output();

// Writes all of `text` to standard output and closes it: false when any of
// it was not delivered.
[[nodiscard]] bool deliver_to_standard_output(std::string_view text);

// A message on standard error, as one line.
void write_message(std::string_view message);

}  // namespace huskal::command

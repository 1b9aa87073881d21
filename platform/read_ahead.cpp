// Reads of a regular file served from a larger buffer, with the answers the file itself gives.
#include "platform/read_ahead.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace huskal::platform {

ReadAhead::ReadAhead(FileRead file_read, std::span<std::byte> buffer)
    : file_read_(std::move(file_read)), buffer_(buffer) {}

sys::Result<std::size_t> ReadAhead::read(std::span<std::byte> into) {
  if (reads_as_asked_) {
    return file_read_(into);
  }
  std::size_t copied = 0;
  while (copied < into.size()) {
    if (start_ == end_) {
      // A fill that came short ended at the file's end (or at a failure):
      // what it gave is all this read gets, as from the file itself.
      if (copied > 0 && short_fill_) {
        return copied;
      }
      // A read as large as the buffer goes to the file directly.
      const bool direct = into.size() - copied >= buffer_.size();
      auto got = file_read_(direct ? into.subspan(copied) : buffer_);
      if (!got) {
        // A failed fill may have failed for its size alone: the file is
        // read as asked from here on, this read first.
        if (!direct) {
          reads_as_asked_ = true;
        }
        // The bytes before the failing offset come first, as from the file;
        // the failure comes at the next read, which tries again.
        if (copied > 0) {
          return copied;
        }
        if (!direct) {
          return file_read_(into);
        }
        return std::unexpected(got.error());
      }
      if (*got == 0) {
        return copied;
      }
      if (direct) {
        copied += *got;
        continue;
      }
      start_ = 0;
      end_ = *got;
      short_fill_ = end_ < buffer_.size();
    }
    const std::size_t n = std::min(end_ - start_, into.size() - copied);
    std::memcpy(into.data() + copied, buffer_.data() + start_, n);
    start_ += n;
    copied += n;
  }
  return copied;
}

}  // namespace huskal::platform

// Reads of a regular file served from a larger buffer, with the answers the file itself gives.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "platform/system.hpp"

namespace huskal::platform {

// Sits between the DOS read and a regular file, as DOS's own disk buffers
// do: one read of the operating system fills the buffer (its window of the
// file), and the reads asked for are served from it. It keeps nothing but
// that window and where the next byte of it lies, so a file that another
// program changes while it is read may be seen as it was when its window
// was filled.
//
// Every read answers as the file would have: the same bytes, as many of
// them (all that is asked while the file has them, fewer only at its end),
// and a failure of the operating system's read at the read that reaches the
// failing offset, never earlier: bytes before it are handed over first, and
// the failing read is made again when they are used up. A fill that fails
// without a byte (some devices and direct I/O fail a whole request that
// reaches a bad offset) ends the reading ahead: from then on each read goes
// to the file as it is asked, so the failure comes at the read that reaches
// the offset, for reads of a size that divides the buffer's.
class ReadAhead {
 public:
  // One read of the file at its position, as read(2) answers it.
  using FileRead = std::function<sys::Result<std::size_t>(std::span<std::byte>)>;

  // `buffer` is the read-ahead's, for as long as it lives.
  ReadAhead(FileRead file_read, std::span<std::byte> buffer);

  [[nodiscard]] sys::Result<std::size_t> read(std::span<std::byte> into);

 private:
  FileRead file_read_;
  std::span<std::byte> buffer_;
  std::size_t start_ = 0;        // the next byte to hand over
  std::size_t end_ = 0;          // the end of what the buffer holds
  bool short_fill_ = false;      // the last fill gave less than the buffer holds
  bool reads_as_asked_ = false;  // a fill failed: no more reading ahead
};

}  // namespace huskal::platform

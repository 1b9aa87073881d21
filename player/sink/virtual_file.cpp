// A buffered file under libsndfile's virtual I/O: large writes at the target's positions.
#include "player/sink/virtual_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace huskal::player {

// Carries libsndfile's reads and writes to a descriptor through one buffer, which holds a single
// unbroken run of bytes starting at buffer_start. Seeks only move position; writes gather in the
// buffer and go out through flush when they stop following on or reach write_block_bytes, so a
// last flush is needed once writing ends. The first error stays in error_number, and from then on
// flush writes nothing, empties the buffer and returns false.
bool flush(VirtualFile& file) {
  std::size_t done = 0;
  while (done < file.buffer.size() && file.error_number == 0) {
    // pwrite may take only part of the bytes; the next turn sends the rest from done on.
    const ssize_t wrote =
        ::pwrite(file.fd, file.buffer.data() + done, file.buffer.size() - done,
                 file.start_offset + static_cast<off_t>(file.buffer_start + done));
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote == 0) {
      file.error_number = EIO;
    } else if (errno != EINTR) {
      file.error_number = errno;
    }
  }
  file.buffer.clear();
  return file.error_number == 0;
}

namespace {

VirtualFile& file_of(void* data) {
  return *static_cast<VirtualFile*>(data);
}

sf_count_t file_length(void* data) {
  VirtualFile& file = file_of(data);
  return static_cast<sf_count_t>(std::max(file.size, file.buffer_start + file.buffer.size()));
}

sf_count_t file_seek(sf_count_t offset, int whence, void* data) {
  VirtualFile& file = file_of(data);
  const sf_count_t from = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? static_cast<sf_count_t>(file.position)
                                               : file_length(data);
  if (from + offset < 0) {
    return -1;
  }
  file.position = static_cast<std::uint64_t>(from + offset);
  return static_cast<sf_count_t>(file.position);
}

sf_count_t file_read(void* into, sf_count_t count, void* data) {
  VirtualFile& file = file_of(data);
  // Bytes still in the buffer are not in the file yet, so pread would miss them without this
  // flush.
  if (!flush(file)) {
    return 0;
  }
  const ssize_t got = ::pread(file.fd, into, static_cast<std::size_t>(count),
                              file.start_offset + static_cast<off_t>(file.position));
  if (got < 0) {
    file.error_number = errno;
    return 0;
  }
  file.position += static_cast<std::uint64_t>(got);
  return got;
}

sf_count_t file_write(const void* from, sf_count_t count, void* data) {
  VirtualFile& file = file_of(data);
  const auto bytes = static_cast<std::uint64_t>(count);
  // Checked before anything is buffered: with a limit of 100 and position at 90, 10 bytes pass and
  // 11 are refused.
  if (file.position + bytes > file.limit_bytes) {
    file.over_limit = true;
    return 0;
  }
  // A seek broke the run: with 100 bytes buffered from 0 and position back at 4, those 100 go out
  // and a new run starts at 4.
  if (file.position != file.buffer_start + file.buffer.size()) {
    if (!flush(file)) {
      return 0;
    }
    file.buffer_start = file.position;
  } else if (file.buffer.empty()) {
    file.buffer_start = file.position;
  }
  const auto* begin = static_cast<const char*>(from);
  // A write that crosses the end of head copies only the part that fits.
  if (file.position < file.head.size()) {
    std::memcpy(file.head.data() + file.position, begin,
                std::min<std::uint64_t>(bytes, file.head.size() - file.position));
  }
  file.buffer.insert(file.buffer.end(), begin, begin + count);
  file.position += bytes;
  file.size = std::max(file.size, file.position);
  if (file.buffer.size() >= write_block_bytes && !flush(file)) {
    return 0;
  }
  return count;
}

sf_count_t file_tell(void* data) {
  return static_cast<sf_count_t>(file_of(data).position);
}

}  // namespace

SF_VIRTUAL_IO virtual_file_io{file_length, file_seek, file_read, file_write, file_tell};

}  // namespace huskal::player

// A buffered file under libsndfile's virtual I/O: large writes at the target's positions.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/sink/riff_chunks.hpp"

namespace huskal::player {

// The size of the blocks a VirtualFile writes its buffer out in.
inline constexpr std::size_t write_block_bytes = 256 * 1024;

// Where libsndfile's writes go for a target that can be gone back over: a
// buffer, written out in large blocks at the target's positions, that keeps
// the system's error and refuses what a format's size fields cannot hold.
struct VirtualFile {
  int fd = -1;
  off_t start_offset = 0;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  std::vector<char> buffer;
  std::uint64_t buffer_start = 0;
  std::uint64_t limit_bytes = UINT64_MAX;
  int error_number = 0;
  bool over_limit = false;
  // The file's first bytes as last written: its header, for the chunks that
  // follow the sound, since the target may be open for writing only.
  std::array<std::uint8_t, wav_head_bytes> head{};
};

// Writes out what the buffer holds; false (the error kept) when that failed.
bool flush(VirtualFile& file);

// libsndfile's virtual I/O over a VirtualFile, its user data.
extern SF_VIRTUAL_IO virtual_file_io;

}  // namespace huskal::player

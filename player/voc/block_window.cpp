// The window of bytes the VOC reader looks at: a buffer over the byte source, and field readers.
#include "player/voc/block_window.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace huskal::voc {

namespace {

// Slides a buffer of 64 KiB along a byte source so that parsing code sees consecutive bytes at one
// position. ensure() refills it, advance() consumes from it, and seek() stays inside it where it
// can and turns to the source otherwise. When ensure() or seek() moves the buffer's start,
// release() tells the source which older bytes it may drop.
constexpr std::size_t window_bytes = 64 * 1024;

}  // namespace

BlockWindow::BlockWindow(ByteSource& source) : source_(source), buffer_(window_bytes) {}

std::expected<void, std::string> BlockWindow::restart() {
  pos_ = end_ = 0;
  buffer_offset_ = 0;
  source_done_ = false;
  return source_.seek(0);
}

// Asking for more than the 64 KiB buffer holds leaves no room to read into, so `count` has to stay
// within it. Shifting the unread bytes to the front changes what earlier data() pointers refer to.
std::size_t BlockWindow::ensure(std::size_t count) {
  if (end_ - pos_ >= count) {
    return count;
  }
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    buffer_offset_ += pos_;
    end_ -= pos_;
    pos_ = 0;
    release();
  }
  while (end_ < count && !source_done_) {
    auto got = source_.read(std::span(buffer_.data() + end_, buffer_.size() - end_));
    if (!got) {
      read_error_ = got.error();
      source_done_ = true;
    } else if (*got == 0) {
      source_done_ = true;
    } else {
      end_ += *got;
    }
  }
  return std::min(count, end_);
}

bool BlockWindow::seek(std::uint64_t target) {
  // The buffer's end counts as inside, since the source stands there and the next read goes on
  // from it.
  if (target >= buffer_offset_ && target <= buffer_offset_ + end_) {
    pos_ = static_cast<std::size_t>(target - buffer_offset_);
    return true;
  }
  if (target > buffer_offset_ && !source_.size()) {
    pos_ = end_;
    while (offset() < target && ensure(1) > 0) {
      advance(static_cast<std::size_t>(std::min<std::uint64_t>(available(), target - offset())));
    }
    return !read_error_;
  }
  if (auto moved = source_.seek(target); !moved) {
    read_error_ = moved.error();
    return false;
  }
  buffer_offset_ = target;
  pos_ = end_ = 0;
  source_done_ = false;
  release();
  return true;
}

void BlockWindow::keep_from(std::optional<std::uint64_t> offset) {
  keep_from_ = offset;
  release();
}

void BlockWindow::release() {
  source_.forget_before(keep_from_ ? std::min(*keep_from_, buffer_offset_) : buffer_offset_);
}

}  // namespace huskal::voc

// The byte source of a stream played as it arrives.
#include "player/source/stream_source.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "player/interrupt.hpp"
#include "player/text/error_text.hpp"

namespace huskal::player {

namespace {

// Gives out bytes from a live descriptor and remembers them, so that a reader can step back and
// read them again. A read below received_ is answered by serve_kept(); a read at received_ waits
// in wait_for_bytes(), takes fresh bytes and passes them to keep() before returning them. The kept
// bytes live either in memory_ or in file_, as in_file_ tells. keep() moves them to the file when
// they outgrow memory_bytes_, and forget_before() brings them back once they shrink to half of it.
constexpr int wait_tick_ms = 50;

std::unexpected<std::string> no_room(int error_number) {
  return std::unexpected("cannot keep the stream's repeat in the temporary folder: " +
                         plain_reason(error_number));
}

// Reads exactly `into.size()` bytes at `offset` of a regular file.
sys::Result<void> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
  if (auto moved = sys::lseek(fd, static_cast<off_t>(offset), SEEK_SET); !moved) {
    return std::unexpected(moved.error());
  }
  while (!into.empty()) {
    const auto got = sys::read(fd, std::as_writable_bytes(into));
    if (!got) {
      return std::unexpected(got.error());
    }
    if (*got == 0) {
      // The file ended before the range did. Reporting EIO keeps a partly filled buffer from
      // passing as success, and the loop from spinning on empty reads.
      return std::unexpected(sys::Error{EIO});
    }
    into = into.subspan(*got);
  }
  return {};
}

sys::Result<void> write_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (auto moved = sys::lseek(fd, static_cast<off_t>(offset), SEEK_SET); !moved) {
    return std::unexpected(moved.error());
  }
  return sys::write_all(fd, std::as_bytes(bytes));
}

}  // namespace

sys::Result<int> unnamed_temporary_file() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the fallback name below would start at the root
  // directory.
  const std::string directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  if (auto fd = sys::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) {
    return fd;
  }
  // A file system without O_TMPFILE: a named file, unlinked at once.
  std::string name = directory + "/vplay-stream-XXXXXX";
  // mkostemp() writes the chosen name over the X's in place, so the unlink that follows removes
  // the right file while the descriptor keeps it usable.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(sys::Error{errno});
  }
  (void)sys::unlink(name.c_str());
  return fd;
}

StreamSource::StreamSource(int fd, bool owned, std::size_t memory_bytes)
    : fd_(fd), owned_(owned), memory_bytes_(memory_bytes) {}

// Both descriptors of `other` become -1, so its destructor closes neither of them and each keeps a
// single owner.
StreamSource::StreamSource(StreamSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      memory_bytes_(other.memory_bytes_),
      tick_(std::move(other.tick_)),
      ended_(other.ended_),
      position_(other.position_),
      received_(other.received_),
      kept_from_(other.kept_from_),
      memory_(std::move(other.memory_)),
      memory_start_(other.memory_start_),
      file_(std::exchange(other.file_, -1)),
      in_file_(other.in_file_),
      file_origin_(other.file_origin_) {}

StreamSource::~StreamSource() {
  if (fd_ >= 0 && owned_) {
    (void)sys::close(fd_);
  }
  if (file_ >= 0) {
    (void)sys::close(file_);
  }
}

std::expected<std::size_t, std::string> StreamSource::read(std::span<std::uint8_t> into) {
  if (position_ < received_) {
    // The request is cut at the last kept byte, so going over kept bytes never waits for the
    // writer. With position_ 100 and received_ 150, a request for 4096 bytes gets 50, and the next
    // read turns to the stream.
    into = into.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), received_ - position_)));
    if (auto served = serve_kept(into); !served) {
      return std::unexpected(served.error());
    }
    position_ += into.size();
    return into.size();
  }
  // An empty request must stop here: further down, a read of zero bytes would be taken for the end
  // of the stream.
  if (ended_ || into.empty()) {
    return 0;
  }
  if (auto ready = wait_for_bytes(); !ready) {
    return std::unexpected(ready.error());
  }
  const auto got = sys::read(fd_, std::as_writable_bytes(into));
  if (!got) {
    return std::unexpected(plain_reason(got.error().number));
  }
  if (*got == 0) {
    ended_ = true;
    return 0;
  }
  // position_ equals received_ here. keep() advances received_ first, and position_ follows only
  // when the bytes were stored, so it never passes received_.
  if (auto kept = keep(into.first(*got)); !kept) {
    return std::unexpected(kept.error());
  }
  position_ += *got;
  return *got;
}

std::expected<void, std::string> StreamSource::wait_for_bytes() {
  for (;;) {
    if (interrupt_signal() != 0) {
      return std::unexpected("interrupted");
    }
    struct pollfd ready{fd_, POLLIN, 0};
    // The timeout bounds how long an interrupt or the tick can go unnoticed while the writer is
    // silent.
    const auto polled = sys::poll(std::span(&ready, 1), wait_tick_ms);
    if (!polled) {
      return std::unexpected(plain_reason(polled.error().number));
    }
    // POLLHUP and POLLERR, too, are answered by the read that follows.
    if (*polled > 0) {
      return {};
    }
    if (tick_ && !tick_()) {
      return std::unexpected("interrupted");
    }
  }
}

std::expected<void, std::string> StreamSource::seek(std::uint64_t offset) {
  if (offset < kept_from_) {
    return std::unexpected("a stream cannot go back to a byte it did not keep");
  }
  // Seeking to received_ itself is allowed: the next read then takes fresh bytes. With kept_from_
  // 1000 and received_ 5000, offsets 1000 to 5000 are accepted.
  if (offset > received_) {
    return std::unexpected("a stream cannot skip ahead of what it has read");
  }
  position_ = offset;
  return {};
}

std::expected<void, std::string> StreamSource::keep(std::span<const std::uint8_t> bytes) {
  const std::uint64_t kept = received_ - kept_from_;
  // Filling the window exactly still stays in memory. With the default of 1,048,576 bytes,
  // 1,048,000 kept and 4096 arriving make 1,052,096, which goes to the file.
  if (!in_file_ && kept + bytes.size() > memory_bytes_) {
    // Past the memory window: everything kept moves to the temporary file.
    if (file_ < 0) {
      const auto made = unnamed_temporary_file();
      if (!made) {
        return no_room(made.error().number);
      }
      file_ = *made;
    }
    const auto held = std::span(memory_).subspan(memory_start_);
    // The state changes only after this write succeeds, so a failure leaves the bytes in memory_
    // intact and in_file_ false.
    if (auto written = write_at(file_, 0, held); !written) {
      return no_room(written.error().number);
    }
    file_origin_ = kept_from_;
    in_file_ = true;
    memory_.clear();
    memory_start_ = 0;
  }
  if (in_file_) {
    // New bytes land right behind those already in the file: with file_origin_ 1000 and received_
    // 5000 they start at 4000.
    if (auto written = write_at(file_, received_ - file_origin_, bytes); !written) {
      return no_room(written.error().number);
    }
  } else {
    // Forgotten bytes are erased only once they make up at least half of the vector, so an erase
    // never moves more bytes than it drops.
    if (memory_start_ > 0 && memory_start_ * 2 >= memory_.size()) {
      memory_.erase(memory_.begin(), memory_.begin() + static_cast<long>(memory_start_));
      memory_start_ = 0;
    }
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
  }
  received_ += bytes.size();
  return {};
}

std::expected<void, std::string> StreamSource::serve_kept(std::span<std::uint8_t> into) {
  if (in_file_) {
    if (auto got = read_at(file_, position_ - file_origin_, into); !got) {
      return std::unexpected(
          "the stream's repeat could not be read back from the temporary "
          "folder: " +
          plain_reason(got.error().number));
    }
    return {};
  }
  const auto from = memory_start_ + static_cast<std::size_t>(position_ - kept_from_);
  std::copy_n(memory_.begin() + static_cast<long>(from), into.size(), into.begin());
  return {};
}

void StreamSource::forget_before(std::uint64_t offset) {
  // What is still to be read is never forgotten.
  const std::uint64_t until = std::min(offset, position_);
  // From here on until lies above kept_from_ and at most at received_, so the unsigned
  // subtractions below cannot wrap.
  if (until <= kept_from_) {
    return;
  }
  if (!in_file_) {
    // Only the start index moves; keep() reclaims the space later.
    memory_start_ += static_cast<std::size_t>(until - kept_from_);
  }
  kept_from_ = until;
  // Going back at half the window, not at the full one, leaves room to grow, so a kept size near
  // the limit does not cause a move on every read.
  if (in_file_ && received_ - kept_from_ <= memory_bytes_ / 2) {
    take_back_into_memory();
  }
}

void StreamSource::take_back_into_memory() {
  std::vector<std::uint8_t> held(static_cast<std::size_t>(received_ - kept_from_));
  // Where the file cannot be read back, what is kept stays there.
  if (!read_at(file_, kept_from_ - file_origin_, held)) {
    return;
  }
  memory_ = std::move(held);
  memory_start_ = 0;
  in_file_ = false;
  // The disk space goes back at once; the file is kept for the next repeat.
  (void)sys::ftruncate(file_, 0);
}

}  // namespace huskal::player

// A sound file of another format read through libsndfile, served as VOC bytes.
#include "player/source/sound_file_source.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "player/voc/format.hpp"

namespace huskal::player {

namespace {

// Presents a sound file as a VOC file that is put together on demand: the constructor works out
// the block headers and offsets from the frame count, and samples are decoded only when read asks
// for them. read picks the region position_ falls in (file header, block header, samples or
// terminator), and read_samples fills the sample part from a cache of up to 8192 decoded frames.
// seek only sets position_; libsndfile itself is moved later, when a wanted frame is outside the
// cache and is not the one it would read next.
constexpr std::uint32_t most_block_bytes = 0xFF'FFFF;  // a block's 24-bit length
constexpr std::size_t decoded_frames = 8192;
constexpr std::uint16_t version_1_20 = 0x0114;
constexpr std::uint8_t new_sound_block = 9;
constexpr std::uint8_t continuation_block = 2;
constexpr std::uint16_t pcm_u8_format = 0;
constexpr std::uint16_t pcm_s16_format = 4;

// Appends the low count bytes of value, least significant first: 0x0114 in 2 bytes becomes 14 01.
void put(std::vector<std::uint8_t>& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

std::vector<std::uint8_t> voc_header() {
  std::vector<std::uint8_t> header(voc::signature.begin(), voc::signature.end());
  header.push_back(voc::signature_end);
  put(header, voc::header_bytes, 2);
  put(header, version_1_20, 2);
  // The check value is the complement of the version plus 0x1234, cut to 16 bits: 0xFEEB + 0x1234
  // = 0x1111F, kept as 0x111F.
  put(header, static_cast<std::uint16_t>(~version_1_20 + 0x1234u), 2);
  return header;
}

}  // namespace

std::optional<SoundFileSource> SoundFileSource::open(int fd, std::optional<FileIdentity> identity) {
  // With SF_TRUE below, sf_close also closes the descriptor it was given, so libsndfile gets a
  // duplicate and the caller's fd stays open.
  const int own_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own_fd < 0) {
    return std::nullopt;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(own_fd, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) {
    return std::nullopt;
  }
  // The channel count must fit the block header's single byte, and read_samples needs a file it
  // can seek in.
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_VOC || info.samplerate <= 0 ||
      info.channels <= 0 || info.channels > 255 || info.frames < 0 || !info.seekable) {
    sf_close(file);
    return std::nullopt;
  }
  // Floating-point samples are scaled to 16 bits, not clipped.
  sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  return SoundFileSource(file, info, identity);
}

SoundFileSource::SoundFileSource(SNDFILE* file, const SF_INFO& info,
                                 std::optional<FileIdentity> identity)
    : file_(file), info_(info), identity_(identity) {
  // 8-bit sound stays 8-bit, so that it is written back as 8-bit samples.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  sample_bytes_ = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 ? 1 : 2;
  const auto frame_bytes = static_cast<std::uint64_t>(info.channels) * sample_bytes_;
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(info.frames) * frame_bytes;
  std::uint64_t at = voc::header_bytes;
  std::uint64_t data_from = 0;
  // Runs at least once, so a sound with no frames still gets its format header, with zero sample
  // bytes.
  do {
    const bool first = data_from == 0;
    // Whole frames only, so that no frame is split between blocks; the first block's length also
    // counts its 12 format bytes. For 16-bit stereo the first block holds up to 16777200 sample
    // bytes and later ones up to 16777212.
    const std::uint64_t room = (most_block_bytes - (first ? 12u : 0u)) / frame_bytes * frame_bytes;
    const std::uint64_t bytes = std::min(room, data_bytes - data_from);
    Block block{at, {}, data_from, bytes};
    block.header.push_back(first ? new_sound_block : continuation_block);
    put(block.header, bytes + (first ? 12u : 0u), 3);
    if (first) {
      put(block.header, static_cast<std::uint32_t>(info.samplerate), 4);
      block.header.push_back(static_cast<std::uint8_t>(8 * sample_bytes_));
      block.header.push_back(static_cast<std::uint8_t>(info.channels));
      put(block.header, sample_bytes_ == 1 ? pcm_u8_format : pcm_s16_format, 2);
      put(block.header, 0, 4);
    }
    at += block.header.size() + bytes;
    data_from += bytes;
    blocks_.push_back(std::move(block));
  } while (data_from < data_bytes);
  size_bytes_ = at + 1;  // the terminator
}

// Takes file_ away from other, whose destructor then skips sf_close; otherwise the handle would be
// closed twice.
SoundFileSource::SoundFileSource(SoundFileSource&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      info_(other.info_),
      identity_(other.identity_),
      sample_bytes_(other.sample_bytes_),
      blocks_(std::move(other.blocks_)),
      size_bytes_(other.size_bytes_),
      position_(other.position_),
      decoded_(std::move(other.decoded_)),
      decoded_from_(other.decoded_from_),
      next_frame_(other.next_frame_) {}

SoundFileSource::~SoundFileSource() {
  if (file_ != nullptr) {
    sf_close(file_);
  }
}

std::expected<void, std::string> SoundFileSource::seek(std::uint64_t offset) {
  position_ = std::min(offset, size_bytes_);
  return {};
}

// Serves bytes from one region per call, so it may return fewer than asked for, and the next call
// goes on from the new position_. Zero means the end was reached or the span was empty.
std::expected<std::size_t, std::string> SoundFileSource::read(std::span<std::uint8_t> into) {
  if (into.empty() || position_ >= size_bytes_) {
    return 0;
  }
  std::size_t done = 0;
  if (position_ < voc::header_bytes) {
    const std::vector<std::uint8_t> header = voc_header();
    done = std::min<std::size_t>(into.size(), voc::header_bytes - position_);
    std::memcpy(into.data(), header.data() + position_, done);
  } else if (position_ == size_bytes_ - 1) {
    into[0] = 0;  // the terminator
    done = 1;
  } else {
    // The block the position is in: the last that starts at or before it.
    const auto block =
        std::prev(std::upper_bound(blocks_.begin(), blocks_.end(), position_,
                                   [](std::uint64_t at, const Block& b) { return at < b.offset; }));
    const std::uint64_t within = position_ - block->offset;
    if (within < block->header.size()) {
      done = std::min<std::size_t>(into.size(), block->header.size() - within);
      std::memcpy(into.data(), block->header.data() + within, done);
    } else {
      const std::uint64_t data_at = within - block->header.size();
      // Stops at this block's last sample byte, since what follows is the next block's header or
      // the terminator.
      const std::size_t wanted = std::min<std::uint64_t>(into.size(), block->data_bytes - data_at);
      auto got = read_samples(block->data_from + data_at, into.first(wanted));
      if (!got) {
        return std::unexpected(got.error());
      }
      done = *got;
    }
  }
  position_ += done;
  return done;
}

std::expected<std::size_t, std::string> SoundFileSource::read_samples(
    std::uint64_t data_at, std::span<std::uint8_t> into) {
  const auto channels = static_cast<std::uint64_t>(info_.channels);
  const std::uint64_t frame_bytes = channels * sample_bytes_;
  const std::uint64_t frame = data_at / frame_bytes;
  const std::uint64_t decoded_count = decoded_.size() / channels;
  // decoded_ starts empty, so the first call decodes. Reading straight on needs no sf_seek, as
  // next_frame_ then equals frame.
  if (frame < decoded_from_ || frame >= decoded_from_ + decoded_count) {
    if (frame != next_frame_ && sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) !=
                                    static_cast<sf_count_t>(frame)) {
      return std::unexpected(std::string("the sound file could not be read: ") +
                             sf_strerror(file_));
    }
    const std::uint64_t count =
        std::min<std::uint64_t>(decoded_frames, static_cast<std::uint64_t>(info_.frames) - frame);
    decoded_.assign(count * channels, 0);
    const sf_count_t got = sf_readf_short(file_, decoded_.data(), static_cast<sf_count_t>(count));
    // A file that holds fewer frames than it said plays silence for the rest.
    next_frame_ = frame + static_cast<std::uint64_t>(std::max<sf_count_t>(got, 0));
    decoded_from_ = frame;
    if (got < static_cast<sf_count_t>(count)) {
      next_frame_ = static_cast<std::uint64_t>(-1);  // seek again before reading on
    }
  }
  // data_at may fall inside a frame: for 16-bit stereo with decoded_from_ at 8192, byte 32770
  // belongs to frame 8192 and from is 2, the second channel's low byte.
  const std::uint64_t from = data_at - decoded_from_ * frame_bytes;
  const std::size_t count =
      std::min<std::uint64_t>(into.size(), decoded_.size() * sample_bytes_ - from);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t byte = from + i;
    if (sample_bytes_ == 1) {
      // libsndfile gives 8-bit samples in the high byte of a signed short: 18432 >> 8 is 72, and
      // 72 + 128 is 200, the unsigned byte.
      into[i] = static_cast<std::uint8_t>((decoded_[byte] >> 8) + 128);
    } else {
      const auto sample = static_cast<std::uint16_t>(decoded_[byte / 2]);
      // Low byte at even offsets, high byte at odd ones: 0x1234 gives 34, then 12.
      into[i] = static_cast<std::uint8_t>(byte % 2 == 0 ? sample : sample >> 8);
    }
  }
  return count;
}

}  // namespace huskal::player

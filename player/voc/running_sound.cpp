// The running sound: the format continuation blocks follow, and the decoders' state across blocks.
#include "player/voc/running_sound.hpp"

#include <bit>
#include <cstring>

namespace huskal::voc {

namespace {

// Holds the running sound's format and decoder state, so that data may arrive in pieces of any
// size. start() resets everything for a new transfer; decode() then turns bytes into whole
// interleaved frames by way of decode_bytes(), while count() only works out how many frames there
// would be. Both carry a cut 16-bit sample in odd_byte_ and a cut stereo frame in odd_sample_ from
// one call to the next. A-law and mu-law bytes are looked up in tables built once, on first use.
struct G711Tables {
  std::array<std::int16_t, 256> alaw{};
  std::array<std::int16_t, 256> mulaw{};
  G711Tables() {
    for (unsigned i = 0; i < 256; ++i) {
      alaw[i] = alaw_to_linear(static_cast<std::uint8_t>(i));
      mulaw[i] = mulaw_to_linear(static_cast<std::uint8_t>(i));
    }
  }
};

const G711Tables& tables() {
  static const G711Tables built;
  return built;
}

}  // namespace

// The reset also drops carried samples and the unplayable mark. It comes before the copy, so
// `format` must not refer to this object's own format_.
void RunningSound::start(const SoundFormat& format) {
  *this = RunningSound{};
  running_ = true;
  format_ = format;
  reference_pending_ = has_reference_byte(format.codec);
}

void RunningSound::stop_unplayable() {
  running_ = false;
  stopped_unplayable_ = true;
}

// Leaves the carried parts out and changes no state; a frame left incomplete is rounded away.
std::uint64_t RunningSound::block_frames(std::uint64_t bytes, bool new_transfer) const {
  return samples_in(format_.codec, bytes, new_transfer && reference_pending_) /
         static_cast<std::uint64_t>(format_.channels);
}

std::uint64_t RunningSound::count(std::uint64_t bytes) {
  std::uint64_t samples = 0;
  if (format_.codec == Codec::pcm_s16) {
    const std::uint64_t with_odd = bytes + (odd_byte_ ? 1 : 0);
    samples = with_odd / 2;
    // The stored 0 is a placeholder: states compared while counting then differ only in whether a
    // byte is carried. Two 16-bit stereo blocks of 5 bytes give 1 frame each: the first carries a
    // byte, the second makes 3 samples with it and carries one.
    odd_byte_ = with_odd % 2 != 0 ? std::optional<std::uint8_t>(0) : std::nullopt;
  } else {
    samples = samples_in(format_.codec, bytes, reference_pending_);
    if (bytes > 0) {
      reference_pending_ = false;
    }
  }
  const std::uint64_t total = (odd_sample_ ? 1 : 0) + samples;
  const auto channels = static_cast<std::uint64_t>(format_.channels);
  odd_sample_ = total % channels != 0 ? std::optional<std::int16_t>(0) : std::nullopt;
  return total / channels;
}

// `capacity` must be at least 2, as the subtraction is unsigned. At four samples per byte, a
// capacity of 16384 allows 4095 bytes.
std::size_t RunningSound::max_bytes(std::size_t capacity) const {
  // Room for a sample carried over from the last call and one completed from an odd byte.
  return (capacity - 2) / max_samples_per_byte(format_.codec);
}

std::size_t RunningSound::decode(const std::uint8_t* data, std::size_t count, std::int16_t* out) {
  std::size_t produced = 0;
  // The carried sample goes first, which keeps the channels in order across calls.
  if (odd_sample_) {
    out[produced++] = *odd_sample_;
    odd_sample_.reset();
  }
  produced += decode_bytes(data, count, out + produced);
  const auto channels = static_cast<std::size_t>(format_.channels);
  const std::size_t whole = produced - produced % channels;
  if (whole < produced) {
    // One slot is enough because a mono or stereo frame can leave at most one sample over.
    odd_sample_ = out[whole];
  }
  return whole;
}

std::size_t RunningSound::decode_bytes(const std::uint8_t* data, std::size_t count,
                                       std::int16_t* out) {
  std::size_t produced = 0;
  std::size_t i = 0;
  switch (format_.codec) {
    case Codec::pcm_u8:
      // (x - 128) * 256 as bit operations, which the compiler vectorises.
      for (; i < count; ++i) {
        // Flipping the top bit recentres the byte: 0x80 gives 0, 0x00 gives -32768 and 0xFF gives
        // 32512.
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((data[i] ^ 0x80u) << 8));
      }
      return count;
    case Codec::alaw:
    case Codec::mulaw: {
      const auto& table = format_.codec == Codec::alaw ? tables().alaw : tables().mulaw;
      for (; i < count; ++i) {
        out[i] = table[data[i]];
      }
      return count;
    }
    case Codec::pcm_s16:
      if (odd_byte_ && count > 0) {
        // The carried byte is the low half: 0x34 followed by 0x12 gives 0x1234.
        out[produced++] = static_cast<std::int16_t>(*odd_byte_ | (data[0] << 8));
        odd_byte_.reset();
        i = 1;
      }
      if constexpr (std::endian::native == std::endian::little) {
        // The file's byte order is the host's: the samples are the bytes.
        const std::size_t pairs = (count - i) / 2;
        // A copy rather than a cast, since `data + i` need not be aligned for 16-bit access.
        std::memcpy(out + produced, data + i, pairs * 2);
        produced += pairs;
        i += pairs * 2;
      }
      for (; i + 1 < count; i += 2) {
        out[produced++] = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
      }
      if (i < count) {
        odd_byte_ = data[i];
      }
      return produced;
    case Codec::adpcm4:
    case Codec::adpcm2_6:
    case Codec::adpcm2:
      // The first byte of a transfer is both the decoder's starting value and a sample of its own.
      // An empty call leaves it pending.
      if (reference_pending_ && count > 0) {
        creative_ = CreativeAdpcmState{data[0], 0};
        out[produced++] = u8_to_s16(data[0]);
        reference_pending_ = false;
        i = 1;
      }
      for (; i < count; ++i) {
        produced += decode_creative_byte(format_.codec, creative_, data[i], out + produced);
      }
      return produced;
    case Codec::adpcm16: {
      const auto channels = static_cast<unsigned>(format_.channels);
      for (; i < count; ++i) {
        // The high nibble comes first. In stereo the nibbles alternate between two separate
        // decoder states; in mono next_channel_ stays 0.
        out[produced++] = decode_adpcm16_nibble(adpcm16_[next_channel_], data[i] >> 4);
        next_channel_ = (next_channel_ + 1) % channels;
        out[produced++] = decode_adpcm16_nibble(adpcm16_[next_channel_], data[i] & 0x0Fu);
        next_channel_ = (next_channel_ + 1) % channels;
      }
      return produced;
    }
  }
  return 0;
}

}  // namespace huskal::voc

// Turns decoded segments of any rate and channel count into one output stream.
#include "player/upmix_resampler.hpp"

#include <soxr.h>

#include <cmath>
#include <cstdlib>

namespace huskal::player {

namespace {
// Brings each segment to the output's channel count first and then to its rate, and passes the
// result to the sink. Sound already at the output rate goes straight through; other sound runs
// through a soxr resampler that is kept between calls, so segments of one rate join without a
// seam. Before the rate changes, the resampler is drained, so its held-back tail reaches the sink
// ahead of newer sound. flush() must follow the last put() to bring out that tail.
constexpr std::size_t resampled_frames = 8192;
constexpr std::size_t resampler_room_bytes = 4 * 1024 * 1024;
}  // namespace

UpmixResampler::UpmixResampler(AudioSink& sink, StreamFormat output)
    : sink_(sink),
      output_(output),
      resampled_(resampled_frames * static_cast<std::size_t>(output.channels)) {}

// Frees the resampler without writing what it still holds.
UpmixResampler::~UpmixResampler() {
  if (resampler_ != nullptr) {
    soxr_delete(resampler_);
  }
}

std::expected<void, std::string> UpmixResampler::emit(std::span<const std::int16_t> samples) {
  // A resampler may take input and give no frames yet, so an empty result is normal and never
  // reaches the sink.
  if (samples.empty()) {
    return {};
  }
  return sink_.write(samples);
}

std::expected<void, std::string> UpmixResampler::drain_resampler() {
  if (resampler_ == nullptr) {
    return {};
  }
  for (;;) {
    std::size_t done = 0;
    // A null input tells soxr that the sound has ended; it then hands out its tail, one buffer at
    // a time, until it gives 0 frames.
    if (soxr_error_t error = soxr_process(resampler_, nullptr, 0, nullptr, resampled_.data(),
                                          resampled_frames, &done)) {
      return std::unexpected(std::string("resampling failed: ") + error);
    }
    if (done == 0) {
      break;
    }
    if (auto written =
            emit(std::span(resampled_.data(), done * static_cast<std::size_t>(output_.channels)));
        !written) {
      return written;
    }
  }
  // After the end of input this resampler cannot take more sound, so the next put() that needs one
  // creates it afresh.
  soxr_delete(resampler_);
  resampler_ = nullptr;
  return {};
}

std::expected<void, std::string> UpmixResampler::put(std::span<const std::int16_t> samples,
                                                     double rate_hz, int channels) {
  const auto out_channels = static_cast<std::size_t>(output_.channels);
  if (channels < output_.channels) {
    // Treats the input as mono and repeats each sample in every output channel: 5, 7 becomes 5, 5,
    // 7, 7 for stereo.
    upmixed_.resize(samples.size() * out_channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      for (std::size_t c = 0; c < out_channels; ++c) {
        upmixed_[i * out_channels + c] = samples[i];
      }
    }
    samples = upmixed_;
  } else if (channels > output_.channels) {
    // Stereo on a mono output, as a stream that turns stereo after its
    // output opened brings: the mean of the two channels.
    upmixed_.resize(samples.size() / 2);
    for (std::size_t i = 0; i < upmixed_.size(); ++i) {
      // The sum is made in int, so 30000 + 30000 does not overflow; the half is cut towards zero,
      // 3 and 4 giving 3.
      upmixed_[i] = static_cast<std::int16_t>((samples[2 * i] + samples[2 * i + 1]) / 2);
    }
    samples = upmixed_;
  }
  // A rate within half a hertz, such as 44099.7 for 44100, counts as equal and is not resampled.
  if (std::lround(rate_hz) == output_.rate_hz) {
    if (auto drained = drain_resampler(); !drained) {
      return drained;
    }
    return emit(samples);
  }
  if (resampler_ != nullptr && resampler_rate_hz_ != rate_hz) {
    if (auto drained = drain_resampler(); !drained) {
      return drained;
    }
  }
  if (resampler_ == nullptr) {
    // libsoxr does not check its allocations: it would crash where memory
    // runs short. Its working memory (under 2 MiB) is asked for first, so a
    // shortage is an error here instead.
    void* room = std::malloc(resampler_room_bytes);
    if (room == nullptr) {
      return std::unexpected("out of memory");
    }
    std::free(room);
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_io_spec_t quiet = io;
    // soxr adds dither noise to 16-bit output unless this flag is set.
    quiet.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler_ =
        soxr_create(rate_hz, output_.rate_hz, output_.channels, &error, &quiet, &quality, nullptr);
    if (error != nullptr) {
      resampler_ = nullptr;
      return std::unexpected(std::string("resampling failed: ") + error);
    }
    resampler_rate_hz_ = rate_hz;
  }
  // By now samples has the output's channel count, so frames are counted with that and not with
  // channels.
  std::size_t frames_left = samples.size() / out_channels;
  const std::int16_t* in = samples.data();
  while (frames_left > 0) {
    std::size_t used = 0;
    std::size_t done = 0;
    // One call may use only part of the input, as the output buffer holds 8192 frames: 4096 frames
    // going from 8000 to 48000 Hz make about 24576, so the loop goes round several times.
    if (soxr_error_t error = soxr_process(resampler_, in, frames_left, &used, resampled_.data(),
                                          resampled_frames, &done)) {
      return std::unexpected(std::string("resampling failed: ") + error);
    }
    in += used * out_channels;
    frames_left -= used;
    if (auto written = emit(std::span(resampled_.data(), done * out_channels)); !written) {
      return written;
    }
  }
  return {};
}

std::expected<void, std::string> UpmixResampler::flush() {
  return drain_resampler();
}

}  // namespace huskal::player

// Turns decoded segments of any rate and channel count into one output stream.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "player/sink/audio_sink.hpp"

struct soxr;

namespace huskal::player {

// Upmixes mono to the output's channels (or mixes stereo down to a mono
// output) and resamples with libsoxr where a
// segment's rate, rounded to whole hertz, differs from the output rate. One
// resampler runs per stretch of equal input rate and is flushed when the rate
// changes, so no frame is lost or doubled at a change.
class UpmixResampler {
 public:
  UpmixResampler(AudioSink& sink, StreamFormat output);
  ~UpmixResampler();
  UpmixResampler(const UpmixResampler&) = delete;
  UpmixResampler& operator=(const UpmixResampler&) = delete;

  [[nodiscard]] std::expected<void, std::string> put(std::span<const std::int16_t> samples,
                                                     double rate_hz, int channels);
  // Flushes the resampler; call once at the end of the stream.
  [[nodiscard]] std::expected<void, std::string> flush();

 private:
  std::expected<void, std::string> emit(std::span<const std::int16_t> samples);
  std::expected<void, std::string> drain_resampler();

  AudioSink& sink_;
  StreamFormat output_;
  soxr* resampler_ = nullptr;
  double resampler_rate_hz_ = 0;
  std::vector<std::int16_t> upmixed_;
  std::vector<std::int16_t> resampled_;
};

}  // namespace huskal::player

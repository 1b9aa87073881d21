// The sound-file sink: writes the stream through libsndfile.
#include "player/file_sink.hpp"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace huskal::player {

std::optional<int> sound_file_format(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "music.d/boom" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  static constexpr std::array<std::pair<const char*, int>, 6> formats{{
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
  }};
  for (const auto& [name, format] : formats) {
    if (ext == name) {
      return format;
    }
  }
  return std::nullopt;
}

// Closes a file that was opened but not finished; finish() clears the pointer, so nothing is
// closed twice.
FileSink::~FileSink() {
  if (file_ != nullptr) {
    sf_close(file_);
  }
}

std::expected<StreamFormat, std::string> FileSink::open(StreamFormat wanted) {
  const std::optional<int> format = sound_file_format(path_);
  if (!format) {
    return std::unexpected(
        "no sound file format for this extension (use .wav, .flac, .aiff or .ogg)");
  }
  SF_INFO info{};
  info.samplerate = wanted.rate_hz;
  info.channels = wanted.channels;
  info.format = *format;
  // Checked before sf_open, which would create the file or empty an existing one even if the
  // format could not hold the stream.
  if (!sf_format_check(&info)) {
    return std::unexpected("this file format cannot hold " + std::to_string(wanted.rate_hz) +
                           " Hz");
  }
  file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) {
    // There is no handle after a failed open, so the reason is asked for with a null one.
    return std::unexpected(sf_strerror(nullptr));
  }
  channels_ = wanted.channels;
  return wanted;
}

std::expected<void, std::string> FileSink::write(std::span<const std::int16_t> samples) {
  // Samples of the channels are interleaved and libsndfile counts frames: 960 samples in stereo
  // are 480 frames. open() must have succeeded first, as it sets the handle and the channel count.
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels_));
  if (sf_writef_short(file_, samples.data(), frames) != frames) {
    return std::unexpected(sf_strerror(file_));
  }
  // Counted only after a complete write; played_frames() returns this sum.
  frames_written_ += static_cast<std::uint64_t>(frames);
  return {};
}

std::expected<void, std::string> FileSink::finish() {
  // The pointer is cleared before closing, so a second call or the destructor finds nothing to
  // close. The result of sf_close matters because closing completes the file.
  SNDFILE* file = std::exchange(file_, nullptr);
  if (file != nullptr && sf_close(file) != 0) {
    return std::unexpected("the file could not be completed");
  }
  return {};
}

void FileSink::abandon() {
  (void)finish();
}

}  // namespace huskal::player

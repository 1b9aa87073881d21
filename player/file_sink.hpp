// The sound-file sink: writes the stream through libsndfile.
#pragma once

#include <optional>
#include <string>

#include "player/audio_sink.hpp"

typedef struct sf_private_tag SNDFILE;

namespace huskal::player {

// The libsndfile format for a file name's extension (.wav, .flac, .aiff, .ogg),
// or nothing when the extension names no format offered.
[[nodiscard]] std::optional<int> sound_file_format(const std::string& path);

class FileSink final : public AudioSink {
 public:
  explicit FileSink(std::string path) : path_(std::move(path)) {}
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  std::expected<StreamFormat, std::string> open(StreamFormat wanted) override;
  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override;
  std::expected<void, std::string> finish() override;
  void abandon() override;
  std::uint64_t played_frames() const override { return frames_written_; }

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  int channels_ = 1;
  std::uint64_t frames_written_ = 0;
};

}  // namespace huskal::player

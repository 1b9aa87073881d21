// The sound-file sink: encodes the stream through libsndfile into the file an export names.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.hpp"
#include "player/file_identity.hpp"
#include "player/options.hpp"
#include "player/sink/audio_sink.hpp"
#include "player/sink/export_target.hpp"
#include "player/sink/file_formats.hpp"
#include "player/sink/stream_pump.hpp"
#include "player/structure_tracker.hpp"

typedef struct sf_private_tag SNDFILE;

namespace huskal::player {

struct VirtualFile;

class FileSink final : public AudioSink {
 public:
  // Prepares the export the options ask for: its format (by --type or the
  // output's extension) and its target, which is never the file `input` the
  // sound is read from. The error is a whole message line, the output's name first.
  [[nodiscard]] static std::expected<std::unique_ptr<FileSink>, std::string> prepare(
      const PlayOptions& options, const std::optional<FileIdentity>& input);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Takes the wanted rate where the format holds it (for a format of a few
  // rates, such as Opus, a rate it holds when none was asked for), and the
  // wanted sample width where the format has it (--bits where given). Errors
  // here and below are whole message lines.
  std::expected<StreamFormat, std::string> open(StreamFormat wanted) override;
  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override;
  // Completes the file and puts it into place.
  std::expected<void, std::string> finish() override;
  // Stops, leaving no file and the target as it was where it can.
  void abandon() override;
  std::uint64_t played_frames() const override { return frames_written_; }
  std::uint64_t written_frames() const override { return frames_written_; }
  void pause() override {}
  void resume() override {}
  std::uint64_t discard() override { return frames_written_; }
  // Notes the sound's structure for the file: its comment in every format
  // that has one; cue points and loops in a WAV file that is not a stream.
  StructureTracker* structure() override { return structure_.get(); }

  // The line that tells the export was stopped for `reason`, and what it left.
  [[nodiscard]] std::string stopped_text(std::string_view reason) const;
  [[nodiscard]] bool completed() const { return target_.committed(); }

 private:
  FileSink(const PlayOptions& options, ExportTarget target, FileFormat file_format,
           std::optional<StreamPump> pump);
  std::expected<void, std::string> open_encoder(int rate_hz, int channels, int subtype);
  // Copies what the encoder wrote for a stream onto the target; a failure is
  // kept for write_failure().
  bool forward();
  std::string failure(std::string_view reason) const;
  std::string cannot_hold(int rate_hz, int channels) const;
  std::string write_failure() const;

  std::string name_;
  std::optional<int> bits_;
  bool rate_chosen_;
  ExportTarget target_;
  FileFormat file_format_;
  std::unique_ptr<VirtualFile> file_;
  // The pipe a stream is encoded into: set when the target is not seekable.
  std::optional<StreamPump> pump_;
  // Set to its default while a stream is written, so that a reader that goes
  // away ends the export quietly.
  std::optional<sys::ScopedSignal> broken_pipe_;
  SNDFILE* encoder_ = nullptr;
  int channels_ = 1;
  int rate_hz_ = 0;
  std::optional<std::uint64_t> expected_bytes_;
  // The frames a WAV stream's header declares, when its length was known:
  // no more are written, and silence makes up any that are missing.
  std::optional<std::uint64_t> declared_frames_;
  int subtype_ = 0;
  std::unique_ptr<StructureTracker> structure_;
  std::uint64_t frames_written_ = 0;
  // For 8-bit samples written as bytes: what is added to each sample's top byte.
  std::optional<int> byte_offset_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace huskal::player

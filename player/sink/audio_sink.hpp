// The audio-sink interface: where decoded, resampled 16-bit frames go.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace huskal::player {

struct StreamFormat {
  int rate_hz = 0;
  int channels = 0;
  // The width of the samples' values: 8 when every sample is an 8-bit value
  // (a multiple of 256), else 16. A sound file keeps it where it can.
  int bits = 16;
  // How many frames the stream is expected to hold, when that is known.
  std::optional<std::uint64_t> frames{};
  // What a sound server shows for the stream: the name of the file played.
  std::string title{};
  // Whether `frames` is exactly the count that will be written: nothing
  // between the decoder and the sink (a resampler) rounds it.
  bool frames_exact = false;
};

class StructureTracker;

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Where the markers, texts and loops of the sound are noted for the output
  // to hold; none for an output that holds none of them.
  [[nodiscard]] virtual StructureTracker* structure() { return nullptr; }
  // Opens the output for the wanted format; returns the format it takes,
  // whose rate the caller resamples to. A device already open for the same
  // format stays open, so files played in a row follow each other without a
  // gap; one open for another format plays out what it holds first.
  [[nodiscard]] virtual std::expected<StreamFormat, std::string> open(StreamFormat wanted) = 0;
  // Takes interleaved frames; may wait until the output has room.
  [[nodiscard]] virtual std::expected<void, std::string> write(
      std::span<const std::int16_t> samples) = 0;
  // Waits until everything written has been played, or completes the file.
  [[nodiscard]] virtual std::expected<void, std::string> finish() = 0;
  // Ends one sound of several played in a row: waits only until what is
  // left to hear of it is short, the output still playing, so that the next
  // sound written follows it without a gap. The last sound ends with finish().
  [[nodiscard]] virtual std::expected<void, std::string> end_sound() { return finish(); }
  // Frames played since the output was opened: taken by write() and no
  // longer held by the output; for a file, the frames written.
  [[nodiscard]] virtual std::uint64_t played_frames() const = 0;
  // Frames written since the output was opened: where the next frame
  // written goes, and the count played_frames() comes up to.
  [[nodiscard]] virtual std::uint64_t written_frames() const = 0;
  // Closes the output at once, dropping what has not been played.
  virtual void abandon() = 0;
  // Holds the sound where it is: nothing more is played, and played_frames()
  // stands still, until resume(). The output stays held across open(), so
  // a file that follows starts held. A file being written has no time to
  // hold; for it both do nothing.
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Drops what has been written and can still be taken back, keeping the
  // output open. Returns the count of played_frames() at which the next
  // frame written will be heard: what a sound server holds and cannot give
  // back is heard before it. A file keeps what has been written to it.
  virtual std::uint64_t discard() = 0;
  // Whether the output went away while it played (its sound server ended
  // or stopped answering); write() and finish() have then failed.
  [[nodiscard]] virtual bool lost() const { return false; }

  // Has `tick` called every few milliseconds while write() or finish() wait
  // for the output, so the caller can keep its display current; when it
  // returns false, they return at once without error, the rest unwritten or
  // unplayed (the caller then flushes or goes on). An empty function calls
  // nothing.
  void while_waiting(std::function<bool()> tick) { tick_ = std::move(tick); }

 protected:
  // Whether to go on waiting.
  [[nodiscard]] bool waiting() const { return !tick_ || tick_(); }

 private:
  std::function<bool()> tick_;
};

}  // namespace huskal::player

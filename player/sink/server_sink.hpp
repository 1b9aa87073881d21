// An audio device sink that plays through a sound server's own API, and can tell a server missing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "player/sink/audio_sink.hpp"

namespace huskal::player {

// A stream on a sound server. Its open() fails when no server answers; the
// sink then says so with no_server(), and the next API may be tried. What
// the servers' sinks share is here: when a stream is kept, played out or
// opened again, and when the connection is made again.
class ServerSink : public AudioSink {
 public:
  // True when the last open() failed because no server answered (rather
  // than for a device or format the server refused).
  [[nodiscard]] bool no_server() const { return no_server_; }
  bool lost() const override { return lost_; }
  std::uint64_t written_frames() const override { return written_frames_; }

  // Keeps a stream open for the same format. Otherwise the sound before is
  // heard to its end, and a connection the server dropped is made again.
  std::expected<StreamFormat, std::string> open(StreamFormat wanted) final;

 protected:
  [[nodiscard]] virtual bool streaming() const = 0;
  [[nodiscard]] virtual bool connected() const = 0;
  // Whether the connection still stands: the server has not gone away.
  [[nodiscard]] virtual bool connection_good() = 0;
  virtual void disconnect() = 0;
  // Loads the API's library and connects; false when no server answers.
  [[nodiscard]] virtual bool connect() = 0;
  // Opens the stream on the connection; sets wanted_, have_ and the counts.
  [[nodiscard]] virtual std::expected<StreamFormat, std::string> open_stream(
      StreamFormat wanted) = 0;
  virtual void close_stream() = 0;

  // After a wait that did not end ready: an interrupt, or the caller ending
  // the wait, is no failure (the caller sees it and goes on), a lost stream is.
  [[nodiscard]] std::expected<void, std::string> failure() const {
    if (!lost_) {
      return {};
    }
    return std::unexpected(std::string("the audio device was lost"));
  }

  StreamFormat wanted_;  // what the open stream was asked for
  StreamFormat have_;    // what it took
  std::uint64_t written_frames_ = 0;
  std::uint64_t drained_frames_ = 0;  // written_frames_ when the stream last played out
  bool no_server_ = false;
  bool lost_ = false;
  bool held_ = false;  // paused by pause() until resume()
};

}  // namespace huskal::player

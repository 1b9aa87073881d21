// What the sinks on a sound server's own API share: a stream kept, played out or opened again.
#include "player/sink/server_sink.hpp"

namespace huskal::player {

std::expected<StreamFormat, std::string> ServerSink::open(StreamFormat wanted) {
  if (streaming() && !lost_ && wanted.rate_hz == wanted_.rate_hz &&
      wanted.channels == wanted_.channels) {
    return have_;
  }
  // The sound before, of another format, is heard to its end first.
  if (streaming() && !lost_) {
    (void)finish();
  }
  close_stream();
  no_server_ = false;
  if (lost_ || (connected() && !connection_good())) {
    disconnect();
    lost_ = false;
  }
  if (!connected() && !connect()) {
    no_server_ = true;
    return std::unexpected("no sound server answers");
  }
  return open_stream(wanted);
}

}  // namespace huskal::player

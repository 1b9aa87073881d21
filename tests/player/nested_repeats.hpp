// A file of nested long repeats, and a run bounded in time, for the runs that describe and play it.
#pragma once

#include <string>
#include <vector>

#include "tools/vocwrite/voc_writer.hpp"

namespace huskal::testing {

// A tiny sound block inside `depth` repeats of 65,535 passes each.
inline vocwrite::Bytes nested_repeats(int depth) {
  vocwrite::VocWriter file;
  for (int i = 0; i < depth; ++i) {
    file.repeat_start(0xFFFE);
  }
  file.sound_data(156, vocwrite::Codec::pcm_u8, {0x81, 0x82});
  for (int i = 0; i < depth; ++i) {
    file.repeat_end();
  }
  return file.terminator().bytes();
}

// vplay under `timeout`, so that a run that walks the passes fails the test in
// seconds instead of holding it for hours; 124 is timeout's exit code.
inline std::vector<std::string> bounded(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"timeout", "20"});
  return argv;
}

}  // namespace huskal::testing

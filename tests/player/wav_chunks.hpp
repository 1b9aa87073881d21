// A reader of a WAV file's chunks, written from the RIFF WAVE description, to check what vplay
// writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace huskal::testing {

struct WavCue {
  std::uint32_t id = 0;
  std::uint32_t position = 0;
  std::string chunk;  // the fccChunk field: "data"
  std::uint32_t sample_offset = 0;
};

struct WavLoop {
  std::uint32_t type = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // the last sample of the loop
  std::uint32_t play_count = 0;
};

struct WavChunks {
  bool riff = false;               // "RIFF" ... "WAVE"
  bool sizes_agree = false;        // the RIFF size is the file's, and each chunk lies inside it
  std::vector<std::string> order;  // the top-level chunk ids, in file order
  std::uint32_t data_bytes = 0;
  std::vector<WavCue> cues;
  std::map<std::uint32_t, std::string> labels;  // "labl" texts by cue id
  std::vector<WavLoop> loops;
  std::uint32_t sample_period_ns = 0;
  std::string comment;  // "ICMT" of "LIST" "INFO"
};

[[nodiscard]] WavChunks read_wav_chunks(const std::vector<std::uint8_t>& bytes);

}  // namespace huskal::testing

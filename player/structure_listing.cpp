// What --info lists of a sound file that is not a VOC file: its format, cue points, loops and
// comment.
#include "player/structure_listing.hpp"

#include <fcntl.h>
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/system.hpp"
#include "player/sink/riff_chunks.hpp"
#include "player/text/display_text.hpp"

namespace huskal::player {

namespace {

// Builds the listing in two steps. sound_file_listing() opens the file with libsndfile for its
// format and length, then fills a SoundStructure: from read_wav_structure() for the WAV, WAVEX and
// RF64 types, from library_structure() for the others. structure_lines() then writes only those
// parts of it that are not empty, using place_text() for each position in both tables.
std::string format_name(int format, int command) {
  SF_FORMAT_INFO info{};
  info.format = format;
  // Format queries need no open file, hence the null handle. They return 0 on success, unlike the
  // cue and instrument commands below, which return SF_TRUE.
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr) {
    return "unknown";
  }
  return info.name;
}

// The column widths 12 and 10 match the headings in structure_lines() and must change together
// with them. Frame 22050 at 44100 Hz shows as 0.500 seconds. `rate_hz` must not be 0.
std::string place_text(std::uint64_t frame, int rate_hz) {
  char text[64];
  std::snprintf(text, sizeof text, "%12llu  %10s", static_cast<unsigned long long>(frame),
                seconds_number(static_cast<double>(frame) / rate_hz).c_str());
  return text;
}

// What libsndfile reads of a file's structure: its comment, and the cue
// points and loops of the formats it reads them from.
SoundStructure library_structure(SNDFILE* file) {
  SoundStructure structure;
  if (const char* comment = sf_get_string(file, SF_STR_COMMENT)) {
    structure.comment = comment;
  }
  std::uint32_t count = 0;
  if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0) {
    // The cue points follow their count, as SF_CUES_VAR lays them out.
    const std::size_t head = offsetof(SF_CUES, cue_points);
    // SF_CUES has a fixed number of points, so the buffer is sized from the count just asked for.
    std::vector<unsigned char> buffer(head + count * sizeof(SF_CUE_POINT));
    if (sf_command(file, SFC_GET_CUE, buffer.data(), static_cast<int>(buffer.size())) == SF_TRUE) {
      std::uint32_t read = 0;
      std::memcpy(&read, buffer.data(), sizeof read);
      // The second count comes from the filled buffer; taking the smaller of the two keeps the
      // loop inside what was allocated.
      for (std::uint32_t i = 0; i < std::min(read, count); ++i) {
        SF_CUE_POINT point;
        // Each point is copied out because the byte buffer promises no alignment for SF_CUE_POINT.
        std::memcpy(&point, buffer.data() + head + i * sizeof point, sizeof point);
        // A name that fills its whole array has no terminating NUL, so the length is bounded by
        // the array.
        structure.cues.push_back(
            {point.sample_offset, std::string(point.name, strnlen(point.name, sizeof point.name))});
      }
    }
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    // The loops array of SF_INSTRUMENT has 16 entries, whatever loop_count says.
    for (int i = 0; i < std::min(instrument.loop_count, 16); ++i) {
      const auto& loop = instrument.loops[i];
      structure.loops.push_back({loop.start, loop.end, loop.count});
    }
  }
  return structure;
}

}  // namespace

std::string structure_lines(const SoundStructure& structure, int rate_hz) {
  std::string lines;
  if (!structure.cues.empty()) {
    lines += "cue points: " + std::to_string(structure.cues.size()) + "\n";
    char heading[64];
    std::snprintf(heading, sizeof heading, "%12s  %10s  %s\n", "frame", "seconds", "label");
    lines += heading;
    for (const CuePoint& cue : structure.cues) {
      lines += place_text(cue.frame, rate_hz) + "  \"" + printable(cue.label) + "\"\n";
    }
  }
  if (!structure.loops.empty()) {
    lines += "loops: " + std::to_string(structure.loops.size()) + "\n";
    char heading[80];
    std::snprintf(heading, sizeof heading, "%12s  %10s  %12s  %10s  %s\n", "from frame", "seconds",
                  "to frame", "seconds", "played");
    lines += heading;
    for (const SamplerLoop& loop : structure.loops) {
      // A play count of 0 stands for a loop without end, so it is never printed as "0 times".
      lines += place_text(loop.start_frame, rate_hz) + "  " + place_text(loop.end_frame, rate_hz) +
               "  " +
               (loop.play_count == 0 ? std::string("endlessly")
                                     : std::to_string(loop.play_count) + " times") +
               "\n";
    }
  }
  if (!structure.comment.empty()) {
    lines += "comment: \"" + printable(structure.comment) + "\"\n";
  }
  return lines;
}

std::optional<std::string> sound_file_listing(const std::string& path,
                                              const std::string& shown_name) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return std::nullopt;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  SoundStructure structure;
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64) {
    if (const auto fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
      // When the chunks cannot be read, the structure stays empty and the listing still has its
      // format line.
      structure = read_wav_structure(*fd).value_or(SoundStructure{});
      (void)sys::close(*fd);
    }
  } else {
    structure = library_structure(file);
  }
  sf_close(file);
  // The substitute 1 only keeps the divisions below defined; the format line prints the rate as
  // libsndfile gave it.
  const int rate_hz = info.samplerate > 0 ? info.samplerate : 1;
  std::string listing =
      shown_name + ": " + format_name(major, SFC_GET_FORMAT_INFO) + ", " +
      format_name(info.format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO) + ", " +
      std::to_string(info.samplerate) + " Hz, " +
      (info.channels == 1 ? std::string("mono") : std::to_string(info.channels) + " channels") +
      ", " + std::to_string(info.frames) + " frames (" +
      seconds_text(static_cast<double>(info.frames) / rate_hz) + ")\n";
  return listing + structure_lines(structure, rate_hz);
}

}  // namespace huskal::player

// The sound-file formats libsndfile offers on this system, found by name.
#include "player/sink/file_formats.hpp"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace huskal::player {

namespace {

// Usual names of formats that libsndfile lists under another extension.
struct ExtraName {
  // Kept in lower case, since file_format_named() compares it with the lowered type name.
  const char* type;
  int major;
  // Passed on as FileFormat::preferred_subtype; 0 leaves the choice of encoding to the sink.
  int subtype;
};
constexpr std::array<ExtraName, 4> extra_names{{
    {"aif", SF_FORMAT_AIFF, 0},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
}};

struct Listed {
  int major;
  std::string extension;
  std::string name;
};

// One of libsndfile's lists: its major formats or its encodings.
std::vector<SF_FORMAT_INFO> libsndfile_list(int count_command, int item_command) {
  // Stays 0 if the command does not fill it in, which makes the list empty rather than an error.
  int count = 0;
  sf_command(nullptr, count_command, &count, sizeof count);
  std::vector<SF_FORMAT_INFO> items;
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The field goes in as an index into the list and comes back as the format's code, so it has
    // to be set anew for each item.
    info.format = i;
    if (sf_command(nullptr, item_command, &info, sizeof info) == 0 && info.name != nullptr) {
      items.push_back(info);
    }
  }
  return items;
}

std::vector<Listed> libsndfile_formats() {
  std::vector<Listed> formats;
  for (const SF_FORMAT_INFO& info :
       libsndfile_list(SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR)) {
    // A format without an extension could not be found by name, and a null pointer must not reach
    // the std::string.
    if (info.extension != nullptr) {
      const std::string_view name(info.name);
      // The name is cut before its bracketed part: "WAV (Microsoft)" becomes "WAV". Without one,
      // find() gives npos and substr() keeps the whole name.
      formats.push_back(
          {info.format, info.extension, std::string(name.substr(0, name.find(" (")))});
    }
  }
  return formats;
}

const std::vector<Listed>& formats() {
  // Asked of libsndfile once, on first use; later calls share the same list, so references into it
  // stay good.
  static const std::vector<Listed> listed = libsndfile_formats();
  return listed;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Through unsigned char, because tolower() is undefined for the negative values a plain char
    // may have.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Gives nothing when this libsndfile does not list the major format. The subtype is only carried
// along, not checked here.
std::optional<FileFormat> listed_major(int major, int subtype) {
  for (const Listed& f : formats()) {
    if (f.major == major) {
      return FileFormat{f.major, f.name, subtype};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileFormat> file_format_named(std::string_view type) {
  const std::string wanted = lower(type);
  // libsndfile's own extensions are tried before the extra names, so an extra name counts only
  // where no listed extension matches.
  for (const Listed& f : formats()) {
    if (f.extension == wanted) {
      return FileFormat{f.major, f.name, 0};
    }
  }
  for (const ExtraName& extra : extra_names) {
    if (wanted == extra.type) {
      return listed_major(extra.major, extra.subtype);
    }
  }
  return std::nullopt;
}

std::optional<FileFormat> file_format_of_path(std::string_view path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is the base name.
  const std::string_view base = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = base.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".wav" names no format, while "a.b.wav"
  // gives "wav".
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return file_format_named(base.substr(dot + 1));
}

std::vector<std::string> file_type_names() {
  std::vector<std::string> names;
  for (const Listed& f : formats()) {
    if (!needs_second_file(f.major)) {
      names.push_back(f.extension);
    }
  }
  for (const ExtraName& extra : extra_names) {
    if (listed_major(extra.major, 0)) {
      names.emplace_back(extra.type);
    }
  }
  std::sort(names.begin(), names.end());
  // Several formats may share an extension; unique() drops only neighbours, so the sort has to
  // come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool needs_second_file(int major) {
  return major == SF_FORMAT_SD2;
}

bool holds(int format, int rate_hz, int channels) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = format;
  return sf_format_check(&info) != 0;
}

int pcm_encoding(int major, int bits, int rate_hz, int channels) {
  std::vector<int> candidates{SF_FORMAT_PCM_16};
  if (bits == 8) {
    // Order matters, as the first encoding held is returned: WAV refuses signed 8-bit samples and
    // so gets the unsigned ones, while AIFF takes the signed.
    candidates = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
  } else if (bits == 24) {
    candidates = {SF_FORMAT_PCM_24};
  } else if (bits == 32) {
    candidates = {SF_FORMAT_PCM_32};
  }
  for (const int encoding : candidates) {
    if (holds(major | encoding, rate_hz, channels)) {
      return encoding;
    }
  }
  return 0;
}

std::vector<int> encodings_of(int major, int rate_hz, int channels) {
  std::vector<int> encodings;
  for (const SF_FORMAT_INFO& info :
       libsndfile_list(SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE)) {
    // Major format and encoding occupy separate bits of the code, so they can be joined with an
    // or.
    if (holds(major | info.format, rate_hz, channels)) {
      encodings.push_back(info.format);
    }
  }
  return encodings;
}

int bytes_per_sample(int encoding) {
  switch (encoding) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: return 4;
    default: return 0;  // a compressed encoding
  }
}

std::span<const int> held_rates_hz(int major, int subtype) {
  // Static, because the span returned points into the array after the call ends.
  static constexpr std::array<int, 9> mpeg{8000,  11025, 12000, 16000, 22050,
                                           24000, 32000, 44100, 48000};
  static constexpr std::array<int, 5> opus{8000, 12000, 16000, 24000, 48000};
  if (major == SF_FORMAT_MPEG) {
    return mpeg;
  }
  if (major == SF_FORMAT_OGG && subtype == SF_FORMAT_OPUS) {
    return opus;
  }
  // Empty means that no list is kept here, not that no rate is held; FileSink::open() then lets
  // libsndfile decide.
  return {};
}

std::optional<int> only_rate_hz(int major) {
  if (major == SF_FORMAT_WVE) {
    return 8000;
  }
  return std::nullopt;
}

bool has_32_bit_sizes(int major) {
  switch (major) {
    case SF_FORMAT_WAV:  // written as RF64 when it outgrows WAV
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_RAW: return false;
    // A format not named above is taken to have the limit, so an export too long for it is
    // refused.
    default: return true;
  }
}

std::optional<int> eight_bit_offset(int major, int subtype) {
  const bool plain = major == SF_FORMAT_WAV || major == SF_FORMAT_RF64 || major == SF_FORMAT_W64 ||
                     major == SF_FORMAT_AIFF || major == SF_FORMAT_CAF || major == SF_FORMAT_RAW;
  if (!plain) {
    return std::nullopt;
  }
  if (subtype == SF_FORMAT_PCM_U8) {
    // The top byte of a 16-bit sample runs from -128 to 127; adding 128 moves it to 0 to 255, with
    // silence at 128.
    return 128;
  }
  // An offset of 0 is a real answer, so callers must test whether there is a value, not whether it
  // is nonzero.
  return subtype == SF_FORMAT_PCM_S8 ? std::optional(0) : std::nullopt;
}

bool holds_cue_points(int major, bool seekable) {
  // Must hold wherever holds_loops() does: FileSink::finish() appends the loops together with the
  // cue points, and only when this is true.
  return (holds_loops(major, seekable) || major == SF_FORMAT_AIFF) && seekable;
}

bool holds_loops(int major, bool seekable) {
  return (major == SF_FORMAT_WAV || major == SF_FORMAT_RF64 || major == SF_FORMAT_AIFF) && seekable;
}

std::size_t loops_held(int major) {
  // SIZE_MAX stands for no cap.
  return major == SF_FORMAT_AIFF ? 1 : SIZE_MAX;
}

}  // namespace huskal::player

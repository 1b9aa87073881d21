// The sound-file formats libsndfile offers on this system, found by name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace huskal::player {

struct FileFormat {
  int major = 0;              // libsndfile's major format (SF_FORMAT_WAV, ...)
  std::string name;           // its short name for messages: "WAV", "FLAC", "OGG"
  int preferred_subtype = 0;  // the encoding a name asks for (".opus": Opus), or 0
};

// The format a type name stands for: one of libsndfile's extensions ("wav",
// "flac", "oga", "caf", ...) or a usual name for one of its formats ("aif",
// "ogg", "opus", "mp3"), in any case. Where libsndfile lists several formats
// under one extension, the first it lists is taken.
[[nodiscard]] std::optional<FileFormat> file_format_named(std::string_view type);

// The format a file name's extension names, or nothing.
[[nodiscard]] std::optional<FileFormat> file_format_of_path(std::string_view path);

// Whether libsndfile writes part of a file of this format into a second file
// beside it (SD2), which an export does not make.
[[nodiscard]] bool needs_second_file(int major);

// Every type name file_format_named takes, sorted, each once, but for the
// formats that need a second file.
[[nodiscard]] std::vector<std::string> file_type_names();

// Whether libsndfile writes the format with this encoding (`format` is
// major | encoding) at this rate and channel count.
[[nodiscard]] bool holds(int format, int rate_hz, int channels);

// The PCM encoding of `bits` (8, 16, 24, 32) the format holds, or 0; of 8
// bits, the signed one where the format has it.
[[nodiscard]] int pcm_encoding(int major, int bits, int rate_hz, int channels);

// Every encoding libsndfile lists that the format holds, in its order.
[[nodiscard]] std::vector<int> encodings_of(int major, int rate_hz, int channels);

// The bytes a sample of a PCM encoding takes; 0 for a compressed one.
[[nodiscard]] int bytes_per_sample(int encoding);

// The one rate a format holds where libsndfile writes that rate whatever it
// is given (Psion's WVE: 8000 Hz), or nothing.
[[nodiscard]] std::optional<int> only_rate_hz(int major);

// The rates an encoding of a few rates holds (MP3's of MPEG-1, 2 and 2.5;
// Opus's five), or nothing where libsndfile is to be asked. libsndfile's
// MP3 encoder leaks its state when it refuses a rate, so those rates are
// never tried.
[[nodiscard]] std::span<const int> held_rates_hz(int major, int subtype);

// Whether the format keeps sizes in 32 bits, so that a file of it holds less
// than 4 GiB. WAV is not among them: it grows into RF64.
[[nodiscard]] bool has_32_bit_sizes(int major);

// What is added to the top byte of a 16-bit sample to make the sample of an
// 8-bit encoding that libsndfile stores as plain bytes (128 for unsigned,
// 0 for signed samples), so that an export can hand it those bytes itself;
// nothing for any other encoding or format.
[[nodiscard]] std::optional<int> eight_bit_offset(int major, int subtype);

// Whether an export in the format (libsndfile's major format) holds cue
// points: a WAV, RF64 or AIFF file, whose chunks are added once its sound is
// complete, so not a stream.
[[nodiscard]] bool holds_cue_points(int major, bool seekable);
// Whether it holds sampler loops: a WAV, RF64 or AIFF file, not a stream.
[[nodiscard]] bool holds_loops(int major, bool seekable);
// How many loops a file of the format holds: AIFF has one sustain loop (its
// release loop is played after a note is let go, so no place for another).
[[nodiscard]] std::size_t loops_held(int major);

}  // namespace huskal::player

// The chunks of a WAV (RIFF or RF64) file that hold a sound's structure:
// "cue ", "LIST" "adtl" with a "labl" for each cue point, "smpl", and the
// comment in "LIST" "INFO"; written after the sound, and read back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "player/sink/sound_structure.hpp"

namespace huskal::player {

// The cue, label and sampler-loop chunks of `structure` for a sound at
// `rate_hz`, each padded to an even length; empty when it has no cue points
// and no loops. Cue points and loops past the 32-bit frame positions these
// chunks hold are left out.
[[nodiscard]] std::vector<std::uint8_t> structure_chunks(const SoundStructure& structure,
                                                         int rate_hz);

// The bytes of a WAV file's start that append_chunks looks at.
inline constexpr std::size_t wav_head_bytes = 28;

// Appends `chunks` to the complete WAV file of `size` bytes that starts at
// `start` in `fd` with the bytes `head`, after a pad byte where the file ends
// on an odd length, and makes the file's size field (RIFF's, or RF64's in its
// "ds64" chunk) count them. The error is an errno value: EFBIG where a RIFF
// file would pass the 4 GiB its size field holds, EINVAL for a file that is
// no WAV file.
[[nodiscard]] std::expected<void, int> append_chunks(
    int fd, off_t start, std::uint64_t size, std::span<const std::uint8_t, wav_head_bytes> head,
    std::span<const std::uint8_t> chunks);

// The "MARK" chunk of an AIFF file that holds the cue points of `structure`
// as named markers (numbers big-endian, each name a Pascal string cut to the
// 255 bytes it holds, at a character's end), padded to an even length, and,
// where it has a loop, two markers more for the first loop's ends and the
// "INST" chunk whose sustain loop they bound; empty when there are none.
// Cue points and loops past the 32-bit positions a marker holds, and past the
// 32767 markers a file holds, are left out.
[[nodiscard]] std::vector<std::uint8_t> aiff_structure_chunks(const SoundStructure& structure);

// Appends `chunks` to the complete AIFF file of `size` bytes that starts at
// `start` in `fd` with the bytes `head`, after a pad byte where it ends on an
// odd length, and makes the FORM chunk's size count them; errors as
// append_chunks gives them.
[[nodiscard]] std::expected<void, int> append_aiff_chunks(
    int fd, off_t start, std::uint64_t size, std::span<const std::uint8_t, wav_head_bytes> head,
    std::span<const std::uint8_t> chunks);

// The cue points (labelled from "labl" chunks), sampler loops and comment
// ("ICMT") of the WAV file in `fd`; the error is a plain reason.
[[nodiscard]] std::expected<SoundStructure, std::string> read_wav_structure(int fd);

}  // namespace huskal::player

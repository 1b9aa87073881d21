// The player tests' helpers: shell lines with vplay in them, and sound read back from files.
#include "tests/player/harness.hpp"

#include <sndfile.h>

#include <fstream>

namespace huskal::testing {

// The buffer is cut to gcount(), so a 3-byte file asked for 10 bytes gives 3, and a file that
// cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_file_head(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::vector<std::int16_t> read_s16(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The low byte comes first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1. An odd last byte
    // is left out by the halved size.
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

SoundFile read_sound_file(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  SoundFile sound;
  // A file that does not open gives rate 0, 0 channels and no samples, which the caller's own
  // checks have to notice.
  if (file == nullptr) {
    return sound;
  }
  sound.rate_hz = info.samplerate;
  sound.channels = info.channels;
  sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  // This call counts in frames, so the buffer above needs frames times channels samples.
  sf_readf_short(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

RunResult run_shell(const std::string& command, const std::string& vplay,
                    const std::string& directory, const std::vector<std::string>& extra) {
  std::string line;
  for (std::size_t i = 0; i < command.size(); ++i) {
    // A V counts when a space or an end of the line stands on both sides: both in "V a | V b" are
    // replaced, the one in "V.voc" is not.
    const bool word = command[i] == 'V' && (i == 0 || command[i - 1] == ' ') &&
                      (i + 1 == command.size() || command[i + 1] == ' ');
    line += word ? vplay : std::string(1, command[i]);
  }
  return run_program({"/bin/bash", "-c", line}, directory, extra);
}

}  // namespace huskal::testing

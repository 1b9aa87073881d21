// Test helpers: fresh temporary directories, files, and runs of programs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace huskal::testing {

struct RunResult {
  int exit_code = -1;     // 128 + signal when the program was killed
  int ending_signal = 0;  // the signal that killed it, or 0
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH) in `directory` with a fixed environment: PATH
// and HOME from the test's own, LC_ALL=C, and `extra` ("NAME=value"), which
// may set PATH, HOME and LC_ALL to other values.
RunResult run_program(const std::vector<std::string>& argv, const std::string& directory,
                      const std::vector<std::string>& extra = {});

// Runs `command` with bash in `directory`, as run_program runs a program,
// with each word "V" standing for `vplay`.
RunResult run_shell(const std::string& command, const std::string& vplay,
                    const std::string& directory, const std::vector<std::string>& extra = {});

// As run_program, but sends SIGINT to the program after `delay_ms`.
RunResult run_program_interrupted(const std::vector<std::string>& argv,
                                  const std::string& directory,
                                  const std::vector<std::string>& extra, int delay_ms);

// A signal sent `after_ms` from the program's start.
struct TimedSignal {
  int after_ms = 0;
  int signal_number = 0;
};

// As run_program, sending the signals in their order.
RunResult run_program_signalled(const std::vector<std::string>& argv, const std::string& directory,
                                const std::vector<std::string>& extra,
                                const std::vector<TimedSignal>& signals);

// A program started as run_program starts it, but with its standard input
// read from `input_fd` (which it does not close) and running while the test
// goes on; wait() collects it.
class StartedProgram {
 public:
  StartedProgram(const std::vector<std::string>& argv, const std::string& directory,
                 const std::vector<std::string>& extra, int input_fd);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  void signal(int signal_number) const;
  // Waits for the program to end: its exit code and what it wrote.
  RunResult wait();

 private:
  TempDir capture_;
  int pid_ = -1;
};

// As run_program, with standard output and error on a pseudo-terminal; `out`
// holds everything the terminal received.
RunResult run_on_terminal(const std::vector<std::string>& argv, const std::string& directory,
                          const std::vector<std::string>& extra);

struct TerminalOptions {
  unsigned short columns = 80;
  // The terminal is made `resize_columns` wide `resize_after_ms` after the
  // start; 0 columns: never.
  unsigned short resize_columns = 0;
  int resize_after_ms = 0;
  // Typed on the terminal `type_after_ms` after the start; empty: nothing.
  std::string typed = {};
  int type_after_ms = 0;
};

// Output as the terminal received it, each piece with its time of arrival.
struct TerminalPiece {
  double seconds = 0;  // since the start
  std::string bytes;
};

struct TerminalRun {
  RunResult result;  // `out` holds all the pieces
  std::vector<TerminalPiece> pieces;
};

// As run_on_terminal, on a terminal of the given width, keeping the times.
TerminalRun watch_on_terminal(const std::vector<std::string>& argv, const std::string& directory,
                              const std::vector<std::string>& extra,
                              const TerminalOptions& options);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);
// The first `count` bytes of a file, or fewer when it is shorter.
std::vector<std::uint8_t> read_file_head(const std::string& path, std::size_t count);

// Little-endian 16-bit samples of a raw file.
std::vector<std::int16_t> read_s16(const std::string& path);

struct SoundFile {
  int rate_hz = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};
// A sound file read through libsndfile.
SoundFile read_sound_file(const std::string& path);

}  // namespace huskal::testing

// The run-time the program stands on: preparation, statement check, fatal errors and the ending.
#pragma once

// Error style of the run-time layer: DOS services answer with a
// platform::Result<T>; a step that fails never returns, but hands its
// run-time error to fatal_error (a DOS failure to fail, which maps it
// first), which reports it at the program's call under way and ends the
// run: both are [[noreturn]]. Nothing throws across the run-time, and
// memory running out is such an error too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.hpp"
#include "runtime/console.hpp"
#include "runtime/errors.hpp"

namespace huskal::runtime {

// File number 1, open for input: its handle, its 512-byte buffer and where
// the next byte comes from.
struct InputFile {
  platform::Handle handle = -1;
  bool character_device = false;
  std::array<std::byte, 512> buffer{};
  std::size_t valid = 0;
  std::size_t position = 0;
  // A bit for each byte of the buffer that can end a field, set by the field
  // read when a read of a file fills the buffer.
  std::array<std::uint64_t, 8> special_bits{};
  bool at_end = false;
  // Whether a field may be cut straight out of the buffer; without, every
  // field is read byte by byte, which gives the same fields.
  bool cut_from_buffer = true;
  std::string full_path;
};

// How a step turns a DOS refusal into its run-time error.
using RefusalMap = RunTimeError (*)(const platform::Refusal& refusal, std::uint8_t dos_major);

// Memory running out anywhere in the run (a text, the name table, a buffer,
// inside a DOS service) is the run-time error of the call under way: while a
// Runtime lives it is the process's new-handler, so an allocation that
// cannot be met ends the run with the report instead of throwing.
class Runtime {
 public:
  explicit Runtime(platform::Dos& dos);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  platform::Dos& dos() { return dos_; }
  Console& console() { return console_; }

  // Before the first step: the start-up output, harmless interrupt keys,
  // the console's record. Until it is done, memory running out is a start
  // failure, not a run-time error.
  void prepare();

  // The check after every statement: takes up a pending event. No event
  // source exists in this program, so it returns at once. Inline, as it
  // runs several times for every field of the listing.
  void statement_check() {
    if (event_pending != 0) {
      take_pending_event();
    }
  }

  // The program's call under way, as the return address of a call tells a
  // run-time where it was called from: a failure reports its address, and
  // memory running out in it is `on_exhaustion` ("Out of string space" for
  // a text operation, "Out of memory" otherwise). Each run-time service that
  // the program calls begins with it.
  void enter(CodeAddress where, RunTimeError on_exhaustion = RunTimeError::out_of_memory) {
    call_address_ = where;
    on_exhaustion_ = on_exhaustion;
  }
  [[nodiscard]] CodeAddress call_address() const { return call_address_; }

  // An allocation that cannot be met: the error of the call under way, or
  // before the preparation is done, the start failure "Out of memory".
  [[noreturn]] void memory_exhausted();

  // Reports a run-time error at the call under way and ends the run with
  // exit code 255.
  [[noreturn]] void fatal_error(RunTimeError error);
  // The normal ending, exit code 0.
  [[noreturn]] void end_run();
  // A failed DOS call: a critical error through the critical-error table,
  // a refusal through the step's own map.
  [[noreturn]] void fail(const platform::Failure& failure, RefusalMap refusal_map);

  // "NO87=" with a non-blank value: that value and CR LF on standard output,
  // at start and after every command.
  void announce_software_floating_point();

  std::optional<InputFile> file1;
  std::uint16_t event_pending = 0;
  std::uint16_t reported_error = 0;
  std::uint8_t exit_code = 0;

 private:
  [[noreturn]] void ending();
  [[noreturn]] void start_failure(std::string_view message);
  void key_prompt();
  void take_pending_event();

  platform::Dos& dos_;
  Console console_;
  CodeAddress call_address_;
  RunTimeError on_exhaustion_ = RunTimeError::out_of_memory;
  bool prepared_ = false;
  bool ending_ = false;
  Runtime* previous_guard_;
  std::new_handler previous_new_handler_;
};

}  // namespace huskal::runtime

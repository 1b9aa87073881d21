// The run-time the program stands on: preparation, statement check, fatal errors and the ending.
#include "runtime/runtime.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

namespace huskal::runtime {

namespace {

// The run that an allocation failure belongs to.
Runtime* guarded_run = nullptr;

void on_memory_exhausted() {
  if (guarded_run != nullptr) {
    guarded_run->memory_exhausted();
  }
}

}  // namespace

Runtime::Runtime(platform::Dos& dos)
    : dos_(dos),
      console_(dos),
      previous_guard_(guarded_run),
      previous_new_handler_(std::set_new_handler(on_memory_exhausted)) {
  guarded_run = this;
}

Runtime::~Runtime() {
  guarded_run = previous_guard_;
  std::set_new_handler(previous_new_handler_);
}

void Runtime::memory_exhausted() {
  // Running out while the run already ends (the report and the prompt take
  // none, but a DOS service might): end as it stands, without a second report.
  if (ending_) {
    dos_.terminate(exit_code == 0 ? 255 : exit_code);
  }
  if (!prepared_) {
    start_failure("Out of memory");
  }
  fatal_error(on_exhaustion_);
}

void Runtime::start_failure(std::string_view message) {
  // No report, no line break and no key prompt: the console is not yet set
  // up, nor is there a step of the program to name. The exit code is 255,
  // not 0, so that the failure is not taken for a success.
  ending_ = true;
  exit_code = 255;
  for (char c : message) {
    dos_.console_output(c);
  }
  dos_.terminate(exit_code);
  std::unreachable();
}

void Runtime::prepare() {
  announce_software_floating_point();
  dos_.ignore_interrupt_keys();
  // The divide-error, overflow and critical-error handlers have no POSIX
  // counterpart: failures come back from each service call instead.
  console_.set_up();
  // DOS's extended break checking has no counterpart: the interrupt keys
  // are already harmless.
  prepared_ = true;
}

void Runtime::announce_software_floating_point() {
  constexpr std::string_view key = "NO87=";
  for (const std::string& entry : dos_.environment()) {
    if (!entry.starts_with(key)) {
      continue;
    }
    std::string_view value = std::string_view(entry).substr(key.size());
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    if (value.empty()) {
      return;
    }
    std::string line(value);
    line += "\r\n";
    (void)dos_.write(platform::stdout_handle, std::as_bytes(std::span(line)));
    return;
  }
}

void Runtime::take_pending_event() {
  // No event source can queue an event in this program.
}

void Runtime::fatal_error(RunTimeError error) {
  ending_ = true;
  reported_error = std::to_underlying(error);
  exit_code = 255;
  const Report report = fatal_report(error, call_address_);
  for (char c : report.text()) {
    dos_.console_output(c);
  }
  ending();
}

void Runtime::end_run() {
  reported_error = 0;
  ending();
}

void Runtime::fail(const platform::Failure& failure, RefusalMap refusal_map) {
  const std::uint8_t dos_major = dos_.version_major();
  if (const auto* critical = std::get_if<platform::CriticalError>(&failure)) {
    // DOS's disk reset after a write-protected disk has no counterpart here.
    fatal_error(critical_error_for(*critical, dos_major));
  }
  fatal_error(refusal_map(std::get<platform::Refusal>(failure), dos_major));
}

void Runtime::key_prompt() {
  for (char c : std::string_view("\r\nHit any key to return to system")) {
    dos_.console_output(c);
  }
  // The pause before the prompt: an empty countdown, 200 rounds of 1000.
  volatile int countdown = 0;
  for (int round = 0; round < 200; ++round) {
    for (int step = 1000; step > 0; --step) {
      countdown = countdown + 1;
    }
  }
  dos_.wait_for_key();
  dos_.console_output('\r');
  dos_.console_output('\n');
}

void Runtime::ending() {
  ending_ = true;
  // The listing is released before the prompt waits; a refused close cannot
  // be reported any more and is let go.
  if (file1) {
    (void)dos_.close(file1->handle);
    file1.reset();
  }
  const ConsoleState& console = console_.state();
  if (reported_error != 0 && !console.stdin_redirected && !console.stdout_redirected) {
    key_prompt();
  }
  // Display mode, page and cursor shape are the terminal's own: nothing to
  // hand back.
  dos_.restore_interrupt_keys();
  dos_.terminate(exit_code);
  std::unreachable();  // a virtual call does not carry [[noreturn]] for the compiler
}

}  // namespace huskal::runtime

// Fuzzes the field reader of file number 1 over any bytes, from a disk and a character device.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "fake_dos.hpp"
#include "runtime/field_read.hpp"
#include "runtime/input_file.hpp"
#include "runtime/runtime.hpp"
#include "runtime/text.hpp"

namespace {

using huskal::fuzz::check;
using huskal::platform::DeviceKind;
namespace runtime = huskal::runtime;

constexpr runtime::CodeAddress here{0x1000, 0x0001};

struct Outcome {
  std::vector<std::string> fields;
  std::uint16_t error = 0;  // the run-time error that ended the run, 0 for none
  bool operator==(const Outcome&) const = default;
};

// Reads every field of `bytes`, then one field more, which must be error 62.
Outcome read_all(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes,
                 DeviceKind device) {
  huskal::testing::FakeDos dos;
  dos.files["HOLD"] = {.bytes = std::string(bytes.begin(), bytes.end()),
                       .character_device = device == DeviceKind::character};
  dos.max_read_bytes = max_read_bytes;
  // Standard input and output are files, so that an error report does not
  // wait at the key prompt.
  dos.stdin_info = {};
  dos.stdout_info = {};
  runtime::Runtime rt(dos);
  Outcome outcome;
  std::size_t field_bytes = 0;
  try {
    rt.prepare();
    runtime::open_input(rt, "HOLD", here);
    while (!runtime::at_end_of_data(rt, here)) {
      const std::string& field = outcome.fields.emplace_back(runtime::read_field(rt, here));
      check(field.size() <= runtime::max_text_length, "a field is at most 32767 characters");
      field_bytes += field.size();
      check(field_bytes <= bytes.size(), "every character of a field comes from its own byte");
      check(outcome.fields.size() <= bytes.size() + 1, "the end of the data is reached");
    }
    (void)runtime::read_field(rt, here);
    check(false, "a field read at the end of the data is error 62");
  } catch (const huskal::testing::ProgramEnded& ended) {
    check(ended.exit_code == 255, "a run ended by an error exits with code 255");
    outcome.error = rt.reported_error;
  }
  check(outcome.error == 62 || outcome.error == 14,
        "a run ends only with error 62 (Input past end of file) or 14 (Out of string space)");
  return outcome;
}

}  // namespace

// The first byte is the harness's own. Bits 1 to 3 give the size of the
// short reads, 1 to 8 bytes. Bits 0, 4 and 5 all set repeat the rest of the
// input until it is longer than the longest field, so that short inputs
// reach the length limit; such a long input is read in pieces 61 times
// that size, and not from a device byte by byte, to keep the fuzzer fast.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t flags = data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  const bool stretched = (flags & 0x31) == 0x31 && !bytes.empty();
  if (stretched) {
    const std::vector<std::uint8_t> unit = bytes;
    while (bytes.size() <= runtime::max_text_length + 16) {
      bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
  }
  const std::size_t short_read_bytes = (1 + ((flags >> 1) & 7)) * (stretched ? 61 : 1);

  const Outcome whole = read_all(bytes, SIZE_MAX, DeviceKind::disk);
  const Outcome piecewise = read_all(bytes, short_read_bytes, DeviceKind::disk);
  check(whole == piecewise, "short reads give the same fields as whole reads");
  if (!stretched) {
    // A device's data has no end mark, so without a Ctrl-Z byte a device
    // gives the fields a disk gives.
    const Outcome device = read_all(bytes, SIZE_MAX, DeviceKind::character);
    if (std::find(bytes.begin(), bytes.end(), 26) == bytes.end()) {
      check(device == whole, "a device without Ctrl-Z gives the fields of a disk");
    }
  }
  return 0;
}

// Every run ends by throwing out of the run-time, and the checker's hunt for
// stale stack frames at each throw would take most of the fuzzer's time.
extern "C" const char* __asan_default_options() {
  return "detect_stack_use_after_return=0";
}

// The fault matrix: every file step of the scan against every answer DOS can give it.
#include <gtest/gtest.h>

#include <iostream>

#include "run_with_fake.hpp"
#include "runtime/input_file.hpp"

namespace huskal::runtime {
namespace {

using platform::CriticalError;
using platform::DeviceKind;
using platform::DosCode;
using platform::ExtendedError;
using platform::Failure;
using platform::Refusal;
using testing::FakeDos;

enum class Kind { drive_query, open, read, close, find, remove };

struct Step {
  const char* name;
  Kind kind;
  void (*inject)(FakeDos&, const Failure&);
};

const Step steps[] = {
    {"open: free space", Kind::drive_query,
     [](FakeDos& d, const Failure& f) {
       d.free_space_fault = f;
       d.drive_query_fault_call = 1;
     }},
    {"open: current directory", Kind::drive_query,
     [](FakeDos& d, const Failure& f) {
       d.current_directory_fault = f;
       d.drive_query_fault_call = 1;
     }},
    {"open", Kind::open, [](FakeDos& d, const Failure& f) { d.open_fault = f; }},
    {"first read", Kind::read, [](FakeDos& d, const Failure& f) { d.read_faults[1] = f; }},
    {"second read", Kind::read, [](FakeDos& d, const Failure& f) { d.read_faults[2] = f; }},
    {"read at the end", Kind::read, [](FakeDos& d, const Failure& f) { d.read_faults[3] = f; }},
    {"close", Kind::close, [](FakeDos& d, const Failure& f) { d.close_fault = f; }},
    {"delete: free space", Kind::drive_query,
     [](FakeDos& d, const Failure& f) {
       d.free_space_fault = f;
       d.drive_query_fault_call = 2;
     }},
    {"delete: current directory", Kind::drive_query,
     [](FakeDos& d, const Failure& f) {
       d.current_directory_fault = f;
       d.drive_query_fault_call = 2;
     }},
    {"delete: find", Kind::find, [](FakeDos& d, const Failure& f) { d.find_fault = f; }},
    {"delete", Kind::remove, [](FakeDos& d, const Failure& f) { d.remove_fault = f; }},
};

// The message a refusal gives at each kind of step.
const char* refusal_message(Kind kind, const Refusal& r) {
  const bool sharing = r.extended != ExtendedError::none;
  switch (kind) {
    case Kind::drive_query: return "Device unavailable";
    case Kind::open:
      if (r.code == DosCode::path_not_found) {
        return "Path not found";
      }
      if (r.code == DosCode::too_many_open_files) {
        return "Too many files";
      }
      if (r.code == DosCode::access_denied) {
        return sharing ? "Permission denied" : "Path/File access error";
      }
      return "File not found";
    case Kind::read:
    case Kind::close: return sharing ? "Permission denied" : "Path/File access error";
    case Kind::find: return "File not found";
    case Kind::remove:
      return r.code == DosCode::access_denied ? "Path/File access error" : "File not found";
  }
  return "";
}

// The message of a critical error, whatever the step.
const char* critical_message(const CriticalError& e) {
  if (e.extended != ExtendedError::none) {
    return "Permission denied";
  }
  const bool disk = e.device == DeviceKind::disk;
  switch (e.code) {
    case 0: return "Permission denied";
    case 1: return "Device unavailable";
    case 2: return disk ? "Disk not ready" : "Device timeout";
    case 7: return disk ? "Disk-media error" : "Device I/O error";
    case 9: return "Out of paper";
    case 10: return "Device fault";
    default: return "Device I/O error";
  }
}

std::vector<Failure> every_answer() {
  std::vector<Failure> answers;
  for (DosCode code :
       {DosCode::invalid_function, DosCode::file_not_found, DosCode::path_not_found,
        DosCode::too_many_open_files, DosCode::access_denied, DosCode::invalid_handle,
        DosCode::insufficient_memory, DosCode::invalid_drive, DosCode::no_more_files}) {
    answers.push_back(Refusal{code});
  }
  answers.push_back(Refusal{DosCode::access_denied, ExtendedError::sharing_violation});
  answers.push_back(Refusal{DosCode::access_denied, ExtendedError::lock_violation});
  for (DeviceKind device : {DeviceKind::disk, DeviceKind::character}) {
    for (std::uint8_t code = 0; code <= 12; ++code) {
      answers.push_back(CriticalError{code, device});
    }
    answers.push_back(CriticalError{12, device, ExtendedError::sharing_violation});
    answers.push_back(CriticalError{2, device, ExtendedError::lock_violation});
  }
  return answers;
}

TEST(FaultMatrix, EveryStepAgainstEveryAnswer) {
  // Two full blocks and a part, so that each of the three reads happens.
  std::string listing;
  while (listing.size() < 1100) {
    listing += "BOOM     VOC        12,345 12-20-26  10:00p\r\n";
  }
  int cases = 0;
  for (const Step& step : steps) {
    for (const Failure& answer : every_answer()) {
      const auto* refusal = std::get_if<Refusal>(&answer);
      const auto* critical = std::get_if<CriticalError>(&answer);
      const char* message =
          refusal ? refusal_message(step.kind, *refusal) : critical_message(*critical);
      SCOPED_TRACE(::testing::Message()
                   << step.name << ": " << (refusal ? "refusal " : "critical ")
                   << int(refusal ? std::uint8_t(refusal->code) : critical->code) << " -> "
                   << message);
      FakeDos dos;
      dos.files["HOLD"] = {listing};
      step.inject(dos, answer);
      const auto exit_code = testing::run_with_fake(dos, [](Runtime& rt) {
        open_input(rt, "HOLD", testing::test_call);
        while (!at_end_of_data(rt, testing::test_call)) {
          (void)read_field(rt, testing::test_call);
        }
        close_input(rt, testing::test_call);
        delete_file(rt, "HOLD", testing::test_call);
      });
      ++cases;
      EXPECT_EQ(exit_code, 255);
      EXPECT_TRUE(dos.out.starts_with(testing::report_prefix(message))) << dos.out;
      EXPECT_TRUE(dos.files.contains("HOLD"));
    }
  }
  std::cout << "fault matrix: " << cases << " cases\n";
  RecordProperty("cases", cases);
}

}  // namespace
}  // namespace huskal::runtime

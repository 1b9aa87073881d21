// Memory running out in a run-time operation: the run-time error of the call, never an exception.
#include <gtest/gtest.h>

#include <functional>

#include "run_with_fake.hpp"
#include "runtime/command.hpp"
#include "runtime/field_read.hpp"
#include "runtime/input_file.hpp"
#include "runtime/text.hpp"
#include "support/failing_allocator.hpp"

namespace huskal::runtime {
namespace {

using testing::FailAllocations;
using testing::FakeDos;

// Each call has its own address, so the report proves which call ran out. Texts and fields give
// "Out of string space"; the open, the launch and the delete give "Out of memory".
TEST(MemoryExhausted, IsTheErrorOfTheCallUnderWay) {
  // Forty characters, because a short text might fit inside its object without an allocation, and
  // the plan would then have nothing to fail.
  const std::string long_name(40, 'N');
  struct Case {
    const char* what;
    FailAllocations::Plan plan;
    std::function<void(Runtime&)> steps;
    const char* message;
  };
  const Case cases[] = {
      {"a field",
       {.at_least_bytes = 300},
       [](Runtime& rt) {
         // The open has to succeed here: its small allocations stay below the 300 bytes, and only
         // the field of 400 characters reaches them. The report therefore names 00A1 and not 0083.
         open_input(rt, "HOLD", {0x1A2F, 0x0083});
         (void)read_field(rt, {0x1A2F, 0x00A1});
       },
       "Out of string space in line No line number in module HUSKAL   at address 1A2F:00A1"},
      {"a text joined",
       {.nth = 1},
       [&](Runtime& rt) {
         Text command;
         join_text(rt, command, "VPLAY ", long_name, {0x1A2F, 0x0184});
       },
       "Out of string space in line No line number in module HUSKAL   at address 1A2F:0184"},
      {"a text assigned",
       {.nth = 1},
       [&](Runtime& rt) {
         Text text;
         assign_text(rt, text, long_name, {0x1A2F, 0x0019});
       },
       "Out of string space in line No line number in module HUSKAL   at address 1A2F:0019"},
      {"the open's full path",
       {.nth = 1},
       [](Runtime& rt) { open_input(rt, "HOLD", {0x1A2F, 0x0083}); },
       "Out of memory in line No line number in module HUSKAL   at address 1A2F:0083"},
      {"the command launch",
       {.nth = 1},
       [](Runtime& rt) { run_command(rt, "DIR > HOLD", {0x1A2F, 0x0074}); },
       "Out of memory in line No line number in module HUSKAL   at address 1A2F:0074"},
      {"the delete",
       {.nth = 1},
       [](Runtime& rt) { delete_file(rt, "HOLD", {0x1A2F, 0x0115}); },
       "Out of memory in line No line number in module HUSKAL   at address 1A2F:0115"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    dos.stdout_info = {};  // redirected: no key prompt
    // A long directory, so that the full path built from it needs memory; the long COMSPEC serves
    // the launch in the same way.
    dos.directory = "A\\LONG\\WAY\\DOWN\\TO\\THE\\SOUNDS";
    dos.files["HOLD"] = {std::string(400, 'x') + "\r\n"};
    dos.env = {"COMSPEC=/a/long/way/down/to/the/interpreter"};
    dos.out.reserve(4096);  // so the report itself needs no memory
    std::optional<int> exit_code;
    int failed = 0;
    {
      // The plan holds only within this block. The fake is filled before it, and the expectations,
      // which allocate strings themselves, come after it.
      FailAllocations fail(c.plan);
      exit_code = testing::run_with_fake(dos, c.steps);
      failed = fail.failed();
    }
    // Shows that the plan really struck, so that a case cannot pass on some other error.
    EXPECT_GE(failed, 1);
    EXPECT_EQ(exit_code, 255);
    EXPECT_EQ(dos.out, "\r\n" + std::string(c.message) + "\r\n");
    EXPECT_TRUE(dos.files.contains("HOLD"));
  }
}

TEST(MemoryExhausted, BeforeTheFirstStepIsAStartFailure) {
  // The preparation's first output, the value of "NO87=", is made as a
  // text: running out there comes before the console is set up.
  for (const bool on_console : {true, false}) {
    SCOPED_TRACE(on_console ? "on the console" : "redirected");
    FakeDos dos;
    if (!on_console) {
      dos.stdout_info = {};
    }
    // The value is 100 characters long, just enough to reach the plan's 100 bytes.
    dos.env = {"NO87=" + std::string(100, 'x')};
    dos.out.reserve(4096);
    std::optional<int> exit_code;
    {
      FailAllocations fail({.at_least_bytes = 100});
      // The steps are empty, so the failure can only come from the preparation.
      exit_code = testing::run_with_fake(dos, [](Runtime&) {});
      EXPECT_EQ(fail.failed(), 1);
    }
    EXPECT_EQ(exit_code, 255);
    // No call is under way yet, so the message stands alone, without address or line breaks, and
    // no key is waited for even on the console.
    EXPECT_EQ(dos.out, "Out of memory");
    EXPECT_EQ(dos.keys_waited, 0);
  }
}

TEST(MemoryExhausted, WithoutARunTheAllocationFailsAsUsual) {
  // The run-time's guard is gone with its run.
  {
    FakeDos dos;
    Runtime rt(dos);
  }
  // The plan starts after the Runtime is destroyed, so the failing allocation must throw
  // std::bad_alloc and not end in a run-time error.
  FailAllocations fail({.nth = 1});
  EXPECT_THROW((void)new int(1), std::bad_alloc);
}

}  // namespace
}  // namespace huskal::runtime

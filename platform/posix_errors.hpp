// The errno map: how a failed POSIX call becomes a DOS answer, by the kind of service.
#pragma once

#include <cstdint>

#include "platform/dos.hpp"

namespace huskal::platform {

// The kind of service that failed: some errno values answer differently for
// a transfer than for an open, a search or a launch.
enum class Service : std::uint8_t {
  open,         // open a file by name
  find,         // look a name up in its directory
  remove,       // delete a file by name
  read,         // a transfer from a handle
  write,        // a transfer to a handle
  handle,       // look at a handle or give it back
  drive_query,  // free space and current directory
  launch,       // load and execute
};

// What the caller knows about the failure besides errno.
struct ErrnoContext {
  Service service = Service::open;
  DeviceKind device = DeviceKind::disk;
  // For ENOENT: a directory part of the name does not exist.
  bool directory_part_missing = false;
};

// The DOS answer to a failed system call.
[[nodiscard]] Failure failure_from_errno(int error_number, ErrnoContext context);

}  // namespace huskal::platform

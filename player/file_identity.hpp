// The identity of a file: which file on which device, whatever name reaches it.
#pragma once

#include <sys/types.h>

namespace huskal::player {

// Two names for the same file have the same identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace huskal::player

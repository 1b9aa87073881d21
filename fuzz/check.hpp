// The fuzzers' property check: a broken property prints what broke and aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace huskal::fuzz {

inline void check(bool holds, const char* property) {
  if (holds) {
    return;
  }
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace huskal::fuzz

// Allocations made to fail on purpose, as when memory is exhausted, for tests of what follows.
#pragma once

#include <cstddef>

namespace huskal::testing {

// While one lives, the global operator new fails as an exhausted heap would
// (it calls the new-handler, or throws std::bad_alloc without one): once,
// for the `nth` allocation from now, or for every allocation of at least
// `at_least_bytes`. The object goes into a test binary that links
// huskal_failing_allocator.
struct FailAllocations {
  struct Plan {
    std::size_t nth = 0;
    std::size_t at_least_bytes = 0;
  };
  explicit FailAllocations(Plan plan);
  ~FailAllocations();
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;

  // How many allocations failed.
  [[nodiscard]] int failed() const;
};

}  // namespace huskal::testing

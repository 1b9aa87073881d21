// Allocations made to fail on purpose, as when memory is exhausted, for tests of what follows.
#include "support/failing_allocator.hpp"

#include <cstdlib>
#include <new>

namespace huskal::testing {
namespace {

FailAllocations::Plan plan;
bool armed = false;
int failures = 0;

// Whether this allocation is one to fail; a one-off failure disarms first,
// so that whatever the new-handler allocates succeeds.
bool fails(std::size_t size) {
  if (!armed) {
    return false;
  }
  if (plan.at_least_bytes != 0 && size >= plan.at_least_bytes) {
    ++failures;
    return true;
  }
  if (plan.nth != 0 && --plan.nth == 0) {
    ++failures;
    return true;
  }
  return false;
}

}  // namespace

FailAllocations::FailAllocations(Plan how) {
  plan = how;
  failures = 0;
  armed = true;
}

FailAllocations::~FailAllocations() {
  armed = false;
}

int FailAllocations::failed() const {
  return failures;
}

}  // namespace huskal::testing

// The replaceable global allocation functions, as the standard library has
// them, with the planned failures in front.
void* operator new(std::size_t size) {
  for (;;) {
    if (!huskal::testing::fails(size)) {
      if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
      }
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete[](void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

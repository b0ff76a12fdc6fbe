#include "tests/QNFoundation/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Replaces the plain global operator new/delete of the test program with
// counting versions on top of malloc. The aligned forms keep their defaults.
namespace {
thread_local std::size_t tAllocations = 0;

void* countedAllocate(std::size_t size) {
  ++tAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

namespace qnfoundation_test {
std::size_t allocationsOnThisThread() { return tAllocations; }
}  // namespace qnfoundation_test

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

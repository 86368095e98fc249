// SPDX-License-Identifier: Apache-2.0
#include "support/allocation_count.h"

#include <cstdlib>
#include <new>

namespace {

struct ThreadCount {
  bool active = false;
  std::size_t calls = 0;
  std::size_t bytes = 0;
};

thread_local ThreadCount threadCount;

void* Allocate(std::size_t size) {
  if (threadCount.active) {
    ++threadCount.calls;
    threadCount.bytes += size;
  }
  // operator new never returns null, not even for zero bytes.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

AllocationCount::AllocationCount() { threadCount = {true, 0, 0}; }

AllocationCount::~AllocationCount() { threadCount.active = false; }

std::size_t AllocationCount::Calls() const { return threadCount.calls; }

std::size_t AllocationCount::Bytes() const { return threadCount.bytes; }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

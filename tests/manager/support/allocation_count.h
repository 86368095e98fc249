// SPDX-License-Identifier: Apache-2.0
// Counts what the calling thread allocates through operator new while a count lives.
// Where a test must show that a call did linear work, or refused early, without timing
// it, the allocations are the evidence. Linking this replaces the global operator new.
#pragma once

#include <cstddef>

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  std::size_t Calls() const;
  std::size_t Bytes() const;
};

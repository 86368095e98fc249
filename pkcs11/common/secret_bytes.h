// SPDX-License-Identifier: Apache-2.0
// Byte strings that may hold key material or plaintext: their storage is
// wiped whenever it is given back, on reallocation too.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <openssl/crypto.h>

namespace tkrvx {

template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* data, size_t count) {
    OPENSSL_cleanse(data, count * sizeof(T));
    std::allocator<T>().deallocate(data, count);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

using SecretBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

}  // namespace tkrvx

// SPDX-License-Identifier: Apache-2.0
// Memory that holds secrets (keys and their schedules, PINs and their digests,
// plaintext): wiped with OPENSSL_cleanse on every way out of its scope. A
// memset just before the end of a buffer's life is a dead store the compiler
// may drop; this wipe stays.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <new>

// T is an array with a bound or a plain record, kept inside the object:
//   CSecureBuffer<uint8_t[256]> block;  use block.bytes
template <typename T>
class CSecureBuffer {
 public:
  CSecureBuffer() = default;
  ~CSecureBuffer() { OPENSSL_cleanse(&bytes, sizeof bytes); }
  CSecureBuffer(const CSecureBuffer&) = delete;
  CSecureBuffer& operator=(const CSecureBuffer&) = delete;

  T bytes{};
};

// A size known only at run time, on the heap; bytes is nullptr when the
// allocation failed.
template <typename Byte>
class CSecureBuffer<Byte[]> {
 public:
  explicit CSecureBuffer(size_t size) : bytes(new (std::nothrow) Byte[size]()), m_size(size) {}
  ~CSecureBuffer() {
    if (bytes == nullptr) return;
    OPENSSL_cleanse(bytes, m_size * sizeof(Byte));
    delete[] bytes;
  }
  CSecureBuffer(const CSecureBuffer&) = delete;
  CSecureBuffer& operator=(const CSecureBuffer&) = delete;

  Byte* const bytes;

 private:
  const size_t m_size;
};

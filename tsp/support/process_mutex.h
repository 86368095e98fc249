// SPDX-License-Identifier: Apache-2.0
// A named, recursive mutex shared by all processes, on a System V semaphore set
// keyed by the CRC-32 of the name. Holds are taken with SEM_UNDO, so the kernel
// releases them when a holder dies. Within a process, every object open on the
// same semaphore shares one record of the owning thread and its hold count, so
// a thread that holds the mutex through one object holds it through all.
// Beside the mutex the set keeps a counter that every process sees.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>

#include "export.h"

namespace our_test_namespace {

enum ProcessMutexResult : int {
  kMutexOk = 0,
  kMutexExists = 1,         // Create: exists already, or this object is open
  kMutexMissing = 2,        // Open, ReMove: no such semaphore
  kMutexNoKey = 3,          // the name's CRC-32 is 0
  kMutexNotOpenOrOpen = 4,  // Open: already open; Lock, Unlock: not open
  kMutexSysError = 5,       // a semaphore system call failed
};

class TKR9K_EXPORT CProcessMutex {
 public:
  CProcessMutex();
  virtual ~CProcessMutex();
  CProcessMutex(const CProcessMutex&) = delete;
  CProcessMutex& operator=(const CProcessMutex&) = delete;

  int Create(const char* name);
  int Open(const char* name);
  // Gives up the holds taken through this object, whichever thread calls it,
  // and forgets the semaphore.
  int Close();
  int ReMove(const char* name);
  int Lock();
  int Unlock();

  // The counter kept beside the mutex: 0 when the set is created, advanced by
  // one (modulo kCounterModulus) by each AdvanceCounter, never undone when a
  // process ends. Its holders read and advance it only while holding the
  // mutex. A set without the counter (made by a build that kept none) or a
  // failed semaphore call answers kMutexSysError; not open: kMutexNotOpenOrOpen.
  static constexpr uint32_t kCounterModulus = 1u << 30;
  int ReadCounter(uint32_t* value) const;
  int AdvanceCounter(uint32_t* value);

 private:
  // The set's id, -1 while not open.
  int OpenId() const;

  // Both guarded by the process-wide record lock (process_mutex.cpp).
  int m_semId = -1;
  int m_holds = 0;  // holds of the owning thread taken through this object
  bool m_created = false;
};

// IPC key of a name, or -1 when the name's CRC-32 is 0.
TKR9K_EXPORT key_t StringToKey(const char* name);
// Counter updates under the named mutex; 1 on success, 0 on failure.
TKR9K_EXPORT int InterlockedIncrement(const char* name, long* counter);
TKR9K_EXPORT int InterlockedDecrement(const char* name, long* counter);

}  // namespace our_test_namespace

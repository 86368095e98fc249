// SPDX-License-Identifier: Apache-2.0
// The process-wide table of open tokens. A handle is the address of its device
// object. Calls look a handle up and use the device while other threads open
// and finalise tokens; a device is destroyed only after every call that found
// it has returned.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "device/usb_tkr9k.h"
#include "interface/tkr9ktsp.h"

class CTokenHandleTable {
  struct Entry;

 public:
  // One call's use of a handle: the device outlives it.
  class CUse {
   public:
    CUse() = default;
    explicit CUse(std::shared_ptr<Entry> entry);
    ~CUse();
    CUse(CUse&& other) noexcept = default;
    CUse& operator=(CUse&&) = delete;
    CUSBTkr9k* get() const;

   private:
    std::shared_ptr<Entry> m_entry;
  };

  // A handle taken out of the table: new lookups fail, calls already under
  // way go on until WaitForCalls returns.
  class CRemoval {
   public:
    explicit CRemoval(std::shared_ptr<Entry> entry);
    CUSBTkr9k* device() const;
    void WaitForCalls() const;

   private:
    std::shared_ptr<Entry> m_entry;
  };

  // An empty use for a handle never issued or already finalised.
  CUse Find(TSP_HANDLE handle) const;
  // False when the table could not grow.
  bool Insert(CUSBTkr9k* token);
  // Empty for an unknown handle.
  std::optional<CRemoval> Remove(TSP_HANDLE handle);

 private:
  struct Entry {
    explicit Entry(CUSBTkr9k* token) : device(token) {}
    CUSBTkr9k* const device;
    std::mutex lock;
    std::condition_variable idle;
    int calls = 0;  // guarded by lock
  };

  mutable std::shared_mutex m_lock;
  std::map<TSP_HANDLE, std::shared_ptr<Entry>> m_tokens;
};

// Never destroyed: a module may finalise tokens from its own destructor at exit.
CTokenHandleTable& TokenHandles();

// The process-wide table of open tokens. A handle is the address of its device
// object. The table has no lock: callers must not open or close tokens while
// other entries run (see TSPInitialize).
#pragma once

#include <map>

#include "device/usb_tkr9k.h"
#include "interface/tkr9ktsp.h"

class CTokenHandleTable {
 public:
  // The device object of a handle, or nullptr for a handle never issued or finalised.
  CUSBTkr9k* Find(TSP_HANDLE handle) const;
  // False when the table could not grow.
  bool Insert(CUSBTkr9k* token);
  void Remove(TSP_HANDLE handle);

 private:
  std::map<TSP_HANDLE, CUSBTkr9k*> m_tokens;
};

// Destroying the table at unload leaves the device objects alone.
CTokenHandleTable& TokenHandles();

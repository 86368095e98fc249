// SPDX-License-Identifier: Apache-2.0
// Every entry point runs through Guarded(): it refuses calls before
// C_Initialize, applies injected faults and keeps C++ exceptions from crossing
// the C interface.
#pragma once

#include "module/module.h"

#include <new>

namespace p11sim {

template <typename Body>
CK_RV Guarded(const char* function, Body&& body, bool needsInit = true) {
  try {
    Module& module = Module::Instance();
    if (auto fault = module.Precheck(function, needsInit)) return *fault;
    return body(module);
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

}  // namespace p11sim

// SPDX-License-Identifier: Apache-2.0
// How every C entry point of the module calls in: no exception crosses the C
// interface, and calls other than C_Initialize need the module initialised.
#pragma once

#include <new>

#include <p11-kit/pkcs11.h>

#include "module/module.h"

namespace tkrvx {

template <typename Call>
CK_RV Guarded(Call call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

// call(module) while the module stays initialised.
template <typename Call>
CK_RV Enter(Call call) noexcept {
  return Guarded([&] { return Module::Run(call); });
}

}  // namespace tkrvx

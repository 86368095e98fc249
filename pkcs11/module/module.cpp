// SPDX-License-Identifier: Apache-2.0
// Initialisation and finalisation of the module, and its description.
#include "module/module.h"

#include <memory>
#include <mutex>
#include <utility>

#include "common/padded_text.h"

namespace tkrvx {

std::shared_mutex Module::s_lifecycle;
Module* Module::s_instance = nullptr;

namespace {

// The module locks with the operating system's primitives only. An
// application that hands over its own mutex functions must allow those.
CK_RV CheckInitializeArgs(CK_VOID_PTR args) {
  if (args == nullptr) return CKR_OK;
  const auto& given = *static_cast<const CK_C_INITIALIZE_ARGS*>(args);
  if (given.pReserved != nullptr) return CKR_ARGUMENTS_BAD;
  const int callbacks = (given.CreateMutex != nullptr) + (given.DestroyMutex != nullptr) +
                        (given.LockMutex != nullptr) + (given.UnlockMutex != nullptr);
  if (callbacks != 0 && callbacks != 4) return CKR_ARGUMENTS_BAD;
  if (callbacks == 4 && (given.flags & CKF_OS_LOCKING_OK) == 0) return CKR_CANT_LOCK;
  return CKR_OK;
}

}  // namespace

CK_RV Module::Initialize(CK_VOID_PTR args) {
  if (const CK_RV rv = CheckInitializeArgs(args); rv != CKR_OK) return rv;
  {
    // Calls under way, a wait for a slot event among them, share the module:
    // the answer must not wait for them.
    const std::shared_lock lock(s_lifecycle);
    if (s_instance != nullptr) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  }
  const std::unique_lock lock(s_lifecycle);
  if (s_instance) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  TspDriver driver;
  if (!driver.Load()) return CKR_GENERAL_ERROR;
  // The library's diagnostic log is switched on by a file in this folder.
  TSPSetEnvRoot(TKRVX_P11_ENV_ROOT);
  const bool mayCreateThreads = args == nullptr || (static_cast<const CK_C_INITIALIZE_ARGS*>(args)->flags &
                                                    CKF_LIBRARY_CANT_CREATE_OS_THREADS) == 0;
  std::unique_ptr<Module> module(new Module(driver, mayCreateThreads));
  module->m_slots.Refresh();
  // Tokens plugged in before are no events.
  while (module->m_slots.TakeEvent()) {
  }
  s_instance = module.release();
  return CKR_OK;
}

CK_RV Module::Finalize(CK_VOID_PTR reserved) {
  if (reserved != nullptr) return CKR_ARGUMENTS_BAD;
  // Waits for slot events hold the module: they end first.
  const Module* stopped = nullptr;
  {
    const std::shared_lock lock(s_lifecycle);
    if (s_instance == nullptr) return CKR_CRYPTOKI_NOT_INITIALIZED;
    s_instance->m_watch.Stop();
    stopped = s_instance;
  }
  std::unique_ptr<Module> ending;
  {
    const std::unique_lock lock(s_lifecycle);
    // Another thread finalised it meanwhile (and maybe initialised anew).
    if (s_instance == nullptr || s_instance != stopped) return CKR_CRYPTOKI_NOT_INITIALIZED;
    ending.reset(std::exchange(s_instance, nullptr));
  }
  return CKR_OK;  // the tokens close and the sessions end with ending
}

CK_RV Module::GetInfo(CK_INFO* info) const {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  *info = CK_INFO{};
  info->cryptokiVersion = {2, 40};
  PadText(info->manufacturerID, "Tokra");
  PadText(info->libraryDescription, "Tokra9000 PKCS#11 module");
  info->libraryVersion = {TKRVX_P11_VERSION_MAJOR, TKRVX_P11_VERSION_MINOR};
  return CKR_OK;
}

}  // namespace tkrvx

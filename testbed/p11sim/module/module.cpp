// SPDX-License-Identifier: Apache-2.0
#include "module/module.h"
#include "module/padded_text.h"

#include "module/command.h"
#include "module/variant.h"
#include "p11sim_control.h"
#include "scenario/scenario_file.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace p11sim {

namespace {

// Runs the module's life cycle: it picks the scenario, takes injected faults and starts and stops
// the worker threads. Initialize and Finalize hold lifecycle_ throughout but mutex_ just for the
// state change, so workers start and stop with mutex_ free. Instance makes the one object on first
// use; Acquire is the way in that also checks expiries, while Precheck takes the plain lock.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

Module& Module::Instance() {
  // Never destroyed: application threads may still call in while the process exits.
  static Module* module = new Module;
  return *module;
}

Module::Lock Module::Acquire() {
  Lock lock(mutex_);
  CheckExpiries();
  return lock;
}

CK_RV Module::Initialize(CK_VOID_PTR args) {
  std::lock_guard order(lifecycle_);
  std::string controlPath;
  {
    Lock lock(mutex_);
    if (initialized_) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (args) {
      auto* init = static_cast<CK_C_INITIALIZE_ARGS*>(args);
      if (init->pReserved) return CKR_ARGUMENTS_BAD;
      // Counts the callbacks that are set: all four or none is valid, so CreateMutex and LockMutex
      // alone give 2 and are refused. A full set is accepted only together with CKF_OS_LOCKING_OK.
      int given = !!init->CreateMutex + !!init->DestroyMutex + !!init->LockMutex + !!init->UnlockMutex;
      if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
      if (given == 4 && !(init->flags & CKF_OS_LOCKING_OK)) return CKR_CANT_LOCK;
    }
    if (CK_RV variant = VariantInitializeResult(); variant != CKR_OK) return variant;
    if (CK_RV rv = EnsureScenario(); rv != CKR_OK) return rv;
    // Faults live in the scenario, so this has to follow EnsureScenario. A fault returns before
    // initialized_ is set, and the application can simply call again.
    if (auto fault = TakeFault("C_Initialize")) return *fault;
    initialized_ = true;
    ++initGeneration_;
    controlPath = ControlPath();
  }
  StartWorkers(controlPath);
  return CKR_OK;
}

CK_RV Module::Finalize(CK_VOID_PTR reserved) {
  if (reserved) return CKR_ARGUMENTS_BAD;
  std::lock_guard order(lifecycle_);
  {
    Lock lock(mutex_);
    if (!initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
    initialized_ = false;
    ++initGeneration_;
    while (!sessions_.empty()) CloseSessionNow(sessions_.begin()->first);
    slotEvent_.notify_all();
  }
  // Runs after mutex_ is released: the tick takes that lock and events_.Stop joins its thread, so
  // holding it here could deadlock.
  StopWorkers();
  return CKR_OK;
}

void Module::Shutdown() {
  std::lock_guard order(lifecycle_);
  StopWorkers();
}

CK_RV Module::GetInfo(CK_INFO_PTR info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion = {2, 11};
  CopyPadded(info->manufacturerID, sizeof info->manufacturerID, "Tokra");
  CopyPadded(info->libraryDescription, sizeof info->libraryDescription, "Tokra virtual token module");
  info->libraryVersion = {1, 0};
  return CKR_OK;
}

std::optional<CK_RV> Module::Precheck(std::string_view function, bool needsInit) {
  Lock lock(mutex_);
  if (needsInit && !initialized_) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return TakeFault(function);
}

CK_RV Module::EnsureScenario() {
  if (scenarioChosen_) return CKR_OK;
  const char* path = std::getenv(P11SIM_ENV_SCENARIO);
  Scenario scenario = MakeDefaultScenario();
  std::string error;
  // A file that exists but does not load returns before the current scenario is replaced.
  if (path && *path && FileExists(path) && !p11sim::LoadScenarioFile(path, scenario, error)) {
    return CKR_GENERAL_ERROR;
  }
  ReplaceScenario(std::move(scenario), path && *path ? std::optional<std::string>(path) : std::nullopt);
  Persist();  // a scenario file named but missing starts from the defaults
  return CKR_OK;
}

std::optional<CK_RV> Module::TakeFault(std::string_view function) {
  auto it = scenario_.faults.find(std::string(function));
  if (it == scenario_.faults.end() || it->second.calls == 0) return std::nullopt;
  CK_RV rv = it->second.rv;
  // With calls at 2, two calls get the injected result; the second removes the entry and the third
  // runs normally.
  if (--it->second.calls == 0) scenario_.faults.erase(it);
  Persist();
  return rv;
}

void Module::StartWorkers(const std::string& controlPath) {
  events_.Start([this] { Tick(); });
  if (!controlPath.empty()) {
    control_.Start(controlPath, [](std::string_view line) {
      std::string reply;
      RunCommand(line, reply);
      return reply;
    });
  }
}

void Module::StopWorkers() {
  control_.Stop();
  events_.Stop();
}

std::string Module::ControlPath() const {
  const char* configured = std::getenv(P11SIM_ENV_CONTROL);
  // The variable wins over the scenario path, and "off" gives an empty path, which StartWorkers
  // takes as no control socket. Without the variable, a scenario at /tmp/a.json gets
  // /tmp/a.json.ctl.
  if (configured && *configured) return std::strcmp(configured, "off") == 0 ? std::string() : configured;
  return scenarioPath_ ? *scenarioPath_ + ".ctl" : std::string();
}

void Module::Tick() {
  Lock lock = Acquire();  // expiries are checked on taking the lock
}

}  // namespace p11sim

// SPDX-License-Identifier: Apache-2.0
#include "support/own_module.h"

#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "temp_dir.h"
#include "token/module_binding.h"
#include "usbsim_control.h"
#include "views/module_event_callback.h"

namespace ownmodule {

namespace {

struct TokenSpec {
  const char* deviceFile;
  const char* label;
  const char* stateName;
};

constexpr std::array<TokenSpec, 3> kTokens{{
    {"003", "Alice", "alice.state"},
    {"004", "Bob", "bob.state"},
    {"005", "Carol", "carol.state"},
}};

// The bus and the tokens' files for the life of the process; at its end the tokens'
// named locks go too, since they would outlive the process.
class VirtualBus {
 public:
  VirtualBus() : bus_("own" + std::to_string(getpid())) {
    for (size_t i = 0; i < kTokens.size(); ++i) paths_[i] = dir_.File(kTokens[i].stateName);
  }
  ~VirtualBus() {
    for (const TokenSpec& token : kTokens) {
      const std::string lockName = std::string(token.deviceFile) + ":" + bus_;
      const auto key = static_cast<key_t>(
          crc32(0, reinterpret_cast<const Bytef*>(lockName.data()), static_cast<uInt>(lockName.size())));
      const int id = semget(key, 0, 0);
      if (id != -1) semctl(id, 0, IPC_RMID);
    }
  }

  // Every token as it left the factory; the spare one unplugged.
  bool Restore() {
    for (size_t i = 0; i < kTokens.size(); ++i) {
      usbsim_personalisation options{};
      options.label = kTokens[i].label;
      if (usbsim_state_create(paths_[i].c_str(), USBSIM_PERSONALISED, &options) != 0) return false;
      if (!attached_ && usbsim_attach_token(bus_.c_str(), kTokens[i].deviceFile, paths_[i].c_str()) != 0) return false;
    }
    attached_ = true;
    return usbsim_remove_token(paths_[static_cast<size_t>(Token::kSpare)].c_str()) == 0;
  }

  const std::string& Path(Token token) const { return paths_[static_cast<size_t>(token)]; }
  std::string FileLine(Token token) const {
    return "token " + bus_ + " " + kTokens[static_cast<size_t>(token)].deviceFile + " " + Path(token) + "\n";
  }

 private:
  TempDir dir_;
  std::string bus_;
  std::array<std::string, kTokens.size()> paths_;
  bool attached_ = false;
};

// The leak check, run once every test has ended rather than among the exit handlers:
// in this process some of those release the toolkit's caches before the check runs at
// exit, which would report them as lost.
class LeakCheckAfterTheTests : public testing::Environment {
 public:
  void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
  }
};

[[maybe_unused]] testing::Environment* const kLeakCheck = testing::AddGlobalTestEnvironment(new LeakCheckAfterTheTests);

VirtualBus& Bus() {
  static VirtualBus bus;
  return bus;
}

}  // namespace

const std::string& StatePath(Token token) { return Bus().Path(token); }

std::string BusFileLine(Token token) { return Bus().FileLine(token); }

void Reset() {
  CK_FUNCTION_LIST_PTR functions = tokra::ProcessFunctionList();
  if (functions != nullptr) functions->C_Finalize(nullptr);
  ASSERT_TRUE(Bus().Restore()) << usbsim_last_error();
  if (functions == nullptr) {
    // Opened once by its path, the module is the library the binding's dlopen by name
    // then finds (by its soname); a run path would not do, since the sanitizer's dlopen
    // looks with its own.
    ASSERT_NE(dlopen(TKRVX_P11_MODULE, RTLD_NOW), nullptr) << dlerror();
    functions = LoadModule();
    ASSERT_NE(functions, nullptr) << "the module did not load or initialise";
    tokra::SetProcessFunctionList(functions);
  } else {
    ASSERT_EQ(functions->C_Initialize(nullptr), CKR_OK);
    // A module initialised again has forgotten the callback that start-up registered.
    GetAuxFunctions()->SetEventCallback(&tokra::ModuleEventCallback);
  }
}

}  // namespace ownmodule

void OwnModuleWindow::TearDown() {
  WindowFixture::TearDown();
  // As an application does before it ends: the module's threads stop while the virtual
  // bus still exists, and the leak checker finds the toolkit's caches where they belong.
  if (CK_FUNCTION_LIST_PTR functions = tokra::ProcessFunctionList()) functions->C_Finalize(nullptr);
}

CK_RV OwnModuleWindow::LoginUser(CK_SLOT_ID slotId, const std::string& pin) {
  return Record(slotId).Login(reinterpret_cast<const CK_UTF8CHAR*>(pin.data()), pin.size());
}

unsigned OwnModuleWindow::PinCounter(ownmodule::Token token, unsigned ref) {
  uint8_t counter = 0;
  EXPECT_EQ(usbsim_pin_counter(ownmodule::StatePath(token).c_str(), ref, &counter), 0) << usbsim_last_error();
  return counter;
}

// SPDX-License-Identifier: Apache-2.0
// The everyday operations of tokradmin and its module's clients through the whole chain:
// the manager's own code over the project's PKCS#11 module (loaded by name, as tokradmin
// loads it), the token library and a virtual token on a virtual USB bus linked in front
// of libusb. Each operation reports the card exchanges it costs (counted once, from the
// token's APDU trace) beside the fewest the store's format and the card allow, and its
// host time.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include <wx/app.h>

#include "app/main_frame.h"
#include "app/my_app.h"
#include "bench_toolkit.h"
#include "data/data_mgr_panel.h"
#include "scenario/file_objects.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "views/slot_tree.h"
#include "virtual_token.h"

namespace {

constexpr CK_SLOT_ID kSlot = 1;
constexpr int kDataObjects = 8;
constexpr char kUserPin[] = "1234";

// The fewest exchanges the store's format allows: one READ BINARY of the header slots
// tells a process that nothing changed since it last looked (pkcs11/store/FORMAT.md,
// Reading), so a listing of objects already read needs no more; a login is one VERIFY; a
// signature is that header check, then the card's private-key operation, MANAGE SECURITY
// ENVIRONMENT and PERFORM SECURITY OPERATION.
constexpr double kUnchangedStoreExchanges = 1;
constexpr double kLoginExchanges = 1;
constexpr double kSignExchanges = 3;

CK_FUNCTION_LIST_PTR P11() { return tokra::ProcessFunctionList(); }

// The user's login as the login dialog makes it (the record's session, then C_Login).
bool LogIn(SlotRecord& record) { return record.Login(reinterpret_cast<const CK_UTF8CHAR*>(kUserPin), 4) == CKR_OK; }

void ReportExchanges(benchmark::State& state, size_t exchanges, double minimum) {
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["minimum"] = minimum;
}

CK_RV CreateObject(CK_SESSION_HANDLE session, const p11sim::AttributeList& attributes) {
  std::vector<CK_ATTRIBUTE> ckTemplate;
  for (const auto& [type, value] : attributes) {
    ckTemplate.push_back({type, const_cast<uint8_t*>(value.data()), static_cast<CK_ULONG>(value.size())});
  }
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  return P11()->C_CreateObject(session, ckTemplate.data(), static_cast<CK_ULONG>(ckTemplate.size()), &handle);
}

// The virtual token holding an RSA-2048 key pair (its private key in a card key record)
// and a few data objects, put there through the module, and the module loaded over it.
class ChainToken {
 public:
  ChainToken() { m_ok = Load() && Fill(); }
  ChainToken(const ChainToken&) = delete;
  ChainToken& operator=(const ChainToken&) = delete;

  bool ok() const { return m_ok; }
  size_t TakeExchanges() { return m_token.TakeCommands().size(); }

  // The module as a process that starts finds it: initialised anew, its cache empty.
  bool Restart() {
    P11()->C_Finalize(nullptr);
    if (P11()->C_Initialize(nullptr) != CKR_OK) return false;
    SlotRecord* record = Record();
    if (record == nullptr) return false;
    record->OnTokenRemoved();
    record->OnTokenInserted();
    return true;
  }

  static SlotRecord* Record() { return SlotRegistry::Instance().Find(kSlot); }

 private:
  bool Load() {
    // Opened by its path first, the module is the library the binding's dlopen by name
    // then finds by its soname.
    if (dlopen(TKRVX_P11_MODULE, RTLD_NOW) == nullptr) return false;
    CK_FUNCTION_LIST_PTR functions = LoadModule();
    if (functions == nullptr) return false;
    tokra::SetProcessFunctionList(functions);
    return SlotRegistry::Instance().EnumerateSlots() && Record() != nullptr;
  }

  bool Fill() {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (P11()->C_OpenSession(kSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) {
      return false;
    }
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    bool filled = P11()->C_Login(session, CKU_USER, pin, sizeof pin) == CKR_OK;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}),
                                                            &EVP_PKEY_free);
    auto pair = key ? p11sim::RsaKeyPairAttributes(key.get(), p11sim::KeyId(key.get()), "Bench Key", {}) : std::nullopt;
    filled =
        filled && pair && CreateObject(session, pair->first) == CKR_OK && CreateObject(session, pair->second) == CKR_OK;
    for (int i = 0; i < kDataObjects && filled; ++i) {
      const std::string text = "note " + std::to_string(i);
      const p11sim::Bytes value(text.begin(), text.end());
      filled = CreateObject(session, p11sim::DataAttributes(text, "bench", value, false)) == CKR_OK;
    }
    P11()->C_CloseSession(session);
    return filled && Restart();
  }

  tkr9k_test::VirtualToken m_token;
  bool m_ok = false;
};

ChainToken& Chain() {
  static ChainToken chain;
  return chain;
}

wxMainFrame* ShowMainWindow() {
  wxMainFrame* frame = tokra::CreateMainWindow(BenchPaths());
  frame->Show();
  wxTheApp->Yield(true);
  return frame;
}

void CloseMainWindow(wxMainFrame* frame) {
  frame->Destroy();
  wxTheApp->Yield(true);
  wxSlotTree::instance = nullptr;
}

// From a module just initialised to the shown main window with the token in its tree:
// the module's start, the slot enumeration (slot and token information, key sizes,
// extension table) and the window.
void BM_StartToShownTokenTree(benchmark::State& state) {
  if (!EnsureToolkit()) return state.SkipWithError("no display");
  if (!Chain().ok()) return state.SkipWithError("the chain did not start");
  size_t exchanges = 0;
  bool counted = false;
  for (auto _ : state) {
    state.PauseTiming();
    P11()->C_Finalize(nullptr);
    Chain().TakeExchanges();
    state.ResumeTiming();
    if (P11()->C_Initialize(nullptr) != CKR_OK) return state.SkipWithError("the module did not start");
    SlotRegistry enumeration(tokra::kModuleFileName);
    enumeration.EnumerateSlots();
    wxMainFrame* frame = ShowMainWindow();
    state.PauseTiming();
    if (!counted) exchanges = Chain().TakeExchanges(), counted = true;
    CloseMainWindow(frame);
    state.ResumeTiming();
  }
  if (!Chain().Restart()) return state.SkipWithError("the module did not start again");
  state.counters["exchanges"] = static_cast<double>(exchanges);
}
BENCHMARK(BM_StartToShownTokenTree)->Unit(benchmark::kMillisecond);

// The data management panel's listing of the token's public objects once the window is
// shown. Start-up has read the store already (the token information's free memory), so
// this is the listing of a store the module holds, whose header alone says it is current.
void BM_ListObjects(benchmark::State& state) {
  if (!EnsureToolkit()) return state.SkipWithError("no display");
  if (!Chain().ok()) return state.SkipWithError("the chain did not start");
  wxMainFrame* frame = ShowMainWindow();
  wxSlotTree* tree = frame->Tree();
  wxTreeItemIdValue cookie;
  tree->SelectItem(tree->GetFirstChild(tree->FindSlotItem(kSlot), cookie));  // the data management item
  wxDataMgrPanel* panel = tree->DataMgrPanel();
  Chain().TakeExchanges();
  const bool listed = panel->FillObjectTree(kSlot);
  const size_t exchanges = Chain().TakeExchanges();
  for (auto _ : state) {
    if (!listed || !panel->FillObjectTree(kSlot)) {
      CloseMainWindow(frame);
      return state.SkipWithError("no objects listed");
    }
  }
  state.counters["items"] = static_cast<double>(panel->Tree()->GetCount());
  CloseMainWindow(frame);
  ReportExchanges(state, exchanges, kUnchangedStoreExchanges);
}
BENCHMARK(BM_ListObjects)->Unit(benchmark::kMillisecond);

void BM_Login(benchmark::State& state) {
  if (!Chain().ok()) return state.SkipWithError("the chain did not start");
  SlotRecord* record = ChainToken::Record();
  size_t exchanges = 0;
  bool counted = false;
  for (auto _ : state) {
    state.PauseTiming();
    record->Logout();
    Chain().TakeExchanges();
    state.ResumeTiming();
    if (!LogIn(*record)) return state.SkipWithError("login refused");
    state.PauseTiming();
    if (!counted) exchanges = Chain().TakeExchanges(), counted = true;
    state.ResumeTiming();
  }
  record->Logout();
  ReportExchanges(state, exchanges, kLoginExchanges);
}
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond);

// One signature as a client makes it with the token's key (a TLS handshake, an ssh
// login): SHA-256 of 32 bytes on the host, PKCS #1 v1.5 with the card's RSA-2048 key,
// the user logged in.
void BM_Sign(benchmark::State& state) {
  if (!Chain().ok()) return state.SkipWithError("the chain did not start");
  SlotRecord* record = ChainToken::Record();
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  if (!LogIn(*record) || record->GetSession(&session) != CKR_OK) return state.SkipWithError("login refused");
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE byClass{CKA_CLASS, &privateClass, sizeof privateClass};
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
  CK_ULONG found = 0;
  P11()->C_FindObjectsInit(session, &byClass, 1);
  P11()->C_FindObjects(session, &key, 1, &found);
  P11()->C_FindObjectsFinal(session);
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  CK_BYTE data[32] = {};
  CK_BYTE signature[256];
  const auto sign = [&] {
    CK_ULONG length = sizeof signature;
    return P11()->C_SignInit(session, &mechanism, key) == CKR_OK &&
           P11()->C_Sign(session, data, sizeof data, signature, &length) == CKR_OK && length == sizeof signature;
  };
  Chain().TakeExchanges();
  const bool signedOnce = found == 1 && sign();
  const size_t exchanges = Chain().TakeExchanges();
  for (auto _ : state) {
    if (!signedOnce || !sign()) {
      record->Logout();
      return state.SkipWithError("no signature");
    }
  }
  record->Logout();
  ReportExchanges(state, exchanges, kSignExchanges);
}
BENCHMARK(BM_Sign)->Unit(benchmark::kMillisecond);

}  // namespace

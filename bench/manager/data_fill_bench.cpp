// SPDX-License-Identifier: Apache-2.0
// Fill of the data management panel's object tree with 1,000 objects (500 certificates
// in 250 groups, each group with a public and a private key) beside the module calls the
// fill has to make, made directly in a loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/main_frame.h"
#include "app/my_app.h"
#include "bench_certificates.h"
#include "bench_toolkit.h"
#include "data/data_mgr_panel.h"
#include "p11sim_control.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "views/slot_tree.h"

namespace {

// The scenario text spells this number out as [slot 1], so the two have to change together.
constexpr CK_SLOT_ID kSlot = 1;
constexpr int kGroups = 250;

// Two lower-case digits per byte, high half first: 0x4f becomes "4f".
std::string Hex(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

std::string Hex(const std::string& text) { return Hex(std::vector<unsigned char>(text.begin(), text.end())); }

// The class is used as an index, so only values 0 to 3 are valid. Each entry is the class as eight
// little-endian bytes: CKO_CERTIFICATE, 1, becomes 0100000000000000. The text ends inside the
// object's section, so a caller can append further attribute lines.
std::string Object(CK_OBJECT_CLASS objectClass, const std::string& id, const std::string& label) {
  const char* classBytes[] = {"0000000000000000", "0100000000000000", "0200000000000000", "0300000000000000"};
  return "[object 1]\n0x00000000 = " + std::string(classBytes[objectClass]) +
         "\n0x00000001 = 01\n0x00000003 = " + Hex(label) + "\n0x00000102 = " + Hex(id) + "\n";
}

// One token holding the 1,000 objects, all public so that no login is needed.
std::string Scenario() {
  // One key serves every certificate, which keeps the set-up to a single RSA key generation.
  const BenchKey key = MakeRsaKey(2048);
  std::string text = "[slot 1]\ndescription = Bench Reader\ntoken_present = 1\n[token 1]\nlabel = Bench\n";
  for (int group = 0; group < kGroups; ++group) {
    const std::string id = "container-" + std::to_string(group);
    for (int copy = 0; copy < 2; ++copy) {
      const std::string name = "Holder " + std::to_string(group) + "." + std::to_string(copy);
      // All four objects of a group share its ID. Serials run without repeats from 0 to 499: group
      // 249, copy 1 gives 249 * 2 + 1 = 499. The value line has to follow its object directly,
      // before the next section starts.
      text += Object(CKO_CERTIFICATE, id, name) +
              "0x00000011 = " + Hex(MakeCertificate(key.get(), name, group * 2 + copy)) + "\n";
    }
    text += Object(CKO_PUBLIC_KEY, id, "public");
    text += Object(CKO_PRIVATE_KEY, id, "private");
  }
  return text;
}

// The stand-in loaded with the token, the registry's record on a fresh session.
SlotRecord* PrepareToken() {
  // Built once, because signing 500 certificates is slow and the benchmark library may call a
  // benchmark function several times; the load below is still repeated on each call.
  static const std::string scenario = Scenario();
  if (p11sim_load_scenario_text(scenario.c_str()) != CKR_OK) return nullptr;
  if (tokra::ProcessFunctionList() == nullptr) tokra::SetProcessFunctionList(LoadModule());
  if (tokra::ProcessFunctionList() == nullptr || !SlotRegistry::Instance().EnumerateSlots()) return nullptr;
  SlotRecord* record = SlotRegistry::Instance().Find(kSlot);
  if (record == nullptr) return nullptr;
  // The record can remain from an earlier call, so it is told of a removal first and then of the
  // insertion of the token just loaded.
  record->OnTokenRemoved();
  record->OnTokenInserted();
  return record;
}

void BM_FillObjectTree(benchmark::State& state) {
  if (!EnsureToolkit()) return state.SkipWithError("no display");
  if (PrepareToken() == nullptr) return state.SkipWithError("stand-in module not ready");
  wxMainFrame* frame = tokra::CreateMainWindow(BenchPaths());
  frame->Show();
  // Handles the events of showing the window now, so that they do not fall into the first timed
  // fill.
  wxTheApp->Yield(true);
  wxSlotTree* tree = frame->Tree();
  wxTreeItemIdValue cookie;
  tree->SelectItem(tree->GetFirstChild(tree->FindSlotItem(kSlot), cookie));  // the data management item
  wxDataMgrPanel* panel = tree->DataMgrPanel();
  for (auto _ : state) {
    if (!panel->FillObjectTree(kSlot)) return state.SkipWithError("fill failed");
  }
  state.counters["items"] = static_cast<double>(panel->Tree()->GetCount());
  frame->Destroy();
  // Destroy defers the frame's deletion to event handling, which this gives a chance to run. The
  // static tree pointer is cleared last, so a later run does not start with the tree of a closed
  // window.
  wxTheApp->Yield(true);
  wxSlotTree::instance = nullptr;
}
BENCHMARK(BM_FillObjectTree)->Unit(benchmark::kMillisecond);

// The calls of one fill: the login test, the object search with each object's class,
// ID and label, and each certificate's value (length, then value).
void BM_ModuleCallsOfFill(benchmark::State& state) {
  SlotRecord* record = PrepareToken();
  if (record == nullptr) return state.SkipWithError("stand-in module not ready");
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  CK_SESSION_HANDLE session = 0;
  record->GetSession(&session);
  // Allocated outside the loop to keep allocation out of the timing. IDs and labels must fit 256
  // bytes; the longest ID here, "container-249", takes 13.
  std::vector<unsigned char> id(256), label(256), value(8192);
  std::size_t calls = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports one fill: 2 opening calls, 4 for each of 1,000
    // objects, the last empty search, the search's end and 2 for each of 500 certificates, 5,004
    // in all.
    calls = 0;
    CK_SESSION_INFO info{};
    p11->C_GetSessionInfo(session, &info);
    // An empty template matches every object the session can see.
    p11->C_FindObjectsInit(session, nullptr, 0);
    calls += 2;
    std::vector<CK_OBJECT_HANDLE> certificates;
    for (;;) {
      CK_OBJECT_HANDLE handle = 0;
      CK_ULONG count = 0;
      ++calls;
      if (p11->C_FindObjects(session, &handle, 1, &count) != CKR_OK || count != 1) break;
      CK_OBJECT_CLASS objectClass = 0;
      CK_ATTRIBUTE classAttribute{CKA_CLASS, &objectClass, sizeof objectClass};
      p11->C_GetAttributeValue(session, handle, &classAttribute, 1);
      // With null pointers the module reports only the lengths, which then serve as the buffer
      // sizes of the second call.
      CK_ATTRIBUTE lengths[2] = {{CKA_ID, nullptr, 0}, {CKA_LABEL, nullptr, 0}};
      p11->C_GetAttributeValue(session, handle, lengths, 2);
      CK_ATTRIBUTE values[2] = {{CKA_ID, id.data(), lengths[0].ulValueLen},
                                {CKA_LABEL, label.data(), lengths[1].ulValueLen}};
      p11->C_GetAttributeValue(session, handle, values, 2);
      calls += 3;
      if (objectClass == CKO_CERTIFICATE) certificates.push_back(handle);
    }
    p11->C_FindObjectsFinal(session);
    ++calls;
    // Values are read after the search has ended, from the handles gathered during it.
    for (CK_OBJECT_HANDLE handle : certificates) {
      CK_ATTRIBUTE attribute{CKA_VALUE, nullptr, 0};
      p11->C_GetAttributeValue(session, handle, &attribute, 1);
      attribute.pValue = value.data();
      p11->C_GetAttributeValue(session, handle, &attribute, 1);
      calls += 2;
    }
    benchmark::DoNotOptimize(value.data());
  }
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_ModuleCallsOfFill)->Unit(benchmark::kMillisecond);

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "support/stand_in.h"
#include "token/slot_registry.h"

namespace {

class SlotRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    if (HasFatalFailure()) return;
  }
  SlotRecord& Record(CK_SLOT_ID id) {
    SlotRecord* record = registry.Find(id);
    EXPECT_NE(record, nullptr) << "slot " << id;
    return *record;
  }
  CK_RV LoginUser(SlotRecord& record) {
    return record.Login(reinterpret_cast<const CK_UTF8CHAR*>(standin::kUserPin), std::strlen(standin::kUserPin));
  }

  SlotRegistry registry{tokra::kModuleFileName};
};

TEST_F(SlotRegistryTest, EnumeratesEverySlotInAscendingOrder) {
  ASSERT_TRUE(registry.EnumerateSlots());
  std::vector<CK_SLOT_ID> ids;
  for (const auto& [id, record] : registry.slots()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<CK_SLOT_ID>{1, 2, 3, 4}));
  EXPECT_EQ(registry.Find(99), nullptr);
}

// What the module's event thread saw of the registry under enumeration.
std::atomic<SlotRegistry*> observedRegistry{nullptr};
// The counters live at namespace scope because the callback is a plain function that is handed no
// test state, and are atomic because it runs on another thread.
std::atomic<int> callbacks{0};
std::atomic<int> callbacksBeforeTheLastSlot{0};

constexpr CK_SLOT_ID kManySlots = 300;  // a long enumeration, for the module's thread to run into

// Slot 300 is the last in the test's scenario: if a callback cannot find it, the callback ran
// before the registry was complete. A null pointer means that no test is observing, and the event
// is ignored.
void ObserveRegistry(CK_SLOT_ID, uint32_t*) {
  SlotRegistry* registry = observedRegistry;
  if (registry == nullptr) return;
  ++callbacks;
  if (registry->Find(kManySlots) == nullptr) ++callbacksBeforeTheLastSlot;
}

TEST_F(SlotRegistryTest, TheCallbackOnlyEverSeesTheCompleteRegistry) {
  std::string scenario;
  for (CK_SLOT_ID id = 1; id <= kManySlots; ++id) {
    scenario += "[slot " + std::to_string(id) + "]\ndescription = Reader\ntoken_present = 0\n";
  }
  ASSERT_EQ(p11sim_load_scenario_text(scenario.c_str()), CKR_OK);
  observedRegistry = &registry;
  std::atomic<bool> enumerating{true};
  std::atomic<int> rounds{0};
  // Events keep firing from this thread while the main thread enumerates, so a callback registered
  // too early would meet a half-filled registry.
  std::thread events([&] {
    while (enumerating) {
      p11sim_fire_event(1, 99);
      p11sim_flush_events();
      ++rounds;
    }
  });
  while (rounds < 2) std::this_thread::yield();  // events flow before the first registration
  const bool enumerated = registry.EnumerateSlots(&ObserveRegistry);
  // The thread uses locals by reference, so it has to be stopped and joined before they go away.
  enumerating = false;
  events.join();
  // One more event now that the callback is registered: without it the count could stay at 0 if
  // none of the thread's events had fallen after registration.
  p11sim_fire_event(1, 99);
  p11sim_flush_events();
  observedRegistry = nullptr;  // the module keeps the callback for the rest of the process
  // Asserted only after the join: ASSERT_TRUE returns on failure, and destroying a thread that is
  // still joinable ends the process.
  ASSERT_TRUE(enumerated);
  EXPECT_GT(callbacks, 0);
  EXPECT_EQ(callbacksBeforeTheLastSlot, 0);
}

TEST_F(SlotRegistryTest, SlotWhoseInformationFailsAtStartIsNotRegistered) {
  ASSERT_EQ(p11sim_fail_slot_info(standin::kEmptySlot, CKR_DEVICE_ERROR), CKR_OK);
  ASSERT_TRUE(registry.EnumerateSlots());
  EXPECT_EQ(registry.Find(standin::kEmptySlot), nullptr);
  EXPECT_NE(registry.Find(standin::kReadySlot), nullptr);
}

TEST_F(SlotRegistryTest, FailingSlotListEndsEnumeration) {
  ASSERT_EQ(p11sim_fail_function("C_GetSlotList", CKR_DEVICE_ERROR, 1), CKR_OK);
  EXPECT_FALSE(registry.EnumerateSlots());
}

TEST_F(SlotRegistryTest, RecordHoldsTheSlotAndTokenInformation) {
  ASSERT_TRUE(registry.EnumerateSlots());
  const SlotState ready = Record(standin::kReadySlot).Snapshot();
  EXPECT_EQ(ready.slotDescription, "Tokra Reader One");
  EXPECT_EQ(ready.slotManufacturer, "Tokra Readers");
  EXPECT_TRUE(ready.tokenPresent);
  EXPECT_TRUE(ready.tokenInfoValid);
  EXPECT_EQ(ready.label, "Alice Token");
  EXPECT_EQ(ready.model, "Tokra9000");
  EXPECT_EQ(ready.serialNumber, "00000000000000A1");
  EXPECT_EQ(ready.minPinLen, 4u);
  EXPECT_EQ(ready.maxPinLen, 16u);
  EXPECT_EQ(ready.minRsaKeyBits, 1024u);
  EXPECT_EQ(ready.maxRsaKeyBits, 2048u);
  EXPECT_NE(ready.slotFlags & CKF_TOKEN_PRESENT, 0u);
  EXPECT_EQ(ready.slotHardwareVersion.major, 1u);
  EXPECT_EQ(ready.slotHardwareVersion.minor, 5u);
  EXPECT_EQ(ready.tokenFirmwareVersion.major, 4u);
  EXPECT_EQ(ready.tokenFirmwareVersion.minor, 12u);

  const SlotState empty = Record(standin::kEmptySlot).Snapshot();
  EXPECT_FALSE(empty.tokenPresent);
  EXPECT_EQ(empty.label, "");

  // A token can be present while its information cannot be read, so the two flags are separate.
  // The label is empty here, there being no earlier value to keep.
  const SlotState unreadable = Record(standin::kUnreadableSlot).Snapshot();
  EXPECT_TRUE(unreadable.tokenPresent);
  EXPECT_FALSE(unreadable.tokenInfoValid);
  EXPECT_EQ(unreadable.label, "");
}

TEST_F(SlotRegistryTest, KeySizeRangeFallsBackWhenTheMechanismCannotBeRead) {
  ASSERT_TRUE(registry.EnumerateSlots());
  ASSERT_EQ(p11sim_fail_function("C_GetMechanismInfo", CKR_MECHANISM_INVALID, 1), CKR_OK);
  Record(standin::kReadySlot).UpdateTokenInfo();
  const SlotState state = Record(standin::kReadySlot).Snapshot();
  EXPECT_EQ(state.minRsaKeyBits, 512u);
  EXPECT_EQ(state.maxRsaKeyBits, 2048u);
}

// Unlike a removal, which clears the label, a failed read keeps the last known one and only lowers
// tokenInfoValid.
TEST_F(SlotRegistryTest, FailedTokenInformationKeepsOldValuesMarkedInvalid) {
  ASSERT_TRUE(registry.EnumerateSlots());
  ASSERT_EQ(p11sim_fail_token_info(standin::kReadySlot, CKR_DEVICE_ERROR), CKR_OK);
  Record(standin::kReadySlot).UpdateTokenInfo();
  const SlotState state = Record(standin::kReadySlot).Snapshot();
  EXPECT_FALSE(state.tokenInfoValid);
  EXPECT_EQ(state.label, "Alice Token");
}

TEST_F(SlotRegistryTest, SessionIsOpenedOnceAndKept) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kReadySlot);
  EXPECT_EQ(record.GetSession(nullptr), static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
  CK_SESSION_HANDLE first = 0, second = 0;
  ASSERT_EQ(record.GetSession(&first), CKR_OK);
  ASSERT_EQ(record.GetSession(&second), CKR_OK);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
  record.CloseSession();
  EXPECT_EQ(record.Session(), 0u);
}

TEST_F(SlotRegistryTest, LoginLogoutAndRepeatedLogin) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kReadySlot);
  EXPECT_FALSE(record.IsLoggedIn());
  ASSERT_EQ(LoginUser(record), CKR_OK);
  EXPECT_TRUE(record.IsLoggedIn());
  const CK_SESSION_HANDLE session = record.Session();
  ASSERT_EQ(LoginUser(record), CKR_OK);  // logs out first, then in again on the same session
  EXPECT_EQ(record.Session(), session);
  EXPECT_TRUE(record.IsLoggedIn());
  // Logging out also closes the session, so the handle falls back to 0, the value for no session.
  EXPECT_EQ(record.Logout(), CKR_OK);
  EXPECT_EQ(record.Session(), 0u);
  EXPECT_FALSE(record.IsLoggedIn());
}

TEST_F(SlotRegistryTest, WrongPinIsReportedUnchanged) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kReadySlot);
  // Four digits lie within the token's PIN length of 4 to 16, so what is refused is the PIN itself
  // and not its length.
  const char wrong[] = "9999";
  EXPECT_EQ(record.Login(reinterpret_cast<const CK_UTF8CHAR*>(wrong), 4), static_cast<CK_RV>(CKR_PIN_INCORRECT));
  EXPECT_FALSE(record.IsLoggedIn());
}

TEST_F(SlotRegistryTest, OperationsWithoutTokenReportDeviceRemoved) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kEmptySlot);
  EXPECT_EQ(LoginUser(record), static_cast<CK_RV>(CKR_DEVICE_REMOVED));
  EXPECT_EQ(record.Logout(), static_cast<CK_RV>(CKR_DEVICE_REMOVED));
  EXPECT_FALSE(record.LoadObjects());
}

TEST_F(SlotRegistryTest, RemovalClosesTheSessionAndInsertionRereadsTheToken) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kReadySlot);
  ASSERT_EQ(LoginUser(record), CKR_OK);
  const CK_SESSION_HANDLE before = record.Session();

  // The registry was enumerated without a callback here, so taking the token out of the module and
  // telling the registry are two steps, and the test does both by hand.
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  registry.OnTokenRemoved(standin::kReadySlot);
  SlotState state = record.Snapshot();
  EXPECT_EQ(record.Session(), 0u);
  EXPECT_FALSE(state.tokenPresent);
  EXPECT_FALSE(state.tokenInfoValid);
  EXPECT_EQ(state.label, "");
  EXPECT_EQ(state.slotDescription, "Tokra Reader One");  // the rest is kept

  ASSERT_EQ(p11sim_insert_token(standin::kReadySlot), CKR_OK);
  registry.OnTokenInserted(standin::kReadySlot);
  state = record.Snapshot();
  EXPECT_TRUE(state.tokenPresent);
  EXPECT_TRUE(state.tokenInfoValid);
  EXPECT_EQ(state.label, "Alice Token");
  ASSERT_EQ(LoginUser(record), CKR_OK);
  EXPECT_NE(record.Session(), 0u);
  EXPECT_NE(record.Session(), before);
}

TEST_F(SlotRegistryTest, EventsForUnknownSlotsAreIgnored) {
  ASSERT_TRUE(registry.EnumerateSlots());
  registry.OnTokenInserted(42);
  registry.OnTokenRemoved(42);
  EXPECT_EQ(registry.Find(42), nullptr);
}

TEST_F(SlotRegistryTest, LoadObjectsListsIdsAndLabels) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kReadySlot);
  ASSERT_EQ(LoginUser(record), CKR_OK);
  ASSERT_TRUE(record.LoadObjects());
  const std::vector<ObjectEntry> objects = record.Snapshot().objects;
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].objectClass, static_cast<CK_OBJECT_CLASS>(CKO_DATA));
  EXPECT_EQ(objects[0].label, "notes");
  // A data object has no CKA_ID, so its entry carries an empty one.
  EXPECT_TRUE(objects[0].id.empty());
  EXPECT_EQ(objects[1].objectClass, static_cast<CK_OBJECT_CLASS>(CKO_CERTIFICATE));
  EXPECT_EQ(objects[1].label, "Alice Cert");
  EXPECT_EQ(objects[1].id, (std::vector<CK_BYTE>{0xC0, 0xFF, 0xEE}));
  ASSERT_TRUE(record.LoadObjects());  // every call re-reads the whole list
  EXPECT_EQ(record.Snapshot().objects.size(), 2u);
}

// A module that lists `kHostileObjects` objects, each with an ID and a label of 64 KiB:
// the search and the attributes come from it, everything else from the stand-in.
class HostileObjects {
 public:
  static constexpr CK_OBJECT_HANDLE kHostileObjects = 1200;
  static constexpr CK_ULONG kValueLength = 65536;

  // Copies the real function table, swaps four entries and makes the copy the process's table. The
  // copy is a member, so this object has to live as long as that table is in use.
  HostileObjects() : real_(tokra::ProcessFunctionList()), list_(*real_) {
    list_.C_FindObjectsInit = [](CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) -> CK_RV {
      // Only lambdas without captures convert to C function pointers, so the position is a static
      // member; each search starts again at handle 1.
      next = 1;
      return CKR_OK;
    };
    list_.C_FindObjects = [](CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR handle, CK_ULONG, CK_ULONG_PTR count) -> CK_RV {
      *count = next <= kHostileObjects ? 1 : 0;
      // Hands out handles 1 to 1200, one per call whatever maximum the caller gave, then reports a
      // count of 0 as the end.
      if (*count == 1) *handle = next++;
      return CKR_OK;
    };
    list_.C_FindObjectsFinal = [](CK_SESSION_HANDLE) -> CK_RV { return CKR_OK; };
    list_.C_GetAttributeValue = [](CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR attributes,
                                   CK_ULONG count) -> CK_RV {
      for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = attributes[i];
        if (attribute.type == CKA_CLASS) {
          *static_cast<CK_OBJECT_CLASS*>(attribute.pValue) = CKO_PUBLIC_KEY;
          continue;
        }
        // A null pValue is the usual length query: just the size is reported, and the caller comes
        // back with a buffer of that size, which is then filled.
        if (attribute.pValue != nullptr) std::memset(attribute.pValue, 'x', kValueLength);
        attribute.ulValueLen = kValueLength;
      }
      return CKR_OK;
    };
    tokra::SetProcessFunctionList(&list_);
  }
  // Puts the real table back before the copy goes away; otherwise the process would keep a
  // dangling pointer.
  ~HostileObjects() { tokra::SetProcessFunctionList(real_); }
  HostileObjects(const HostileObjects&) = delete;
  HostileObjects& operator=(const HostileObjects&) = delete;

 private:
  static inline CK_OBJECT_HANDLE next = 1;
  CK_FUNCTION_LIST_PTR real_;
  CK_FUNCTION_LIST list_;
};

TEST_F(SlotRegistryTest, ObjectListStopsAtItsBudget) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kReadySlot);
  {
    HostileObjects module;
    EXPECT_TRUE(record.LoadObjects());  // the list holds what fit, and says so
  }
  const std::vector<ObjectEntry> objects = record.Snapshot().objects;
  std::size_t bytes = 0;
  for (const ObjectEntry& entry : objects) {
    EXPECT_EQ(entry.id.size(), HostileObjects::kValueLength);
    EXPECT_EQ(entry.label.size(), HostileObjects::kValueLength);
    // Each entry counts as the struct plus 65536 bytes of ID and 65536 of label. All 1200 would
    // need more than 157 million bytes, so a list that keeps to the budget has to end early.
    bytes += sizeof(ObjectEntry) + entry.id.size() + entry.label.size();
  }
  EXPECT_LE(bytes, SlotRecord::kObjectListBudget);
  // Nothing is left out while it still fits.
  EXPECT_GT(bytes + sizeof(ObjectEntry) + 2 * HostileObjects::kValueLength + 1, SlotRecord::kObjectListBudget);
  EXPECT_LT(objects.size(), HostileObjects::kHostileObjects);
}

TEST_F(SlotRegistryTest, FailingSearchReportsFailure) {
  ASSERT_TRUE(registry.EnumerateSlots());
  // The search opens and then fails at its first C_FindObjects, so an enumeration broken off by an
  // error is not taken for a finished one.
  ASSERT_EQ(p11sim_fail_function("C_FindObjects", CKR_DEVICE_ERROR, 1), CKR_OK);
  EXPECT_FALSE(Record(standin::kReadySlot).LoadObjects());
}

TEST_F(SlotRegistryTest, SetLabelPadsTheFieldAndRefusesWhatDoesNotFit) {
  ASSERT_TRUE(registry.EnumerateSlots());
  SlotRecord& record = Record(standin::kReadySlot);
  ASSERT_EQ(LoginUser(record), CKR_OK);
  // 32 is the width of the label field in CK_TOKEN_INFO, so this label fills it with no padding;
  // one character more is refused below.
  const std::string full(32, 'L');
  ASSERT_EQ(record.SetLabel(full), CKR_OK);
  EXPECT_EQ(record.Snapshot().label, full);
  // The trailing blank cannot be told from the field's padding and is gone when the label is read
  // back.
  ASSERT_EQ(record.SetLabel("Short "), CKR_OK);
  EXPECT_EQ(record.Snapshot().label, "Short");
  EXPECT_EQ(record.SetLabel(std::string(33, 'L')), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(record.Snapshot().label, "Short");
  // What the token holds, read back: the blank-padded field, nothing beyond it.
  CK_TOKEN_INFO info{};
  ASSERT_EQ(tokra::ProcessFunctionList()->C_GetTokenInfo(standin::kReadySlot, &info), CKR_OK);
  // 5 characters and 27 blanks make up the 32-byte field, which has no terminating zero; hence the
  // explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.label), sizeof info.label), "Short" + std::string(27, ' '));
  // A refused write leaves the cached label alone.
  ASSERT_EQ(record.Logout(), CKR_OK);
  EXPECT_EQ(record.SetLabel("Other"), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(record.Snapshot().label, "Short");
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "support/module_probe.h"

#include <gtest/gtest.h>

#include "p11sim_control.h"
#include "scenario/scenario_file.h"
#include "temp_dir.h"

namespace probe {

namespace {
// The replaced functions are static and their signatures have no room for a context pointer, so
// they find their object here.
RecordingFunctionList* active = nullptr;
}  // namespace

std::vector<Attributes> StoredObjects(CK_SLOT_ID slot) {
  TempDir directory;
  const std::string path = directory.File("saved.scenario");
  EXPECT_EQ(p11sim_save_scenario(path.c_str()), CKR_OK);
  p11sim::Scenario scenario;
  std::string error;
  EXPECT_TRUE(p11sim::LoadScenarioFile(path, scenario, error)) << error;
  std::vector<Attributes> objects;
  const p11sim::SlotState* state = scenario.FindSlot(slot);
  // An unknown slot and a slot without a token both give an empty list.
  if (state == nullptr || !state->token) return objects;
  for (const p11sim::StoredObject& object : state->token->objects) objects.push_back(object.attributes);
  return objects;
}

RecordingFunctionList::RecordingFunctionList(CK_FUNCTION_LIST_PTR real) : real_(real), list_(*real) {
  list_.C_CreateObject = &CreateObject;
  list_.C_DestroyObject = &DestroyObject;
  active = this;
}

RecordingFunctionList::~RecordingFunctionList() { active = nullptr; }

CK_RV RecordingFunctionList::CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                                          CK_OBJECT_HANDLE_PTR object) {
  RecordingFunctionList& self = *active;
  Template recorded;
  for (CK_ULONG i = 0; i < count; ++i) {
    const auto* value = static_cast<const unsigned char*>(attributes[i].pValue);
    recorded.emplace_back(attributes[i].type,
                          value == nullptr ? Bytes() : Bytes(value, value + attributes[i].ulValueLen));
  }
  self.created.push_back(std::move(recorded));
  if (++self.creates_ == self.failCall_) return self.failRv_;
  return self.real_->C_CreateObject(session, attributes, count, object);
}

CK_RV RecordingFunctionList::DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  const CK_RV rv = active->real_->C_DestroyObject(session, object);
  if (rv == CKR_OK) ++active->destroyed;
  return rv;
}

}  // namespace probe

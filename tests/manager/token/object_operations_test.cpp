// SPDX-License-Identifier: Apache-2.0
// The object operations against the stand-in module: what each returns at every step it can stop at.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/stand_in.h"
#include "token/object_operations.h"

namespace {

// A session object's creation template; without a class the module refuses it.
class DataTemplate {
 public:
  // The value is the label reversed, so a test can tell the two attributes apart: "read" is stored
  // with the value "daer". The attributes point into this object's own members, which is why the
  // bytes are kept here and not taken from the caller's string.
  DataTemplate(const std::string& label, bool withClass) : label_(label), value_(label.rbegin(), label.rend()) {
    if (withClass) attributes_.push_back({CKA_CLASS, &class_, sizeof class_});
    attributes_.push_back({CKA_TOKEN, &token_, sizeof token_});
    attributes_.push_back({CKA_LABEL, label_.data(), static_cast<CK_ULONG>(label_.size())});
    attributes_.push_back({CKA_VALUE, value_.data(), static_cast<CK_ULONG>(value_.size())});
  }
  // A copy would carry attributes that still point into the object it was made from.
  DataTemplate(const DataTemplate&) = delete;
  DataTemplate& operator=(const DataTemplate&) = delete;

  // A view, not a copy: it is good only as long as this object lives.
  std::span<CK_ATTRIBUTE> Attributes() { return attributes_; }
  std::vector<CK_BYTE> Value() const { return std::vector<CK_BYTE>(value_.begin(), value_.end()); }
  const std::string& Label() const { return label_; }

 private:
  CK_OBJECT_CLASS class_ = CKO_DATA;
  CK_BBOOL token_ = CK_FALSE;
  std::string label_;
  std::string value_;
  std::vector<CK_ATTRIBUTE> attributes_;
};

class ObjectOperations : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    ASSERT_FALSE(HasFatalFailure());
    p11 = tokra::ProcessFunctionList();
    ASSERT_NE(p11, nullptr);
    ASSERT_EQ(p11->C_OpenSession(standin::kReadySlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
              CKR_OK);
  }
  void TearDown() override {
    // SetUp can stop before the session is open, and TearDown still runs then.
    if (p11 != nullptr && session != 0) p11->C_CloseSession(session);
  }

  // How many objects with the label the session sees.
  int CountLabelled(const std::string& label) {
    // CK_ATTRIBUTE takes a pointer to non-const, so the search works on a copy of the label.
    std::string text = label;
    CK_ATTRIBUTE search[] = {{CKA_LABEL, text.data(), static_cast<CK_ULONG>(text.size())}};
    EXPECT_EQ(p11->C_FindObjectsInit(session, search, 1), CKR_OK);
    // One call with room for 16 handles is enough, since no test here gives a label to more than
    // three objects.
    CK_OBJECT_HANDLE found[16];
    CK_ULONG count = 0;
    EXPECT_EQ(p11->C_FindObjects(session, found, 16, &count), CKR_OK);
    EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
    return static_cast<int>(count);
  }

  CK_OBJECT_HANDLE CreateData(DataTemplate& data) {
    CK_OBJECT_HANDLE handle = 0;
    const std::span<CK_ATTRIBUTE> attributes = data.Attributes();
    EXPECT_EQ(p11->C_CreateObject(session, attributes.data(), static_cast<CK_ULONG>(attributes.size()), &handle),
              CKR_OK);
    return handle;
  }

  CK_FUNCTION_LIST_PTR p11 = nullptr;
  CK_SESSION_HANDLE session = 0;
};

TEST_F(ObjectOperations, CreateObjectsStopsAtTheRefusalAndDestroysWhatItCreated) {
  struct Case {
    const char* name;
    std::vector<bool> valid;  // per template: false leaves out the class, which the module refuses
    CK_RV createFault;        // the module's answer to the first creation, CKR_OK for none
    unsigned destroyFaults;   // destructions the module refuses
    // Index of the template that was refused, or the number of templates when all were created: 1
    // when the second of three fails, 3 when none does.
    std::size_t step;
    CK_RV rv;
    // Objects with the case's label left afterwards. In the last row two exist when the third is
    // refused; one destruction fails, the other succeeds, and 1 remains.
    int remaining;
  } cases[] = {
      {"all three created", {true, true, true}, CKR_OK, 0, 3, CKR_OK, 3},
      {"nothing to create", {}, CKR_OK, 0, 0, CKR_OK, 0},
      {"the first refused", {false, true, true}, CKR_OK, 0, 0, CKR_TEMPLATE_INCOMPLETE, 0},
      {"the first failing in the module", {true, true, true}, CKR_DEVICE_MEMORY, 0, 0, CKR_DEVICE_MEMORY, 0},
      {"the second refused: the first destroyed", {true, false, true}, CKR_OK, 0, 1, CKR_TEMPLATE_INCOMPLETE, 0},
      {"the third refused: both destroyed", {true, true, false}, CKR_OK, 0, 2, CKR_TEMPLATE_INCOMPLETE, 0},
      {"a refused destruction: the next one still tried",
       {true, true, false},
       CKR_OK,
       1,
       2,
       CKR_TEMPLATE_INCOMPLETE,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases leave objects behind in the shared session, so each gets a label of its own to
    // keep the counts apart.
    const std::string label = std::string("batch ") + c.name;
    // The spans in `templates` point into these objects. Holding them by unique_ptr keeps their
    // addresses fixed while the vector grows, and lets a type that cannot be copied be stored at
    // all.
    std::vector<std::unique_ptr<DataTemplate>> data;
    std::vector<std::span<CK_ATTRIBUTE>> templates;
    for (const bool valid : c.valid) {
      data.push_back(std::make_unique<DataTemplate>(label, valid));
      templates.push_back(data.back()->Attributes());
    }
    // Armed after the templates are built and good for one call, so it strikes the first
    // C_CreateObject of the batch.
    if (c.createFault != CKR_OK) ASSERT_EQ(p11sim_fail_function("C_CreateObject", c.createFault, 1), CKR_OK);
    if (c.destroyFaults != 0) {
      ASSERT_EQ(p11sim_fail_function("C_DestroyObject", CKR_DEVICE_ERROR, c.destroyFaults), CKR_OK);
    }
    const tokra::CreateOutcome outcome = tokra::CreateObjects(p11, session, templates);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.rv, c.rv);
    EXPECT_EQ(CountLabelled(label), c.remaining);
  }
}

TEST_F(ObjectOperations, CreatedObjectsKeepsWhatWasCreatedUntilDestroyed) {
  DataTemplate first("kept", true), refused("kept", false), second("kept", true);
  tokra::CreatedObjects created(p11, session);
  EXPECT_EQ(created.Create(first.Attributes()), CKR_OK);
  // A refusal in the middle adds no handle and leaves the earlier object in place, so a caller may
  // carry on with the next template.
  EXPECT_EQ(created.Create(refused.Attributes()), CKR_TEMPLATE_INCOMPLETE);
  EXPECT_EQ(created.Create(second.Attributes()), CKR_OK);
  EXPECT_EQ(created.Handles().size(), 2u);
  EXPECT_EQ(CountLabelled("kept"), 2);
  created.DestroyCreated();
  EXPECT_TRUE(created.Handles().empty());
  EXPECT_EQ(CountLabelled("kept"), 0);
}

TEST_F(ObjectOperations, WithoutAModuleNothingIsCalled) {
  DataTemplate data("unmade", true);
  // The session is real and only the function list is null, so the final count through the
  // fixture's own list can show that nothing was made.
  tokra::CreatedObjects created(nullptr, session);
  EXPECT_EQ(created.Create(data.Attributes()), CKR_GENERAL_ERROR);
  const std::span<CK_ATTRIBUTE> templates[] = {data.Attributes()};
  const tokra::CreateOutcome outcome = tokra::CreateObjects(nullptr, session, templates);
  EXPECT_EQ(outcome.step, 0u);
  EXPECT_EQ(outcome.rv, CKR_GENERAL_ERROR);
  EXPECT_EQ(tokra::DestroyObject(nullptr, session, 1), CKR_GENERAL_ERROR);
  std::vector<CK_BYTE> value{1};
  EXPECT_FALSE(tokra::ReadAttributeValue(nullptr, session, 1, CKA_VALUE, value));
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(CountLabelled("unmade"), 0);
}

TEST_F(ObjectOperations, DestroyObjectPassesTheModulesAnswerOn) {
  struct Case {
    const char* name;
    bool existing;
    CK_RV fault;
    CK_RV rv;
    int remaining;
  } cases[] = {
      {"destroyed", true, CKR_OK, CKR_OK, 0},
      {"refused by the module", true, CKR_DEVICE_ERROR, CKR_DEVICE_ERROR, 1},
      {"no such object", false, CKR_OK, CKR_OBJECT_HANDLE_INVALID, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string label = std::string("destroy ") + c.name;
    DataTemplate data(label, true);
    // The fixed number is a handle the module has not given out, hence CKR_OBJECT_HANDLE_INVALID.
    CK_OBJECT_HANDLE handle = c.existing ? CreateData(data) : 0x7fffff;
    if (c.fault != CKR_OK) ASSERT_EQ(p11sim_fail_function("C_DestroyObject", c.fault, 1), CKR_OK);
    EXPECT_EQ(tokra::DestroyObject(p11, session, handle), c.rv);
    EXPECT_EQ(CountLabelled(label), c.remaining);
  }
}

// Reading is all or nothing: with CKA_LABEL present and CKA_MODULUS missing, the call returns
// false and not even the label comes back.
TEST_F(ObjectOperations, ReadsValuesOrNone) {
  DataTemplate data("read", true);
  const CK_OBJECT_HANDLE handle = CreateData(data);
  const std::vector<CK_BYTE> label(data.Label().begin(), data.Label().end());
  struct Case {
    const char* name;
    std::vector<CK_ATTRIBUTE_TYPE> types;
    CK_RV fault;  // the module's answer to the length query
    std::vector<std::vector<CK_BYTE>> values;
  } cases[] = {
      {"one value", {CKA_VALUE}, CKR_OK, {data.Value()}},
      {"values in the order asked", {CKA_LABEL, CKA_VALUE}, CKR_OK, {label, data.Value()}},
      {"an attribute the class lacks: none", {CKA_LABEL, CKA_MODULUS}, CKR_OK, {}},
      {"a failing length query: none", {CKA_VALUE}, CKR_DEVICE_ERROR, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault != CKR_OK) ASSERT_EQ(p11sim_fail_function("C_GetAttributeValue", c.fault, 1), CKR_OK);
    // Starts with a dummy entry so that a failed read has to clear the output to pass.
    std::vector<std::vector<CK_BYTE>> values{{1}};
    EXPECT_EQ(tokra::ReadAttributeValues(p11, session, handle, c.types, values), !c.values.empty());
    EXPECT_EQ(values, c.values);
    if (c.types.size() != 1) continue;
    // The first read used up the one-shot fault, so it is armed again for the single-value call.
    if (c.fault != CKR_OK) ASSERT_EQ(p11sim_fail_function("C_GetAttributeValue", c.fault, 1), CKR_OK);
    std::vector<CK_BYTE> value{1};
    EXPECT_EQ(tokra::ReadAttributeValue(p11, session, handle, c.types[0], value), !c.values.empty());
    EXPECT_EQ(value, c.values.empty() ? std::vector<CK_BYTE>() : c.values[0]);
  }
}

}  // namespace

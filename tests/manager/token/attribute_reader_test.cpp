// SPDX-License-Identifier: Apache-2.0
// The attribute reader against the stand-in module: what lengths it takes and what it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "support/stand_in.h"
#include "token/attribute_reader.h"

namespace {

// `storedLength` is the size of the CKA_VALUE put on the object; `asked` is the attribute read
// back, which need not be that one.
struct Case {
  const char* name;
  CK_ULONG storedLength;
  CK_ATTRIBUTE_TYPE asked;
  tokra::AttributeRead expected;
};

// The two limit rows differ by one byte, so they pin the bound as inclusive. A data object has no
// modulus, which is why the third row is refused whatever length was stored.
const Case kCases[] = {
    {"at the limit", tokra::kMaxAttributeValueLength, CKA_VALUE, tokra::AttributeRead::kRead},
    {"above the limit", tokra::kMaxAttributeValueLength + 1, CKA_VALUE, tokra::AttributeRead::kUnreadable},
    {"refused attribute", 16, CKA_MODULUS, tokra::AttributeRead::kUnreadable},
    {"zero length", 0, CKA_VALUE, tokra::AttributeRead::kRead},
};

TEST(AttributeReader, TakesValuesUpToTheLimit) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    standin::Reset();
    ASSERT_FALSE(HasFatalFailure());
    CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
    ASSERT_NE(p11, nullptr);
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(p11->C_OpenSession(standin::kReadySlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
              CKR_OK);
    std::vector<CK_BYTE> stored(test.storedLength, 0x5A);
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL no = CK_FALSE;
    // CKA_TOKEN false makes a session object, so closing the session at the end of the pass
    // removes it.
    CK_ATTRIBUTE object[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                             {CKA_TOKEN, &no, sizeof no},
                             {CKA_VALUE, stored.empty() ? nullptr : stored.data(), test.storedLength}};
    CK_OBJECT_HANDLE handle = 0;
    ASSERT_EQ(p11->C_CreateObject(session, object, 3, &handle), CKR_OK);

    const tokra::AttributeRequest request{test.asked};
    std::vector<std::vector<CK_BYTE>> values;
    EXPECT_EQ(tokra::ReadAttributes(p11, session, handle, {&request, 1}, values), test.expected);
    if (test.expected == tokra::AttributeRead::kRead) {
      // One entry is expected even for the zero-length value: an empty value counts as read, while
      // an unreadable attribute leaves the list itself empty.
      ASSERT_EQ(values.size(), 1u);
      EXPECT_EQ(values[0], stored);
    } else {
      EXPECT_TRUE(values.empty());
    }
    p11->C_CloseSession(session);
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// A test on the stand-in module's ready token with a read-write session logged in as the user.
#pragma once

#include <gtest/gtest.h>

#include "support/stand_in.h"

class UserSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    ASSERT_FALSE(HasFatalFailure());
    p11_ = tokra::ProcessFunctionList();
    ASSERT_NE(p11_, nullptr);
    ASSERT_EQ(
        p11_->C_OpenSession(standin::kReadySlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_),
        CKR_OK);
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    static_assert(sizeof pin == sizeof standin::kUserPin - 1);
    ASSERT_EQ(p11_->C_Login(session_, CKU_USER, pin, sizeof pin), CKR_OK);
  }

  void TearDown() override {
    if (p11_ != nullptr) p11_->C_CloseSession(session_);
  }

  CK_FUNCTION_LIST_PTR p11_ = nullptr;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};

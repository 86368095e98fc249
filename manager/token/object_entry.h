// SPDX-License-Identifier: Apache-2.0
// One object found on a token.
#pragma once

#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

struct ObjectEntry {
  CK_OBJECT_HANDLE objectHandle = 0;
  CK_OBJECT_CLASS objectClass = 0;
  std::vector<CK_BYTE> id;  // CKA_ID; empty for data objects
  std::string label;        // CKA_LABEL up to its first zero byte
};

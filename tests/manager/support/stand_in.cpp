// SPDX-License-Identifier: Apache-2.0
#include "support/stand_in.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace standin {

namespace {

// Shared by the tokens, so each starts with the same PINs and full counters; the tests that block
// the user PIN rely on its 6 tries.
const char kTokenSecrets[] =
    "so_pin = pbkdf2-sha256$2048$4d708e40b59f03c9a615e4a5a52a361e$"
    "5c42f1f35920d0521931019d054e3ac39a227001fbe1dcf80684b2005bd0ca55\n"
    "so_tries = 10 10\n"
    "user_pin = pbkdf2-sha256$2048$345e4356fd5225d96f09756d296cab2f$"
    "9755517b3040ae4473e79a08281bcc269cc361852778185fe8afd5f10472761b\n"
    "user_tries = 6 6\n";

std::string Slot(CK_SLOT_ID id, const char* description, bool tokenPresent, const char* tokenInfoFault) {
  return "[slot " + std::to_string(id) + "]\ndescription = " + description +
         "\nmanufacturer = Tokra Readers\nhardware_version = 1.5\nfirmware_version = 2.10\ntoken_present = " +
         (tokenPresent ? "1" : "0") +
         "\nlogin_timeout = 0\nslot_info_fault = 0x0\ntoken_info_fault = " + tokenInfoFault + "\n";
}

std::string Token(CK_SLOT_ID id, const char* label, const char* serial) {
  return "[token " + std::to_string(id) + "]\nlabel = " + label + "\nmodel = Tokra9000\nserial = " + serial +
         "\nmanufacturer = Tokra\nhardware_version = 3.0\nfirmware_version = 4.12\ninitialized = 1\n"
         "write_protected = 0\npin_length = 4 16\n" +
         kTokenSecrets + "memory = 32768 16384\nrsa_key_bits = 1024 2048\nsessions = 16 8\n";
}

}  // namespace

std::string UlongValue(CK_ULONG value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::string hex;
  for (unsigned char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

std::string Scenario() {
  return "seconds_per_minute = 60\n" + Slot(kReadySlot, "Tokra%20Reader%20One", true, "0x0") +
         Token(kReadySlot, "Alice%20Token", "00000000000000A1") +
         "[object 1]\n"
         "0x00000000 = " +
         UlongValue(CKO_DATA) +
         "\n"                         // CKA_CLASS
         "0x00000001 = 01\n"          // CKA_TOKEN
         "0x00000003 = 6e6f746573\n"  // CKA_LABEL "notes"
         "[object 1]\n"
         "0x00000000 = " +
         UlongValue(CKO_CERTIFICATE) +
         "\n"  // CKA_CLASS
         "0x00000001 = 01\n"
         "0x00000003 = 416c69636520436572740000\n"  // "Alice Cert" then zero bytes
         "0x00000102 = c0ffee\n" +                  // CKA_ID
         Slot(kEmptySlot, "Tokra%20Reader%20Two", false, "0x0") +
         Slot(kUnreadableSlot, "Tokra%20Reader%20Three", true, "0x30") +
         Token(kUnreadableSlot, "Broken", "00000000000000B3") +
         Slot(kSecondTokenSlot, "Tokra%20Reader%20Four", true, "0x0") +
         Token(kSecondTokenSlot, "Bob", "00000000000000B4");
}

// A failed ASSERT returns from Reset alone, so a caller has to check HasFatalFailure before going
// on.
void Reset() {
  ASSERT_EQ(p11sim_load_scenario_text(Scenario().c_str()), CKR_OK);
  if (tokra::ProcessFunctionList() == nullptr) {
    CK_FUNCTION_LIST_PTR functions = LoadModule();
    ASSERT_NE(functions, nullptr);
    tokra::SetProcessFunctionList(functions);
  } else {
    // The result is ignored because a module that is still initialised answers
    // CKR_CRYPTOKI_ALREADY_INITIALIZED.
    tokra::ProcessFunctionList()->C_Initialize(nullptr);  // after a test that finalised it
  }
}

}  // namespace standin

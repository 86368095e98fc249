// SPDX-License-Identifier: Apache-2.0
#include "flag_text.h"

#include <cstdio>
#include <span>

namespace tokra {

namespace {

// Turns a flag word into text by testing it against a table that pairs each bit with its name. The
// two public functions differ only in the table they hand to the shared formatter; the tables must
// stay apart because the same bit means one thing for a slot and another for a token. Names appear
// in table order, and a set bit without an entry shows only in the hexadecimal word.
struct NamedFlag {
  CK_ULONG bit;
  const char* name;
};

constexpr NamedFlag kSlotFlags[] = {
    {CKF_TOKEN_PRESENT, "CKF_TOKEN_PRESENT"},
    {CKF_REMOVABLE_DEVICE, "CKF_REMOVABLE_DEVICE"},
    {CKF_HW_SLOT, "CKF_HW_SLOT"},
};

constexpr NamedFlag kTokenFlags[] = {
    {CKF_RNG, "CKF_RNG"},
    {CKF_WRITE_PROTECTED, "CKF_WRITE_PROTECTED"},
    {CKF_LOGIN_REQUIRED, "CKF_LOGIN_REQUIRED"},
    {CKF_USER_PIN_INITIALIZED, "CKF_USER_PIN_INITIALIZED"},
    {CKF_RESTORE_KEY_NOT_NEEDED, "CKF_RESTORE_KEY_NOT_NEEDED"},
    {CKF_CLOCK_ON_TOKEN, "CKF_CLOCK_ON_TOKEN"},
    {CKF_PROTECTED_AUTHENTICATION_PATH, "CKF_PROTECTED_AUTHENTICATION_PATH"},
    {CKF_DUAL_CRYPTO_OPERATIONS, "CKF_DUAL_CRYPTO_OPERATIONS"},
    {CKF_TOKEN_INITIALIZED, "CKF_TOKEN_INITIALIZED"},
    {CKF_SECONDARY_AUTHENTICATION, "CKF_SECONDARY_AUTHENTICATION"},
    {CKF_USER_PIN_COUNT_LOW, "CKF_USER_PIN_COUNT_LOW"},
    {CKF_USER_PIN_FINAL_TRY, "CKF_USER_PIN_FINAL_TRY"},
    {CKF_USER_PIN_LOCKED, "CKF_USER_PIN_LOCKED"},
    {CKF_USER_PIN_TO_BE_CHANGED, "CKF_USER_PIN_TO_BE_CHANGED"},
    {CKF_SO_PIN_COUNT_LOW, "CKF_SO_PIN_COUNT_LOW"},
    {CKF_SO_PIN_FINAL_TRY, "CKF_SO_PIN_FINAL_TRY"},
    {CKF_SO_PIN_LOCKED, "CKF_SO_PIN_LOCKED"},
    {CKF_SO_PIN_TO_BE_CHANGED, "CKF_SO_PIN_TO_BE_CHANGED"},
};

std::string FormatFlags(CK_ULONG flags, std::span<const NamedFlag> known) {
  char word[32];
  std::snprintf(word, sizeof word, "[0x%08lX]", static_cast<unsigned long>(flags));
  std::string text = word;
  // The first name follows a plain space and later ones a bar: token flags 0x5 give "[0x00000005]
  // CKF_RNG | CKF_LOGIN_REQUIRED". With no known bit set, the bracketed word stands alone.
  const char* separator = " ";
  for (const NamedFlag& flag : known) {
    if ((flags & flag.bit) == 0) continue;
    text += separator;
    text += flag.name;
    separator = " | ";
  }
  return text;
}

}  // namespace

std::string FormatSlotFlags(CK_ULONG flags) { return FormatFlags(flags, kSlotFlags); }
std::string FormatTokenFlags(CK_ULONG flags) { return FormatFlags(flags, kTokenFlags); }

}  // namespace tokra

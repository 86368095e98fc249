// SPDX-License-Identifier: Apache-2.0
// What the attribute viewer reads and shows for each object class: the attribute lists,
// the titles and the computed public-key row of certificates.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

// The module's vendor attribute naming the key container an object belongs to.
inline constexpr CK_ATTRIBUTE_TYPE kContainerNameAttribute = CKA_VENDOR_DEFINED + 0x544B52UL;

struct AttributeRow {
  CK_ATTRIBUTE_TYPE type;
  const char* name;  // the PKCS#11 name the list shows
  bool boolean;      // shown as TRUE/FALSE in the Value column
};

namespace tokra {

// The attributes read for an object of the class, in reading order; empty for a class
// the viewer does not know.
std::span<const AttributeRow> AttributesOf(CK_OBJECT_CLASS objectClass);
// The dialog title for the class ("Another Data" for an unknown class).
const char* ViewTitle(CK_OBJECT_CLASS objectClass);

// The name of the computed row certificates get, and its value for a DER certificate:
// "RSA (<bits> bits)", or "UnKnown" when the key is not RSA or cannot be taken.
inline constexpr char kPublicKeyRowName[] = "PUBKIC KEY";
std::string PublicKeyDescription(const std::vector<unsigned char>& certificateDer);

}  // namespace tokra

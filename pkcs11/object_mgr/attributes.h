// SPDX-License-Identifier: Apache-2.0
// The attributes of the four object classes the module keeps: which a
// template may give, their defaults, which the module sets itself, which go
// to the card's key records only, and the record encoding of an object in the
// card store (store/FORMAT.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "store/card_io.h"

namespace tkrvx {

using Bytes = std::vector<CK_BYTE>;
using AttributeMap = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

// The module's vendor attribute: the key container an object belongs to;
// CKA_ID when the template gives none.
inline constexpr CK_ATTRIBUTE_TYPE kContainerName = CKA_VENDOR_DEFINED + 0x544B52;
inline constexpr uint8_t kNoKeyRecord = 0xFF;

// An object with every attribute of its class.
struct ObjectData {
  AttributeMap attributes;
  uint8_t keyIndex = kNoKeyRecord;  // key objects: the card key record behind them
};

// The RSA private key parts of a template; they go to the card and nowhere
// else, and are wiped when the template's work is done.
struct Secrets {
  Secrets() = default;
  ~Secrets();
  Secrets(const Secrets&) = delete;
  Secrets& operator=(const Secrets&) = delete;
  AttributeMap values;
};

// Where the record of a token object lies: private objects in the private area.
Area AreaOf(const ObjectData& object);

Bytes UlongBytes(CK_ULONG value);
Bytes BoolBytes(bool value);
CK_ULONG UlongOf(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type);
bool FlagOf(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type);
// Whether the type is an RSA private key part: sensitive whatever the object.
bool IsSecret(CK_ATTRIBUTE_TYPE type);
// Whether C_SetAttributeValue may change it; nothing for a type the class
// does not have.
std::optional<bool> Settable(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE type);
// A big-endian number without its leading zero bytes.
Bytes Magnitude(const Bytes& number);

// Takes a template apart: secret parts into secrets, the rest into given.
// CKR_ARGUMENTS_BAD for a value pointer missing, CKR_TEMPLATE_INCONSISTENT
// for one type given twice with two values.
CK_RV ReadTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, AttributeMap& given, Secrets& secrets);

// Checks a template of C_CreateObject (or of a key pair, with the module's
// own values in set) as the standard says and completes it with the
// defaults. set: values the module decides (CKA_LOCAL and the like); the
// template may repeat them, not change them.
CK_RV BuildObject(const AttributeMap& given, const Secrets& secrets, const AttributeMap& set, ObjectData& object);

Bytes EncodeRecord(const ObjectData& object);
// Nothing for bytes that are no record of a class the module keeps.
std::optional<ObjectData> DecodeRecord(const Bytes& record);

}  // namespace tkrvx

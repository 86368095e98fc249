// SPDX-License-Identifier: Apache-2.0
// What a token object may hold: template checks on creation, defaults,
// attribute reads with PKCS#11 length and sensitivity rules, template matching.
#pragma once

#include "scenario/scenario.h"

#include <utility>
#include <vector>

namespace p11sim {

struct KeySizeRange {
  uint32_t minBits = 0;
  uint32_t maxBits = 0;
};

using AttributeList = std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>>;

// Copies a caller's template, checking the value length of every attribute
// whose type fixes it. CKR_TEMPLATE_INCONSISTENT for a type given twice.
CK_RV CopyTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, AttributeList& out);

// Checks a creation template and completes it with the class's defaults.
CK_RV BuildObject(const AttributeList& attributes, const KeySizeRange& rsaRange, StoredObject& out);

// Applies C_SetAttributeValue changes; `object` is unchanged on failure.
CK_RV ChangeAttributes(StoredObject& object, const AttributeList& changes);

// Fills a C_GetAttributeValue template: sizes for null buffers,
// CK_UNAVAILABLE_INFORMATION and the matching error for the rest.
CK_RV ReadAttributes(const StoredObject& object, CK_ATTRIBUTE* attributes, CK_ULONG count);

bool MatchesTemplate(const StoredObject& object, const AttributeList& pattern);

CK_OBJECT_CLASS ObjectClass(const StoredObject& object);
bool IsTokenObject(const StoredObject& object);
bool IsPrivateObject(const StoredObject& object);
// Bytes of token memory the object takes.
uint32_t ObjectSize(const StoredObject& object);

Bytes BoolBytes(bool flag);
Bytes UlongBytes(CK_ULONG number);

}  // namespace p11sim

// SPDX-License-Identifier: Apache-2.0
#include "object_rules.h"

#include <algorithm>
#include <cstring>

namespace p11sim {

namespace {

// Shape of a value as far as its length can be checked: one byte, one CK_ULONG, or free length.
enum class Kind { kBool, kUlong, kBytes };

enum class Need {
  kOptional,  // caller may give it; default otherwise
  kRequired,  // creation fails without it
  kComputed,  // the module sets it; a caller may give it only with the default value
};

// One attribute permitted for a class. The default is used for optional and computed attributes;
// for required ones it stays empty and unused.
struct Rule {
  CK_ATTRIBUTE_TYPE type;
  Need need;
  Bytes defaultValue;
};

Kind KindOf(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
    case CKA_TRUSTED:
    case CKA_DERIVE:
    case CKA_LOCAL:
    case CKA_ENCRYPT:
    case CKA_VERIFY:
    case CKA_VERIFY_RECOVER:
    case CKA_WRAP:
    case CKA_SENSITIVE:
    case CKA_DECRYPT:
    case CKA_SIGN:
    case CKA_SIGN_RECOVER:
    case CKA_UNWRAP:
    case CKA_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_AUTHENTICATE: return Kind::kBool;
    case CKA_CLASS:
    case CKA_CERTIFICATE_TYPE:
    case CKA_KEY_TYPE:
    case CKA_MODULUS_BITS:
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_KEY_GEN_MECHANISM:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN: return Kind::kUlong;
    default: return Kind::kBytes;
  }
}

const Bytes kEmpty;

// Longest RSA key the card stores as modulus and private exponent alone.
constexpr uint32_t kLongestPlainKeyBits = 1024;

// Rules shared by the four classes. Only the default of CKA_PRIVATE differs, being true for
// private keys alone.
std::vector<Rule> CommonRules(bool privateByDefault) {
  return {{CKA_CLASS, Need::kRequired, {}},
          {CKA_TOKEN, Need::kOptional, BoolBytes(false)},
          {CKA_PRIVATE, Need::kOptional, BoolBytes(privateByDefault)},
          {CKA_MODIFIABLE, Need::kOptional, BoolBytes(true)},
          {CKA_LABEL, Need::kOptional, kEmpty},
          {CKA_CONTAINER_NAME, Need::kOptional, kEmpty}};
}

std::vector<Rule> DataRules() {
  auto rules = CommonRules(false);
  rules.insert(rules.end(), {{CKA_APPLICATION, Need::kOptional, kEmpty},
                             {CKA_OBJECT_ID, Need::kOptional, kEmpty},
                             {CKA_VALUE, Need::kOptional, kEmpty}});
  return rules;
}

// CKA_SUBJECT and CKA_VALUE must be given by the caller; they are not extracted from each other.
std::vector<Rule> CertificateRules() {
  auto rules = CommonRules(false);
  rules.insert(rules.end(), {{CKA_CERTIFICATE_TYPE, Need::kRequired, {}},
                             {CKA_TRUSTED, Need::kOptional, BoolBytes(false)},
                             {CKA_CERTIFICATE_CATEGORY, Need::kOptional, UlongBytes(0)},
                             {CKA_START_DATE, Need::kOptional, kEmpty},
                             {CKA_END_DATE, Need::kOptional, kEmpty},
                             {CKA_SUBJECT, Need::kRequired, {}},
                             {CKA_ID, Need::kOptional, kEmpty},
                             {CKA_ISSUER, Need::kOptional, kEmpty},
                             {CKA_SERIAL_NUMBER, Need::kOptional, kEmpty},
                             {CKA_VALUE, Need::kRequired, {}},
                             {CKA_URL, Need::kOptional, kEmpty},
                             {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, Need::kOptional, kEmpty},
                             {CKA_HASH_OF_ISSUER_PUBLIC_KEY, Need::kOptional, kEmpty},
                             {CKA_JAVA_MIDP_SECURITY_DOMAIN, Need::kOptional, UlongBytes(0)}});
  return rules;
}

// Rules for both halves of an RSA key pair: a common part, then the attributes of one half. The
// public exponent is required for a public key but optional for a private one.
std::vector<Rule> KeyRules(bool privateKey) {
  auto rules = CommonRules(privateKey);
  rules.insert(rules.end(), {{CKA_KEY_TYPE, Need::kRequired, {}},
                             {CKA_ID, Need::kOptional, kEmpty},
                             {CKA_START_DATE, Need::kOptional, kEmpty},
                             {CKA_END_DATE, Need::kOptional, kEmpty},
                             {CKA_DERIVE, Need::kOptional, BoolBytes(false)},
                             {CKA_LOCAL, Need::kComputed, BoolBytes(false)},
                             {CKA_KEY_GEN_MECHANISM, Need::kComputed, UlongBytes(CK_UNAVAILABLE_INFORMATION)},
                             {CKA_SUBJECT, Need::kOptional, kEmpty},
                             {CKA_MODULUS, Need::kRequired, {}}});
  if (privateKey) {
    // The defaults make a private key sensitive and not extractable, so ReadAttributes withholds
    // its secret parts unless the creator sets both flags otherwise.
    rules.insert(rules.end(), {{CKA_SENSITIVE, Need::kOptional, BoolBytes(true)},
                               {CKA_DECRYPT, Need::kOptional, BoolBytes(true)},
                               {CKA_SIGN, Need::kOptional, BoolBytes(true)},
                               {CKA_SIGN_RECOVER, Need::kOptional, BoolBytes(true)},
                               {CKA_UNWRAP, Need::kOptional, BoolBytes(false)},
                               {CKA_EXTRACTABLE, Need::kOptional, BoolBytes(false)},
                               {CKA_ALWAYS_SENSITIVE, Need::kComputed, BoolBytes(false)},
                               {CKA_NEVER_EXTRACTABLE, Need::kComputed, BoolBytes(false)},
                               {CKA_ALWAYS_AUTHENTICATE, Need::kOptional, BoolBytes(false)},
                               {CKA_PUBLIC_EXPONENT, Need::kOptional, kEmpty},
                               {CKA_PRIVATE_EXPONENT, Need::kRequired, {}},
                               {CKA_PRIME_1, Need::kOptional, kEmpty},
                               {CKA_PRIME_2, Need::kOptional, kEmpty},
                               {CKA_EXPONENT_1, Need::kOptional, kEmpty},
                               {CKA_EXPONENT_2, Need::kOptional, kEmpty},
                               {CKA_COEFFICIENT, Need::kOptional, kEmpty}});
  } else {
    // CKA_MODULUS_BITS has an empty default, which no value of CK_ULONG length can equal. A caller
    // therefore cannot supply it, and BuildObject works it out from the modulus.
    rules.insert(rules.end(), {{CKA_ENCRYPT, Need::kOptional, BoolBytes(true)},
                               {CKA_VERIFY, Need::kOptional, BoolBytes(true)},
                               {CKA_VERIFY_RECOVER, Need::kOptional, BoolBytes(true)},
                               {CKA_WRAP, Need::kOptional, BoolBytes(false)},
                               {CKA_TRUSTED, Need::kOptional, BoolBytes(false)},
                               {CKA_MODULUS_BITS, Need::kComputed, {}},
                               {CKA_PUBLIC_EXPONENT, Need::kRequired, {}}});
  }
  return rules;
}

// Null for a class the token cannot store.
const std::vector<Rule>* RulesFor(CK_OBJECT_CLASS objectClass) {
  // Built on first use and kept until the program ends, so pointers to the tables and to their
  // rules stay valid.
  static const std::vector<Rule> data = DataRules();
  static const std::vector<Rule> certificate = CertificateRules();
  static const std::vector<Rule> publicKey = KeyRules(false);
  static const std::vector<Rule> privateKey = KeyRules(true);
  switch (objectClass) {
    case CKO_DATA: return &data;
    case CKO_CERTIFICATE: return &certificate;
    case CKO_PUBLIC_KEY: return &publicKey;
    case CKO_PRIVATE_KEY: return &privateKey;
    default: return nullptr;
  }
}

// Null means that the class does not know the attribute, which callers report as an invalid type.
const Rule* FindRule(const std::vector<Rule>& rules, CK_ATTRIBUTE_TYPE type) {
  auto it = std::find_if(rules.begin(), rules.end(), [type](const Rule& r) { return r.type == type; });
  return it == rules.end() ? nullptr : &*it;
}

// Attributes that never change after creation.
bool IsFixed(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_CLASS:
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
    case CKA_CERTIFICATE_TYPE:
    case CKA_KEY_TYPE:
    case CKA_VALUE:
    case CKA_MODULUS:
    case CKA_PUBLIC_EXPONENT:
    case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1:
    case CKA_PRIME_2:
    case CKA_EXPONENT_1:
    case CKA_EXPONENT_2:
    case CKA_COEFFICIENT:
    case CKA_SENSITIVE:
    case CKA_EXTRACTABLE: return true;
    default: return false;
  }
}

bool IsSecretPart(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1:
    case CKA_PRIME_2:
    case CKA_EXPONENT_1:
    case CKA_EXPONENT_2:
    case CKA_COEFFICIENT: return true;
    default: return false;
  }
}

// A missing attribute or one of the wrong length reads as false.
bool FlagOf(const StoredObject& object, CK_ATTRIBUTE_TYPE type) {
  auto it = object.attributes.find(type);
  return it != object.attributes.end() && it->second.size() == 1 && it->second[0] != 0;
}

CK_ULONG UlongOf(const Bytes& bytes) {
  CK_ULONG number = 0;
  // Bytes are copied rather than cast, as the buffer need not be aligned for a CK_ULONG. A value
  // of any other length reads as 0.
  if (bytes.size() == sizeof number) std::memcpy(&number, bytes.data(), sizeof number);
  return number;
}

// Length of a big-endian number without its leading zeros. For 00 01 FF the first nonzero byte
// leaves two bytes, so 16 bits; 01 needs seven shifts to reach the top bit, which gives 9.
uint32_t BitLength(const Bytes& bigEndian) {
  auto first = std::find_if(bigEndian.begin(), bigEndian.end(), [](uint8_t b) { return b != 0; });
  if (first == bigEndian.end()) return 0;
  uint32_t bits = static_cast<uint32_t>(bigEndian.end() - first) * 8;
  // Ends because the byte is known to be nonzero.
  for (uint8_t top = *first; !(top & 0x80); top <<= 1) --bits;
  return bits;
}

// Checks that depend on the values and not just on the presence of attributes. It runs before
// defaults are filled in, so absent attributes are passed over here and reported by BuildObject
// later; a wrong value is thus reported ahead of a missing one.
CK_RV CheckClassSpecific(CK_OBJECT_CLASS objectClass, const StoredObject& object, const KeySizeRange& rsaRange) {
  if (objectClass == CKO_CERTIFICATE) {
    auto type = object.attributes.find(CKA_CERTIFICATE_TYPE);
    if (type != object.attributes.end() && UlongOf(type->second) != CKC_X_509) return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  if (objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY) {
    auto keyType = object.attributes.find(CKA_KEY_TYPE);
    if (keyType != object.attributes.end() && UlongOf(keyType->second) != CKK_RSA) return CKR_KEY_TYPE_INCONSISTENT;
    auto modulus = object.attributes.find(CKA_MODULUS);
    if (modulus != object.attributes.end()) {
      // Counted from the value, so leading zero bytes do not make a key seem longer.
      uint32_t bits = BitLength(modulus->second);
      if (bits < rsaRange.minBits || bits > rsaRange.maxBits) return CKR_KEY_SIZE_RANGE;
      // The card keeps keys longer than 1024 bits in CRT form only.
      if (objectClass == CKO_PRIVATE_KEY && bits > kLongestPlainKeyBits) {
        // A key of exactly 1024 bits may omit these five parts; one of 1025 bits may not. A part
        // that is present but empty counts as missing.
        for (CK_ATTRIBUTE_TYPE part : {CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT}) {
          auto value = object.attributes.find(part);
          if (value == object.attributes.end() || value->second.empty()) return CKR_TEMPLATE_INCOMPLETE;
        }
      }
    }
    // The card holds a public exponent of at most four bytes.
    auto exponent = object.attributes.find(CKA_PUBLIC_EXPONENT);
    // The usual exponent 65537 takes three bytes. The limit is on the bytes as given, so leading
    // zeros count.
    if (objectClass == CKO_PUBLIC_KEY && exponent != object.attributes.end() && exponent->second.size() > 4) {
      return CKR_ATTRIBUTE_VALUE_INVALID;
    }
  }
  return CKR_OK;
}

}  // namespace

Bytes BoolBytes(bool flag) { return Bytes{static_cast<uint8_t>(flag ? CK_TRUE : CK_FALSE)}; }

// Keeps the number in the byte order and width of the platform, the form in which callers pass it
// and UlongOf reads it.
Bytes UlongBytes(CK_ULONG number) {
  Bytes bytes(sizeof number);
  std::memcpy(bytes.data(), &number, sizeof number);
  return bytes;
}

// Copies a caller's template into owned bytes, so nothing later depends on the caller's memory.
// Flags and numbers leave here with their exact length, which the code that reads bytes[0] counts
// on.
CK_RV CopyTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, AttributeList& out) {
  if (count > 0 && !attributes) return CKR_ARGUMENTS_BAD;
  out.clear();
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE& attribute = attributes[i];
    if (attribute.ulValueLen > 0 && !attribute.pValue) return CKR_ATTRIBUTE_VALUE_INVALID;
    // This marker is the largest CK_ULONG and not a real length; it must not reach the copy below.
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_VALUE_INVALID;
    Kind kind = KindOf(attribute.type);
    if ((kind == Kind::kBool && attribute.ulValueLen != 1) ||
        (kind == Kind::kUlong && attribute.ulValueLen != sizeof(CK_ULONG))) {
      return CKR_ATTRIBUTE_VALUE_INVALID;
    }
    // A type given twice is refused even if both values agree, since neither could be given
    // precedence.
    for (const auto& [type, bytes] : out) {
      if (type == attribute.type) return CKR_TEMPLATE_INCONSISTENT;
    }
    const auto* begin = static_cast<const uint8_t*>(attribute.pValue);
    // A null pointer has length 0 by now and becomes an empty value.
    out.emplace_back(attribute.type, begin ? Bytes(begin, begin + attribute.ulValueLen) : Bytes());
  }
  return CKR_OK;
}

CK_RV BuildObject(const AttributeList& attributes, const KeySizeRange& rsaRange, StoredObject& out) {
  auto classEntry =
      std::find_if(attributes.begin(), attributes.end(), [](const auto& entry) { return entry.first == CKA_CLASS; });
  if (classEntry == attributes.end()) return CKR_TEMPLATE_INCOMPLETE;
  CK_OBJECT_CLASS objectClass = UlongOf(classEntry->second);
  const std::vector<Rule>* rules = RulesFor(objectClass);
  if (!rules) return CKR_ATTRIBUTE_VALUE_INVALID;

  StoredObject object;
  for (const auto& [type, bytes] : attributes) {
    const Rule* rule = FindRule(*rules, type);
    if (!rule) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (rule->need == Need::kComputed && bytes != rule->defaultValue) return CKR_ATTRIBUTE_READ_ONLY;
    if (KindOf(type) == Kind::kBool && bytes[0] > 1) return CKR_ATTRIBUTE_VALUE_INVALID;
    object.attributes[type] = bytes;
  }
  if (CK_RV rv = CheckClassSpecific(objectClass, object, rsaRange); rv != CKR_OK) return rv;
  for (const Rule& rule : *rules) {
    if (object.attributes.contains(rule.type)) continue;
    if (rule.need == Need::kRequired) return CKR_TEMPLATE_INCOMPLETE;
    object.attributes[rule.type] = rule.defaultValue;
  }
  if (objectClass == CKO_PUBLIC_KEY) {
    object.attributes[CKA_MODULUS_BITS] = UlongBytes(BitLength(object.attributes[CKA_MODULUS]));
  }
  // Certificates and keys of one key pair share a container, named by their id.
  Bytes& container = object.attributes[CKA_CONTAINER_NAME];
  if (container.empty() && object.attributes.contains(CKA_ID)) container = object.attributes[CKA_ID];
  out = std::move(object);
  return CKR_OK;
}

// Replaces attributes of an existing object under the same table that created it. Fixed and
// computed attributes are refused even when the new value equals the old one.
CK_RV ChangeAttributes(StoredObject& object, const AttributeList& changes) {
  const std::vector<Rule>* rules = RulesFor(ObjectClass(object));
  if (!rules) return CKR_GENERAL_ERROR;
  // Tested before the individual changes, so an unmodifiable object refuses an empty change list
  // too.
  if (!FlagOf(object, CKA_MODIFIABLE)) return CKR_ATTRIBUTE_READ_ONLY;
  // Changes gather in a copy: if the third of three is refused, the first two do not take effect.
  StoredObject changed = object;
  for (const auto& [type, bytes] : changes) {
    const Rule* rule = FindRule(*rules, type);
    if (!rule) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (rule->need == Need::kComputed || IsFixed(type)) return CKR_ATTRIBUTE_READ_ONLY;
    if (KindOf(type) == Kind::kBool && bytes[0] > 1) return CKR_ATTRIBUTE_VALUE_INVALID;
    changed.attributes[type] = bytes;
  }
  object = std::move(changed);
  return CKR_OK;
}

// Answers each entry of the template on its own and goes on after an error, so one bad entry does
// not stop the others from being filled.
CK_RV ReadAttributes(const StoredObject& object, CK_ATTRIBUTE* attributes, CK_ULONG count) {
  if (count > 0 && !attributes) return CKR_ARGUMENTS_BAD;
  // Either flag is enough to hide: a key that is not sensitive but also not extractable still
  // keeps its secret parts back.
  bool secretsHidden = FlagOf(object, CKA_SENSITIVE) || !FlagOf(object, CKA_EXTRACTABLE);
  CK_RV result = CKR_OK;
  auto note = [&result](CK_RV rv) {
    // Keeps the first error. If entry 1 is unknown and entry 2 has too small a buffer, the result
    // is CKR_ATTRIBUTE_TYPE_INVALID, while both lengths are marked unavailable.
    if (result == CKR_OK) result = rv;
  };
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE& attribute = attributes[i];
    auto it = object.attributes.find(attribute.type);
    if (it == object.attributes.end()) {
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      note(CKR_ATTRIBUTE_TYPE_INVALID);
    } else if (ObjectClass(object) == CKO_PRIVATE_KEY && IsSecretPart(attribute.type) && secretsHidden) {
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      note(CKR_ATTRIBUTE_SENSITIVE);
    } else if (!attribute.pValue) {
      // Without a buffer the caller is asking for the length, which it needs to allocate one.
      attribute.ulValueLen = it->second.size();
    } else if (attribute.ulValueLen < it->second.size()) {
      // The needed length is not given here; the caller learns it by asking again with a null
      // pointer.
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      note(CKR_BUFFER_TOO_SMALL);
    } else {
      // Skipped for an empty value, whose data pointer may be null and must not be passed to
      // memcpy.
      if (!it->second.empty()) std::memcpy(attribute.pValue, it->second.data(), it->second.size());
      attribute.ulValueLen = it->second.size();
    }
  }
  return result;
}

// Values must be equal byte for byte, and an attribute the object lacks is a mismatch. An empty
// pattern matches any object.
bool MatchesTemplate(const StoredObject& object, const AttributeList& pattern) {
  return std::all_of(pattern.begin(), pattern.end(), [&object](const auto& entry) {
    auto it = object.attributes.find(entry.first);
    return it != object.attributes.end() && it->second == entry.second;
  });
}

CK_OBJECT_CLASS ObjectClass(const StoredObject& object) {
  auto it = object.attributes.find(CKA_CLASS);
  // An object without a class gets a value that RulesFor does not know, so ChangeAttributes
  // refuses it.
  return it == object.attributes.end() ? CK_UNAVAILABLE_INFORMATION : UlongOf(it->second);
}

bool IsTokenObject(const StoredObject& object) { return FlagOf(object, CKA_TOKEN); }

bool IsPrivateObject(const StoredObject& object) { return FlagOf(object, CKA_PRIVATE); }

// Size charged against the token memory. An object with a one-byte flag and a five-byte label
// costs 32 + (8 + 1) + (8 + 5) = 54 bytes, so attributes filled in by default cost space even when
// empty.
uint32_t ObjectSize(const StoredObject& object) {
  // A fixed header per object and per attribute, as a card file system would spend.
  constexpr uint64_t kObjectOverhead = 32;
  constexpr uint64_t kAttributeOverhead = 8;
  uint64_t size = kObjectOverhead;
  for (const auto& [type, bytes] : object.attributes) size += kAttributeOverhead + bytes.size();
  // Capped at the 32-bit maximum, so a huge object looks too large instead of wrapping to a small
  // size.
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace p11sim

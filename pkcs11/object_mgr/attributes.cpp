// SPDX-License-Identifier: Apache-2.0
// The attribute rules of the four classes, template checks and the record
// encoding.
#include "object_mgr/attributes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "store/store_format.h"

namespace tkrvx {

namespace {

// Decides both how a value is checked and how it is stored: numbers take four bytes in a record,
// the other kinds are stored byte for byte.
enum class Kind : uint8_t { kBool, kUlong, kBytes };

// Bits that can be combined and are tested with &. kGiven is the absence of the others and cannot
// be tested that way.
enum Use : uint8_t {
  kGiven = 0,     // a template may give it; the default otherwise
  kRequired = 1,  // C_CreateObject needs it
  kSet = 2,       // the module sets it; a template may only repeat that value
  kSettable = 4,  // C_SetAttributeValue may change it
};

// The fallback does two jobs: it fills in what a template leaves out, and EncodeRecord omits
// values equal to it. Changing a fallback therefore also changes what records already stored
// decode to.
struct Rule {
  CK_ATTRIBUTE_TYPE type;
  Kind kind;
  uint8_t use;
  Bytes fallback;
};

// ReadTemplate steers these types into Secrets, apart from the ordinary attributes, so that they
// are wiped and do not reach a record.
constexpr CK_ATTRIBUTE_TYPE kSecretTypes[] = {CKA_PRIVATE_EXPONENT, CKA_PRIME_1,    CKA_PRIME_2,
                                              CKA_EXPONENT_1,       CKA_EXPONENT_2, CKA_COEFFICIENT};
// The card keeps keys of these sizes; its private key record takes the
// exponent alone up to 1024 bits and the CRT parts above.
constexpr size_t kMinModulusBits = 512;
// Also limits each private key part, to 2048 / 8 = 256 bytes.
constexpr size_t kMaxModulusBits = 2048;
// 128 bytes are 1024 bits: a modulus of 128 bytes needs only the private exponent, one of 129
// bytes the CRT parts.
constexpr size_t kExponentOnlyBytes = 128;
// 512 bytes are 4096 bits, so a public key may be larger than the private keys the card takes.
constexpr size_t kMaxPublicModulusBytes = 512;
// The card's public key record holds the exponent in four bytes.
constexpr size_t kMaxExponentBytes = 4;

Rule Flag(CK_ATTRIBUTE_TYPE type, bool fallback, uint8_t use = kGiven) {
  return {type, Kind::kBool, use, BoolBytes(fallback)};
}
Rule Number(CK_ATTRIBUTE_TYPE type, CK_ULONG fallback, uint8_t use = kGiven) {
  return {type, Kind::kUlong, use, UlongBytes(fallback)};
}
// The fallback is empty, so an empty value and one left out come to the same thing.
Rule Blob(CK_ATTRIBUTE_TYPE type, uint8_t use = kGiven) { return {type, Kind::kBytes, use, {}}; }

// The fallback of CKA_CLASS is not relied on: a template must give the class and EncodeRecord
// writes it even when it equals CKO_DATA.
std::vector<Rule> Common(bool isPrivate) {
  return {Number(CKA_CLASS, CKO_DATA, kRequired), Flag(CKA_TOKEN, false), Flag(CKA_PRIVATE, isPrivate),
          Flag(CKA_MODIFIABLE, true), Blob(CKA_LABEL, kSettable)};
}

std::vector<Rule> Joined(std::vector<Rule> first, const std::vector<Rule>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// isPrivate only sets the default of CKA_PRIVATE; a template may still choose otherwise.
std::vector<Rule> KeyCommon(bool isPrivate) {
  return Joined(Common(isPrivate),
                {Number(CKA_KEY_TYPE, CKK_RSA, kRequired), Blob(CKA_ID, kSettable), Blob(CKA_START_DATE),
                 Blob(CKA_END_DATE), Flag(CKA_DERIVE, false), Flag(CKA_LOCAL, false, kSet),
                 Number(CKA_KEY_GEN_MECHANISM, CK_UNAVAILABLE_INFORMATION, kSet), Blob(kContainerName),
                 Blob(CKA_SUBJECT), Blob(CKA_MODULUS, kRequired), Blob(CKA_PUBLIC_EXPONENT, kRequired)});
}

// Built once, on first use, and not changed afterwards. RulesOf and FindRule return pointers into
// it, which stay valid for that reason.
const std::map<CK_OBJECT_CLASS, std::vector<Rule>>& Rules() {
  static const std::map<CK_OBJECT_CLASS, std::vector<Rule>> rules = {
      {CKO_DATA, Joined(Common(false), {Blob(CKA_APPLICATION), Blob(CKA_OBJECT_ID), Blob(CKA_VALUE)})},
      {CKO_CERTIFICATE,
       Joined(Common(false),
              {Number(CKA_CERTIFICATE_TYPE, CKC_X_509, kRequired), Flag(CKA_TRUSTED, false, kSet),
               Number(CKA_CERTIFICATE_CATEGORY, 0), Blob(CKA_START_DATE), Blob(CKA_END_DATE),
               Blob(CKA_SUBJECT, kRequired), Blob(CKA_ID, kSettable), Blob(CKA_ISSUER), Blob(CKA_SERIAL_NUMBER),
               Blob(CKA_VALUE, kRequired), Blob(CKA_URL), Blob(CKA_HASH_OF_SUBJECT_PUBLIC_KEY),
               Blob(CKA_HASH_OF_ISSUER_PUBLIC_KEY), Number(CKA_JAVA_MIDP_SECURITY_DOMAIN, 0), Blob(kContainerName)})},
      {CKO_PUBLIC_KEY, Joined(KeyCommon(false), {Flag(CKA_ENCRYPT, true), Flag(CKA_VERIFY, true),
                                                 Flag(CKA_VERIFY_RECOVER, false), Flag(CKA_WRAP, false),
                                                 Flag(CKA_TRUSTED, false, kSet), Number(CKA_MODULUS_BITS, 0, kSet)})},
      // Sensitive and never extractable: the card keeps the private parts
      // and cannot give them out.
      {CKO_PRIVATE_KEY,
       Joined(KeyCommon(true), {Flag(CKA_SENSITIVE, true), Flag(CKA_DECRYPT, true), Flag(CKA_SIGN, true),
                                Flag(CKA_SIGN_RECOVER, false), Flag(CKA_UNWRAP, false), Flag(CKA_EXTRACTABLE, false),
                                Flag(CKA_ALWAYS_SENSITIVE, false, kSet), Flag(CKA_NEVER_EXTRACTABLE, false, kSet),
                                Flag(CKA_WRAP_WITH_TRUSTED, false), Flag(CKA_ALWAYS_AUTHENTICATE, false)})},
  };
  return rules;
}

const std::vector<Rule>* RulesOf(CK_OBJECT_CLASS objectClass) {
  const auto found = Rules().find(objectClass);
  return found == Rules().end() ? nullptr : &found->second;
}

// The first match wins, so a type listed twice in one class would have its second rule ignored.
const Rule* FindRule(const std::vector<Rule>& rules, CK_ATTRIBUTE_TYPE type) {
  const auto found = std::find_if(rules.begin(), rules.end(), [type](const Rule& rule) { return rule.type == type; });
  return found == rules.end() ? nullptr : &*found;
}

// A flag must be one byte holding 0 or 1; other nonzero values are refused, although FlagOf would
// read them as true.
bool KindFits(Kind kind, const Bytes& value) {
  switch (kind) {
    case Kind::kBool: return value.size() == 1 && value[0] <= 1;
    // The record keeps numbers in four bytes.
    case Kind::kUlong:
      if (value.size() != sizeof(CK_ULONG)) return false;
      {
        CK_ULONG number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        // 0xFFFFFFFF is reserved in the record for CK_UNAVAILABLE_INFORMATION. So 0xFFFFFFFE
        // passes, while 0x100000000, possible where CK_ULONG has eight bytes, does not.
        return number < 0xFFFFFFFFu || number == CK_UNAVAILABLE_INFORMATION;
      }
    case Kind::kBytes: return true;
  }
  return false;
}

// Counts the bits of a big-endian number without leading zero bytes. For 01 00 01 that is 8 * 2
// for the lower bytes plus 1 for the top one, 17. With a leading zero, 00 01 would give 8 instead
// of 1, hence the call to Magnitude beforehand.
size_t Bits(const Bytes& magnitude) {
  if (magnitude.empty()) return 0;
  size_t bits = 8 * (magnitude.size() - 1);
  for (CK_BYTE top = magnitude[0]; top != 0; top >>= 1) ++bits;
  return bits;
}

// Fills in what the template left out: the container name follows the id,
// a public key's size follows its modulus, the rest takes the defaults.
void Complete(const std::vector<Rule>& rules, AttributeMap& attributes) {
  if (!attributes.contains(kContainerName) && FindRule(rules, kContainerName) != nullptr) {
    // Without a CKA_ID the lookup creates an empty one, and the name is empty as well.
    attributes[kContainerName] = attributes[CKA_ID];
  }
  if (FindRule(rules, CKA_MODULUS_BITS) != nullptr) {
    // Overwrites a size that is already there, unlike the defaults below, which try_emplace adds
    // only where the type is missing.
    attributes[CKA_MODULUS_BITS] = UlongBytes(Bits(attributes[CKA_MODULUS]));
  }
  for (const Rule& rule : rules) attributes.try_emplace(rule.type, rule.fallback);
}

// Besides checking, it rewrites modulus and exponent in place without leading zeros, so that sizes
// and later comparisons do not depend on how the caller padded them. It reads the flags too, so
// Complete must have filled in the defaults.
CK_RV CheckRsaKey(CK_OBJECT_CLASS objectClass, AttributeMap& attributes, const Secrets& secrets) {
  if (UlongOf(attributes, CKA_KEY_TYPE) != CKK_RSA) return CKR_ATTRIBUTE_VALUE_INVALID;
  Bytes& modulus = attributes[CKA_MODULUS];
  Bytes& exponent = attributes[CKA_PUBLIC_EXPONENT];
  modulus = Magnitude(modulus);
  exponent = Magnitude(exponent);
  // The common exponent 65537 is 01 00 01, three bytes. A value of zero becomes empty and is
  // refused here.
  if (modulus.empty() || exponent.empty() || exponent.size() > kMaxExponentBytes) return CKR_ATTRIBUTE_VALUE_INVALID;
  // A public key has only an upper limit in bytes; the range of bits below applies to private
  // keys.
  if (objectClass == CKO_PUBLIC_KEY) {
    return modulus.size() <= kMaxPublicModulusBytes ? CKR_OK : CKR_ATTRIBUTE_VALUE_INVALID;
  }
  const size_t bits = Bits(modulus);
  if (bits < kMinModulusBits || bits > kMaxModulusBits) return CKR_KEY_SIZE_RANGE;
  if (!FlagOf(attributes, CKA_SENSITIVE) || FlagOf(attributes, CKA_EXTRACTABLE)) return CKR_ATTRIBUTE_VALUE_INVALID;
  for (const auto& [type, value] : secrets.values) {
    if (value.size() > kMaxModulusBits / 8) return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  return CKR_OK;
}

}  // namespace

// OPENSSL_cleanse is used because a plain memset before the memory is freed may be optimised away.
Secrets::~Secrets() {
  for (auto& [type, value] : values) OPENSSL_cleanse(value.data(), value.size());
}

// An object without the flag counts as public, because FlagOf returns false for a missing
// attribute.
Area AreaOf(const ObjectData& object) {
  return FlagOf(object.attributes, CKA_PRIVATE) ? Area::kPrivate : Area::kPublic;
}

// Keeps the machine's own byte order and width, the form in which the application passes a
// CK_ULONG. Records use PutU32 instead.
Bytes UlongBytes(CK_ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

Bytes BoolBytes(bool value) { return {static_cast<CK_BYTE>(value ? CK_TRUE : CK_FALSE)}; }

// A missing value and one of the wrong size both give CK_UNAVAILABLE_INFORMATION. The copy goes
// through memcpy because the bytes need not be aligned for a CK_ULONG.
CK_ULONG UlongOf(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type) {
  const auto found = attributes.find(type);
  CK_ULONG value = CK_UNAVAILABLE_INFORMATION;
  if (found != attributes.end() && found->second.size() == sizeof value) {
    std::memcpy(&value, found->second.data(), sizeof value);
  }
  return value;
}

bool FlagOf(const AttributeMap& attributes, CK_ATTRIBUTE_TYPE type) {
  const auto found = attributes.find(type);
  return found != attributes.end() && found->second.size() == 1 && found->second[0] != CK_FALSE;
}

bool IsSecret(CK_ATTRIBUTE_TYPE type) {
  return std::find(std::begin(kSecretTypes), std::end(kSecretTypes), type) != std::end(kSecretTypes);
}

// Three answers: nullopt if the class is unknown or lacks the attribute, false if it has it but it
// is fixed, true if it may be changed.
std::optional<bool> Settable(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE type) {
  const std::vector<Rule>* rules = RulesOf(objectClass);
  const Rule* rule = rules == nullptr ? nullptr : FindRule(*rules, type);
  if (rule == nullptr) return std::nullopt;
  return (rule->use & kSettable) != 0;
}

// Drops leading zero bytes: 00 00 A1 00 becomes A1 00. A number of zeros alone becomes empty.
Bytes Magnitude(const Bytes& number) {
  const auto first = std::find_if(number.begin(), number.end(), [](CK_BYTE b) { return b != 0; });
  return Bytes(first, number.end());
}

// Sorts a template into ordinary and secret values. A type given twice is accepted if both values
// are equal. On failure, the entries read so far stay in the maps.
CK_RV ReadTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, AttributeMap& given, Secrets& secrets) {
  if (attributes == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE& attribute = attributes[i];
    if (attribute.pValue == nullptr && attribute.ulValueLen != 0) return CKR_ARGUMENTS_BAD;
    const auto* bytes = static_cast<const CK_BYTE*>(attribute.pValue);
    const CK_BYTE* end = bytes == nullptr ? bytes : bytes + attribute.ulValueLen;
    AttributeMap& into = IsSecret(attribute.type) ? secrets.values : given;
    // Compared in place: a second copy of a key part would not be wiped.
    if (const auto known = into.find(attribute.type); known != into.end()) {
      if (!std::equal(known->second.begin(), known->second.end(), bytes, end)) return CKR_TEMPLATE_INCONSISTENT;
      continue;
    }
    into.emplace(attribute.type, Bytes(bytes, end));
  }
  return CKR_OK;
}

// Checks a template against its class and builds the full attributes. given comes from the caller,
// set holds what the module decides. The result is moved into object at the very end, so a failure
// leaves object untouched; keyIndex is not set here.
CK_RV BuildObject(const AttributeMap& given, const Secrets& secrets, const AttributeMap& set, ObjectData& object) {
  const auto classGiven = given.find(CKA_CLASS);
  if (classGiven == given.end()) return CKR_TEMPLATE_INCOMPLETE;
  if (classGiven->second.size() != sizeof(CK_ULONG)) return CKR_ATTRIBUTE_VALUE_INVALID;
  const CK_OBJECT_CLASS objectClass = UlongOf(given, CKA_CLASS);
  const std::vector<Rule>* rules = RulesOf(objectClass);
  if (rules == nullptr) return CKR_ATTRIBUTE_VALUE_INVALID;
  if (objectClass != CKO_PRIVATE_KEY && !secrets.values.empty()) return CKR_ATTRIBUTE_TYPE_INVALID;

  AttributeMap attributes;
  for (const auto& [type, value] : given) {
    const Rule* rule = FindRule(*rules, type);
    if (rule == nullptr) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (!KindFits(rule->kind, value)) return CKR_ATTRIBUTE_VALUE_INVALID;
    // A size computed from the modulus is checked once the modulus is known.
    if ((rule->use & kSet) != 0 && type != CKA_MODULUS_BITS) {
      const auto decided = set.find(type);
      // A caller may repeat a value the module sets but not choose it: CKA_LOCAL true passes only
      // if set says true, since its fallback is false.
      if (value != (decided != set.end() ? decided->second : rule->fallback)) return CKR_ATTRIBUTE_READ_ONLY;
    }
    attributes[type] = value;
  }
  // Runs before set is merged, so a required value has to be in given even if set holds it too.
  for (const Rule& rule : *rules) {
    if ((rule.use & kRequired) != 0 && !attributes.contains(rule.type)) return CKR_TEMPLATE_INCOMPLETE;
  }
  for (const auto& [type, value] : set) attributes[type] = value;
  if (objectClass == CKO_CERTIFICATE && UlongOf(attributes, CKA_CERTIFICATE_TYPE) != CKC_X_509) {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  // Puts the caller's size aside, so that the computed one can be compared with it below. The
  // lookup adds an empty entry where there is none, and the erase removes it again for classes
  // that have no such attribute.
  const Bytes bitsGiven = attributes[CKA_MODULUS_BITS];
  attributes.erase(CKA_MODULUS_BITS);
  if (objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY) {
    // Defaults first: a private key's sensitivity is checked as it will be kept.
    Complete(*rules, attributes);
    if (const CK_RV rv = CheckRsaKey(objectClass, attributes, secrets); rv != CKR_OK) return rv;
    attributes.erase(CKA_MODULUS_BITS);
  }
  // Computes the size again, as CheckRsaKey may have shortened the modulus. 257 bytes starting 00
  // 40 first count as 2048 bits, and as 8 * 255 + 7 = 2047 once the zero is gone.
  Complete(*rules, attributes);
  if (!bitsGiven.empty() && objectClass == CKO_PUBLIC_KEY && bitsGiven != attributes[CKA_MODULUS_BITS]) {
    return CKR_ATTRIBUTE_READ_ONLY;
  }
  if (objectClass == CKO_PRIVATE_KEY) {
    const bool large = attributes[CKA_MODULUS].size() > kExponentOnlyBytes;
    const auto has = [&](CK_ATTRIBUTE_TYPE type) {
      const auto found = secrets.values.find(type);
      // A part made of zeros alone counts as missing.
      return found != secrets.values.end() && !Magnitude(found->second).empty();
    };
    const bool complete = large ? has(CKA_PRIME_1) && has(CKA_PRIME_2) && has(CKA_EXPONENT_1) && has(CKA_EXPONENT_2) &&
                                      has(CKA_COEFFICIENT)
                                : has(CKA_PRIVATE_EXPONENT);
    // A key pair the card generates has its private parts there already.
    if (!complete && !FlagOf(attributes, CKA_LOCAL)) return CKR_TEMPLATE_INCOMPLETE;
  }
  object.attributes = std::move(attributes);
  return CKR_OK;
}

// Layout: key index, two-byte count, then for each attribute a four-byte type, a two-byte length
// and the value. A flag thus takes 4 + 2 + 1 = 7 bytes and a number 10. Expects attributes
// completed by BuildObject or DecodeRecord.
Bytes EncodeRecord(const ObjectData& object) {
  const CK_OBJECT_CLASS objectClass = UlongOf(object.attributes, CKA_CLASS);
  const std::vector<Rule>* rules = RulesOf(objectClass);
  Bytes record{object.keyIndex, 0, 0};
  uint32_t count = 0;
  for (const auto& [type, value] : object.attributes) {
    const Rule* rule = rules == nullptr ? nullptr : FindRule(*rules, type);
    // The modulus size is left out because Complete computes it again on decoding.
    if (rule == nullptr || type == CKA_MODULUS_BITS) continue;
    if (type != CKA_CLASS && value == rule->fallback) continue;
    // A name equal to the id is left out, as Complete derives it from the id. The at() call needs
    // CKA_ID to be present, which Complete ensures for classes with a container name.
    if (type == kContainerName && value == object.attributes.at(CKA_ID)) continue;
    const bool number = rule->kind == Kind::kUlong;
    store::PutU32(record, static_cast<uint32_t>(type));
    store::PutU16(record, number ? 4 : static_cast<uint32_t>(value.size()));
    if (number) {
      // The cast turns CK_UNAVAILABLE_INFORMATION, all bits set, into 0xFFFFFFFF, which
      // DecodeRecord widens back.
      store::PutU32(record, static_cast<uint32_t>(UlongOf(object.attributes, type)));
    } else {
      record.insert(record.end(), value.begin(), value.end());
    }
    ++count;
  }
  // The count is known only now, so it replaces the two zeros put in at the start, high byte
  // first: 300 becomes 01 2C.
  record[1] = static_cast<CK_BYTE>(count >> 8);
  record[2] = static_cast<CK_BYTE>(count);
  return record;
}

// Returns nullopt for a record that is cut short, has bytes left over or breaks the rules of its
// class, rather than a partly read object.
std::optional<ObjectData> DecodeRecord(const Bytes& record) {
  if (record.size() < 3) return std::nullopt;
  ObjectData object;
  object.keyIndex = record[0];
  if (object.keyIndex != kNoKeyRecord && object.keyIndex >= store::kKeyRecords) return std::nullopt;
  const uint32_t count = store::GetU16(record.data() + 1);
  size_t at = 3;
  for (uint32_t i = 0; i < count; ++i) {
    // at never passes the end: the record has at least 3 bytes, and each advance is checked first.
    // The subtraction therefore cannot wrap around.
    if (record.size() - at < 6) return std::nullopt;
    const CK_ATTRIBUTE_TYPE type = store::GetU32(record.data() + at);
    const uint32_t length = store::GetU16(record.data() + at + 4);
    at += 6;
    if (record.size() - at < length) return std::nullopt;
    object.attributes[type] = Bytes(record.begin() + static_cast<std::ptrdiff_t>(at),
                                    record.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  if (at != record.size() || !object.attributes.contains(CKA_CLASS)) return std::nullopt;
  // Numbers are four bytes in the record: the class first, to know the rest.
  const auto widen = [](Bytes& value) {
    if (value.size() != 4) return false;
    const uint32_t number = store::GetU32(value.data());
    // Restores the full width, so that an unavailable value equals CK_UNAVAILABLE_INFORMATION
    // again where CK_ULONG has eight bytes.
    value = UlongBytes(number == 0xFFFFFFFFu ? CK_UNAVAILABLE_INFORMATION : number);
    return true;
  };
  if (!widen(object.attributes[CKA_CLASS])) return std::nullopt;
  const std::vector<Rule>* rules = RulesOf(UlongOf(object.attributes, CKA_CLASS));
  if (rules == nullptr) return std::nullopt;
  for (auto& [type, value] : object.attributes) {
    const Rule* rule = FindRule(*rules, type);
    if (rule == nullptr) return std::nullopt;
    // The class is skipped because it was widened above; a second pass would find more than four
    // bytes where CK_ULONG has eight and reject the record.
    if (rule->kind == Kind::kUlong && type != CKA_CLASS && !widen(value)) return std::nullopt;
    if (rule->kind == Kind::kBool && !KindFits(rule->kind, value)) return std::nullopt;
  }
  // Puts back the defaults, the container name and the modulus size that EncodeRecord left out.
  Complete(*rules, object.attributes);
  return object;
}

}  // namespace tkrvx

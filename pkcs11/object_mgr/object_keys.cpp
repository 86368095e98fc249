// SPDX-License-Identifier: Apache-2.0
// The RSA keys of the cryptographic operations: key objects resolved to their
// numbers and card key records, key pairs planned before the card generates
// them and stored afterwards, and the key records written for imported keys.
#include <openssl/crypto.h>

#include "driver/tsp_driver.h"
#include "object_mgr/object_access.h"

namespace tkrvx {

namespace {

// PlanKeyPair turns away a modulus size outside these two bounds with CKR_KEY_SIZE_RANGE; the
// bounds themselves are allowed. Keys imported through Create do not pass this check.
constexpr CK_ULONG kMinGeneratedBits = 512;
constexpr CK_ULONG kMaxGeneratedBits = 2048;
// The card generates keys with this public exponent only.
const Bytes kF4 = {0x01, 0x00, 0x01};

// A number of the given size for checking a template before the card made
// the real one.
Bytes Placeholder(CK_ULONG bits) {
  // Rounds up to whole bytes and sets just the top bit, so the number has exactly the asked bit
  // length and survives the removal of leading zeros. 2048 bits give 256 bytes starting with 0x80;
  // 1001 bits give 126 bytes starting with 0x01, as 1000 % 8 is 0. The bit count must not be 0, or
  // there would be no first byte to write.
  Bytes number((bits + 7) / 8, 0);
  number[0] = static_cast<CK_BYTE>(1u << ((bits - 1) % 8));
  return number;
}

// The two objects of a generated pair from their templates and the card's
// numbers, with what the module says of generated keys.
CK_RV BuildPair(const AttributeMap& publicGiven, const AttributeMap& privateGiven, const Bytes& modulus,
                const Bytes& exponent, ObjectData& publicKey, ObjectData& privateKey) {
  // PlanKeyPair runs this with a placeholder modulus and StoreKeyPair runs it again with the
  // card's numbers. Sharing one function means that a template refused by these rules is refused
  // before the card generates anything. The given maps are copied, because the pending pair still
  // needs them for the second run.
  AttributeMap publicTemplate = publicGiven;
  // CKA_MODULUS_BITS is an instruction to the generation, already read by PlanKeyPair; the object
  // gets the modulus itself instead.
  publicTemplate.erase(CKA_MODULUS_BITS);
  publicTemplate[CKA_CLASS] = UlongBytes(CKO_PUBLIC_KEY);
  // try_emplace keeps a key type the template gave, which CheckGenerationTemplate has already
  // found to be CKK_RSA.
  publicTemplate.try_emplace(CKA_KEY_TYPE, UlongBytes(CKK_RSA));
  publicTemplate[CKA_MODULUS] = modulus;
  publicTemplate[CKA_PUBLIC_EXPONENT] = exponent;
  AttributeMap privateTemplate = privateGiven;
  privateTemplate[CKA_CLASS] = UlongBytes(CKO_PRIVATE_KEY);
  privateTemplate.try_emplace(CKA_KEY_TYPE, UlongBytes(CKK_RSA));
  privateTemplate[CKA_MODULUS] = modulus;
  privateTemplate[CKA_PUBLIC_EXPONENT] = exponent;

  // These values go in through set rather than the template, so that BuildObject treats them as
  // the module's decision: a template may repeat CKA_LOCAL true but not claim false.
  AttributeMap set = {{CKA_LOCAL, BoolBytes(true)}, {CKA_KEY_GEN_MECHANISM, UlongBytes(CKM_RSA_PKCS_KEY_PAIR_GEN)}};
  const Secrets none;
  if (const CK_RV rv = BuildObject(publicTemplate, none, set, publicKey); rv != CKR_OK) return rv;
  // Added after the public key is built, because these two attributes describe the private half
  // and must not reach the public object.
  set[CKA_ALWAYS_SENSITIVE] = BoolBytes(true);
  set[CKA_NEVER_EXTRACTABLE] = BoolBytes(true);
  return BuildObject(privateTemplate, none, set, privateKey);
}

// What a generation template may not say: the numbers are the card's, the
// class and key type are the mechanism's.
CK_RV CheckGenerationTemplate(const AttributeMap& given, CK_OBJECT_CLASS objectClass,
                              std::initializer_list<CK_ATTRIBUTE_TYPE> cardMade) {
  // The list differs by half: the public template may name an exponent, which PlanKeyPair checks
  // separately, while the private template may name neither modulus nor exponent.
  for (const CK_ATTRIBUTE_TYPE type : cardMade) {
    if (given.contains(type)) return CKR_TEMPLATE_INCONSISTENT;
  }
  // Leaving out the class or the key type is fine, since BuildPair fills them in. The comparison
  // is on raw bytes, so a value of another length than CK_ULONG is refused too.
  if (given.contains(CKA_CLASS) && given.at(CKA_CLASS) != UlongBytes(objectClass)) return CKR_TEMPLATE_INCONSISTENT;
  if (given.contains(CKA_KEY_TYPE) && given.at(CKA_KEY_TYPE) != UlongBytes(CKK_RSA)) {
    return CKR_TEMPLATE_INCONSISTENT;
  }
  return CKR_OK;
}

}  // namespace

// Writes an imported key into the card's record in two steps, private half first. It does not mark
// the record as used: Create does that afterwards through Add, so a failure here leaves the record
// free for the next key. The attributes must hold modulus and public exponent, since at() throws
// for a missing one.
CK_RV ObjectManager::WriteCardKey(CardIo& io, uint8_t keyIndex, const AttributeMap& attributes,
                                  const Secrets& secrets) {
  // The library's records take mutable pointers; it only reads through them.
  const auto put = [](const Bytes& value, uint32_t& len, uint8_t*& data) {
    // Only the pointer is stored, not the bytes, so the vectors must outlive the WriteKey call
    // that reads them.
    len = static_cast<uint32_t>(value.size());
    data = const_cast<uint8_t*>(value.data());
  };
  const Bytes& modulus = attributes.at(CKA_MODULUS);
  const Bytes& exponent = attributes.at(CKA_PUBLIC_EXPONENT);
  // Zero-initialised, so that a part the template did not give stays at length 0 with a null
  // pointer.
  _TSP_RSA_PRIVATE_KEY privateKey{};
  put(modulus, privateKey.aulLen[0], privateKey.apComponent[0]);
  put(exponent, privateKey.aulLen[1], privateKey.apComponent[1]);
  constexpr CK_ATTRIBUTE_TYPE kParts[] = {CKA_PRIVATE_EXPONENT, CKA_PRIME_1,    CKA_PRIME_2,
                                          CKA_EXPONENT_1,       CKA_EXPONENT_2, CKA_COEFFICIENT};
  // The order of kParts fixes the slot of each part after modulus (0) and public exponent (1):
  // CKA_PRIVATE_EXPONENT goes to slot 2, CKA_PRIME_1 to slot 3 and CKA_COEFFICIENT to slot 7.
  // Reordering the list would hand the card the wrong numbers.
  for (size_t i = 0; i < std::size(kParts); ++i) {
    const auto part = secrets.values.find(kParts[i]);
    if (part != secrets.values.end()) put(part->second, privateKey.aulLen[2 + i], privateKey.apComponent[2 + i]);
  }
  CK_RV rv = io.WriteKey(keyIndex, kKeyPrivate, &privateKey);
  // Runs before the result is looked at, so the lengths and pointers are cleared on failure as
  // well. The key parts themselves belong to secrets, which wipes them in its destructor.
  OPENSSL_cleanse(&privateKey, sizeof privateKey);
  if (rv != CKR_OK) return rv;
  _TSP_PUBLIC_KEY publicKey{};
  put(modulus, publicKey.ulModulusLen, publicKey.pModulus);
  put(exponent, publicKey.ulExponentLen, publicKey.pExponent);
  rv = io.WriteKey(keyIndex, kKeyPublic, &publicKey);
  return rv;
}

// The order matters: Refresh brings in the mask of used records, the loop needs that mask, and
// Format comes last. Any failure returns early and leaves the handle maps as they were.
CK_RV ObjectManager::Erase(CardIo& io) {
  if (const CK_RV rv = m_store.Refresh(io, false); rv != CKR_OK) return rv;
  // The private halves need the user PIN to be overwritten, which the SO
  // does not give; a public half of another size makes the card refuse them.
  Bytes modulus(64, 0xFF);
  Bytes exponent = kF4;
  _TSP_PUBLIC_KEY filler{static_cast<uint32_t>(modulus.size()), static_cast<uint32_t>(exponent.size()), modulus.data(),
                         exponent.data()};
  for (uint8_t index = 0; index < store::kKeyRecords; ++index) {
    // Bit n of the mask stands for key record n. With a mask of 0b101, records 0 and 2 are written
    // and record 1 is skipped.
    if ((m_store.KeysInUse() >> index & 1u) == 0) continue;
    if (const CK_RV rv = io.WriteKey(index, kKeyPublic, &filler); rv != CKR_OK) return rv;
  }
  if (const CK_RV rv = m_store.Format(io); rv != CKR_OK) return rv;
  // Handles of before name nothing now.
  m_handles.clear();
  // m_lastHandle is not reset, so an object created after this does not receive the number of an
  // old handle.
  m_ids.clear();
  return CKR_OK;
}

CK_RV ObjectManager::FindRsaKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle, RsaKey& key) {
  // This tests whether the session is known, not whether it is read-write: ReadWrite returns an
  // optional, and a read-only session holds false in it, which still passes.
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  const CK_RV rv = WithObject(handle, [&](CardIo*, const Found& found) {
    const AttributeMap& attributes = found.data.attributes;
    const CK_OBJECT_CLASS objectClass = UlongOf(attributes, CKA_CLASS);
    // The class is tested first, so that the key type is looked up for key objects alone.
    if ((objectClass != CKO_PUBLIC_KEY && objectClass != CKO_PRIVATE_KEY) ||
        UlongOf(attributes, CKA_KEY_TYPE) != CKK_RSA) {
      return CKR_KEY_TYPE_INCONSISTENT;
    }
    // A private key without a card record has nothing the card could compute with, so it is
    // reported as no usable key.
    if (objectClass == CKO_PRIVATE_KEY && found.data.keyIndex == kNoKeyRecord) return CKR_KEY_HANDLE_INVALID;
    key = RsaKey{};
    key.objectClass = objectClass;
    // Stored values may carry leading zero bytes, as a template can give them; RsaKey promises
    // none.
    key.modulus = Magnitude(attributes.at(CKA_MODULUS));
    key.publicExponent = Magnitude(attributes.at(CKA_PUBLIC_EXPONENT));
    key.keyIndex = objectClass == CKO_PRIVATE_KEY ? found.data.keyIndex : 0;
    key.encrypt = FlagOf(attributes, CKA_ENCRYPT);
    key.decrypt = FlagOf(attributes, CKA_DECRYPT);
    key.sign = FlagOf(attributes, CKA_SIGN);
    key.verify = FlagOf(attributes, CKA_VERIFY);
    return CKR_OK;
  });
  // WithObject speaks of objects while callers of key operations expect the key code; other errors
  // pass through unchanged.
  return rv == CKR_OBJECT_HANDLE_INVALID ? CKR_KEY_HANDLE_INVALID : rv;
}

// Does every check that needs no card first, then reserves a record and parks both templates under
// a ticket. The caller must finish the plan with StoreKeyPair or AbandonKeyPair; until then the
// record stays marked, unless the session ends and EndSessions gives it back.
CK_RV ObjectManager::PlanKeyPair(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                                 const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, KeyPairPlan& plan) {
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  PendingPair pending{session, {}, {}, kNoKeyRecord};
  Secrets secrets;
  if (const CK_RV rv = ReadTemplate(publicTemplate, publicCount, pending.publicGiven, secrets); rv != CKR_OK) {
    return rv;
  }
  if (const CK_RV rv = ReadTemplate(privateTemplate, privateCount, pending.privateGiven, secrets); rv != CKR_OK) {
    return rv;
  }
  // Both templates were read into the same secrets, so one test covers private key parts in either
  // of them.
  if (!secrets.values.empty()) return CKR_TEMPLATE_INCONSISTENT;
  if (const CK_RV rv = CheckGenerationTemplate(pending.publicGiven, CKO_PUBLIC_KEY, {CKA_MODULUS}); rv != CKR_OK) {
    return rv;
  }
  if (const CK_RV rv =
          CheckGenerationTemplate(pending.privateGiven, CKO_PRIVATE_KEY, {CKA_MODULUS, CKA_PUBLIC_EXPONENT});
      rv != CKR_OK) {
    return rv;
  }
  const auto bits = pending.publicGiven.find(CKA_MODULUS_BITS);
  if (bits == pending.publicGiven.end()) return CKR_TEMPLATE_INCOMPLETE;
  // The length is checked before UlongOf reads the bytes as a CK_ULONG.
  if (bits->second.size() != sizeof(CK_ULONG)) return CKR_ATTRIBUTE_VALUE_INVALID;
  const CK_ULONG modulusBits = UlongOf(pending.publicGiven, CKA_MODULUS_BITS);
  if (modulusBits < kMinGeneratedBits || modulusBits > kMaxGeneratedBits) return CKR_KEY_SIZE_RANGE;
  Bytes exponent = kF4;
  if (const auto asked = pending.publicGiven.find(CKA_PUBLIC_EXPONENT); asked != pending.publicGiven.end()) {
    // Compared without leading zeros, so 00 01 00 01 is accepted as well as 01 00 01.
    if (Magnitude(asked->second) != kF4) return CKR_ATTRIBUTE_VALUE_INVALID;
    exponent = asked->second;
    // Taken out of the stored template, since BuildPair puts in the exponent the card reports.
    pending.publicGiven.erase(asked);
  }

  ObjectData publicKey;
  ObjectData privateKey;
  // A trial run: its objects serve the access checks and the size estimate below and are then
  // dropped. The placeholder is as long as the real modulus, which keeps the estimate meaningful.
  if (const CK_RV rv =
          BuildPair(pending.publicGiven, pending.privateGiven, Placeholder(modulusBits), kF4, publicKey, privateKey);
      rv != CKR_OK) {
    return rv;
  }
  if (const CK_RV rv = CheckAccess(session, publicKey); rv != CKR_OK) return rv;
  if (const CK_RV rv = CheckAccess(session, privateKey); rv != CKR_OK) return rv;
  // The card generates into a key record only with the user PIN verified.
  if (!UserLoggedIn()) return CKR_USER_NOT_LOGGED_IN;
  return WithStore([&](CardIo& io) {
    // A store in the foreign state is not written to, so no reservation can be recorded in it.
    if (m_store.StoreState() == CardStore::State::kForeign) return CKR_TOKEN_WRITE_PROTECTED;
    const std::optional<uint8_t> index = FreeKeyRecord();
    if (!index) return CKR_DEVICE_MEMORY;
    // Both records must fit before the card spends its minute.
    std::map<Area, size_t> needed;
    for (const ObjectData* object : {&publicKey, &privateKey}) {
      if (!FlagOf(object->attributes, CKA_TOKEN)) continue;
      // Sizes are summed per area because both objects may land in the same one, where each could
      // fit alone but not together. Session objects take no store space and are skipped.
      needed[AreaOf(*object)] += EncodeRecord(*object).size();
    }
    for (const auto& [area, size] : needed) {
      if (size > m_store.FreeBytes(area).value_or(0)) return CKR_DEVICE_MEMORY;
    }
    // The reservation is on the card, so that no other process takes the
    // record while this one waits for the card.
    CardStore::Change change;
    // The change carries the whole mask, not a difference. With 0b101 in use and index 1 free,
    // 0b111 is committed.
    change.keysInUse = static_cast<uint16_t>(m_store.KeysInUse() | 1u << *index);
    if (const CK_RV rv = m_store.Commit(io, change, nullptr); rv != CKR_OK) return rv;
    // The plan and the pending entry are filled in after the commit, so a failed reservation
    // leaves nothing to abandon.
    pending.keyIndex = *index;
    plan = KeyPairPlan{};
    plan.modulusBits = modulusBits;
    plan.publicExponent = Magnitude(exponent);
    plan.keyIndex = *index;
    plan.ticket = ++m_lastTicket;
    m_pending.emplace(plan.ticket, std::move(pending));
    return CKR_OK;
  });
}

CK_RV ObjectManager::StoreKeyPair(CK_SESSION_HANDLE session, const KeyPairPlan& plan,
                                  const std::vector<CK_BYTE>& modulus, const std::vector<CK_BYTE>& publicExponent,
                                  CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey) {
  // Both argument checks return before the pending entry is touched, so the caller can still
  // abandon the plan.
  if (publicKey == nullptr || privateKey == nullptr) return CKR_ARGUMENTS_BAD;
  const auto pending = m_pending.find(plan.ticket);
  if (pending == m_pending.end() || pending->second.session != session) return CKR_ARGUMENTS_BAD;
  const PendingPair pair = pending->second;
  // The ticket is used up here, whatever follows, so a pair cannot be stored twice.
  m_pending.erase(pending);
  const uint16_t bit = static_cast<uint16_t>(1u << pair.keyIndex);
  ObjectData publicObject;
  ObjectData privateObject;
  const CK_RV built = BuildPair(pair.publicGiven, pair.privateGiven, Magnitude(modulus), Magnitude(publicExponent),
                                publicObject, privateObject);
  // Set after the build, because the record number comes from the plan and not from a template.
  // The public object keeps kNoKeyRecord.
  privateObject.keyIndex = pair.keyIndex;
  std::vector<CK_OBJECT_HANDLE> handles;
  const CK_RV rv = WithStore([&](CardIo& io) {
    // A failed build is carried into the card sequence instead of being returned at once, so that
    // the reserved record is freed on that path too.
    CK_RV result = built;
    if (result == CKR_OK) {
      std::vector<ObjectData> objects;
      objects.push_back(std::move(publicObject));
      objects.push_back(std::move(privateObject));
      // Add returns handles in the order of the objects, so the public key must stay first for
      // handles[0] and handles[1] below.
      result = Add(io, session, std::move(objects), static_cast<uint16_t>(m_store.KeysInUse() | bit), handles);
    }
    if (result != CKR_OK) FreeKeys(io, bit);
    return result;
  });
  if (rv != CKR_OK) return rv;
  *publicKey = handles[0];
  *privateKey = handles[1];
  return CKR_OK;
}

void ObjectManager::AbandonKeyPair(const KeyPairPlan& plan) {
  const auto pending = m_pending.find(plan.ticket);
  // A ticket that StoreKeyPair or the end of the session has already used up is ignored; otherwise
  // a late call could free the record of a stored key.
  if (pending == m_pending.end()) return;
  const uint16_t bit = static_cast<uint16_t>(1u << pending->second.keyIndex);
  m_pending.erase(pending);
  WithStore([&](CardIo& io) { return FreeKeys(io, bit); });
}

}  // namespace tkrvx

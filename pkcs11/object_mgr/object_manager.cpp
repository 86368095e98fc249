// SPDX-License-Identifier: Apache-2.0
// Objects by handle: creating, destroying, reading and changing them, and
// finding them, for the token objects of the card store and the session
// objects kept in memory.
#include "object_mgr/object_manager.h"

#include <algorithm>
#include <cstring>

#include "object_mgr/object_access.h"

namespace tkrvx {

namespace {

// An object without a key record gives an empty mask, so callers can combine the result with
// others without a test. It also keeps kNoKeyRecord, 255, from being used as a shift count. Record
// 3 gives 0b1000.
uint16_t KeyBit(uint8_t keyIndex) { return keyIndex == kNoKeyRecord ? 0 : static_cast<uint16_t>(1u << keyIndex); }

}  // namespace

// A security officer's login does not count, so private objects stay hidden from it.
bool ObjectManager::UserLoggedIn() const { return m_token.LoggedIn() == CKU_USER; }

bool ObjectManager::Visible(const ObjectData& object) const {
  return !FlagOf(object.attributes, CKA_PRIVATE) || UserLoggedIn();
}

// Three answers in one: nothing for an unknown session, false for a read-only one, true for a
// read-write one. Callers that test the optional alone ask whether the session exists.
std::optional<bool> ObjectManager::ReadWrite(CK_SESSION_HANDLE session) const {
  const auto found = m_sessions.find(session);
  if (found == m_sessions.end()) return std::nullopt;
  return found->second;
}

// The rule for creating objects: a token object needs a read-write session and a private object
// needs the user's login. The session is tested first, so an unknown handle is reported as such
// whatever the object.
CK_RV ObjectManager::CheckAccess(CK_SESSION_HANDLE session, const ObjectData& object) const {
  const std::optional<bool> readWrite = ReadWrite(session);
  if (!readWrite) return CKR_SESSION_HANDLE_INVALID;
  if (FlagOf(object.attributes, CKA_TOKEN) && !*readWrite) return CKR_SESSION_READ_ONLY;
  if (FlagOf(object.attributes, CKA_PRIVATE) && !UserLoggedIn()) return CKR_USER_NOT_LOGGED_IN;
  return CKR_OK;
}

// A store id gets its handle the first time it is asked for and keeps it, so repeated searches
// name an object by the same number. m_handles and m_ids mirror each other and must be changed
// together.
CK_OBJECT_HANDLE ObjectManager::HandleOf(uint32_t id) {
  const auto [at, fresh] = m_handles.try_emplace(id, CK_INVALID_HANDLE);
  if (fresh) {
    at->second = ++m_lastHandle;
    m_ids.emplace(at->second, id);
  }
  return at->second;
}

// Looks among the session objects first, then in the store's records as last refreshed; for a
// token object it must therefore run inside WithStore to see current data. Hidden, removed and
// undecodable objects give the same empty answer, so a caller cannot tell a private object from a
// missing one.
std::optional<ObjectManager::Found> ObjectManager::Resolve(CK_OBJECT_HANDLE handle) const {
  if (const auto session = m_sessionObjects.find(handle); session != m_sessionObjects.end()) {
    if (!Visible(session->second.data)) return std::nullopt;
    // Session objects have no store id, hence 0. Their size is what the record would take if it
    // were stored.
    return Found{0, session->second.data, EncodeRecord(session->second.data).size()};
  }
  const auto id = m_ids.find(handle);
  if (id == m_ids.end()) return std::nullopt;
  // A known handle may point to a record that the latest refresh no longer contains, so the id
  // alone proves nothing.
  const auto record = m_store.Records().find(id->second);
  if (record == m_store.Records().end()) return std::nullopt;
  std::optional<ObjectData> data = DecodeRecord(record->second.bytes);
  if (!data || !Visible(*data)) return std::nullopt;
  return Found{id->second, std::move(*data), record->second.bytes.size()};
}

// Picks the lowest free record: with 0b1011 in use the answer is 2. It reserves nothing, so the
// caller must commit the mask within the same card sequence.
std::optional<uint8_t> ObjectManager::FreeKeyRecord() const {
  for (uint8_t index = 0; index < store::kKeyRecords; ++index) {
    if ((m_store.KeysInUse() & KeyBit(index)) == 0) return index;
  }
  return std::nullopt;
}

void ObjectManager::SessionOpened(CK_SESSION_HANDLE session, bool readWrite) { m_sessions[session] = readWrite; }

void ObjectManager::SessionEnded(CK_SESSION_HANDLE session) { EndSessions({session}); }

void ObjectManager::AllSessionsEnded() {
  // The handles are copied first, because EndSessions erases from m_sessions, which would
  // invalidate the iterator of this loop.
  std::vector<CK_SESSION_HANDLE> sessions;
  for (const auto& [session, readWrite] : m_sessions) sessions.push_back(session);
  EndSessions(sessions);
}

void ObjectManager::EndSessions(const std::vector<CK_SESSION_HANDLE>& sessions) {
  // Key records of all ended sessions are gathered in one mask, so the card store is changed once
  // at most, and not at all when no session held a key.
  uint16_t keys = 0;
  for (const CK_SESSION_HANDLE session : sessions) {
    m_sessions.erase(session);
    m_finds.erase(session);
    std::erase_if(m_sessionObjects, [&](const auto& entry) {
      if (entry.second.owner != session) return false;
      // A private session object also occupies a card record, which would stay marked with no
      // object left to name it.
      keys |= KeyBit(entry.second.data.keyIndex);
      return true;
    });
    // A key pair planned but not yet stored holds a reservation as well. With the entry gone, a
    // later StoreKeyPair for it is refused.
    std::erase_if(m_pending, [&](const auto& entry) {
      if (entry.second.session != session) return false;
      keys |= KeyBit(entry.second.keyIndex);
      return true;
    });
  }
  // Best effort: a token that has gone keeps the records marked.
  if (keys != 0) WithStore([&](CardIo& io) { return FreeKeys(io, keys); });
}

CK_RV ObjectManager::FreeKeys(CardIo& io, uint16_t keys) {
  // Nothing is written when none of the bits is set, which spares a commit. A foreign store is
  // left alone.
  if (m_store.StoreState() == CardStore::State::kForeign || (m_store.KeysInUse() & keys) == 0) return CKR_OK;
  CardStore::Change change;
  // With 0b111 in use and 0b010 to free, 0b101 is committed; marks of other keys stay.
  change.keysInUse = static_cast<uint16_t>(m_store.KeysInUse() & ~keys);
  return m_store.Commit(io, change, nullptr);
}

// Commits the token objects and the key mask as one change, then hands out handles in the order of
// the objects. The mask is the complete new one, including records already in use. On failure no
// handle is given and no session object is kept.
CK_RV ObjectManager::Add(CardIo& io, CK_SESSION_HANDLE session, std::vector<ObjectData> objects, uint16_t keysInUse,
                         std::vector<CK_OBJECT_HANDLE>& handles) {
  CardStore::Change change;
  change.keysInUse = keysInUse;
  for (const ObjectData& object : objects) {
    // The id 0 marks a record that has none yet; SetAttributes passes the existing id instead.
    if (FlagOf(object.attributes, CKA_TOKEN)) change.add.push_back({0, AreaOf(object), EncodeRecord(object)});
  }
  std::vector<uint32_t> ids;
  // A private key kept as a session object adds no record but still changes the mask, so it needs
  // a commit too.
  if (!change.add.empty() || keysInUse != m_store.KeysInUse()) {
    if (const CK_RV rv = m_store.Commit(io, change, &ids); rv != CKR_OK) return rv;
  }
  size_t next = 0;
  for (ObjectData& object : objects) {
    if (FlagOf(object.attributes, CKA_TOKEN)) {
      // ids holds one entry for each record added, in the order of change.add, so next moves on
      // for token objects and stands still for session objects.
      handles.push_back(HandleOf(ids[next++]));
      continue;
    }
    handles.push_back(++m_lastHandle);
    m_sessionObjects.emplace(handles.back(), SessionObject{session, std::move(object)});
  }
  return CKR_OK;
}

// Takes one of two paths: a session object that is no private key lives in memory and needs no
// card, while everything else goes through a card sequence. The handle is written to the caller on
// success alone.
CK_RV ObjectManager::Create(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count,
                            CK_OBJECT_HANDLE* object) {
  if (object == nullptr) return CKR_ARGUMENTS_BAD;
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  AttributeMap given;
  Secrets secrets;
  if (const CK_RV rv = ReadTemplate(attributes, count, given, secrets); rv != CKR_OK) return rv;
  ObjectData built;
  if (const CK_RV rv = BuildObject(given, secrets, {}, built); rv != CKR_OK) return rv;
  if (const CK_RV rv = CheckAccess(session, built); rv != CKR_OK) return rv;
  const bool onToken = FlagOf(built.attributes, CKA_TOKEN);
  const bool needsKeyRecord = UlongOf(built.attributes, CKA_CLASS) == CKO_PRIVATE_KEY;
  // The card writes a private key record only with the user PIN verified,
  // whether or not the object is private.
  if (needsKeyRecord && !UserLoggedIn()) return CKR_USER_NOT_LOGGED_IN;
  std::vector<CK_OBJECT_HANDLE> handles;
  // Certificates, data and public keys of a session end here without touching the card.
  if (!onToken && !needsKeyRecord) {
    const CK_OBJECT_HANDLE handle = ++m_lastHandle;
    m_sessionObjects.emplace(handle, SessionObject{session, std::move(built)});
    *object = handle;
    return CKR_OK;
  }
  const CK_RV rv = WithStore([&](CardIo& io) {
    if (m_store.StoreState() == CardStore::State::kForeign) return CKR_TOKEN_WRITE_PROTECTED;
    uint16_t keys = m_store.KeysInUse();
    if (needsKeyRecord) {
      // Chosen after the refresh and inside the card sequence, so that records taken by other
      // processes are already counted.
      const std::optional<uint8_t> index = FreeKeyRecord();
      if (!index) return CKR_DEVICE_MEMORY;
      built.keyIndex = *index;
      // The key record is written before the store learns of it: a record
      // that will not fit must not cost the card's time.
      if (onToken && EncodeRecord(built).size() > m_store.FreeBytes(AreaOf(built)).value_or(0)) {
        return CKR_DEVICE_MEMORY;
      }
      // If this fails the mask has not been committed, so the record still counts as free and can
      // be used again.
      if (const CK_RV written = WriteCardKey(io, *index, built.attributes, secrets); written != CKR_OK) {
        return written;
      }
      keys |= KeyBit(*index);
    }
    std::vector<ObjectData> objects;
    objects.push_back(std::move(built));
    // The store learns of the object and of its key record in the same commit, so neither is
    // recorded without the other.
    return Add(io, session, std::move(objects), keys, handles);
  });
  if (rv == CKR_OK) *object = handles.front();
  return rv;
}

CK_RV ObjectManager::Destroy(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  const std::optional<bool> readWrite = ReadWrite(session);
  if (!readWrite) return CKR_SESSION_HANDLE_INVALID;
  // Carries the key record of a session object out of the lambda: WithObject opens no card
  // sequence for such objects, so the record has to be freed afterwards.
  uint16_t sessionKeys = 0;
  const CK_RV rv = WithObject(object, [&](CardIo* io, const Found& found) {
    if (FlagOf(found.data.attributes, CKA_TOKEN) && !*readWrite) return CKR_SESSION_READ_ONLY;
    // A null io is how WithObject says that the object is a session object.
    if (io == nullptr) {
      sessionKeys = KeyBit(found.data.keyIndex);
      m_sessionObjects.erase(object);
      return CKR_OK;
    }
    CardStore::Change change;
    change.remove.push_back(found.id);
    // The object and its key mark go in one change. A public key object carries no record number,
    // so destroying it leaves the record of its private half in use.
    change.keysInUse = static_cast<uint16_t>(m_store.KeysInUse() & ~KeyBit(found.data.keyIndex));
    if (const CK_RV committed = m_store.Commit(*io, change, nullptr); committed != CKR_OK) return committed;
    // The maps follow the store and are changed after the commit, so the handle still works if the
    // commit fails.
    m_handles.erase(found.id);
    m_ids.erase(object);
    return CKR_OK;
  });
  if (rv != CKR_OK || sessionKeys == 0) return rv;
  return WithStore([&](CardIo& io) { return FreeKeys(io, sessionKeys); });
}

CK_RV ObjectManager::GetSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG* size) {
  if (size == nullptr) return CKR_ARGUMENTS_BAD;
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  return WithObject(object, [&](CardIo*, const Found& found) {
    *size = found.size;
    return CKR_OK;
  });
}

CK_RV ObjectManager::GetAttributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes,
                                   CK_ULONG count) {
  // A null template is accepted when the count is 0.
  if (attributes == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  return WithObject(object, [&](CardIo*, const Found& found) {
    const bool privateKey = UlongOf(found.data.attributes, CKA_CLASS) == CKO_PRIVATE_KEY;
    // Every attribute of the template gets its answer; the call reports the
    // first one refused.
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
      CK_ATTRIBUTE& attribute = attributes[i];
      CK_RV rv = CKR_OK;
      const auto value = found.data.attributes.find(attribute.type);
      // Tested before the lookup, since these parts are not kept among the attributes and would
      // otherwise be reported as unknown types. For other classes they really are unknown and fall
      // through to that answer.
      if (privateKey && IsSecret(attribute.type)) {
        rv = CKR_ATTRIBUTE_SENSITIVE;
      } else if (value == found.data.attributes.end()) {
        rv = CKR_ATTRIBUTE_TYPE_INVALID;
      } else if (attribute.pValue != nullptr && attribute.ulValueLen < value->second.size()) {
        rv = CKR_BUFFER_TOO_SMALL;
      } else {
        // A null pValue asks for the length alone. For a 256-byte modulus it yields 256, while a
        // buffer of 128 bytes gets CKR_BUFFER_TOO_SMALL and no data. The test for an empty value
        // keeps memcpy from being given a null source.
        if (attribute.pValue != nullptr && !value->second.empty()) {
          std::memcpy(attribute.pValue, value->second.data(), value->second.size());
        }
        attribute.ulValueLen = value->second.size();
      }
      if (rv != CKR_OK) attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      if (result == CKR_OK) result = rv;
    }
    return result;
  });
}

// Works on a copy and puts it in place at the end, so a template with one refused attribute
// changes nothing, even if earlier ones were allowed.
CK_RV ObjectManager::SetAttributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, const CK_ATTRIBUTE* attributes,
                                   CK_ULONG count) {
  const std::optional<bool> readWrite = ReadWrite(session);
  if (!readWrite) return CKR_SESSION_HANDLE_INVALID;
  AttributeMap given;
  Secrets secrets;
  if (const CK_RV rv = ReadTemplate(attributes, count, given, secrets); rv != CKR_OK) return rv;
  return WithObject(object, [&](CardIo* io, const Found& found) {
    if (FlagOf(found.data.attributes, CKA_TOKEN) && !*readWrite) return CKR_SESSION_READ_ONLY;
    if (!FlagOf(found.data.attributes, CKA_MODIFIABLE)) return CKR_ACTION_PROHIBITED;
    const CK_OBJECT_CLASS objectClass = UlongOf(found.data.attributes, CKA_CLASS);
    // Private key parts were split off by ReadTemplate and would not show up in the loop below, so
    // they are refused here: read-only for a private key, unknown for other classes.
    if (!secrets.values.empty()) {
      return objectClass == CKO_PRIVATE_KEY ? CKR_ATTRIBUTE_READ_ONLY : CKR_ATTRIBUTE_TYPE_INVALID;
    }
    ObjectData changed = found.data;
    for (const auto& [type, value] : given) {
      // No value means that the class lacks the attribute; false means that it has it but the
      // caller may not change it.
      const std::optional<bool> settable = Settable(objectClass, type);
      if (!settable) return CKR_ATTRIBUTE_TYPE_INVALID;
      if (!*settable) return CKR_ATTRIBUTE_READ_ONLY;
      changed.attributes[type] = value;
    }
    if (io == nullptr) {
      m_sessionObjects.at(object).data = std::move(changed);
      return CKR_OK;
    }
    CardStore::Change change;
    change.remove.push_back(found.id);
    // The old record is removed and the new one added under the same id, which keeps the object's
    // handle valid. The area is worked out again from the changed attributes.
    change.add.push_back({found.id, AreaOf(changed), EncodeRecord(changed)});
    // No key record is taken or freed, but the change carries the full mask, so the current one is
    // passed on.
    change.keysInUse = m_store.KeysInUse();
    return m_store.Commit(*io, change, nullptr);
  });
}

// Collects all matching handles at once; Find then deals them out. Objects created later do not
// join a running search, and a handle in the list may name nothing by the time it is returned.
CK_RV ObjectManager::FindInit(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  if (m_finds.contains(session)) return CKR_OPERATION_ACTIVE;
  AttributeMap given;
  Secrets secrets;
  const CK_RV parsed = ReadTemplate(attributes, count, given, secrets);
  // Of the parsing errors, the contradiction is the one that becomes an empty result; a bad
  // argument is still an error.
  if (parsed != CKR_OK && parsed != CKR_TEMPLATE_INCONSISTENT) return parsed;
  // A template that contradicts itself or asks for a private key part
  // matches nothing.
  const bool matchesNothing = parsed != CKR_OK || !secrets.values.empty();
  const auto matches = [&](const ObjectData& object) {
    if (matchesNothing || !Visible(object)) return false;
    // An empty template matches every visible object, since all_of over nothing is true. Otherwise
    // each value must be byte for byte equal, and an attribute the object lacks counts as no
    // match.
    return std::all_of(given.begin(), given.end(), [&](const auto& wanted) {
      const auto value = object.attributes.find(wanted.first);
      return value != object.attributes.end() && value->second == wanted.second;
    });
  };
  std::vector<CK_OBJECT_HANDLE> found;
  const CK_RV rv = WithStore([&](CardIo&) {
    for (const auto& [id, record] : m_store.Records()) {
      const std::optional<ObjectData> data = DecodeRecord(record.bytes);
      // Token objects get their handle here if they had none; records that cannot be decoded are
      // passed over.
      if (data && matches(*data)) found.push_back(HandleOf(id));
    }
    return CKR_OK;
  });
  if (rv != CKR_OK) return rv;
  // Session objects of all sessions are searched, not just those the asking session created.
  for (const auto& [handle, object] : m_sessionObjects) {
    if (matches(object.data)) found.push_back(handle);
  }
  // Stored after the card work has succeeded, so a failed start leaves no active search behind.
  m_finds[session] = std::move(found);
  return CKR_OK;
}

CK_RV ObjectManager::Find(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects, CK_ULONG maxCount, CK_ULONG* count) {
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  const auto find = m_finds.find(session);
  if (find == m_finds.end()) return CKR_OPERATION_NOT_INITIALIZED;
  if (count == nullptr || (objects == nullptr && maxCount != 0)) return CKR_ARGUMENTS_BAD;
  std::vector<CK_OBJECT_HANDLE>& left = find->second;
  // With 5 handles left and room for 3, successive calls return 3, 2 and then 0. The search stays
  // active after that until FindFinal or the end of the session.
  const size_t taken = std::min<size_t>(maxCount, left.size());
  std::copy_n(left.begin(), taken, objects);
  left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(taken));
  *count = taken;
  return CKR_OK;
}

CK_RV ObjectManager::FindFinal(CK_SESSION_HANDLE session) {
  if (!ReadWrite(session)) return CKR_SESSION_HANDLE_INVALID;
  // The number of erased entries tells whether a search was active; handles not yet fetched are
  // dropped.
  return m_finds.erase(session) != 0 ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
}

CK_RV ObjectManager::Memory(CK_ULONG& freePublic, CK_ULONG& freePrivate, bool& writeProtected) {
  return WithStore([&](CardIo&) {
    // The two areas report an unknown size differently: 0 for the public one,
    // CK_UNAVAILABLE_INFORMATION for the private one, so a caller can tell unknown private space
    // from full.
    freePublic = m_store.FreeBytes(Area::kPublic).value_or(0);
    const std::optional<uint32_t> privateBytes = m_store.FreeBytes(Area::kPrivate);
    freePrivate = privateBytes ? *privateBytes : CK_UNAVAILABLE_INFORMATION;
    writeProtected = m_store.StoreState() == CardStore::State::kForeign;
    return CKR_OK;
  });
}

}  // namespace tkrvx

// SPDX-License-Identifier: Apache-2.0
// A token's objects as the application's sessions see them: the token
// objects of the card store, the session objects in memory, their handles,
// the find operations, and the RSA keys the cryptographic operations use.
// Handles name one object for the life of the token in this process, so
// another process adding or removing objects leaves them as they are. Not
// thread-safe: the token's slot serialises every call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "object_mgr/attributes.h"
#include "object_mgr/key_source.h"
#include "store/card_store.h"

namespace tkrvx {

class Token;

class ObjectManager final : public KeySource {
 public:
  ObjectManager(Token& token, uint32_t publicSize, uint32_t privateSize)
      : m_token(token), m_store(publicSize, privateSize) {}

  // The sessions of the application with the token, and whether each is
  // read-write; a session's objects, find and planned key pairs end with it.
  void SessionOpened(CK_SESSION_HANDLE session, bool readWrite);
  void SessionEnded(CK_SESSION_HANDLE session);
  void AllSessionsEnded();

  CK_RV Create(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count, CK_OBJECT_HANDLE* object);
  CK_RV Destroy(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
  CK_RV GetSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG* size);
  CK_RV GetAttributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, CK_ULONG count);
  CK_RV SetAttributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, const CK_ATTRIBUTE* attributes,
                      CK_ULONG count);
  CK_RV FindInit(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count);
  CK_RV Find(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects, CK_ULONG maxCount, CK_ULONG* count);
  CK_RV FindFinal(CK_SESSION_HANDLE session);

  // For the token information: the free bytes of both areas
  // (CK_UNAVAILABLE_INFORMATION for the private one without the user's
  // login) and whether the store is read-only.
  CK_RV Memory(CK_ULONG& freePublic, CK_ULONG& freePrivate, bool& writeProtected);
  // C_InitToken, inside the caller's card sequence: an empty store, and the
  // public halves of the key records it used overwritten so that the card
  // cannot use their private halves as a pair any more.
  CK_RV Erase(CardIo& io);

  // object_keys.cpp: the keys of the cryptographic operations.
  CK_RV FindRsaKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle, RsaKey& key) override;
  CK_RV PlanKeyPair(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                    const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, KeyPairPlan& plan) override;
  // A pair that cannot be stored gives its key record back itself.
  CK_RV StoreKeyPair(CK_SESSION_HANDLE session, const KeyPairPlan& plan, const std::vector<CK_BYTE>& modulus,
                     const std::vector<CK_BYTE>& publicExponent, CK_OBJECT_HANDLE* publicKey,
                     CK_OBJECT_HANDLE* privateKey) override;
  void AbandonKeyPair(const KeyPairPlan& plan) override;

 private:
  struct SessionObject {
    CK_SESSION_HANDLE owner;
    ObjectData data;
  };
  // An object a session can see, as found by handle.
  struct Found {
    uint32_t id = 0;  // token objects; 0 for a session object
    ObjectData data;
    size_t size = 0;  // of its encoding
  };
  struct PendingPair {
    CK_SESSION_HANDLE session;
    AttributeMap publicGiven;
    AttributeMap privateGiven;
    uint8_t keyIndex;
  };

  // Runs work inside a card sequence with the store brought up to date.
  template <typename Work>
  CK_RV WithStore(Work work);
  bool UserLoggedIn() const;
  std::optional<bool> ReadWrite(CK_SESSION_HANDLE session) const;
  CK_RV CheckAccess(CK_SESSION_HANDLE session, const ObjectData& object) const;
  CK_OBJECT_HANDLE HandleOf(uint32_t id);
  // The object behind a handle if the session may see it; for a token
  // object the store must be up to date.
  std::optional<Found> Resolve(CK_OBJECT_HANDLE handle) const;
  bool Visible(const ObjectData& object) const;
  bool IsSessionObject(CK_OBJECT_HANDLE handle) const { return m_sessionObjects.contains(handle); }
  std::optional<uint8_t> FreeKeyRecord() const;
  // Runs work(io, found) with the object behind a handle the session can see;
  // io is null for a session object, which needs no card.
  template <typename Work>
  CK_RV WithObject(CK_OBJECT_HANDLE handle, Work work);
  // Adds objects built for the session: token objects in one commit of the
  // store (with the key records in use then), session objects in memory.
  CK_RV Add(CardIo& io, CK_SESSION_HANDLE session, std::vector<ObjectData> objects, uint16_t keysInUse,
            std::vector<CK_OBJECT_HANDLE>& handles);
  // Gives key records back to the store.
  CK_RV FreeKeys(CardIo& io, uint16_t keys);
  void EndSessions(const std::vector<CK_SESSION_HANDLE>& sessions);
  // object_keys.cpp. An RSA key to a card key record: the private half
  // (type 2) and the public half (type 1) the card needs beside it.
  static CK_RV WriteCardKey(CardIo& io, uint8_t keyIndex, const AttributeMap& attributes, const Secrets& secrets);

  Token& m_token;
  CardStore m_store;
  std::map<CK_SESSION_HANDLE, bool> m_sessions;    // read-write
  std::map<uint32_t, CK_OBJECT_HANDLE> m_handles;  // token objects, by store id
  std::map<CK_OBJECT_HANDLE, uint32_t> m_ids;
  std::map<CK_OBJECT_HANDLE, SessionObject> m_sessionObjects;
  std::map<CK_SESSION_HANDLE, std::vector<CK_OBJECT_HANDLE>> m_finds;
  std::map<uint64_t, PendingPair> m_pending;
  CK_OBJECT_HANDLE m_lastHandle = CK_INVALID_HANDLE;
  uint64_t m_lastTicket = 0;
};

}  // namespace tkrvx

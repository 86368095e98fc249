// SPDX-License-Identifier: Apache-2.0
// One token opened in a reader slot. Its identity is read once when it is
// opened; what can change (label, PIN counters) is read again when asked for.
// The login state is the module's: one per token, shared by every session of
// the application. Not thread-safe: the slot that holds the token serialises
// every call (its lock), and each card sequence takes the token's
// inter-process lock so other processes' and threads' commands do not
// interleave. Long card work (GenerateKeyPair) touches nothing but the card
// and so runs beside the slot's other calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "common/idle_clock.h"
#include "common/locked_secret.h"
#include "driver/tsp_driver.h"
#include "store/card_io.h"

namespace tkrvx {

class KeySource;
class ObjectManager;

// The login state of a token: nobody, or CKU_USER or CKU_SO.
inline constexpr CK_USER_TYPE kNobody = static_cast<CK_USER_TYPE>(-1);

// The token label, blank-padded.
inline constexpr uint32_t kLabelSize = 32;

// PIN lengths the module accepts for both PINs, in bytes.
inline constexpr CK_ULONG kMinPinLen = 4;
inline constexpr CK_ULONG kMaxPinLen = 16;

// Session counts of the token, for its token information.
struct SessionCounts {
  CK_ULONG all = 0;
  CK_ULONG readWrite = 0;
};

class Token {
 public:
  // Opens the token of a device name and enters its PKI application. A device
  // that cannot be opened or read still gives a token, an unrecognised one.
  static std::unique_ptr<Token> Open(const TspDriver& driver, const DeviceName& name);
  ~Token();
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  const DeviceName& Name() const { return m_name; }
  bool Recognised() const { return m_handle != nullptr; }

  // Reads the store's header too, for the free memory figures.
  CK_RV GetInfo(const SessionCounts& sessions, CK_TOKEN_INFO& info);
  CK_RV GetMechanismList(CK_MECHANISM_TYPE* list, CK_ULONG* count) const;
  CK_RV GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) const;

  CK_USER_TYPE LoggedIn() const { return m_loggedIn; }
  // hasReadOnlySession: the application has a read-only session with the token.
  CK_RV Login(CK_USER_TYPE user, const CK_UTF8CHAR* pin, CK_ULONG pinLen, bool hasReadOnlySession);
  CK_RV Logout();
  // Ends the login, as when the application's last session ends, on the card
  // too.
  void EndLogin();
  // Changes the PIN of whoever is logged in; the user's when nobody is.
  CK_RV SetPin(const CK_UTF8CHAR* oldPin, CK_ULONG oldLen, const CK_UTF8CHAR* newPin, CK_ULONG newLen);

  // Ends a login idle for minutes or more (0: never); true if it did.
  bool ExpireIdleLogin(CK_BYTE minutes, IdleTime now);
  // The card keeps one verified state of each PIN for every process sharing
  // the token: another process's logout, or a wrong PIN entered anywhere,
  // ends it under this process's login. Ends the module's login too when the
  // card no longer holds its PIN verified, and sets lost to whose it was
  // (kNobody when the login stands, there is none, or the card cannot tell).
  // CKR_DEVICE_REMOVED when the token has gone.
  CK_RV DropLoginLostOnCard(CK_USER_TYPE& lost);
  // Whether a login ended by ExpireIdleLogin is still to be reported; it is
  // reported once.
  bool TakeExpiry() { return std::exchange(m_expiryUnreported, false); }
  // Sets a new label (32 bytes, blank-padded) while the user or SO is logged in.
  CK_RV SetLabel(const CK_UTF8CHAR* label);

  // The token's objects, and the RSA keys the cryptographic operations use
  // (the same object manager, seen through its KeySource side).
  ObjectManager& Objects() { return *m_objects; }
  KeySource& Keys();

  // token_card.cpp. Runs work inside one card sequence with the card's data
  // areas and key records.
  CK_RV WithCard(const std::function<CK_RV(CardIo&)>& work);

  // token_admin.cpp. Sets a new user PIN, with fresh tries; the SO is logged in.
  CK_RV InitPin(const CK_UTF8CHAR* pin, CK_ULONG pinLen);
  // Checks the SO PIN, erases the token's objects and gives the token a new
  // label (32 bytes, blank-padded). The user PIN stays as the card keeps it.
  CK_RV InitToken(const CK_UTF8CHAR* soPin, CK_ULONG soPinLen, const CK_UTF8CHAR* label);

  // token_crypto.cpp. The card's private-key operation with the key of a
  // record, into out, which has the modulus length: kRsaPkcs signs with
  // PKCS #1 v1.5 padding added by the library, kRsaRaw transforms a block
  // of the modulus length.
  CK_RV PrivateKeyOperation(uint32_t keyIndex, TspRsaMechanism mechanism, std::span<const CK_BYTE> in,
                            std::span<CK_BYTE> out) const;
  // Generates a key pair in a record and reads its public key back (no
  // leading zero bytes). Takes up to a minute of card time; it touches
  // nothing of the token but the card, so it may run while the slot serves
  // other calls (see BeginLongCardWork).
  CK_RV GenerateKeyPair(uint32_t keyIndex, CK_ULONG modulusBits, std::vector<CK_BYTE>& modulus,
                        std::vector<CK_BYTE>& publicExponent) const;
  CK_RV GenerateRandom(CK_BYTE* data, CK_ULONG len) const;

  // Card work that runs without the slot's lock: while it lasts, calls do
  // not ask the card about the login (the work holds the card, and uses the
  // login) and an idle login does not expire. Guarded by the slot's lock.
  void BeginLongCardWork() { ++m_longCardWork; }
  void EndLongCardWork() { --m_longCardWork; }
  bool BusyOnCard() const { return m_longCardWork != 0; }

 private:
  Token(const TspDriver& driver, const DeviceName& name);

  // Reads what cannot change while the token is plugged in; false when the
  // token is not one the module can work with.
  bool ReadIdentity();
  bool ReadMechanisms();
  // A property of exactly size bytes; a shorter one is a device error.
  uint32_t ReadProperty(uint32_t id, void* data, uint32_t size) const;
  // The PKCS#11 result of a failed library call: a token that no longer
  // answers has been removed, whatever the call reported.
  CK_RV Failure(uint32_t tspResult) const;
  bool Answers() const;
  // The card keeps a verified PIN for every process until told otherwise;
  // best effort: a card that cannot forget keeps it until it is unplugged.
  void EndCardLogin(CK_USER_TYPE user) const;
  // The same inside a card sequence the caller holds.
  void EndCardLoginInSequence(CK_USER_TYPE user) const;
  // The module's side of ending a login: its state and the kept SO PIN.
  void ForgetLogin();

  // The card as the object store uses it, in a card sequence the caller holds.
  class Card;

  // Holds the token's inter-process lock for one card sequence.
  class CardSequence {
   public:
    explicit CardSequence(const Token& token);
    ~CardSequence();
    CardSequence(const CardSequence&) = delete;
    CardSequence& operator=(const CardSequence&) = delete;
    bool Held() const { return m_held; }

   private:
    const Token& m_token;
    bool m_held;
  };

  const TspDriver& m_driver;
  const DeviceName m_name;
  TSP_HANDLE m_handle = nullptr;
  // The data area the handle has open. The library keeps a handle's reads and
  // writes on the area it opened, selecting it again only when another file
  // was selected since, so it stays open across card sequences.
  std::optional<Area> m_openArea;

  std::string m_serial;  // hex text of the card's serial number
  std::string m_manufacturer;
  std::string m_model;
  CK_VERSION m_hardware{};
  CK_VERSION m_firmware{};
  CK_ULONG m_publicSize = 0;
  CK_ULONG m_privateSize = 0;
  // What the module offers over what the card lists.
  std::vector<std::pair<CK_MECHANISM_TYPE, CK_MECHANISM_INFO>> m_mechanisms;

  CK_USER_TYPE m_loggedIn = kNobody;
  int m_longCardWork = 0;
  IdleTime m_lastUse{};  // of the login, by a call that needed it
  bool m_expiryUnreported = false;
  // C_InitPIN is given no SO PIN, but the card wants it: the PIN of the SO's
  // login, kept while the SO stays logged in and nowhere else.
  LockedSecret m_soPin;
  std::unique_ptr<ObjectManager> m_objects;  // of a recognised token
};

// A PIN outside the module's limits is refused before it reaches the card, so
// it never costs a try.
CK_RV CheckPin(const CK_UTF8CHAR* pin, CK_ULONG len);

}  // namespace tkrvx

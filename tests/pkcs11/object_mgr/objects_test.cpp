// SPDX-License-Identifier: Apache-2.0
// The object functions against the standard's rules: templates, access,
// session objects, finds, attribute reads and changes, destroying, and the
// card's key records and free memory.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <string>

#include "module_fixture.h"
#include "object_helpers.h"

namespace p11_test {
namespace {

using ObjectsTest = OneTokenTest;

// Exercises the module's object functions through its C_ entry points, from creating an object to
// destroying it or erasing the token. PrivateKey exports a fresh OpenSSL key through BigNumber
// into a complete template, and DataObject supplies the small ones; the tests vary these with With
// and Without and pass them to Create. FindAll, Get and TokenInfo then show what the module kept,
// which matters most after a refusal, when nothing may have changed. Where a result has to be on
// the card, the test finalizes the module, initializes it again and reads through a new session.
Bytes BigNumber(const EVP_PKEY* key, const char* name) {
  // Starting from null makes OpenSSL allocate the number. When the key has no such parameter it
  // stays null, which BN_clear_free accepts, and the result is empty.
  BIGNUM* number = nullptr;
  Bytes bytes;
  if (EVP_PKEY_get_bn_param(key, name, &number) == 1) {
    // BN_bn2bin writes the shortest big-endian form, so the bytes have no leading zeros and the
    // buffer is sized to match.
    bytes.resize(BN_num_bytes(number));
    BN_bn2bin(number, bytes.data());
  }
  // Private exponents and primes pass through here, so the number is wiped as it is freed.
  BN_clear_free(number);
  return bytes;
}

// An RSA private key object as tokradmin's import gives it: every part.
Attrs PrivateKey(unsigned bits, const std::string& label) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(bits), EVP_PKEY_free);
  // The sensitive, extractable and private flags are left out, so the module's defaults apply
  // unless a test adds them with With. Label and id share one text.
  Attrs attributes{{{CKA_CLASS, Ulong(CKO_PRIVATE_KEY)},
                    {CKA_TOKEN, Flag(true)},
                    {CKA_LABEL, TextBytes(label)},
                    {CKA_KEY_TYPE, Ulong(CKK_RSA)},
                    {CKA_ID, TextBytes(label)}}};
  // OpenSSL and PKCS #11 number the parts alike: exponent 1 belongs to prime 1, and the
  // coefficient is the inverse of prime 2 modulo prime 1. Swapping a pair would describe a key
  // that computes wrongly.
  const std::pair<CK_ATTRIBUTE_TYPE, const char*> parts[] = {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
                                                             {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
                                                             {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
                                                             {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
                                                             {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
                                                             {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
                                                             {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
                                                             {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
  for (const auto& [type, name] : parts) attributes.items.emplace_back(type, BigNumber(key.get(), name));
  return attributes;
}

TEST_F(ObjectsTest, TemplatesAreCheckedAsTheStandardSays) {
  const Attrs data = DataObject("data");
  const Attrs key = PrivateKey(1024, "key");
  // Each row is a single departure from a good template, apart from the two certificates, which
  // are written out in full. The 63-byte modulus is 504 bits, just under the 512-bit keys that
  // other tests create.
  const struct {
    const char* what;
    Attrs attributes;
    CK_RV expected;
  } cases[] = {
      {"no class", data.Without(CKA_CLASS), CKR_TEMPLATE_INCOMPLETE},
      {"a class the module does not keep", data.With(CKA_CLASS, Ulong(CKO_SECRET_KEY)), CKR_ATTRIBUTE_VALUE_INVALID},
      {"an attribute of another class", data.With(CKA_SUBJECT, {}), CKR_ATTRIBUTE_TYPE_INVALID},
      {"a vendor attribute unknown", data.With(CKA_VENDOR_DEFINED + 1, {}), CKR_ATTRIBUTE_TYPE_INVALID},
      {"a flag of two bytes", data.With(CKA_TOKEN, {1, 0}), CKR_ATTRIBUTE_VALUE_INVALID},
      {"a flag of value 2", data.With(CKA_MODIFIABLE, {2}), CKR_ATTRIBUTE_VALUE_INVALID},
      {"a good one, with an empty value", data.With(CKA_VALUE, {}), CKR_OK},
      {"a certificate without its value",
       Attrs{{{CKA_CLASS, Ulong(CKO_CERTIFICATE)}, {CKA_CERTIFICATE_TYPE, Ulong(CKC_X_509)}, {CKA_SUBJECT, {0x30, 0}}}},
       CKR_TEMPLATE_INCOMPLETE},
      {"a certificate not X.509",
       Attrs{{{CKA_CLASS, Ulong(CKO_CERTIFICATE)},
              {CKA_CERTIFICATE_TYPE, Ulong(CKC_WTLS)},
              {CKA_SUBJECT, {0x30, 0}},
              {CKA_VALUE, {0x30, 0}}}},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"a key made on the card", key.With(CKA_LOCAL, Flag(true)), CKR_ATTRIBUTE_READ_ONLY},
      {"a key that is not sensitive", key.With(CKA_SENSITIVE, Flag(false)), CKR_ATTRIBUTE_VALUE_INVALID},
      {"a key that can be extracted", key.With(CKA_EXTRACTABLE, Flag(true)), CKR_ATTRIBUTE_VALUE_INVALID},
      {"a key of another type", key.With(CKA_KEY_TYPE, Ulong(CKK_EC)), CKR_ATTRIBUTE_VALUE_INVALID},
      {"a key too small", key.With(CKA_MODULUS, Bytes(63, 0xC5)), CKR_KEY_SIZE_RANGE},
      {"a key without its private exponent", key.Without(CKA_PRIVATE_EXPONENT), CKR_TEMPLATE_INCOMPLETE},
      {"a key part on a data object", data.With(CKA_PRIME_1, {1}), CKR_ATTRIBUTE_TYPE_INVALID},
  };
  const CK_SESSION_HANDLE session = Open(1);
  // Creating a private key needs the user's login. Without it the key rows would get
  // CKR_USER_NOT_LOGGED_IN and not the template's own error.
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  for (const auto& test : cases) EXPECT_EQ(Create(p11, session, test.attributes, nullptr), test.expected) << test.what;
  // Only the one good template made an object.
  EXPECT_EQ(FindAll(p11, session).size(), 1u);

  // The base template already has a label, so the attribute now appears twice with different
  // values.
  Attrs twice = data;
  twice.items.emplace_back(CKA_LABEL, TextBytes("other"));
  EXPECT_EQ(Create(p11, session, twice, nullptr), CKR_TEMPLATE_INCONSISTENT);
  // A null value with a length of 4 is a bad argument, and this is reported even though the
  // template also lacks its class.
  CK_ATTRIBUTE missing{CKA_LABEL, nullptr, 4};
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  EXPECT_EQ(p11->C_CreateObject(session, &missing, 1, &handle), CKR_ARGUMENTS_BAD);
}

// A 2048-bit key needs its CRT parts: the card computes with them.
TEST_F(ObjectsTest, ALargeKeyNeedsItsPrimes) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  const Attrs key = PrivateKey(2048, "large");
  EXPECT_EQ(Create(p11, session, key.Without(CKA_PRIME_2), nullptr), CKR_TEMPLATE_INCOMPLETE);
  // With the primes and CRT parts present, the private exponent can be left out at this size,
  // while the 1024-bit key in the previous test is refused without it.
  EXPECT_EQ(Create(p11, session, key.Without(CKA_PRIVATE_EXPONENT), nullptr), CKR_OK);
}

TEST_F(ObjectsTest, TokenObjectsNeedAReadWriteSessionAndPrivateOnesTheLogin) {
  // Without CKF_RW_SESSION the session is read-only. It may still create session objects, as the
  // second check shows.
  const CK_SESSION_HANDLE readOnly = Open(1, CKF_SERIAL_SESSION);
  const CK_SESSION_HANDLE readWrite = Open(1);
  EXPECT_EQ(Create(p11, readOnly, DataObject("on the token"), nullptr), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(Create(p11, readOnly, DataObject("in the session", false), nullptr), CKR_OK);
  EXPECT_EQ(Create(p11, readWrite, DataObject("private", true, true), nullptr), CKR_USER_NOT_LOGGED_IN);
  const Attrs key = PrivateKey(512, "key");
  EXPECT_EQ(Create(p11, readWrite, key, nullptr), CKR_USER_NOT_LOGGED_IN);
  // Marking the key as not private does not lift the need for the login.
  EXPECT_EQ(Create(p11, readWrite, key.With(CKA_PRIVATE, Flag(false)), nullptr), CKR_USER_NOT_LOGGED_IN);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  ASSERT_EQ(Create(p11, readWrite, DataObject("public"), &object), CKR_OK);
  EXPECT_EQ(p11->C_DestroyObject(readOnly, object), CKR_SESSION_READ_ONLY);
  // The same change is tried through both sessions, so the session's kind alone decides the
  // result.
  CK_ATTRIBUTE label{CKA_LABEL, const_cast<char*>("new"), 3};
  EXPECT_EQ(p11->C_SetAttributeValue(readOnly, object, &label, 1), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(p11->C_SetAttributeValue(readWrite, object, &label, 1), CKR_OK);
}

TEST_F(ObjectsTest, PrivateObjectsAreSeenOnlyWithTheUsersLogin) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_HANDLE secret = CK_INVALID_HANDLE;
  ASSERT_EQ(Create(p11, session, DataObject("secret", true, true), &secret), CKR_OK);
  ASSERT_EQ(Create(p11, session, DataObject("open"), nullptr), CKR_OK);
  EXPECT_EQ(FindAll(p11, session).size(), 2u);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  // After the logout only the public object is left, and the security officer's login below does
  // not bring the private one back.
  EXPECT_EQ(FindAll(p11, session).size(), 1u);
  CK_RV rv = CKR_OK;
  Get(p11, session, secret, CKA_LABEL, &rv);
  // The hidden object's handle is answered like one that does not exist, so a caller cannot tell
  // the two apart.
  EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  EXPECT_EQ(FindAll(p11, session).size(), 1u);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // The same handle as before the logout.
  EXPECT_EQ(Get(p11, session, secret, CKA_LABEL), TextBytes("secret"));
}

TEST_F(ObjectsTest, SessionObjectsEndWithTheirSession) {
  const CK_SESSION_HANDLE first = Open(1);
  const CK_SESSION_HANDLE second = Open(1, CKF_SERIAL_SESSION);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  ASSERT_EQ(Create(p11, first, DataObject("short-lived", false), &object), CKR_OK);
  // Session objects are visible to the application's other sessions, even a read-only one; the
  // filter on CKA_TOKEN picks them out.
  EXPECT_EQ(FindAll(p11, second, Attrs{{{CKA_TOKEN, Flag(false)}}}), std::vector<CK_OBJECT_HANDLE>{object});
  EXPECT_EQ(Get(p11, second, object, CKA_LABEL), TextBytes("short-lived"));
  // Nothing of it reached the card.
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  Initialize();
  EXPECT_TRUE(FindAll(p11, Open(1)).empty());
  const CK_SESSION_HANDLE owner = Open(1);
  const CK_SESSION_HANDLE other = Open(1);
  ASSERT_EQ(Create(p11, owner, DataObject("short-lived", false), &object), CKR_OK);
  // Only the owner is closed. The other session stays open, so the failed read below is due to the
  // object being gone.
  ASSERT_EQ(p11->C_CloseSession(owner), CKR_OK);
  CK_RV rv = CKR_OK;
  Get(p11, other, object, CKA_LABEL, &rv);
  EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(ObjectsTest, FindsMatchAttributesAndKeepTheirStatePerSession) {
  const CK_SESSION_HANDLE session = Open(1);
  const CK_SESSION_HANDLE other = Open(1);
  for (const char* label : {"a", "b", "a"}) ASSERT_EQ(Create(p11, session, DataObject(label), nullptr), CKR_OK);
  EXPECT_EQ(FindAll(p11, session, Attrs{{{CKA_LABEL, TextBytes("a")}}}).size(), 2u);
  // An object must match every attribute of the search template. Two have the label, but none is a
  // certificate.
  EXPECT_EQ(FindAll(p11, session, Attrs{{{CKA_LABEL, TextBytes("a")}, {CKA_CLASS, Ulong(CKO_CERTIFICATE)}}}).size(),
            0u);
  // An object that lacks the attribute is no match, even when the value searched for is empty.
  EXPECT_EQ(FindAll(p11, session, Attrs{{{CKA_PRIVATE_EXPONENT, {}}}}).size(), 0u);
  CK_OBJECT_HANDLE handles[4];
  CK_ULONG count = 0;
  EXPECT_EQ(p11->C_FindObjects(session, handles, 4, &count), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OPERATION_NOT_INITIALIZED);
  // An empty template matches everything the session can see, here the three data objects.
  ASSERT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
  // A session runs one find at a time. The refused start leaves the running find intact, and the
  // other session has its own.
  EXPECT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(p11->C_FindObjectsInit(other, nullptr, 0), CKR_OK);
  ASSERT_EQ(p11->C_FindObjects(session, handles, 2, &count), CKR_OK);
  EXPECT_EQ(count, 2u);
  // The find goes on where it stopped: two of the three handles were handed out above, so one is
  // left although there is room for four.
  ASSERT_EQ(p11->C_FindObjects(session, handles, 4, &count), CKR_OK);
  EXPECT_EQ(count, 1u);
  // The bad argument does not end the find, as C_FindObjectsFinal still succeeds after it.
  EXPECT_EQ(p11->C_FindObjects(session, nullptr, 4, &count), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
  EXPECT_EQ(p11->C_FindObjectsFinal(other), CKR_OK);
}

// Every attribute of the template gets its answer, whatever the others get.
TEST_F(ObjectsTest, AttributeReadsFollowTheStandardsRules) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
  ASSERT_EQ(Create(p11, session, PrivateKey(1024, "key"), &key), CKR_OK);
  // Exactly the three letters of the label: attribute values carry no terminating null.
  unsigned char label[3] = {};
  unsigned char modulus[128] = {};
  unsigned char exponent[128] = {};
  CK_ATTRIBUTE read[] = {{CKA_LABEL, label, sizeof label},
                         {CKA_PRIVATE_EXPONENT, exponent, sizeof exponent},
                         {CKA_MODULUS, modulus, sizeof modulus},
                         {CKA_PRIME_1, nullptr, 0},
                         {CKA_VALUE, nullptr, 0}};
  // The template holds two kinds of failure, sensitive parts and a CKA_VALUE that keys do not
  // have, and the module returns the sensitive one. The label and modulus are still delivered.
  EXPECT_EQ(p11->C_GetAttributeValue(session, key, read, 5), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(read[0].ulValueLen, 3u);
  EXPECT_EQ(std::string(label, label + 3), "key");
  EXPECT_EQ(read[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  // The buffer for the private exponent is untouched, so nothing of the secret was written before
  // the refusal.
  EXPECT_EQ(std::count(exponent, exponent + sizeof exponent, 0), 128);
  EXPECT_EQ(read[2].ulValueLen, 128u);
  // Asking for a sensitive part's length alone is refused as well.
  EXPECT_EQ(read[3].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(read[4].ulValueLen, CK_UNAVAILABLE_INFORMATION);

  // One byte short of the 128-byte modulus: its length comes back as unavailable, while the label
  // after it still gets its length.
  CK_ATTRIBUTE small[] = {{CKA_MODULUS, modulus, 127}, {CKA_LABEL, nullptr, 0}};
  EXPECT_EQ(p11->C_GetAttributeValue(session, key, small, 2), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(small[1].ulValueLen, 3u);
  CK_ATTRIBUTE unknown[] = {{CKA_VALUE, nullptr, 0}, {CKA_SIGN, nullptr, 0}};
  EXPECT_EQ(p11->C_GetAttributeValue(session, key, unknown, 2), CKR_ATTRIBUTE_TYPE_INVALID);
  // The unknown attribute comes first, yet the flag after it is answered with its length of one
  // byte.
  EXPECT_EQ(unknown[1].ulValueLen, 1u);
  EXPECT_EQ(p11->C_GetAttributeValue(session, key + 1000, unknown, 2), CKR_OBJECT_HANDLE_INVALID);
  CK_ULONG size = 0;
  EXPECT_EQ(p11->C_GetObjectSize(session, key, &size), CKR_OK);
  // The modulus alone takes 128 bytes, so the object must be larger. The exact figure is the
  // module's own.
  EXPECT_GT(size, 128u);
  EXPECT_EQ(p11->C_GetObjectSize(session, key, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(ObjectsTest, LabelAndIdCanChangeNothingElse) {
  const CK_SESSION_HANDLE session = Open(1);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  ASSERT_EQ(Create(p11, session,
                   Attrs{{{CKA_CLASS, Ulong(CKO_CERTIFICATE)},
                          {CKA_TOKEN, Flag(true)},
                          {CKA_CERTIFICATE_TYPE, Ulong(CKC_X_509)},
                          {CKA_SUBJECT, {0x30, 0}},
                          {CKA_ID, TextBytes("first")},
                          {CKA_VALUE, {0x30, 0}}}},
                   &object),
            CKR_OK);
  // The value is taken by copy because CK_ATTRIBUTE needs a pointer that is not const. The
  // attribute points into that copy, which lasts for the call.
  const auto set = [&](CK_ATTRIBUTE_TYPE type, Bytes value) {
    CK_ATTRIBUTE attribute{type, value.data(), value.size()};
    return p11->C_SetAttributeValue(session, object, &attribute, 1);
  };
  EXPECT_EQ(set(CKA_LABEL, TextBytes("renamed")), CKR_OK);
  EXPECT_EQ(set(CKA_ID, TextBytes("second")), CKR_OK);
  // A certificate does have this attribute, so the refusal is for changing it. CKA_APPLICATION
  // below does not belong to a certificate and gets the other code.
  EXPECT_EQ(set(CKA_VALUE, {0x30, 1, 0}), CKR_ATTRIBUTE_READ_ONLY);
  EXPECT_EQ(set(CKA_PRIVATE, Flag(true)), CKR_ATTRIBUTE_READ_ONLY);
  EXPECT_EQ(set(CKA_APPLICATION, {}), CKR_ATTRIBUTE_TYPE_INVALID);
  // The restart shows that the new label and id were written to the card and not just kept in the
  // module.
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  Initialize();
  const CK_SESSION_HANDLE reader = Open(1);
  const std::vector<CK_OBJECT_HANDLE> found = FindAll(p11, reader);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Get(p11, reader, found[0], CKA_LABEL), TextBytes("renamed"));
  EXPECT_EQ(Get(p11, reader, found[0], CKA_ID), TextBytes("second"));
  // The container stays the one it was created in.
  EXPECT_EQ(Get(p11, reader, found[0], CKA_VENDOR_DEFINED + 0x544B52), TextBytes("first"));

  CK_OBJECT_HANDLE fixed = CK_INVALID_HANDLE;
  // An object created as not modifiable refuses even a new label, the change that was allowed
  // above.
  ASSERT_EQ(Create(p11, reader, DataObject("fixed").With(CKA_MODIFIABLE, Flag(false)), &fixed), CKR_OK);
  CK_ATTRIBUTE label{CKA_LABEL, const_cast<char*>("x"), 1};
  EXPECT_EQ(p11->C_SetAttributeValue(reader, fixed, &label, 1), CKR_ACTION_PROHIBITED);
}

// Nine key records: a tenth private key does not fit until one is destroyed.
TEST_F(ObjectsTest, PrivateKeysTakeTheCardsKeyRecords) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // One key serves for all nine objects, as the module accepts the same template repeatedly and
  // gives each object a record of its own.
  const Attrs key = PrivateKey(512, "key");
  std::vector<CK_OBJECT_HANDLE> keys(9);
  for (CK_OBJECT_HANDLE& handle : keys) ASSERT_EQ(Create(p11, session, key, &handle), CKR_OK);
  // Taken once the nine keys are in place, so it is the state that the two refused creates must
  // leave unchanged.
  const CK_TOKEN_INFO before = TokenInfo(1);
  EXPECT_EQ(Create(p11, session, key, nullptr), CKR_DEVICE_MEMORY);
  // A session key needs a key record too, so it is refused like a token key.
  EXPECT_EQ(Create(p11, session, key.With(CKA_TOKEN, Flag(false)), nullptr), CKR_DEVICE_MEMORY);
  EXPECT_EQ(TokenInfo(1).ulFreePrivateMemory, before.ulFreePrivateMemory);
  EXPECT_EQ(FindAll(p11, session).size(), 9u);
  ASSERT_EQ(p11->C_DestroyObject(session, keys[4]), CKR_OK);
  // The destroyed object's handle is dead at once, and a second destroy cannot free another
  // record.
  EXPECT_EQ(p11->C_DestroyObject(session, keys[4]), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(Create(p11, session, key, nullptr), CKR_OK);
  EXPECT_EQ(FindAll(p11, session).size(), 9u);
}

// The free public memory is what a create can still use: one byte more is
// refused and changes nothing.
TEST_F(ObjectsTest, FreeMemoryIsWhatStillFits) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(Create(p11, session, DataObject("first"), nullptr), CKR_OK);
  const CK_TOKEN_INFO info = TokenInfo(1);
  EXPECT_LT(info.ulFreePublicMemory, info.ulTotalPublicMemory);
  EXPECT_LE(info.ulFreePrivateMemory, info.ulTotalPrivateMemory);
  // A data object's record: 3 bytes, then class (10), token (7) and value (6
  // and the value).
  const size_t fits = info.ulFreePublicMemory - 26;
  // The oversized create comes first, because the exact fit below only works if the refusal used
  // up nothing.
  EXPECT_EQ(Create(p11, session, DataObject("", true, false, fits + 1), nullptr), CKR_DEVICE_MEMORY);
  EXPECT_EQ(TokenInfo(1).ulFreePublicMemory, info.ulFreePublicMemory);
  EXPECT_EQ(FindAll(p11, session).size(), 1u);
  EXPECT_EQ(Create(p11, session, DataObject("", true, false, fits), nullptr), CKR_OK);
  EXPECT_EQ(FindAll(p11, session).size(), 2u);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  // Without the user's login the module does not say how much private memory is free.
  EXPECT_EQ(TokenInfo(1).ulFreePrivateMemory, CK_UNAVAILABLE_INFORMATION);
}

TEST_F(ObjectsTest, InitTokenErasesTheObjectsAndFreesTheKeyRecords) {
  CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  const Attrs key = PrivateKey(512, "key");
  // Fills all nine key records, so the creates at the end can succeed only if erasing the token
  // released them.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Create(p11, session, key, nullptr), CKR_OK);
  ASSERT_EQ(Create(p11, session, DataObject("data"), nullptr), CKR_OK);
  // PKCS #11 does not allow a token to be initialized while a session with it is open.
  ASSERT_EQ(p11->C_CloseSession(session), CKR_OK);
  ASSERT_EQ(InitToken(1, kSoPin, "Erased"), CKR_OK);
  session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_TRUE(FindAll(p11, session).empty());
  // Even with no objects, free public memory stays 142 bytes below the total, so the two figures
  // are not equal on an erased token.
  EXPECT_EQ(TokenInfo(1).ulFreePublicMemory, TokenInfo(1).ulTotalPublicMemory - 128 - 14);
  // Nine successful creates show that every record was released, where a single one would show
  // only that one was.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Create(p11, session, key, nullptr), CKR_OK);
}

}  // namespace
}  // namespace p11_test

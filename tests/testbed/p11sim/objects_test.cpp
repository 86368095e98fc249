// SPDX-License-Identifier: Apache-2.0
#include "module_fixture.h"

#include <cstring>

namespace p11sim_test {
namespace {

// Owns the values of a creation template.
class Template {
 public:
  // The value is stored as the raw bytes of a CK_ULONG in host byte order, so the attribute length
  // is sizeof(CK_ULONG). Add copies the bytes, so the pointer to the parameter need not outlive
  // the call.
  Template& Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    return Add(type, reinterpret_cast<const uint8_t*>(&value), sizeof value);
  }
  Template& Bool(CK_ATTRIBUTE_TYPE type, bool value) {
    CK_BBOOL flag = value ? CK_TRUE : CK_FALSE;
    return Add(type, &flag, 1);
  }
  Template& Text(CK_ATTRIBUTE_TYPE type, const std::string& text) {
    return Add(type, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  Template& Bytes(CK_ATTRIBUTE_TYPE type, std::vector<uint8_t> bytes) { return Add(type, bytes.data(), bytes.size()); }

  // The CK_ATTRIBUTE array is rebuilt on each call because its entries point into values_. A
  // copied Template would otherwise carry pointers into the object it was copied from, and a later
  // Add could leave entries missing. The returned pointer holds until the Template is changed,
  // asked for data() again or destroyed.
  CK_ATTRIBUTE* data() {
    attributes_.clear();
    for (auto& [type, bytes] : values_) attributes_.push_back({type, bytes.data(), bytes.size()});
    return attributes_.data();
  }
  // Counted from values_, not attributes_, so size() is right even before data() has run. That
  // matters in calls that pass both as arguments, since C++ does not fix which of them is
  // evaluated first.
  CK_ULONG size() const { return values_.size(); }

 private:
  // Appends without looking for an earlier entry of the same type. Tests rely on this to send an
  // attribute twice, or to add a forbidden one to an otherwise good template.
  Template& Add(CK_ATTRIBUTE_TYPE type, const uint8_t* bytes, size_t length) {
    values_.emplace_back(type, std::vector<uint8_t>(bytes, bytes + length));
    return *this;
  }
  std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::vector<uint8_t>>> values_;
  std::vector<CK_ATTRIBUTE> attributes_;
};

// Gives a number of exactly the asked bit length: 1024 bits become 128 bytes, and the leading 0xc1
// has its top bit set. The last byte 0x5a is even, so this is no working RSA modulus; the tests
// depend on sizes and not on arithmetic.
std::vector<uint8_t> Modulus(size_t bits) {
  std::vector<uint8_t> modulus(bits / 8, 0x5a);
  modulus[0] = 0xc1;
  return modulus;
}

// Used as CKA_ID of both key halves, and of the certificate that belongs to them. It is 36
// characters of plain text.
const std::string kContainer = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// The certificate template an importer sends.
Template Certificate(const std::string& id, size_t valueSize = 600) {
  // Ten attributes are set in this function. A test that passes the count as a literal depends on
  // that number.
  Template t;
  t.Ulong(CKA_CLASS, CKO_CERTIFICATE).Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, false).Text(CKA_LABEL, "Alice");
  t.Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509).Bytes(CKA_SUBJECT, {0x30, 0x00}).Bytes(CKA_ISSUER, {0x30, 0x00});
  t.Bytes(CKA_SERIAL_NUMBER, {0x02, 0x01, 0x07}).Bytes(CKA_VALUE, std::vector<uint8_t>(valueSize, 0x30));
  return t.Text(CKA_ID, id);
}

// `crtParts` false: modulus and exponents only, as a key without its primes.
Template PrivateKey(size_t bits, bool crtParts = true) {
  Template t;
  t.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, true).Text(CKA_LABEL, "Alice");
  t.Ulong(CKA_KEY_TYPE, CKK_RSA).Text(CKA_ID, kContainer).Bool(CKA_LOCAL, false).Bytes(CKA_SUBJECT, {0x30, 0x00});
  t.Bytes(CKA_MODULUS, Modulus(bits)).Bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1});
  t.Bytes(CKA_PRIVATE_EXPONENT, Modulus(bits));
  if (!crtParts) return t;
  for (CK_ATTRIBUTE_TYPE part : {CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT}) {
    t.Bytes(part, Modulus(bits / 2));
  }
  return t;
}

Template PublicKey(size_t bits) {
  Template t;
  t.Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, false).Text(CKA_LABEL, "Alice");
  t.Ulong(CKA_KEY_TYPE, CKK_RSA).Text(CKA_ID, kContainer).Bool(CKA_LOCAL, false).Bytes(CKA_SUBJECT, {0x30, 0x00});
  return t.Bytes(CKA_MODULUS, Modulus(bits)).Bytes(CKA_PUBLIC_EXPONENT, {1, 0, 1});
}

class Objects : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    session = Open();
  }

  // Takes the template by value because data() changes it, so callers can pass temporaries and
  // table entries alike. Callers that only care about the result code leave `object` null, and the
  // handle then goes into a local.
  CK_RV Create(Template t, CK_OBJECT_HANDLE* object = nullptr) {
    CK_OBJECT_HANDLE ignored = 0;
    return p11->C_CreateObject(session, t.data(), t.size(), object ? object : &ignored);
  }

  // Fetches one handle per call until the module reports a count of zero, so the result keeps the
  // order in which the module lists objects. What it returns depends on the login state at the
  // time of the call.
  std::vector<CK_OBJECT_HANDLE> FindAll() {
    std::vector<CK_OBJECT_HANDLE> found;
    // A null template with a count of zero sets no condition, so every object visible to the
    // session matches.
    EXPECT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG count = 0;
    while (p11->C_FindObjects(session, &handle, 1, &count) == CKR_OK && count == 1) found.push_back(handle);
    // The search has to be ended here, or the next C_FindObjectsInit on this session would be
    // answered with CKR_OPERATION_ACTIVE.
    EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
    return found;
  }

  // Reads in two steps: a null pValue makes the module report the length, then a buffer of that
  // length is filled. ulValueLen is left as the first call set it and so tells the second call how
  // large the buffer is.
  std::vector<uint8_t> Read(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    EXPECT_EQ(p11->C_GetAttributeValue(session, object, &attribute, 1), CKR_OK);
    std::vector<uint8_t> value(attribute.ulValueLen);
    attribute.pValue = value.data();
    EXPECT_EQ(p11->C_GetAttributeValue(session, object, &attribute, 1), CKR_OK);
    return value;
  }

  CK_SESSION_HANDLE session = 0;
};

TEST_F(Objects, ImportedKeyPairAndCertificateAreFoundAndRead) {
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_HANDLE key = 0, certificate = 0, publicKey = 0;
  ASSERT_EQ(Create(PrivateKey(1024), &key), CKR_OK);
  ASSERT_EQ(Create(Certificate(kContainer), &certificate), CKR_OK);
  ASSERT_EQ(Create(PublicKey(1024), &publicKey), CKR_OK);
  // Vectors compare element by element, so this also requires the objects to be listed in the
  // order they were created.
  EXPECT_EQ(FindAll(), (std::vector<CK_OBJECT_HANDLE>{key, certificate, publicKey}));
  auto id = Read(certificate, CKA_ID);
  EXPECT_EQ(std::string(id.begin(), id.end()), kContainer);
  // The template never sent CKA_CONTAINER_NAME; the module has to answer it with the same bytes as
  // the certificate's CKA_ID.
  EXPECT_EQ(Read(certificate, CKA_CONTAINER_NAME), id);
  CK_ULONG bits = 0;
  // CKA_MODULUS_BITS is not in the template either. The module derives it from the modulus: 128
  // bytes with the top bit set give 1024.
  std::memcpy(&bits, Read(publicKey, CKA_MODULUS_BITS).data(), sizeof bits);
  EXPECT_EQ(bits, 1024u);
}

TEST_F(Objects, AttributeListsOfEveryClassReadInOneCall) {
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_HANDLE data = 0, certificate = 0, publicKey = 0, privateKey = 0;
  ASSERT_EQ(Create(Template().Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_TOKEN, true).Text(CKA_LABEL, "note"), &data), CKR_OK);
  ASSERT_EQ(Create(Certificate("c1"), &certificate), CKR_OK);
  ASSERT_EQ(Create(PublicKey(1024), &publicKey), CKR_OK);
  ASSERT_EQ(Create(PrivateKey(1024), &privateKey), CKR_OK);
  const std::vector<CK_ATTRIBUTE_TYPE> common = {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE, CKA_LABEL};
  struct {
    CK_OBJECT_HANDLE object;
    std::vector<CK_ATTRIBUTE_TYPE> extra;
  } lists[] = {
      {data, {CKA_APPLICATION, CKA_VALUE}},
      {certificate,
       {CKA_CERTIFICATE_TYPE, CKA_SUBJECT, CKA_ID, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_VALUE, CKA_CONTAINER_NAME}},
      {publicKey,
       {CKA_KEY_TYPE, CKA_ID, CKA_DERIVE, CKA_LOCAL, CKA_SUBJECT, CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP,
        CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT}},
      {privateKey,
       {CKA_KEY_TYPE, CKA_ID, CKA_DERIVE, CKA_LOCAL, CKA_SUBJECT, CKA_SENSITIVE, CKA_DECRYPT, CKA_SIGN,
        CKA_SIGN_RECOVER, CKA_UNWRAP, CKA_EXTRACTABLE, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE, CKA_MODULUS,
        CKA_PUBLIC_EXPONENT}},
  };
  for (auto& list : lists) {
    std::vector<CK_ATTRIBUTE> query;
    for (auto types : {common, list.extra}) {
      for (CK_ATTRIBUTE_TYPE type : types) query.push_back({type, nullptr, 0});
    }
    EXPECT_EQ(p11->C_GetAttributeValue(session, list.object, query.data(), query.size()), CKR_OK)
        << "object " << list.object;
  }
}

TEST_F(Objects, AttributeReadsFollowLengthAndSecrecyRules) {
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_HANDLE key = 0;
  ASSERT_EQ(Create(PrivateKey(1024), &key), CKR_OK);
  uint8_t small[2];
  uint8_t big[256];
  CK_ATTRIBUTE query[] = {{CKA_LABEL, small, sizeof small},
                          {CKA_PRIVATE_EXPONENT, big, sizeof big},
                          {CKA_VALUE, big, sizeof big},
                          {CKA_ID, nullptr, 0}};
  // Three of the four entries fail for different reasons, so the test does not fix which error
  // code the whole call returns. The single-entry calls below pin down the code for each reason.
  EXPECT_NE(p11->C_GetAttributeValue(session, key, query, 4), CKR_OK);
  EXPECT_EQ(query[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);  // too small
  EXPECT_EQ(query[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);  // sensitive
  EXPECT_EQ(query[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);  // not a key attribute
  EXPECT_EQ(query[3].ulValueLen, kContainer.size());           // the rest is still answered
  EXPECT_EQ(p11->C_GetAttributeValue(session, key, &query[1], 1), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(p11->C_GetAttributeValue(session, key, &query[2], 1), CKR_ATTRIBUTE_TYPE_INVALID);
  // The first call overwrote the length with CK_UNAVAILABLE_INFORMATION. Without this reset the
  // module would no longer see a two-byte buffer, and the five-byte label would not count as too
  // long for it.
  query[0].ulValueLen = sizeof small;
  EXPECT_EQ(p11->C_GetAttributeValue(session, key, &query[0], 1), CKR_BUFFER_TOO_SMALL);
}

// One template that C_CreateObject must refuse, with the exact code expected; `name` is printed
// when the check fails.
struct RefusedCase {
  const char* name;
  Template attributes;
  CK_RV expected;
};

TEST_F(Objects, CreationTemplatesAreChecked) {
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_ULONG badLength = CKO_DATA;
  RefusedCase cases[] = {
      {"no class", Template().Bool(CKA_TOKEN, true), CKR_TEMPLATE_INCOMPLETE},
      {"secret key", Template().Ulong(CKA_CLASS, CKO_SECRET_KEY), CKR_ATTRIBUTE_VALUE_INVALID},
      {"certificate without value", Template().Ulong(CKA_CLASS, CKO_CERTIFICATE).Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509),
       CKR_TEMPLATE_INCOMPLETE},
      {"attribute twice", Template().Ulong(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, "a").Text(CKA_LABEL, "b"),
       CKR_TEMPLATE_INCONSISTENT},
      {"unknown attribute", Template().Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_SIGN, true), CKR_ATTRIBUTE_TYPE_INVALID},
      {"short class", Template().Bytes(CKA_CLASS, {reinterpret_cast<uint8_t*>(&badLength)[0]}),
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"key too small", PrivateKey(512), CKR_KEY_SIZE_RANGE},
      {"key too large", PrivateKey(4096), CKR_KEY_SIZE_RANGE},
      {"private-key attribute on a public key", PublicKey(1024).Bool(CKA_SENSITIVE, true), CKR_ATTRIBUTE_TYPE_INVALID},
      {"key claimed as generated on the token",
       Template().Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Ulong(CKA_KEY_TYPE, CKK_RSA).Bool(CKA_LOCAL, true),
       CKR_ATTRIBUTE_READ_ONLY},
      {"modulus size set by the caller", PublicKey(1024).Ulong(CKA_MODULUS_BITS, 1024), CKR_ATTRIBUTE_READ_ONLY},
      {"certificate without subject",
       Template().Ulong(CKA_CLASS, CKO_CERTIFICATE).Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509).Bytes(CKA_VALUE, {0x30, 0}),
       CKR_TEMPLATE_INCOMPLETE},
      {"long private key without its primes", PrivateKey(2048, false), CKR_TEMPLATE_INCOMPLETE},
      {"public exponent over four bytes",
       Template()
           .Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
           .Ulong(CKA_KEY_TYPE, CKK_RSA)
           .Bytes(CKA_MODULUS, Modulus(1024))
           .Bytes(CKA_PUBLIC_EXPONENT, {1, 0, 0, 0, 1}),
       CKR_ATTRIBUTE_VALUE_INVALID},
  };
  for (auto& c : cases) EXPECT_EQ(Create(c.attributes), c.expected) << c.name;
  Template ec;
  ec.Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Ulong(CKA_KEY_TYPE, CKK_EC).Bytes(CKA_MODULUS, Modulus(1024));
  EXPECT_EQ(Create(ec), CKR_KEY_TYPE_INCONSISTENT);
  EXPECT_EQ(FindAll().size(), 0u);
}

// Covers the accepted side of the rule: 1024 bits pass without primes and 2048 bits pass with
// them. The refused combination, 2048 bits without primes, is among the cases of
// CreationTemplatesAreChecked.
TEST_F(Objects, KeysUpTo1024BitsNeedNoPrimes) {
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(Create(PrivateKey(1024, false)), CKR_OK);
  EXPECT_EQ(Create(PrivateKey(2048)), CKR_OK);
}

TEST_F(Objects, PrivateObjectsNeedTheUserLogin) {
  EXPECT_EQ(Create(PrivateKey(1024)), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(Create(PrivateKey(1024)), CKR_OK);
  ASSERT_EQ(Create(Certificate("c1")), CKR_OK);
  EXPECT_EQ(FindAll().size(), 2u);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  auto visible = FindAll();
  ASSERT_EQ(visible.size(), 1u);
  const std::vector<uint8_t> value = Read(visible[0], CKA_CLASS);
  CK_OBJECT_CLASS objectClass = 0;
  ASSERT_EQ(value.size(), sizeof objectClass);
  std::memcpy(&objectClass, value.data(), sizeof objectClass);
  EXPECT_EQ(objectClass, static_cast<CK_OBJECT_CLASS>(CKO_CERTIFICATE));
}

// The read-only session comes from leaving out CKF_RW_SESSION. The certificate sets CKA_TOKEN and
// is refused there, while the data object does not set it, counts as a session object and is
// accepted.
TEST_F(Objects, TokenObjectsNeedReadWriteSessionsButSessionObjectsDoNot) {
  CK_SESSION_HANDLE ro = Open(CKF_SERIAL_SESSION);
  Template sessionData = Template().Ulong(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, "scratch");
  CK_OBJECT_HANDLE object = 0;
  // The temporary template lives until the end of the full expression, so its pointers hold during
  // the call. The 10 is the number of attributes Certificate sets.
  EXPECT_EQ(p11->C_CreateObject(ro, Certificate("c").data(), 10, &object), CKR_SESSION_READ_ONLY);
  ASSERT_EQ(p11->C_CreateObject(ro, sessionData.data(), sessionData.size(), &object), CKR_OK);
  EXPECT_EQ(FindAll().size(), 1u);  // session objects are seen from every session
  ASSERT_EQ(p11->C_CloseSession(ro), CKR_OK);
  // The object belonged to the closed read-only session and must vanish with it, although the
  // fixture's own session stays open.
  EXPECT_EQ(FindAll().size(), 0u);
}

// Of 4096 bytes, two certificates with 1500-byte values leave less than 1096, so a third cannot
// fit.
TEST_F(Objects, FreeMemoryShrinksAndRunsOut) {
  CK_ULONG free = TokenInfo().ulFreePublicMemory;
  CK_OBJECT_HANDLE first = 0;
  ASSERT_EQ(Create(Certificate("a", 1500), &first), CKR_OK);
  CK_ULONG afterOne = TokenInfo().ulFreePublicMemory;
  // The comparison is strict because the other attributes take up room besides the 1500 value
  // bytes.
  EXPECT_LT(afterOne, free - 1500);
  ASSERT_EQ(Create(Certificate("b", 1500)), CKR_OK);
  EXPECT_EQ(Create(Certificate("c", 1500)), CKR_DEVICE_MEMORY);
  ASSERT_EQ(p11->C_DestroyObject(session, first), CKR_OK);
  // Both certificates have templates of equal size, so removing either leaves the same free space
  // as after the first creation. This also shows that the refused third one used up nothing.
  EXPECT_EQ(TokenInfo().ulFreePublicMemory, afterOne);
  EXPECT_EQ(p11->C_DestroyObject(session, first), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(Objects, FindMatchesTemplateAndRefusesNestedSearch) {
  ASSERT_EQ(Create(Certificate("a")), CKR_OK);
  CK_OBJECT_HANDLE wanted = 0;
  ASSERT_EQ(Create(Certificate("b"), &wanted), CKR_OK);
  CK_ATTRIBUTE byId = {CKA_ID, const_cast<char*>("b"), 1};
  ASSERT_EQ(p11->C_FindObjectsInit(session, &byId, 1), CKR_OK);
  // The refused second search must not disturb the running one, which still delivers its match
  // below.
  EXPECT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OPERATION_ACTIVE);
  CK_OBJECT_HANDLE found[4] = {};
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_FindObjects(session, found, 4, &count), CKR_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(found[0], wanted);
  ASSERT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
  EXPECT_EQ(p11->C_FindObjects(session, found, 4, &count), CKR_OPERATION_NOT_INITIALIZED);
}

// A label can be replaced by one of another length, here five bytes by three. The certificate
// value is fixed once created, even for a session that may write.
TEST_F(Objects, LabelsChangeButValuesStay) {
  CK_OBJECT_HANDLE certificate = 0;
  ASSERT_EQ(Create(Certificate("a"), &certificate), CKR_OK);
  Template label = Template().Text(CKA_LABEL, "Bob");
  ASSERT_EQ(p11->C_SetAttributeValue(session, certificate, label.data(), label.size()), CKR_OK);
  EXPECT_EQ(Read(certificate, CKA_LABEL), (std::vector<uint8_t>{'B', 'o', 'b'}));
  Template value = Template().Bytes(CKA_VALUE, {1, 2});
  EXPECT_EQ(p11->C_SetAttributeValue(session, certificate, value.data(), value.size()), CKR_ATTRIBUTE_READ_ONLY);
}

}  // namespace
}  // namespace p11sim_test

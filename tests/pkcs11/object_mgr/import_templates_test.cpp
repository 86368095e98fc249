// SPDX-License-Identifier: Apache-2.0
// The objects tokradmin imports, built by its own template code, created on
// the module and read back with the attribute viewer's lists.
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include <string>

#include "data/object_attributes.h"
#include "import/object_template.h"
#include "interface/tkr9ktsp.h"
#include "module_fixture.h"
#include "support/test_certificates.h"

namespace p11_test {
namespace {

using testcert::KeyPtr;

// Builds the objects for importing an RSA key pair and its certificate with the tokra template
// functions, creates them through the module's PKCS #11 calls, and checks what the card then
// holds. Each test finalizes the module after creating, so the checks depend on what was written
// and not on the module's memory. The first test starts the module again, finds each object by
// class and id and reads it through ReadAsTheViewer. The second leaves the module closed and signs
// on the card through the TSP interface. GetParam() is the modulus size in bits.
class ImportTemplatesTest : public OneTokenTest, public ::testing::WithParamInterface<int> {
 protected:
  // Every attribute of the viewer's list for the object's class is answered,
  // first the lengths, then the values; the values by type.
  std::map<CK_ATTRIBUTE_TYPE, Bytes> ReadAsTheViewer(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                                     CK_OBJECT_CLASS objectClass) {
    // A null pValue asks C_GetAttributeValue for the length alone. The call must return CKR_OK for
    // the whole list, so one sensitive or unknown attribute in the viewer's list for this class
    // fails the test.
    std::vector<CK_ATTRIBUTE> attributes;
    for (const AttributeRow& row : tokra::AttributesOf(objectClass)) attributes.push_back({row.type, nullptr, 0});
    // EXPECT and not ASSERT, because the fatal macros return without a value and this method
    // returns a map.
    EXPECT_EQ(p11->C_GetAttributeValue(session, object, attributes.data(), attributes.size()), CKR_OK);
    std::vector<Bytes> values;
    for (CK_ATTRIBUTE& attribute : attributes) {
      values.emplace_back(attribute.ulValueLen);
      // pValue points into a buffer that values owns, so values must outlive the second read, and
      // a Bytes must keep its buffer when values grows and moves it.
      attribute.pValue = values.back().data();
    }
    EXPECT_EQ(p11->C_GetAttributeValue(session, object, attributes.data(), attributes.size()), CKR_OK);
    std::map<CK_ATTRIBUTE_TYPE, Bytes> read;
    for (size_t i = 0; i < attributes.size(); ++i) read[attributes[i].type] = values[i];
    return read;
  }
};

Bytes Flag(bool value) { return {static_cast<unsigned char>(value)}; }

// The value in the host's byte order and at its full CK_ULONG width, as PKCS #11 passes numbers,
// so results can be compared byte by byte.
Bytes Number(CK_ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST_P(ImportTemplatesTest, AKeyPairWithItsCertificateReadsBackWithEveryAttribute) {
  const KeyPtr key(EVP_RSA_gen(static_cast<unsigned>(GetParam())), EVP_PKEY_free);
  ASSERT_TRUE(key);
  const testcert::X509Ptr certificate =
      testcert::MakeCertificate({{NID_commonName, V_ASN1_UTF8STRING, "Alice"}},
                                {{NID_organizationName, V_ASN1_UTF8STRING, "Example CA"}}, key.get());
  CertificateParts parts;
  ASSERT_TRUE(tokra::EncodeCertificate(certificate.get(), parts));
  RsaKeyNumbers numbers;
  tokra::ReadRsaKeyNumbers(key.get(), numbers);
  // Label and container are different texts, so a template that put one in the other's place fails
  // the checks below.
  const std::string label = "Alice's Example CA ID";
  const std::string container = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  CAttributeTemplate privateTemplate;
  tokra::FillPrivateKeyTemplate(privateTemplate, numbers, label, container, parts.subject);
  CAttributeTemplate certificateTemplate;
  // The certificate's id goes in as bytes while the key templates take the container as text. All
  // three objects must end up with the same CKA_ID, because the search after the restart relies on
  // it.
  tokra::FillCertificateTemplate(certificateTemplate, parts, label, Bytes(container.begin(), container.end()));
  CAttributeTemplate publicTemplate;
  tokra::FillPublicKeyTemplate(publicTemplate, numbers, label, container, parts.subject);

  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // Read after the login and before the first create, so that the three new objects account for
  // the drop checked below.
  const CK_ULONG freeBefore = TokenInfo(1).ulFreePublicMemory;
  // In tokradmin's order: the private key first.
  for (CAttributeTemplate* attributes : {&privateTemplate, &certificateTemplate, &publicTemplate}) {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    ASSERT_EQ(p11->C_CreateObject(session, attributes->data(), attributes->size(), &handle), CKR_OK);
  }
  EXPECT_LT(TokenInfo(1).ulFreePublicMemory, freeBefore);

  // A new module reads them from the card.
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  Initialize();
  // Finalizing ended the old session and its login. The private key is found only after a new
  // login.
  const CK_SESSION_HANDLE reader = Open(1);
  ASSERT_EQ(Login(reader, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_CLASS classes[] = {CKO_PRIVATE_KEY, CKO_CERTIFICATE, CKO_PUBLIC_KEY};
  const Bytes id(container.begin(), container.end());
  for (const CK_OBJECT_CLASS objectClass : classes) {
    // pValue is not const in CK_ATTRIBUTE, hence the casts; a search template is only read.
    CK_ATTRIBUTE wanted[] = {{CKA_CLASS, const_cast<CK_OBJECT_CLASS*>(&objectClass), sizeof objectClass},
                             {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()}};
    ASSERT_EQ(p11->C_FindObjectsInit(reader, wanted, 2), CKR_OK);
    // Room for two handles although one is expected: a duplicate then shows as a count of 2 and is
    // not cut off at 1.
    CK_OBJECT_HANDLE found[2] = {};
    CK_ULONG count = 0;
    ASSERT_EQ(p11->C_FindObjects(reader, found, 2, &count), CKR_OK);
    ASSERT_EQ(p11->C_FindObjectsFinal(reader), CKR_OK);
    ASSERT_EQ(count, 1u) << objectClass;
    std::map<CK_ATTRIBUTE_TYPE, Bytes> read = ReadAsTheViewer(reader, found[0], objectClass);
    // The map's operator[] gives empty bytes for a type that was not read, so a missing attribute
    // fails its comparison.
    EXPECT_EQ(read[CKA_LABEL], Bytes(label.begin(), label.end()));
    EXPECT_EQ(read[CKA_TOKEN], Flag(true));
    EXPECT_EQ(read[CKA_MODIFIABLE], Flag(true));
    // Objects created without a container name are in the container of their id.
    EXPECT_EQ(objectClass == CKO_CERTIFICATE ? read[kContainerNameAttribute] : id, id);
    switch (objectClass) {
      case CKO_PRIVATE_KEY:
        EXPECT_EQ(read[CKA_PRIVATE], Flag(true));
        EXPECT_EQ(read[CKA_SENSITIVE], Flag(true));
        EXPECT_EQ(read[CKA_EXTRACTABLE], Flag(false));
        EXPECT_EQ(read[CKA_SIGN], Flag(true));
        EXPECT_EQ(read[CKA_DECRYPT], Flag(true));
        // The key existed outside the card before the import, so it is neither local nor always
        // sensitive, even though it is sensitive now.
        EXPECT_EQ(read[CKA_LOCAL], Flag(false));
        EXPECT_EQ(read[CKA_ALWAYS_SENSITIVE], Flag(false));
        EXPECT_EQ(read[CKA_MODULUS], numbers.n);
        EXPECT_EQ(read[CKA_SUBJECT], parts.subject);
        break;
      case CKO_CERTIFICATE:
        EXPECT_EQ(read[CKA_VALUE], parts.value);
        EXPECT_EQ(read[CKA_SERIAL_NUMBER], parts.serial);
        EXPECT_EQ(read[CKA_CERTIFICATE_TYPE], Number(CKC_X_509));
        break;
      // Only CKO_PUBLIC_KEY is left for this branch.
      default:
        EXPECT_EQ(read[CKA_PRIVATE], Flag(false));
        EXPECT_EQ(read[CKA_MODULUS_BITS], Number(static_cast<CK_ULONG>(GetParam())));
        EXPECT_EQ(read[CKA_PUBLIC_EXPONENT], numbers.e);
        EXPECT_EQ(read[CKA_VERIFY], Flag(true));
        break;
    }
  }
}

// The key records the import wrote sign as the key does: the card's
// signature verifies with the file's public key.
TEST_P(ImportTemplatesTest, TheCardSignsWithTheImportedKey) {
  const KeyPtr key(EVP_RSA_gen(static_cast<unsigned>(GetParam())), EVP_PKEY_free);
  ASSERT_TRUE(key);
  RsaKeyNumbers numbers;
  tokra::ReadRsaKeyNumbers(key.get(), numbers);
  CAttributeTemplate privateTemplate;
  // Label and container are the same here, and an empty DER sequence serves as the subject:
  // signing needs no certificate.
  tokra::FillPrivateKeyTemplate(privateTemplate, numbers, "signer", "signer", {0x30, 0x00});
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  ASSERT_EQ(p11->C_CreateObject(session, privateTemplate.data(), privateTemplate.size(), &handle), CKR_OK);
  // The module is shut down before the test opens the same token directly.
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);

  // The first key takes key record 0.
  const std::vector<uint8_t> name = token->DeviceName();
  TSP_HANDLE card = nullptr;
  ASSERT_EQ(TSPInitialize(&card, 0, name.data(), static_cast<uint32_t>(name.size())), TR_OK);
  const uint8_t pin[] = {'1', '2', '3', '4'};
  // sizeof data counts the terminating null, so 13 bytes are signed, and the same 13 are given to
  // the verification.
  const uint8_t data[] = "to be signed";
  // 256 bytes hold the signature of the largest key tested, 2048 / 8. signatureLen goes in as the
  // capacity and comes back as the length, 128 for a 1024-bit key.
  uint8_t signature[256];
  uint32_t signatureLen = sizeof signature;
  // These checks do not stop the test, so TSPFinalize is reached even when one of them fails.
  EXPECT_EQ(TSPChangeToPKIApp(card), TR_OK);
  EXPECT_EQ(TSPVerifyPin(card, 0, pin, sizeof pin), TR_OK);
  EXPECT_EQ(TSPSign(card, 0, 1, data, sizeof data, signature, &signatureLen), TR_OK);
  TSPFinalize(card);
  ASSERT_EQ(signatureLen, static_cast<uint32_t>(GetParam() / 8));
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> verify(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                           EVP_PKEY_CTX_free);
  ASSERT_EQ(EVP_PKEY_verify_init(verify.get()), 1);
  // No digest is set, so OpenSSL compares the unpadded block with the data itself. The card
  // therefore has to pad the data as given, without hashing it or adding a digest prefix.
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(verify.get(), RSA_PKCS1_PADDING), 1);
  EXPECT_EQ(EVP_PKEY_verify(verify.get(), signature, signatureLen, data, sizeof data), 1);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, ImportTemplatesTest, ::testing::Values(1024, 2048));

}  // namespace
}  // namespace p11_test

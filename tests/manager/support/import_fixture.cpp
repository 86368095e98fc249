// SPDX-License-Identifier: Apache-2.0
#include "support/import_fixture.h"

#include <cstring>

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include "support/cert_files.h"
#include "support/stand_in.h"

namespace {

// Integer attributes are passed as the raw bytes of a CK_ULONG, in the machine's own size and byte
// order, so they are compared in that form.
probe::Bytes Ulong(CK_ULONG value) {
  probe::Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

probe::Bytes Text(const std::string& text) { return probe::Bytes(text.begin(), text.end()); }

template <typename T, typename Encode>
probe::Bytes Der(const T* object, Encode encode) {
  unsigned char* der = nullptr;
  const int length = encode(object, &der);
  probe::Bytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

// Gives the number as unsigned big-endian bytes without leading zeros: 65537 becomes the three
// bytes 01 00 01.
probe::Bytes KeyNumber(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1) << name;
  probe::Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return bytes;
}

// The template expected, with the CKA_ID taken from what was sent (it is random).
void ExpectSent(const probe::Template& sent, const probe::Template& expected) {
  // Compares by position, so the right attributes in another order fail as well. The size check is
  // fatal because the loop indexes both lists.
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent[i].first, expected[i].first) << "attribute " << i;
    if (expected[i].first != CKA_ID) {
      EXPECT_EQ(sent[i].second, expected[i].second) << "attribute " << i;
    }
  }
}

// Goes through the sent attributes only, so a token may hold further attributes without failing
// the check.
void ExpectStored(const probe::Attributes& stored, const probe::Template& sent) {
  for (const auto& [type, bytes] : sent) {
    auto it = stored.find(type);
    ASSERT_NE(it, stored.end()) << "attribute 0x" << std::hex << type;
    EXPECT_EQ(it->second, bytes) << "attribute 0x" << std::hex << type;
  }
}

// Empty when the template lacks the type, which looks the same as an attribute sent with an empty
// value.
probe::Bytes AttributeOf(const probe::Template& sent, CK_ATTRIBUTE_TYPE type) {
  for (const auto& [t, bytes] : sent) {
    if (t == type) return bytes;
  }
  return {};
}

}  // namespace

void ImportFixture::SetUp() {
  messages.clear();
  answers.clear();
  standin::Reset();
  if (HasFatalFailure()) return;
  static const bool enumerated = SlotRegistry::Instance().EnumerateSlots();
  ASSERT_TRUE(enumerated);
  for (const auto& [id, slot] : SlotRegistry::Instance().slots()) {
    slot->OnTokenRemoved();
    slot->OnTokenInserted();
  }
  record = SlotRegistry::Instance().Find(standin::kReadySlot);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->Login(reinterpret_cast<const CK_UTF8CHAR*>(standin::kUserPin), std::strlen(standin::kUserPin)),
            CKR_OK);
  ASSERT_EQ(record->GetSession(&session), CKR_OK);
  module.emplace(tokra::ProcessFunctionList());
  objectsBefore_ = probe::StoredObjects(standin::kReadySlot).size();
  previousHandler_ = tokra::SetMessageBoxHandler([this](const wxString& text, const wxString&, long style, wxWindow*) {
    messages.push_back(text);
    if ((style & wxYES_NO) == 0) return wxOK;
    const int answer = answers.empty() ? wxYES : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  });
}

void ImportFixture::TearDown() {
  tokra::SetMessageBoxHandler(previousHandler_);
  module.reset();
}

std::vector<probe::Attributes> ImportFixture::NewObjects() const {
  std::vector<probe::Attributes> all = probe::StoredObjects(standin::kReadySlot);
  // With fewer objects than at the start there is no tail to return, and the start iterator below
  // would lie past the end.
  if (all.size() < objectsBefore_) return {};
  return std::vector<probe::Attributes>(all.begin() + static_cast<std::ptrdiff_t>(objectsBefore_), all.end());
}

void ImportFixture::ExpectCertificateObject(const probe::Attributes& stored, const probe::Template& sent,
                                            const std::string& name, const std::string& label) const {
  X509* certificate = certfiles::LoadCertificate(name);
  // The order is part of the expectation. The empty CKA_ID only holds its place, because
  // ExpectSent checks that attribute's type and not its value.
  const probe::Template expected = {
      {CKA_CLASS, Ulong(CKO_CERTIFICATE)},
      {CKA_TOKEN, {CK_TRUE}},
      {CKA_PRIVATE, {CK_FALSE}},
      {CKA_LABEL, Text(label)},
      {CKA_CERTIFICATE_TYPE, Ulong(CKC_X_509)},
      {CKA_SUBJECT, Der(X509_get_subject_name(certificate), i2d_X509_NAME)},
      {CKA_ISSUER, Der(X509_get_issuer_name(certificate), i2d_X509_NAME)},
      {CKA_SERIAL_NUMBER, Der(X509_get0_serialNumber(certificate), i2d_ASN1_INTEGER)},
      {CKA_VALUE, certfiles::CertificateDer(name)},
      {CKA_ID, {}},
  };
  X509_free(certificate);
  ExpectSent(sent, expected);
  ExpectStored(stored, sent);
}

void ImportFixture::ExpectKeyPairObjects(const std::vector<probe::Attributes>& stored,
                                         const std::vector<probe::Template>& sent, const std::string& name,
                                         const std::string& label) const {
  ASSERT_EQ(stored.size(), 3u);
  ASSERT_EQ(sent.size(), 3u);
  const probe::Bytes id = AttributeOf(sent[0], CKA_ID);
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
  for (const probe::Template& object : sent) EXPECT_EQ(AttributeOf(object, CKA_ID), id);

  X509* certificate = certfiles::LoadCertificate(name);
  const probe::Bytes subject = Der(X509_get_subject_name(certificate), i2d_X509_NAME);
  X509_free(certificate);
  EVP_PKEY* key = certfiles::LoadKey(name);
  const probe::Bytes n = KeyNumber(key, OSSL_PKEY_PARAM_RSA_N);
  const probe::Bytes e = KeyNumber(key, OSSL_PKEY_PARAM_RSA_E);
  const auto head = [&](CK_OBJECT_CLASS objectClass, bool isPrivate) {
    return probe::Template{{CKA_CLASS, Ulong(objectClass)},
                           {CKA_TOKEN, {CK_TRUE}},
                           {CKA_PRIVATE, {static_cast<unsigned char>(isPrivate)}},
                           {CKA_LABEL, Text(label)},
                           {CKA_KEY_TYPE, Ulong(CKK_RSA)},
                           {CKA_ID, id},
                           {CKA_LOCAL, {CK_FALSE}},
                           {CKA_SUBJECT, subject},
                           {CKA_MODULUS, n},
                           {CKA_PUBLIC_EXPONENT, e}};
  };
  probe::Template privateKey = head(CKO_PRIVATE_KEY, true);
  const std::pair<CK_ATTRIBUTE_TYPE, const char*> secrets[] = {
      {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},   {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
      {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},      {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
      {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2}, {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
  for (const auto& [type, param] : secrets) privateKey.emplace_back(type, KeyNumber(key, param));
  EVP_PKEY_free(key);

  ExpectSent(sent[0], privateKey);
  EXPECT_EQ(AttributeOf(sent[0], CKA_ID), id);
  ExpectStored(stored[0], sent[0]);
  ExpectCertificateObject(stored[1], sent[1], name, label);
  EXPECT_EQ(AttributeOf(sent[1], CKA_ID), id);
  ExpectSent(sent[2], head(CKO_PUBLIC_KEY, false));
  ExpectStored(stored[2], sent[2]);
}

// SPDX-License-Identifier: Apache-2.0
// Signatures made by the card for every signing mechanism and both key
// sizes, checked by OpenSSL, and verified again by the module on the host.
#include <string>
#include <tuple>

#include <openssl/rsa.h>

#include "crypto_test_support.h"

namespace p11_test {
namespace {

using tkrvx::OperationKind;

// What the caller hands to the mechanism.
enum class Input {
  kMessage,     // the message itself: the module hashes
  kDigestInfo,  // a DigestInfo the caller built
  kHash,        // a bare hash value (PSS without a digest of its own)
  kBlock,       // raw data shorter than the modulus
};

// One row of the table. The trailing fields have defaults, so a row names only what its mechanism
// needs. A non-zero mgf is what marks a row as PSS, both in MechanismOf and in OpenSslAccepts.
struct SignatureCase {
  const char* name;
  CK_MECHANISM_TYPE type;
  Input input;
  CK_MECHANISM_TYPE hash = 0;  // the digest of the message; with mgf: PSS
  CK_RSA_PKCS_MGF_TYPE mgf = 0;
  CK_ULONG saltLength = 0;
};

// PSS needs a block of at least hash + salt + 2 bytes. Sha512Pss therefore takes a 32-byte salt:
// 64 + 32 + 2 = 98 fits the 128 bytes of a 1024-bit key, while a salt as long as the hash would
// need 130. The last row mixes two hashes and has no salt, so a module that took MGF1's hash from
// the message digest would fail there.
const SignatureCase kSignatureCases[] = {
    {"RsaPkcs", CKM_RSA_PKCS, Input::kDigestInfo, CKM_SHA256},
    {"RawRsa", CKM_RSA_X_509, Input::kBlock},
    {"Sha1", CKM_SHA1_RSA_PKCS, Input::kMessage, CKM_SHA_1},
    {"Sha224", CKM_SHA224_RSA_PKCS, Input::kMessage, CKM_SHA224},
    {"Sha256", CKM_SHA256_RSA_PKCS, Input::kMessage, CKM_SHA256},
    {"Sha384", CKM_SHA384_RSA_PKCS, Input::kMessage, CKM_SHA384},
    {"Sha512", CKM_SHA512_RSA_PKCS, Input::kMessage, CKM_SHA512},
    {"Pss", CKM_RSA_PKCS_PSS, Input::kHash, CKM_SHA256, CKG_MGF1_SHA256, 32},
    {"Sha1Pss", CKM_SHA1_RSA_PKCS_PSS, Input::kMessage, CKM_SHA_1, CKG_MGF1_SHA1, 20},
    {"Sha224Pss", CKM_SHA224_RSA_PKCS_PSS, Input::kMessage, CKM_SHA224, CKG_MGF1_SHA224, 28},
    {"Sha256Pss", CKM_SHA256_RSA_PKCS_PSS, Input::kMessage, CKM_SHA256, CKG_MGF1_SHA256, 32},
    {"Sha384Pss", CKM_SHA384_RSA_PKCS_PSS, Input::kMessage, CKM_SHA384, CKG_MGF1_SHA384, 48},
    {"Sha512Pss", CKM_SHA512_RSA_PKCS_PSS, Input::kMessage, CKM_SHA512, CKG_MGF1_SHA512, 32},
    {"Sha256PssMgf1Sha1NoSalt", CKM_SHA256_RSA_PKCS_PSS, Input::kMessage, CKM_SHA256, CKG_MGF1_SHA1, 0},
};

// Long enough that Parts cuts it into three pieces with data in each: 1, 99 and 200 bytes.
const Bytes kMessage(300, 0x5A);

// The inputs that are hashed before the mechanism sees them use SHA-256, so a row with kDigestInfo
// or kHash must name CKM_SHA256 as its hash.
Bytes CallerData(const SignatureCase& c) {
  switch (c.input) {
    case Input::kMessage: return kMessage;
    case Input::kDigestInfo: return Sha256DigestInfo(kMessage);
    case Input::kHash: return Sha256(kMessage);
    // 100 bytes are fewer than the 128 of the smaller modulus, so the block has to be filled up
    // for both key sizes.
    case Input::kBlock: return Bytes(100, 0xA5);
  }
  return {};
}

// OpenSSL's own reading of the signature, by its digest-and-verify path
// where the mechanism hashes, by recovering the block where it does not.
bool OpenSslAccepts(EVP_PKEY* key, const SignatureCase& c, const Bytes& data, const Bytes& signature) {
  const bool pss = c.mgf != 0;
  if (c.input == Input::kMessage) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pkey = nullptr;
    // The init call sets pkey to a context that belongs to the digest context. It is freed along
    // with that one and must not be freed on its own.
    bool ok = EVP_DigestVerifyInit(context, &pkey, MdOf(c.hash), nullptr, key) == 1;
    if (ok && pss) {
      // The padding has to be set first: OpenSSL refuses the PSS salt length while the context
      // still has its default PKCS #1 v1.5 padding.
      ok = EVP_PKEY_CTX_set_rsa_padding(pkey, RSA_PKCS1_PSS_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(pkey, MdOf(HashOfMgf(c.mgf))) == 1 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(pkey, static_cast<int>(c.saltLength)) == 1;
    }
    ok = ok && EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
  }
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  bool ok = false;
  if (pss) {
    // Here data is already the hash. The signature digest is set so that OpenSSL knows which hash
    // it is and what length to expect.
    ok = EVP_PKEY_verify_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(context, MdOf(c.hash)) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(context, MdOf(HashOfMgf(c.mgf))) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(context, static_cast<int>(c.saltLength)) == 1 &&
         EVP_PKEY_verify(context, signature.data(), signature.size(), data.data(), data.size()) == 1;
  } else {
    Bytes recovered(signature.size());
    size_t len = recovered.size();
    // Without padding the recovered block is as long as the modulus. With PKCS #1 v1.5 and no
    // digest set, OpenSSL strips the padding and leaves the DigestInfo.
    const int padding = c.input == Input::kBlock ? RSA_NO_PADDING : RSA_PKCS1_PADDING;
    ok = EVP_PKEY_verify_recover_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, padding) == 1 &&
         EVP_PKEY_verify_recover(context, recovered.data(), &len, signature.data(), signature.size()) == 1;
    recovered.resize(len);
    Bytes expected = data;
    // Raw RSA treats the data as a number, so shorter data comes back with zeros in front: 100
    // bytes gain 28 under a 1024-bit key and 156 under a 2048-bit one.
    if (c.input == Input::kBlock) expected.insert(expected.begin(), signature.size() - data.size(), 0);
    ok = ok && recovered == expected;
  }
  EVP_PKEY_CTX_free(context);
  return ok;
}

// The first byte, up to the hundredth, and the rest.
std::vector<Bytes> Parts(const Bytes& data) {
  // Both cuts are limited to the size of the data, so short input gives empty parts instead of
  // iterators past the end. The 100-byte block becomes 1, 99 and 0 bytes, which also tests an
  // update without data.
  const auto first = data.begin() + std::min<ptrdiff_t>(1, std::ssize(data));
  const auto second = data.begin() + std::min<ptrdiff_t>(100, std::ssize(data));
  return {Bytes(data.begin(), first), Bytes(first, second), Bytes(second, data.end())};
}

Mechanism MechanismOf(const SignatureCase& c) {
  if (c.mgf == 0) return Mechanism(c.type);
  return Mechanism(c.type, CK_RSA_PKCS_PSS_PARAMS{c.hash, c.mgf, c.saltLength});
}

// The parameter pairs a table row with a key size in bits. The size selects the card's key handles
// and the matching host key that OpenSSL checks with.
class Signatures : public SessionTest, public ::testing::WithParamInterface<std::tuple<SignatureCase, int>> {
 protected:
  const SignatureCase& Case() const { return std::get<0>(GetParam()); }
  int Bits() const { return std::get<1>(GetParam()); }
};

TEST_P(Signatures, TheCardSignsWhatOpenSslAcceptsAndTheHostVerifies) {
  const Mechanism mechanism = MechanismOf(Case());
  const Bytes data = CallerData(Case());
  ASSERT_EQ(Init(OperationKind::kSign, mechanism, PrivateHandle(Bits())), CKR_OK);
  Bytes signature;
  ASSERT_EQ(Sign(data, signature), CKR_OK);
  ASSERT_EQ(signature.size(), static_cast<size_t>(Bits() / 8));
  EXPECT_TRUE(OpenSslAccepts(HostKey(Bits()), Case(), data, signature));

  ASSERT_EQ(Init(OperationKind::kVerify, mechanism, PublicHandle(Bits())), CKR_OK);
  EXPECT_EQ(crypto.Verify(data.data(), data.size(), signature.data(), signature.size()), CKR_OK);
  // One changed bit leaves the length right, so the refusal must come from the signature check
  // itself. The operation ended with the first Verify, hence another Init.
  signature[signature.size() / 2] ^= 0x01;
  ASSERT_EQ(Init(OperationKind::kVerify, mechanism, PublicHandle(Bits())), CKR_OK);
  EXPECT_EQ(crypto.Verify(data.data(), data.size(), signature.data(), signature.size()), CKR_SIGNATURE_INVALID);
}

// The same data in parts.
TEST_P(Signatures, InPartsAsInOne) {
  const Mechanism mechanism = MechanismOf(Case());
  const Bytes data = CallerData(Case());
  ASSERT_EQ(Init(OperationKind::kSign, mechanism, PrivateHandle(Bits())), CKR_OK);
  for (const Bytes& part : Parts(data)) ASSERT_EQ(crypto.SignUpdate(part.data(), part.size()), CKR_OK);
  Bytes signature(Bits() / 8);
  CK_ULONG len = signature.size();
  ASSERT_EQ(crypto.SignFinal(*token, signature.data(), &len), CKR_OK);
  // A salted PSS signature differs each time, so it cannot be compared with one made in a single
  // call. OpenSSL judges it instead.
  EXPECT_TRUE(OpenSslAccepts(HostKey(Bits()), Case(), data, signature));

  ASSERT_EQ(Init(OperationKind::kVerify, mechanism, PublicHandle(Bits())), CKR_OK);
  for (const Bytes& part : Parts(data)) ASSERT_EQ(crypto.VerifyUpdate(part.data(), part.size()), CKR_OK);
  EXPECT_EQ(crypto.VerifyFinal(signature.data(), signature.size()), CKR_OK);
}

// Fourteen rows with two key sizes give 28 instances of each test.
INSTANTIATE_TEST_SUITE_P(Cases, Signatures,
                         ::testing::Combine(::testing::ValuesIn(kSignatureCases), ::testing::Values(1024, 2048)),
                         CaseAndBits<SignatureCase>);

}  // namespace
}  // namespace p11_test

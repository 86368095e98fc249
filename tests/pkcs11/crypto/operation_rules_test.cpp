// SPDX-License-Identifier: Apache-2.0
// The standard's rules for a session's operations: what starts one, what
// keeps it, what ends it, and the answers for unfit mechanisms and keys.
#include <string>

#include "crypto_test_support.h"

namespace p11_test {
namespace {

using tkrvx::OperationKind;

using OperationRules = SessionTest;

// Exercises the life of an operation in SessionCrypto: Init starts one, size queries and too small
// buffers keep it, and other answers end it. Two tables drive the parameterised fixtures, one for
// what Init accepts or refuses, one for calls whose input length or value is unfit. The remaining
// tests trace single sequences, using Active to see whether an operation is still running and the
// count of card commands to see whether the card was asked. The handles here stand beside the
// fixture's own 1024-bit and 2048-bit keys.
constexpr CK_OBJECT_HANDLE kSignless = 10;  // a private key that may not sign or decrypt
constexpr CK_OBJECT_HANDLE kHuge = 11;      // a 4096-bit modulus
// No key is added under this handle, so a lookup has to fail.
constexpr CK_OBJECT_HANDLE kUnknown = 99;

// The order of the fields matters, since the rows below are positional and leave out trailing
// ones.
struct InitCase {
  const char* name;
  OperationKind kind;
  CK_MECHANISM_TYPE type;
  CK_OBJECT_HANDLE key;
  CK_RV expected;
  // PSS parameters where the mechanism takes them; OAEP's are given by hash.
  CK_RSA_PKCS_PSS_PARAMS pss = {};
  // Zero means the row uses no OAEP parameters.
  CK_MECHANISM_TYPE oaepHash = 0;
};

// The two long-salt rows sit around the PSS limit. A 1024-bit key gives a 128-byte block, of which
// SHA-512 takes 64 and the fixed bytes 2, leaving 128 - 64 - 2 = 62 for the salt. So 62 is
// accepted and 64 refused. The two OAEP rows differ only in the hash, which makes SHA-384 itself
// the reason for the refusal.
const InitCase kInitCases[] = {
    {"SignWithAPublicKey", OperationKind::kSign, CKM_RSA_PKCS, kPublic1024, CKR_KEY_TYPE_INCONSISTENT},
    {"DecryptWithAPublicKey", OperationKind::kDecrypt, CKM_RSA_PKCS, kPublic1024, CKR_KEY_TYPE_INCONSISTENT},
    {"SignNotPermitted", OperationKind::kSign, CKM_RSA_PKCS, kSignless, CKR_KEY_FUNCTION_NOT_PERMITTED},
    {"DecryptNotPermitted", OperationKind::kDecrypt, CKM_RSA_PKCS, kSignless, CKR_KEY_FUNCTION_NOT_PERMITTED},
    {"UnknownKey", OperationKind::kSign, CKM_RSA_PKCS, kUnknown, CKR_KEY_HANDLE_INVALID},
    {"KeyTooLarge", OperationKind::kVerify, CKM_RSA_PKCS, kHuge, CKR_KEY_SIZE_RANGE},
    {"OaepDoesNotSign", OperationKind::kSign, CKM_RSA_PKCS_OAEP, kPrivate1024, CKR_MECHANISM_INVALID},
    {"HashedSignatureDoesNotEncrypt", OperationKind::kEncrypt, CKM_SHA256_RSA_PKCS, kPublic1024, CKR_MECHANISM_INVALID},
    {"Md5IsNotOffered", OperationKind::kSign, CKM_MD5_RSA_PKCS, kPrivate1024, CKR_MECHANISM_INVALID},
    {"KeyGenerationIsNoSignature", OperationKind::kSign, CKM_RSA_PKCS_KEY_PAIR_GEN, kPrivate1024,
     CKR_MECHANISM_INVALID},
    {"PssWithoutParameters", OperationKind::kSign, CKM_RSA_PKCS_PSS, kPrivate1024, CKR_MECHANISM_PARAM_INVALID},
    {"PssHashOtherThanTheMechanisms",
     OperationKind::kSign,
     CKM_SHA256_RSA_PKCS_PSS,
     kPrivate1024,
     CKR_MECHANISM_PARAM_INVALID,
     {CKM_SHA_1, CKG_MGF1_SHA1, 20}},
    {"PssUnknownMgf",
     OperationKind::kSign,
     CKM_SHA256_RSA_PKCS_PSS,
     kPrivate1024,
     CKR_MECHANISM_PARAM_INVALID,
     {CKM_SHA256, 0x77, 32}},
    {"PssSaltTooLong",
     OperationKind::kVerify,
     CKM_SHA512_RSA_PKCS_PSS,
     kPublic1024,
     CKR_MECHANISM_PARAM_INVALID,
     {CKM_SHA512, CKG_MGF1_SHA512, 64}},
    {"PssLongestSalt",
     OperationKind::kSign,
     CKM_SHA512_RSA_PKCS_PSS,
     kPrivate1024,
     CKR_OK,
     {CKM_SHA512, CKG_MGF1_SHA512, 62}},
    {"OaepSha384",
     OperationKind::kDecrypt,
     CKM_RSA_PKCS_OAEP,
     kPrivate1024,
     CKR_MECHANISM_PARAM_INVALID,
     {},
     CKM_SHA384},
    {"OaepSha256", OperationKind::kDecrypt, CKM_RSA_PKCS_OAEP, kPrivate1024, CKR_OK, {}, CKM_SHA256},
};

class InitRefusals : public SessionTest, public ::testing::WithParamInterface<InitCase> {
 protected:
  // Adds the two special keys to those the base fixture has already set up, so the base has to run
  // first.
  void SetUp() override {
    SessionTest::SetUp();
    tkrvx::RsaKey signless = AsRsaKey(key1024.get(), CKO_PRIVATE_KEY, 0);
    // Only the permissions change; the key material is that of the ordinary 1024-bit key, so a
    // refusal can come only from these flags.
    signless.sign = signless.decrypt = false;
    keys.Add(kSignless, signless);
    tkrvx::RsaKey huge = AsRsaKey(key1024.get(), CKO_PUBLIC_KEY, 0);
    // 512 bytes are 4096 bits, and 0xC5 has its top bit set, so the modulus really has that
    // length. The rest of the key no longer matches it, which does no harm as Init is expected to
    // refuse the key.
    huge.modulus.assign(512, 0xC5);
    keys.Add(kHuge, huge);
  }
};

TEST_P(InitRefusals, AnswerAsTheStandardSays) {
  const InitCase& c = GetParam();
  Mechanism mechanism(c.type);
  // A hash of 0 means the row has no PSS parameters, so the mechanism goes in bare. Otherwise it
  // points straight into the test parameter, which outlives the call; the cast is needed because
  // the parameter pointer in CK_MECHANISM is not const.
  if (c.pss.hashAlg != 0)
    mechanism.mechanism = CK_MECHANISM{c.type, const_cast<CK_RSA_PKCS_PSS_PARAMS*>(&c.pss), sizeof c.pss};
  // Built for every row but passed on only if the row names an OAEP hash.
  const Mechanism oaep(c.type, c.oaepHash, c.oaepHash == CKM_SHA256 ? CKG_MGF1_SHA256 : CKG_MGF1_SHA384, "");
  EXPECT_EQ(Init(c.kind, c.oaepHash != 0 ? oaep : mechanism, c.key), c.expected);
  // A refused Init must leave nothing active, or the next Init of that kind would be answered with
  // CKR_OPERATION_ACTIVE.
  EXPECT_EQ(crypto.Active(c.kind), c.expected == CKR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitRefusals, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CKM_RSA_PKCS takes no parameter, so a non-null one is a parameter error, whereas a missing
// mechanism is an argument error.
TEST_F(OperationRules, AParameterWhereNoneBelongsIsRefused) {
  CK_ULONG stray = 0;
  const CK_MECHANISM mechanism{CKM_RSA_PKCS, &stray, sizeof stray};
  EXPECT_EQ(crypto.Init(OperationKind::kSign, *token, keys, 1, &mechanism, kPrivate1024), CKR_MECHANISM_PARAM_INVALID);
  EXPECT_EQ(crypto.Init(OperationKind::kSign, *token, keys, 1, nullptr, kPrivate1024), CKR_ARGUMENTS_BAD);
}

TEST_F(OperationRules, OneOperationOfEachKindAtATime) {
  const Mechanism mechanism(CKM_RSA_PKCS);
  ASSERT_EQ(Init(OperationKind::kSign, mechanism, kPrivate1024), CKR_OK);
  // The other key is valid too, so the refusal comes from the running signature. The kinds below
  // have their own state and start beside it.
  EXPECT_EQ(Init(OperationKind::kSign, mechanism, kPrivate2048), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(Init(OperationKind::kDecrypt, mechanism, kPrivate1024), CKR_OK);
  EXPECT_EQ(Init(OperationKind::kVerify, mechanism, kPublic1024), CKR_OK);
  EXPECT_EQ(Init(OperationKind::kEncrypt, mechanism, kPublic1024), CKR_OK);
}

// The pointers and lengths are plausible throughout, so the missing Init is the only reason left
// for each refusal.
TEST_F(OperationRules, NothingWithoutItsInit) {
  Bytes buffer(256);
  CK_ULONG len = buffer.size();
  EXPECT_EQ(crypto.Sign(*token, buffer.data(), 10, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(crypto.SignUpdate(buffer.data(), 10), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(crypto.SignFinal(*token, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(crypto.Verify(buffer.data(), 10, buffer.data(), 128), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(crypto.VerifyUpdate(buffer.data(), 10), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(crypto.VerifyFinal(buffer.data(), 128), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(crypto.Encrypt(buffer.data(), 10, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(crypto.Decrypt(*token, buffer.data(), 128, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
}

// A size query and a too small buffer keep the signature going and cost no
// card time; the signature ends it.
TEST_F(OperationRules, SizeQueriesKeepASignatureAndTheSignatureEndsIt) {
  // The 51-byte DigestInfo is well below the 117 bytes that PKCS #1 v1.5 padding leaves in a
  // 128-byte block.
  const Bytes data = Sha256DigestInfo({1, 2, 3});
  ASSERT_EQ(Init(OperationKind::kSign, Mechanism(CKM_RSA_PKCS), kPrivate1024), CKR_OK);
  CK_ULONG len = 0;
  ASSERT_EQ(crypto.Sign(*token, data.data(), data.size(), nullptr, &len), CKR_OK);
  EXPECT_EQ(len, 128u);
  Bytes signature(128);
  // One byte short of the signature. The refused call writes the needed 128 back into len, which
  // the final call then uses as its buffer size.
  len = 127;
  EXPECT_EQ(crypto.Sign(*token, data.data(), data.size(), signature.data(), &len), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 128u);
  // Still zero after the query and the short buffer; the signature below is what raises it to one.
  EXPECT_EQ(CommandsStartingWith("002A"), 0u);
  ASSERT_EQ(crypto.Sign(*token, data.data(), data.size(), signature.data(), &len), CKR_OK);
  EXPECT_EQ(CommandsStartingWith("002A"), 1u);
  EXPECT_FALSE(crypto.Active(OperationKind::kSign));
}

// The card's decryption is kept while the buffer is too small for it, so
// the exact length can be asked for, and is not repeated.
TEST_F(OperationRules, ADecryptionWaitsForABufferOfItsExactLength) {
  const Mechanism mechanism(CKM_RSA_PKCS);
  ASSERT_EQ(Init(OperationKind::kEncrypt, mechanism, kPublic1024), CKR_OK);
  Bytes ciphertext;
  // Five bytes of plaintext, so the true length differs clearly from the 128-byte bound reported
  // before the card has decrypted.
  ASSERT_EQ(Encrypt({'h', 'e', 'l', 'l', 'o'}, ciphertext), CKR_OK);
  ASSERT_EQ(Init(OperationKind::kDecrypt, mechanism, kPrivate1024), CKR_OK);
  CK_ULONG len = 0;
  ASSERT_EQ(crypto.Decrypt(*token, ciphertext.data(), ciphertext.size(), nullptr, &len), CKR_OK);
  EXPECT_EQ(len, 128u);  // no plaintext is longer than the modulus
  Bytes plain(2);
  len = plain.size();
  // The first call with a buffer makes the card decrypt. The result does not fit into 2 bytes, so
  // it is held back and its length, 5, is reported.
  ASSERT_EQ(crypto.Decrypt(*token, ciphertext.data(), ciphertext.size(), plain.data(), &len), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 5u);
  // The same query that answered 128 before now gives the exact length, since the plaintext is
  // known.
  ASSERT_EQ(crypto.Decrypt(*token, ciphertext.data(), ciphertext.size(), nullptr, &len), CKR_OK);
  EXPECT_EQ(len, 5u);
  plain.resize(len);
  ASSERT_EQ(crypto.Decrypt(*token, ciphertext.data(), ciphertext.size(), plain.data(), &len), CKR_OK);
  EXPECT_EQ(plain, (Bytes{'h', 'e', 'l', 'l', 'o'}));
  // Four Decrypt calls, one card command: the last call was served from the kept result.
  EXPECT_EQ(CommandsStartingWith("002A"), 1u);
  EXPECT_FALSE(crypto.Active(OperationKind::kDecrypt));
}

struct EndCase {
  const char* name;
  CK_MECHANISM_TYPE type;
  size_t dataLen;  // of a signature's data, or a ciphertext
  OperationKind kind;
  CK_RV expected;
};

// The lengths lie just outside what a 128-byte modulus allows. PKCS #1 v1.5 padding needs 11
// bytes, so 117 is the longest input and 118 fails; raw data may have 128 bytes, not 129; PSS over
// a SHA-256 hash wants 32 bytes, not 31. The ciphertext of 128 bytes has the right length and
// fails by its value instead.
const EndCase kEndCases[] = {
    {"SignatureDataTooLong", CKM_RSA_PKCS, 118, OperationKind::kSign, CKR_DATA_LEN_RANGE},
    {"RawDataLongerThanTheModulus", CKM_RSA_X_509, 129, OperationKind::kSign, CKR_DATA_LEN_RANGE},
    {"PssDataNotAHash", CKM_RSA_PKCS_PSS, 31, OperationKind::kSign, CKR_DATA_LEN_RANGE},
    {"CiphertextTooShort", CKM_RSA_PKCS, 127, OperationKind::kDecrypt, CKR_ENCRYPTED_DATA_LEN_RANGE},
    {"CiphertextAboveTheModulus", CKM_RSA_X_509, 128, OperationKind::kDecrypt, CKR_ENCRYPTED_DATA_INVALID},
    {"PlaintextTooLong", CKM_RSA_PKCS, 118, OperationKind::kEncrypt, CKR_DATA_LEN_RANGE},
    {"SignatureOfTheWrongLength", CKM_RSA_PKCS, 127, OperationKind::kVerify, CKR_SIGNATURE_LEN_RANGE},
};

class Ends : public SessionTest, public ::testing::WithParamInterface<EndCase> {};

// Every answer but a size query and a too small buffer ends the operation.
TEST_P(Ends, AnyOtherAnswerEndsTheOperation) {
  const EndCase& c = GetParam();
  // Used for the PSS row only. The other mechanisms get the bare form, because a parameter they do
  // not take would already fail in Init and the call under test would never be reached.
  const Mechanism mechanism(c.type, CK_RSA_PKCS_PSS_PARAMS{CKM_SHA256, CKG_MGF1_SHA256, 0});
  const Mechanism plain(c.type);
  // Verifying and encrypting take the public key; with the wrong half Init would refuse.
  const bool publicKey = c.kind == OperationKind::kVerify || c.kind == OperationKind::kEncrypt;
  ASSERT_EQ(Init(c.kind, c.type == CKM_RSA_PKCS_PSS ? mechanism : plain, publicKey ? kPublic1024 : kPrivate1024),
            CKR_OK);
  // All bits set gives a number no 1024-bit modulus exceeds, which the CiphertextAboveTheModulus
  // row relies on.
  Bytes data(c.dataLen, 0xFF);
  Bytes out(256);
  CK_ULONG len = out.size();
  CK_RV rv = CKR_OK;
  switch (c.kind) {
    case OperationKind::kSign: rv = crypto.Sign(*token, data.data(), data.size(), out.data(), &len); break;
    // Here the sized buffer is the signature, and 20 zero bytes from the output buffer serve as
    // the data.
    case OperationKind::kVerify: rv = crypto.Verify(out.data(), 20, data.data(), data.size()); break;
    case OperationKind::kEncrypt: rv = crypto.Encrypt(data.data(), data.size(), out.data(), &len); break;
    case OperationKind::kDecrypt: rv = crypto.Decrypt(*token, data.data(), data.size(), out.data(), &len); break;
  }
  EXPECT_EQ(rv, c.expected);
  EXPECT_FALSE(crypto.Active(c.kind));
}

// The row's name becomes part of the test's name, so it must be unique in the table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Ends, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Data a mechanism without a digest keeps is capped at the modulus length.
TEST_F(OperationRules, PartsBeyondTheModulusEndASignature) {
  // Raw RSA has no digest to absorb the parts, so they pile up: the first 100 bytes fit into 128,
  // the second 100 would make 200.
  ASSERT_EQ(Init(OperationKind::kSign, Mechanism(CKM_RSA_X_509), kPrivate1024), CKR_OK);
  const Bytes part(100, 0x01);
  ASSERT_EQ(crypto.SignUpdate(part.data(), part.size()), CKR_OK);
  EXPECT_EQ(crypto.SignUpdate(part.data(), part.size()), CKR_DATA_LEN_RANGE);
  EXPECT_FALSE(crypto.Active(OperationKind::kSign));
}

// A one-shot Sign would have to ignore or mix in the part already hashed, so it is refused, and
// the refusal also ends the operation begun in parts.
TEST_F(OperationRules, ASignatureBegunInPartsCannotEndInOne) {
  ASSERT_EQ(Init(OperationKind::kSign, Mechanism(CKM_SHA256_RSA_PKCS), kPrivate1024), CKR_OK);
  const Bytes part(10, 0x01);
  ASSERT_EQ(crypto.SignUpdate(part.data(), part.size()), CKR_OK);
  Bytes signature(128);
  // The buffer holds a full 1024-bit signature, so its size cannot be the cause of the refusal.
  CK_ULONG len = signature.size();
  EXPECT_EQ(crypto.Sign(*token, part.data(), part.size(), signature.data(), &len), CKR_OPERATION_ACTIVE);
  EXPECT_FALSE(crypto.Active(OperationKind::kSign));
}

TEST_F(OperationRules, PrivateKeysNeedTheUsersLogin) {
  ASSERT_EQ(Init(OperationKind::kSign, Mechanism(CKM_SHA256_RSA_PKCS), kPrivate1024), CKR_OK);
  // Logging out after Init shows that the login is checked again when the signature is made, not
  // only when it is begun.
  ASSERT_EQ(token->Logout(), CKR_OK);
  Bytes signature;
  EXPECT_EQ(Sign({1, 2, 3}, signature), CKR_USER_NOT_LOGGED_IN);
  EXPECT_FALSE(crypto.Active(OperationKind::kSign));
  // Without a login a private key is refused at Init already, while the public key on the next
  // line still works.
  EXPECT_EQ(Init(OperationKind::kDecrypt, Mechanism(CKM_RSA_PKCS), kPrivate1024), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(Init(OperationKind::kVerify, Mechanism(CKM_SHA256_RSA_PKCS), kPublic1024), CKR_OK);
}

}  // namespace
}  // namespace p11_test

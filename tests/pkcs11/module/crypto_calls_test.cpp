// SPDX-License-Identifier: Apache-2.0
// The cryptographic functions through the function list: sessions, random
// numbers, and operations that were never begun.
#include <vector>

#include "module_fixture.h"

namespace p11_test {
namespace {

using CryptoCalls = OneTokenTest;

// Forty bytes are asked of a read-only session with no login. The later calls go through the edge
// cases of arguments and handles.
TEST_F(CryptoCalls, RandomNumbersComeFromTheCardWithoutALogin) {
  const CK_SESSION_HANDLE session = Open(1, CKF_SERIAL_SESSION);
  // Empties the log, so that the commands of opening the session are not counted below.
  token->TakeCommands();
  std::vector<CK_BYTE> data(40, 0x00);
  ASSERT_EQ(p11->C_GenerateRandom(session, data.data(), data.size()), CKR_OK);
  // Five commands for 40 bytes come to eight bytes a command. A login check or a repeated read
  // would push the count above five.
  EXPECT_EQ(token->TakeCommands().size(), 5u);
  EXPECT_NE(data, std::vector<CK_BYTE>(40, 0x00));
  // A null pointer is accepted with length 0 and refused with length 8.
  EXPECT_EQ(p11->C_GenerateRandom(session, nullptr, 0), CKR_OK);
  EXPECT_EQ(p11->C_GenerateRandom(session, nullptr, 8), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11->C_GenerateRandom(session + 1, data.data(), 8), CKR_SESSION_HANDLE_INVALID);
  // Seeding is refused for a good session. With a bad handle the handle is reported instead, so
  // the session is looked up first.
  EXPECT_EQ(p11->C_SeedRandom(session, data.data(), 8), CKR_RANDOM_SEED_NOT_SUPPORTED);
  EXPECT_EQ(p11->C_SeedRandom(session + 1, data.data(), 8), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(CryptoCalls, OperationsNeverBegunAreNotInitialized) {
  const CK_SESSION_HANDLE session = Open(1);
  // One buffer serves as input and output, since no operation is active to read or fill it.
  std::vector<CK_BYTE> buffer(256);
  CK_ULONG len = buffer.size();
  EXPECT_EQ(p11->C_Sign(session, buffer.data(), 20, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_SignUpdate(session, buffer.data(), 20), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_SignFinal(session, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_Verify(session, buffer.data(), 20, buffer.data(), 128), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_VerifyUpdate(session, buffer.data(), 20), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_VerifyFinal(session, buffer.data(), 128), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_Encrypt(session, buffer.data(), 20, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_Decrypt(session, buffer.data(), 128, buffer.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  // RSA encrypts and decrypts in one part only.
  EXPECT_EQ(p11->C_EncryptUpdate(session, buffer.data(), 20, buffer.data(), &len), CKR_FUNCTION_NOT_SUPPORTED);
  // The multi-part RSA calls answer that they are not supported even though no operation was
  // begun, so that answer comes before the check for an active operation.
  EXPECT_EQ(p11->C_DecryptFinal(session, buffer.data(), &len), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(p11->C_Sign(session + 1, buffer.data(), 20, buffer.data(), &len), CKR_SESSION_HANDLE_INVALID);
}

// Each call mends the fault that the one before was refused for. Nobody is logged in throughout,
// yet that shows only in the fourth call, once mechanism, parameter and templates pass.
TEST_F(CryptoCalls, KeyPairGenerationChecksItsMechanismFirst) {
  const CK_SESSION_HANDLE session = Open(1);
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(p11->C_GenerateKeyPair(session, &mechanism, nullptr, 0, nullptr, 0, &publicKey, &privateKey),
            CKR_MECHANISM_INVALID);
  // This mechanism takes no parameter, so a pointer to anything is refused.
  CK_ULONG stray = 0;
  mechanism = CK_MECHANISM{CKM_RSA_PKCS_KEY_PAIR_GEN, &stray, sizeof stray};
  EXPECT_EQ(p11->C_GenerateKeyPair(session, &mechanism, nullptr, 0, nullptr, 0, &publicKey, &privateKey),
            CKR_MECHANISM_PARAM_INVALID);
  mechanism = CK_MECHANISM{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  // A null template that claims one attribute is a bad argument; the next call's null template
  // with count 0 passes.
  EXPECT_EQ(p11->C_GenerateKeyPair(session, &mechanism, nullptr, 1, nullptr, 0, &publicKey, &privateKey),
            CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11->C_GenerateKeyPair(session, &mechanism, nullptr, 0, nullptr, 0, &publicKey, &privateKey),
            CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(p11->C_GenerateKeyPair(session + 1, &mechanism, nullptr, 0, nullptr, 0, &publicKey, &privateKey),
            CKR_SESSION_HANDLE_INVALID);
}

// The user's VERIFY and nothing else: without a login there is none to
// check on the card first.
TEST_F(CryptoCalls, ALoginCostsOneCommand) {
  const CK_SESSION_HANDLE session = Open(1);
  token->TakeCommands();
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  const std::vector<std::string> commands = token->TakeCommands();
  ASSERT_EQ(commands.size(), 1u);
  // Eight hex digits are the four header bytes of the command. The PIN data that follows is left
  // out of the comparison.
  EXPECT_EQ(commands[0].substr(0, 8), "00200000");
}

}  // namespace
}  // namespace p11_test

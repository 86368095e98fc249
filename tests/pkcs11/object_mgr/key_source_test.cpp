// SPDX-License-Identifier: Apache-2.0
// The object layer's side of key pair generation and of the cryptographic
// operations' keys, on a token opened without the module's entry points:
// templates checked, key records reserved and given back, the generated pair
// stored with what the standard says of generated keys.
#include <gtest/gtest.h>

#include <memory>

#include "object_helpers.h"
#include "object_mgr/object_manager.h"
#include "token/token.h"
#include "virtual_token.h"

namespace p11_test {
namespace {

using tkrvx::KeyPairPlan;
using tkrvx::KeySource;
using tkrvx::RsaKey;

// Drives key pair generation on a Token opened straight on a virtual card, without making a real
// key. PlanKeyPair checks the two templates and reserves a key record, and the plan carries that
// record's index to StoreKeyPair, which makes the two objects, or to AbandonKeyPair, which gives
// the record back. FindRsaKey then turns an object's handle into the numbers and permissions an
// operation needs. The session number is arbitrary, but the object layer must be told of it
// through SessionOpened before it is used.
constexpr CK_SESSION_HANDLE kSession = 7;

class KeySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.Load());
    const std::vector<uint8_t> name = card.DeviceName();
    tkrvx::DeviceName padded{};
    // The rest of the zeroed DeviceName stays zero. The copy is as long as the card's name, which
    // therefore must fit.
    std::copy(name.begin(), name.end(), padded.begin());
    token = tkrvx::Token::Open(driver, padded);
    ASSERT_TRUE(token->Recognised());
    const CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(token->Login(CKU_USER, pin, sizeof pin, false), CKR_OK);
    token->Objects().SessionOpened(kSession, true);
  }
  KeySource& Keys() { return token->Keys(); }
  // The templates are taken by value: the copies live until PlanKeyPair returns, so the views'
  // pointers hold for the call and the fixture's const templates stay as they are.
  CK_RV Plan(Attrs publicTemplate, Attrs privateTemplate, KeyPairPlan& plan) {
    std::vector<CK_ATTRIBUTE> publicView = publicTemplate.View();
    std::vector<CK_ATTRIBUTE> privateView = privateTemplate.View();
    return Keys().PlanKeyPair(kSession, publicView.data(), publicView.size(), privateView.data(), privateView.size(),
                              plan);
  }
  // Reads in one call, with 600 bytes as the capacity and ulValueLen as the length returned. It
  // suits attributes that the object has, may reveal and that fit in that space.
  Bytes Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    Bytes value(600);
    CK_ATTRIBUTE attribute{type, value.data(), value.size()};
    EXPECT_EQ(token->Objects().GetAttributes(kSession, object, &attribute, 1), CKR_OK);
    value.resize(attribute.ulValueLen);
    return value;
  }

  // Members are destroyed in reverse order, so the token goes first, then the driver it was opened
  // with, then the card.
  tkr9k_test::VirtualToken card;
  tkrvx::TspDriver driver;
  std::unique_ptr<tkrvx::Token> token;
  // A pair of templates that is accepted as it stands, the base for the changes below. The label
  // is only in the public one and the id only in the private one, which shows later that each
  // object gets its own template.
  const Attrs bits1024{{{CKA_MODULUS_BITS, Ulong(1024)}, {CKA_TOKEN, Flag(true)}, {CKA_LABEL, TextBytes("pair")}}};
  const Attrs onToken{{{CKA_TOKEN, Flag(true)}, {CKA_ID, TextBytes("pair")}}};
};

TEST_F(KeySourceTest, GenerationTemplatesAreChecked) {
  // Each row changes one attribute of the accepted pair, so the expected code is due to that
  // attribute alone.
  const struct {
    const char* what;
    Attrs publicTemplate;
    Attrs privateTemplate;
    CK_RV expected;
  } cases[] = {
      {"no size", bits1024.Without(CKA_MODULUS_BITS), onToken, CKR_TEMPLATE_INCOMPLETE},
      {"too small", bits1024.With(CKA_MODULUS_BITS, Ulong(511)), onToken, CKR_KEY_SIZE_RANGE},
      {"too large", bits1024.With(CKA_MODULUS_BITS, Ulong(2049)), onToken, CKR_KEY_SIZE_RANGE},
      {"an exponent the card does not make", bits1024.With(CKA_PUBLIC_EXPONENT, {3}), onToken,
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"a modulus given", bits1024.With(CKA_MODULUS, Bytes(128, 1)), onToken, CKR_TEMPLATE_INCONSISTENT},
      {"another class", bits1024.With(CKA_CLASS, Ulong(CKO_DATA)), onToken, CKR_TEMPLATE_INCONSISTENT},
      {"a key made elsewhere", bits1024, onToken.With(CKA_LOCAL, Flag(false)), CKR_ATTRIBUTE_READ_ONLY},
      {"a private key that can be extracted", bits1024, onToken.With(CKA_EXTRACTABLE, Flag(true)),
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"an attribute of another class", bits1024, onToken.With(CKA_VALUE, {}), CKR_ATTRIBUTE_TYPE_INVALID},
  };
  for (const auto& test : cases) {
    KeyPairPlan plan;
    EXPECT_EQ(Plan(test.publicTemplate, test.privateTemplate, plan), test.expected) << test.what;
  }
  KeyPairPlan plan;
  // The exponent's leading zero is dropped: 0, 1, 0, 1 and 1, 0, 1 are both 65537. The nine
  // refusals above also cannot each have kept a record, since the card has nine and this plan
  // still gets one.
  EXPECT_EQ(Plan(bits1024.With(CKA_PUBLIC_EXPONENT, {0, 1, 0, 1}), onToken, plan), CKR_OK);
  EXPECT_EQ(plan.modulusBits, 1024u);
  EXPECT_EQ(plan.publicExponent, (Bytes{1, 0, 1}));
  // The unknown session is reported ahead of the missing templates.
  EXPECT_EQ(Keys().PlanKeyPair(kSession + 1, nullptr, 0, nullptr, 0, plan), CKR_SESSION_HANDLE_INVALID);
}

// Each plan holds a key record of its own until it is stored or given back.
TEST_F(KeySourceTest, PlansReserveKeyRecords) {
  // Nothing is stored here; planning alone uses up the nine records, handed out from 0 to 8.
  std::vector<KeyPairPlan> plans(9);
  for (KeyPairPlan& plan : plans) ASSERT_EQ(Plan(bits1024, onToken, plan), CKR_OK);
  for (size_t i = 0; i < plans.size(); ++i) EXPECT_EQ(plans[i].keyIndex, i);
  KeyPairPlan extra;
  EXPECT_EQ(Plan(bits1024, onToken, extra), CKR_DEVICE_MEMORY);
  Keys().AbandonKeyPair(plans[3]);
  ASSERT_EQ(Plan(bits1024, onToken, extra), CKR_OK);
  // Record 3 is the only free one, so the new plan must get it.
  EXPECT_EQ(extra.keyIndex, 3u);
}

TEST_F(KeySourceTest, AStoredPairIsTwoGeneratedKeysOfOneRecord) {
  KeyPairPlan plan;
  ASSERT_EQ(Plan(bits1024, onToken, plan), CKR_OK);
  // 128 bytes with the top bit set make a modulus of exactly 1024 bits, as planned. It need not be
  // a product of primes, because nothing computes with it.
  const Bytes modulus(128, 0xB7);
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  ASSERT_EQ(Keys().StoreKeyPair(kSession, plan, modulus, {1, 0, 1}, &publicKey, &privateKey), CKR_OK);
  // A plan can be stored only once. The checks below still use these two handles, so the refused
  // call must leave them pointing at the first pair.
  EXPECT_EQ(Keys().StoreKeyPair(kSession, plan, modulus, {1, 0, 1}, &publicKey, &privateKey), CKR_ARGUMENTS_BAD);
  for (const CK_OBJECT_HANDLE object : {publicKey, privateKey}) {
    EXPECT_EQ(Attribute(object, CKA_LOCAL), Flag(true));
    EXPECT_EQ(Attribute(object, CKA_KEY_GEN_MECHANISM), Ulong(CKM_RSA_PKCS_KEY_PAIR_GEN));
    EXPECT_EQ(Attribute(object, CKA_MODULUS), modulus);
  }
  EXPECT_EQ(Attribute(publicKey, CKA_LABEL), TextBytes("pair"));
  EXPECT_EQ(Attribute(publicKey, CKA_MODULUS_BITS), Ulong(1024));
  EXPECT_EQ(Attribute(privateKey, CKA_ID), TextBytes("pair"));
  // Unlike an imported key, a generated one has never been outside the card, so both history flags
  // are true.
  EXPECT_EQ(Attribute(privateKey, CKA_ALWAYS_SENSITIVE), Flag(true));
  EXPECT_EQ(Attribute(privateKey, CKA_NEVER_EXTRACTABLE), Flag(true));

  RsaKey key;
  ASSERT_EQ(Keys().FindRsaKey(kSession, privateKey, key), CKR_OK);
  EXPECT_EQ(key.objectClass, static_cast<CK_OBJECT_CLASS>(CKO_PRIVATE_KEY));
  EXPECT_EQ(key.keyIndex, plan.keyIndex);
  EXPECT_EQ(key.modulus, modulus);
  // The private key's handle also yields the public exponent, and the usage flags are on although
  // the templates name none.
  EXPECT_EQ(key.publicExponent, (Bytes{1, 0, 1}));
  EXPECT_TRUE(key.sign && key.decrypt);
  ASSERT_EQ(Keys().FindRsaKey(kSession, publicKey, key), CKR_OK);
  EXPECT_TRUE(key.verify && key.encrypt);
  EXPECT_EQ(Keys().FindRsaKey(kSession, privateKey + 100, key), CKR_KEY_HANDLE_INVALID);

  // Destroying the private key gives its record back.
  ASSERT_EQ(token->Objects().Destroy(kSession, privateKey), CKR_OK);
  KeyPairPlan next;
  ASSERT_EQ(Plan(bits1024, onToken, next), CKR_OK);
  // The public key object still exists, so the record follows the private key alone.
  EXPECT_EQ(next.keyIndex, plan.keyIndex);
}

TEST_F(KeySourceTest, OnlyKeysAreRsaKeys) {
  CK_OBJECT_HANDLE data = CK_INVALID_HANDLE;
  Attrs attributes = DataObject("not a key");
  std::vector<CK_ATTRIBUTE> view = attributes.View();
  ASSERT_EQ(token->Objects().Create(kSession, view.data(), view.size(), &data), CKR_OK);
  RsaKey key;
  // The handle is valid but names a data object, which gets a different code from a handle that
  // names nothing.
  EXPECT_EQ(Keys().FindRsaKey(kSession, data, key), CKR_KEY_TYPE_INCONSISTENT);
}

// The session's pending plan and session key pairs end with it.
TEST_F(KeySourceTest, ASessionsPlansEndWithIt) {
  KeyPairPlan plan;
  // Both halves are session objects, yet the pair still holds a key record, as the next plan's
  // different index shows.
  ASSERT_EQ(Plan(bits1024.With(CKA_TOKEN, Flag(false)), onToken.With(CKA_TOKEN, Flag(false)), plan), CKR_OK);
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  ASSERT_EQ(Keys().StoreKeyPair(kSession, plan, Bytes(128, 0xB7), {1, 0, 1}, &publicKey, &privateKey), CKR_OK);
  KeyPairPlan pending;
  ASSERT_EQ(Plan(bits1024, onToken, pending), CKR_OK);
  EXPECT_NE(pending.keyIndex, plan.keyIndex);
  token->Objects().SessionEnded(kSession);
  // The same session number is opened again, so the lookup below fails for the lost key and not
  // for an unknown session.
  token->Objects().SessionOpened(kSession, true);
  RsaKey key;
  EXPECT_EQ(Keys().FindRsaKey(kSession, privateKey, key), CKR_KEY_HANDLE_INVALID);
  KeyPairPlan again;
  ASSERT_EQ(Plan(bits1024, onToken, again), CKR_OK);
  // Plans take the lowest free record. With records 0 and 1 both released, the next plan gets 0.
  EXPECT_EQ(again.keyIndex, std::min(plan.keyIndex, pending.keyIndex));
}

}  // namespace
}  // namespace p11_test

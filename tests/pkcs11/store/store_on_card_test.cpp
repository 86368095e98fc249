// SPDX-License-Identifier: Apache-2.0
// The object store on the virtual token: a token pulled at every frame of a
// change, foreign areas, another process changing the objects, and the
// exchanges an enumeration costs.
#include <random>
#include <string>

#include "memory_card.h"
#include "module_fixture.h"
#include "object_helpers.h"
#include "other_process.h"
#include "store/card_store.h"
#include "store/store_format.h"

namespace p11_test {
namespace {

using tkrvx::Area;
using tkrvx::CardStore;

// The records on a token's card as a module reading it afresh finds them.
std::map<uint32_t, Bytes> CardContent(const VirtualToken& token) {
  MemoryCard card = MemoryCard::Of(token.StatePath());
  CardStore store(static_cast<uint32_t>(card.Bytes(Area::kPublic).size()),
                  static_cast<uint32_t>(card.Bytes(Area::kPrivate).size()));
  EXPECT_EQ(store.Refresh(card, true), CKR_OK);
  EXPECT_NE(store.StoreState(), CardStore::State::kForeign);
  std::map<uint32_t, Bytes> content;
  for (const auto& [id, record] : store.Records()) content[id] = record.bytes;
  return content;
}

// Sends APDUs as another program would, past the module.
void Send(const VirtualToken& token, const std::vector<Bytes>& apdus) {
  for (Bytes apdu : apdus) {
    uint8_t response[258];
    size_t len = sizeof response;
    ASSERT_EQ(usbsim_card_transmit(token.StatePath().c_str(), apdu.data(), apdu.size(), response, &len), 0);
    ASSERT_GE(len, 2u);
    ASSERT_EQ(response[len - 2] << 8 | response[len - 1], 0x9000);
  }
}

// Overwrites the start of the public area (the header slots).
void OverwriteHeader(const VirtualToken& token, const Bytes& bytes) {
  Bytes update = {0x00, 0xD6, 0x00, 0x00, static_cast<unsigned char>(bytes.size())};
  update.insert(update.end(), bytes.begin(), bytes.end());
  Send(token,
       {{0x00, 0xA4, 0x04, 0x00, 0x10, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x86, 0x98, 0x07, 0x03, 0, 0, 0, 0, 0, 0, 0},
        {0x00, 0xA4, 0x00, 0x00, 0x02, 0xA0, 0x01},
        update});
}

class StoreOnCardTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    token = &AddToken();
  }
  // A fresh token in place of the one there was, with the module anew.
  CK_SESSION_HANDLE Restart(bool login) {
    p11->C_Finalize(nullptr);
    EXPECT_EQ(usbsim_state_create(token->StatePath().c_str(), USBSIM_PERSONALISED, nullptr), 0);
    Initialize();
    const CK_SESSION_HANDLE session = Open(1);
    if (login) {
      EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
    }
    return session;
  }
  size_t Exchanges() { return token->TakeCommands().size(); }

  VirtualToken* token = nullptr;
};

// A token pulled after any frame of a change leaves either the content of
// before or that of after on the card, never anything else.
TEST_F(StoreOnCardTest, APulledTokenLeavesTheOldOrTheNewContent) {
  struct Case {
    const char* name;
    bool login;
    std::function<CK_RV(CK_SESSION_HANDLE, CK_OBJECT_HANDLE)> change;
  };
  Attrs key{{{CKA_CLASS, Ulong(CKO_PRIVATE_KEY)},
             {CKA_TOKEN, Flag(true)},
             {CKA_KEY_TYPE, Ulong(CKK_RSA)},
             {CKA_MODULUS, Bytes(64, 0xC3)},
             {CKA_PUBLIC_EXPONENT, {1, 0, 1}},
             {CKA_PRIVATE_EXPONENT, Bytes(64, 0x35)}}};
  const Case cases[] = {
      {"create", false,
       [&](CK_SESSION_HANDLE s, CK_OBJECT_HANDLE) {
         return Create(p11, s, DataObject("new", true, false, 600), nullptr);
       }},
      {"destroy", false, [&](CK_SESSION_HANDLE s, CK_OBJECT_HANDLE old) { return p11->C_DestroyObject(s, old); }},
      {"create a private key", true,
       [&](CK_SESSION_HANDLE s, CK_OBJECT_HANDLE) { return Create(p11, s, key, nullptr); }},
  };
  for (const Case& test : cases) {
    size_t pulls = 0;
    for (long frames = 0;; ++frames) {
      ASSERT_LT(frames, 300) << test.name << " never finished";
      const CK_SESSION_HANDLE session = Restart(test.login);
      CK_OBJECT_HANDLE old = CK_INVALID_HANDLE;
      ASSERT_EQ(Create(p11, session, DataObject("old", true, test.login), &old), CKR_OK);
      const std::map<uint32_t, Bytes> before = CardContent(*token);
      token->Set("remove_after", frames);
      const CK_RV rv = test.change(session, old);
      token->Set("remove_after", -1);
      const std::map<uint32_t, Bytes> after = CardContent(*token);
      if (rv == CKR_OK) {
        EXPECT_NE(after, before) << test.name;
        break;
      }
      ++pulls;
      EXPECT_EQ(rv, CKR_DEVICE_REMOVED) << test.name << ", pulled after " << frames << " frames";
      EXPECT_EQ(after, before) << test.name << ", pulled after " << frames << " frames";
    }
    // Even the smallest change reads the header and writes it.
    EXPECT_GE(pulls, 2u) << test.name;
  }
}

enum class Header { kRandom, kNewerVersion };

class ForeignStoreTest : public StoreOnCardTest, public ::testing::WithParamInterface<Header> {};

TEST_P(ForeignStoreTest, IsReadOnlyUntilInitToken) {
  Initialize();
  CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Create(p11, session, DataObject("ours"), nullptr), CKR_OK);
  Bytes header(tkrvx::store::kHeaderSize);
  if (GetParam() == Header::kRandom) {
    std::mt19937 random(11);
    for (unsigned char& byte : header) byte = static_cast<unsigned char>(random());
  } else {
    tkrvx::store::Header newer;
    const auto slot = tkrvx::store::EncodeSlot(newer);
    std::copy(slot.begin(), slot.end(), header.begin());
    header[4] = 2;
    const uint32_t crc = tkrvx::store::Crc32(header.data(), 60);
    for (int i = 0; i < 4; ++i) header[60 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  }
  OverwriteHeader(*token, header);
  EXPECT_TRUE(FindAll(p11, session).empty());
  EXPECT_NE(TokenInfo(1).flags & CKF_WRITE_PROTECTED, 0u);
  EXPECT_EQ(TokenInfo(1).ulFreePublicMemory, 0u);
  EXPECT_EQ(Create(p11, session, DataObject("over it"), nullptr), CKR_TOKEN_WRITE_PROTECTED);
  MemoryCard card = MemoryCard::Of(token->StatePath());
  EXPECT_EQ(Bytes(card.Bytes(Area::kPublic).begin(), card.Bytes(Area::kPublic).begin() + 128), header);

  ASSERT_EQ(p11->C_CloseSession(session), CKR_OK);
  ASSERT_EQ(InitToken(1, kSoPin, "Reclaimed"), CKR_OK);
  session = Open(1);
  EXPECT_EQ(TokenInfo(1).flags & CKF_WRITE_PROTECTED, 0u);
  EXPECT_EQ(Create(p11, session, DataObject("fresh"), nullptr), CKR_OK);
  EXPECT_EQ(FindAll(p11, session).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Headers, ForeignStoreTest, ::testing::Values(Header::kRandom, Header::kNewerVersion));

// Header slots of zeros are a store never written, as on a new card: no
// objects, and the first change writes a header.
TEST_F(StoreOnCardTest, AZeroedHeaderIsABlankStore) {
  Initialize();
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Create(p11, session, DataObject("gone"), nullptr), CKR_OK);
  OverwriteHeader(*token, Bytes(tkrvx::store::kHeaderSize, 0));
  EXPECT_TRUE(FindAll(p11, session).empty());
  EXPECT_EQ(TokenInfo(1).flags & CKF_WRITE_PROTECTED, 0u);
  ASSERT_EQ(Create(p11, session, DataObject("first"), nullptr), CKR_OK);
  EXPECT_EQ(CardContent(*token).size(), 1u);
}

// Another process adds and destroys objects while this one enumerates: the
// next call sees the change, and the handles of the objects that stayed
// stay the same.
TEST_F(StoreOnCardTest, AnotherProcessChangesTheObjectsDuringAnEnumeration) {
  OtherProcess other([this] {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    bool ok = p11->C_Initialize(nullptr) == CKR_OK &&
              p11->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) == CKR_OK;
    const std::vector<CK_OBJECT_HANDLE> middle = FindAll(p11, session, Attrs{{{CKA_LABEL, TextBytes("b")}}});
    ok = ok && middle.size() == 1 && p11->C_DestroyObject(session, middle[0]) == CKR_OK &&
         Create(p11, session, DataObject("d"), nullptr) == CKR_OK;
    p11->C_Finalize(nullptr);
    return ok;
  });
  Initialize();
  const CK_SESSION_HANDLE session = Open(1);
  std::vector<CK_OBJECT_HANDLE> created(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Create(p11, session, DataObject(std::string(1, static_cast<char>('a' + i))), &created[i]), CKR_OK);
  }
  ASSERT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
  ASSERT_TRUE(other.Run());
  CK_OBJECT_HANDLE found[8];
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_FindObjects(session, found, 8, &count), CKR_OK);
  ASSERT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(found, found + count), created);
  EXPECT_EQ(Get(p11, session, created[0], CKA_LABEL), TextBytes("a"));
  CK_RV rv = CKR_OK;
  Get(p11, session, created[1], CKA_LABEL, &rv);
  EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(Get(p11, session, created[2], CKA_LABEL), TextBytes("c"));
  const std::vector<CK_OBJECT_HANDLE> now = FindAll(p11, session);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0], created[0]);
  EXPECT_EQ(now[1], created[2]);
  EXPECT_EQ(Get(p11, session, now[2], CKA_LABEL), TextBytes("d"));
}

// The exchanges of an enumeration of 200 objects: from a cold cache the
// opening of the area (two selects), the header, the directory and the
// records, each in as few reads as their bytes need; warm, one read of the
// header, the area staying open.
TEST_F(StoreOnCardTest, Enumerating200ObjectsCostsWhatTheirBytesNeed) {
  usbsim_personalisation large{};
  large.public_size = 16384;
  ASSERT_EQ(usbsim_state_create(token->StatePath().c_str(), USBSIM_PERSONALISED, &large), 0);
  Initialize();
  CK_SESSION_HANDLE session = Open(1);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(Create(p11, session, DataObject("object " + std::to_string(i)), nullptr), CKR_OK);
  size_t recordBytes = 0;
  for (const auto& [id, bytes] : CardContent(*token)) recordBytes += bytes.size();
  const size_t directoryBytes = 2 + 200 * tkrvx::store::kDirEntrySize;
  const auto commands = [](size_t bytes) { return (bytes + tkrvx::store::kChunk - 1) / tkrvx::store::kChunk; };
  const size_t minimum = 2 + 1 + commands(directoryBytes) + commands(recordBytes);

  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  Initialize();
  session = Open(1);
  Exchanges();
  EXPECT_EQ(FindAll(p11, session).size(), 200u);
  const size_t cold = Exchanges();
  EXPECT_GE(cold, minimum);
  EXPECT_LE(cold, minimum + 2);
  EXPECT_EQ(FindAll(p11, session).size(), 200u);
  EXPECT_EQ(Exchanges(), 1u);
}

}  // namespace
}  // namespace p11_test

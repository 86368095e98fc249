// SPDX-License-Identifier: Apache-2.0
// The card store over data areas in memory: round trips, a token pulled at
// every command of a change, foreign and damaged areas, full areas, and the
// commands a cached store costs.
#include "store/card_store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "memory_card.h"

namespace p11_test {
namespace {

using tkrvx::Area;
using tkrvx::CardStore;

constexpr uint32_t kAreaSize = 4096;

std::vector<uint8_t> Record(const std::string& text, size_t size = 0) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (size > bytes.size()) bytes.resize(size, 0x5A);
  return bytes;
}

CardStore::Change Adding(std::vector<std::pair<Area, std::string>> records, uint16_t keys = 0) {
  CardStore::Change change;
  change.keysInUse = keys;
  for (auto& [area, text] : records) change.add.push_back({0, area, Record(text)});
  return change;
}

// What a store reading the card from scratch finds: area and bytes by id.
std::map<uint32_t, std::pair<Area, std::vector<uint8_t>>> Content(MemoryCard& card, bool withPrivate = true) {
  CardStore fresh(static_cast<uint32_t>(card.Bytes(Area::kPublic).size()),
                  static_cast<uint32_t>(card.Bytes(Area::kPrivate).size()));
  EXPECT_EQ(fresh.Refresh(card, withPrivate), CKR_OK);
  std::map<uint32_t, std::pair<Area, std::vector<uint8_t>>> content;
  for (const auto& [id, record] : fresh.Records()) content[id] = {record.area, record.bytes};
  return content;
}

class CardStoreTest : public ::testing::Test {
 protected:
  MemoryCard card{kAreaSize, kAreaSize};
  CardStore store{kAreaSize, kAreaSize};
};

TEST_F(CardStoreTest, ABlankCardIsAnEmptyStoreThatTheFirstChangeFormats) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  EXPECT_EQ(store.StoreState(), CardStore::State::kBlank);
  EXPECT_TRUE(store.Records().empty());
  std::vector<uint32_t> ids;
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "certificate"}, {Area::kPrivate, "key"}}, 0x0003), &ids),
            CKR_OK);
  ASSERT_EQ(ids.size(), 2u);
  const auto content = Content(card);
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content.at(ids[0]), std::make_pair(Area::kPublic, Record("certificate")));
  EXPECT_EQ(content.at(ids[1]), std::make_pair(Area::kPrivate, Record("key")));
  CardStore again(kAreaSize, kAreaSize);
  ASSERT_EQ(again.Refresh(card, true), CKR_OK);
  EXPECT_EQ(again.KeysInUse(), 0x0003);
  EXPECT_EQ(again.StoreState(), CardStore::State::kReady);
}

TEST_F(CardStoreTest, RemovingAndReplacingKeepIdsAndTheOtherRecords) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  std::vector<uint32_t> ids;
  ASSERT_EQ(
      store.Commit(card, Adding({{Area::kPublic, "one"}, {Area::kPublic, "two"}, {Area::kPrivate, "three"}}), &ids),
      CKR_OK);
  CardStore::Change change;
  change.remove = {ids[0], ids[1]};
  change.add.push_back({ids[1], Area::kPublic, Record("two, renamed")});
  ASSERT_EQ(store.Commit(card, change, nullptr), CKR_OK);
  const auto content = Content(card);
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content.at(ids[1]).second, Record("two, renamed"));
  EXPECT_EQ(content.at(ids[2]).second, Record("three"));
}

// Without the user's login the private records stay unread and out of the
// cache; a change of the public area keeps them.
TEST_F(CardStoreTest, PrivateRecordsOnlyWithTheLogin) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPrivate, "secret label"}}), nullptr), CKR_OK);
  ASSERT_EQ(store.Refresh(card, false), CKR_OK);
  EXPECT_TRUE(store.Records().empty());
  EXPECT_FALSE(store.FreeBytes(Area::kPrivate).has_value());
  EXPECT_EQ(store.Commit(card, Adding({{Area::kPrivate, "more"}}), nullptr), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "public"}}), nullptr), CKR_OK);
  EXPECT_EQ(Content(card).size(), 2u);
}

// One read of the header slots when nothing changed; after another
// writer's change only what changed is read again.
TEST_F(CardStoreTest, ACachedStoreCostsOneReadOfTheHeader) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  CardStore::Change many;
  for (int i = 0; i < 40; ++i) many.add.push_back({0, Area::kPublic, Record("object " + std::to_string(i), 60)});
  ASSERT_EQ(store.Commit(card, many, nullptr), CKR_OK);
  CardStore reader(kAreaSize, kAreaSize);
  card.EndSequence();
  const long before = card.Commands();
  ASSERT_EQ(reader.Refresh(card, false), CKR_OK);
  // Two selects and the header, then the directory (482 bytes) and the
  // 2400 bytes of records, which lie together.
  EXPECT_EQ(card.Commands() - before, 3 + 3 + 11);
  card.EndSequence();
  const long warm = card.Commands();
  ASSERT_EQ(reader.Refresh(card, false), CKR_OK);
  EXPECT_EQ(card.Commands() - warm, 3);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "one more"}}), nullptr), CKR_OK);
  card.EndSequence();
  const long changed = card.Commands();
  ASSERT_EQ(reader.Refresh(card, false), CKR_OK);
  EXPECT_EQ(card.Commands() - changed, 3 + 3 + 1);
  EXPECT_EQ(reader.Records().size(), 41u);
}

// A change of one area leaves the other's cache alone.
TEST_F(CardStoreTest, AChangeOfOneAreaRereadsOnlyThatArea) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPrivate, "private"}, {Area::kPublic, "public"}}), nullptr), CKR_OK);
  CardStore reader(kAreaSize, kAreaSize);
  ASSERT_EQ(reader.Refresh(card, true), CKR_OK);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "another"}}), nullptr), CKR_OK);
  card.EndSequence();
  const long before = card.Commands();
  ASSERT_EQ(reader.Refresh(card, true), CKR_OK);
  // Open and header, the public directory and the new record: no private read.
  EXPECT_EQ(card.Commands() - before, 3 + 1 + 1);
  EXPECT_EQ(reader.Records().size(), 3u);
}

// A token pulled after any single command of a change leaves the old or the
// new content, never something else.
TEST_F(CardStoreTest, APulledTokenLeavesTheOldOrTheNewContent) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  std::vector<uint32_t> ids;
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "kept"}, {Area::kPrivate, "dropped"}}), &ids), CKR_OK);
  const auto before = Content(card);
  const MemoryCard pristine = card;
  struct Case {
    const char* name;
    CardStore::Change change;
  };
  CardStore::Change replace;
  replace.remove = {ids[1]};
  replace.add.push_back({0, Area::kPrivate, Record("new private", 500)});
  replace.add.push_back({0, Area::kPublic, Record("new public", 700)});
  CardStore::Change destroy;
  destroy.remove = {ids[0]};
  const Case cases[] = {{"create", Adding({{Area::kPublic, std::string(900, 'c')}}, 0x0001)},
                        {"replace in both areas", replace},
                        {"destroy", destroy}};
  for (const Case& test : cases) {
    std::set<std::string> seen;
    for (long n = 0; n < 100; ++n) {
      card = pristine;
      CardStore writer(kAreaSize, kAreaSize);
      ASSERT_EQ(writer.Refresh(card, true), CKR_OK);
      card.FailAfter(n);
      const CK_RV rv = writer.Commit(card, test.change, nullptr);
      card.FailAfter(-1);
      const auto after = Content(card);
      if (rv == CKR_OK) {
        EXPECT_NE(after, before) << test.name << " after " << n;
        break;
      }
      EXPECT_EQ(rv, CKR_DEVICE_REMOVED);
      EXPECT_EQ(after, before) << test.name << ": pulled after " << n << " commands";
      seen.insert(std::to_string(n));
      ASSERT_LT(n, 99) << test.name << " never finished";
    }
    EXPECT_GE(seen.size(), 3u) << test.name;
  }
}

// The header slot that a pulled token left half written fails its check;
// the other slot holds the content of before.
TEST_F(CardStoreTest, AHalfWrittenHeaderSlotIsPassedOver) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "first"}}), nullptr), CKR_OK);
  const auto before = Content(card);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "second"}}), nullptr), CKR_OK);
  // The second commit wrote slot 1; tear it.
  std::fill_n(card.Bytes(Area::kPublic).begin() + 64 + 20, 44, 0xEE);
  EXPECT_EQ(Content(card), before);
}

enum class Garbage { kRandom, kNewerVersion, kDamagedDirectory };

class ForeignAreaTest : public CardStoreTest, public ::testing::WithParamInterface<Garbage> {};

TEST_P(ForeignAreaTest, IsEmptyReadOnlyAndKeptUntilFormatted) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "mine"}}), nullptr), CKR_OK);
  std::vector<uint8_t>& area = card.Bytes(Area::kPublic);
  switch (GetParam()) {
    case Garbage::kRandom: {
      std::mt19937 random(7);
      for (uint8_t& byte : area) byte = static_cast<uint8_t>(random());
      break;
    }
    case Garbage::kNewerVersion:
      // Slot 0 holds the first commit; a newer module would have written it.
      area[4] = 2;
      break;
    case Garbage::kDamagedDirectory: std::fill(area.begin() + 128, area.end(), 0x00); break;
  }
  const std::vector<uint8_t> foreign = area;
  CardStore reader(kAreaSize, kAreaSize);
  ASSERT_EQ(reader.Refresh(card, true), CKR_OK);
  EXPECT_EQ(reader.StoreState(), CardStore::State::kForeign);
  EXPECT_TRUE(reader.Records().empty());
  EXPECT_EQ(reader.FreeBytes(Area::kPublic), 0u);
  EXPECT_EQ(reader.Commit(card, Adding({{Area::kPublic, "over it"}}), nullptr), CKR_TOKEN_WRITE_PROTECTED);
  EXPECT_EQ(area, foreign);
  ASSERT_EQ(reader.Format(card), CKR_OK);
  ASSERT_EQ(reader.Refresh(card, true), CKR_OK);
  EXPECT_EQ(reader.StoreState(), CardStore::State::kReady);
  EXPECT_EQ(reader.Commit(card, Adding({{Area::kPublic, "fresh"}}), nullptr), CKR_OK);
  EXPECT_EQ(Content(card).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Areas, ForeignAreaTest,
                         ::testing::Values(Garbage::kRandom, Garbage::kNewerVersion, Garbage::kDamagedDirectory));

// The free figure is what fits: a record of exactly that size goes in, one
// byte more is refused and writes nothing.
TEST_F(CardStoreTest, FreeBytesIsTheLargestRecordThatFits) {
  ASSERT_EQ(store.Refresh(card, true), CKR_OK);
  ASSERT_EQ(store.Commit(card, Adding({{Area::kPublic, "small"}}), nullptr), CKR_OK);
  const uint32_t free = store.FreeBytes(Area::kPublic).value();
  CardStore::Change tooLarge;
  tooLarge.add.push_back({0, Area::kPublic, Record("x", free + 1)});
  const MemoryCard before = card;
  EXPECT_EQ(store.Commit(card, tooLarge, nullptr), CKR_DEVICE_MEMORY);
  EXPECT_EQ(card.Bytes(Area::kPublic), const_cast<MemoryCard&>(before).Bytes(Area::kPublic));
  CardStore::Change fits;
  fits.add.push_back({0, Area::kPublic, Record("x", free)});
  EXPECT_EQ(store.Commit(card, fits, nullptr), CKR_OK);
  EXPECT_EQ(store.FreeBytes(Area::kPublic), 0u);
}

}  // namespace
}  // namespace p11_test

// SPDX-License-Identifier: Apache-2.0
// Card work too long to hold a slot's lock over: the slot serves other calls
// meanwhile, and the token stays alive for the work even when it leaves.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "crypto/rsa_encoding.h"
#include "slot_mgr/slot.h"
#include "token_fixture.h"

namespace p11_test {
namespace {

using tkr9k_test::WaitUntil;

class LongCardWork : public ::testing::Test {
 protected:
  void SetUp() override {
    tkr9k_test::EnableLibraryLogOnStderr();
    // Four minutes of card time; the virtual card does not make the test
    // wait for them, holding the card does.
    card.Set("keygen_ms", 240000);
    ASSERT_TRUE(driver.Load());
    const std::vector<uint8_t> device = card.DeviceName();
    std::copy(device.begin(), device.end(), name.begin());
    ASSERT_TRUE(slot.Receive(name));
    const CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(slot.WithToken([&](tkrvx::Token& token) { return token.Login(CKU_USER, pin, sizeof pin, false); }),
              CKR_OK);
    ASSERT_EQ(driver.Initialize(&m_holder, name), TR_OK);
  }
  void TearDown() override {
    if (m_holder != nullptr) driver.Finalize(m_holder);
  }

  // Generates a key pair in a thread of its own. Once the work is prepared,
  // this thread holds the card, as another process would, and the work
  // waits for it.
  void StartGeneration() {
    m_worker = std::thread([this] {
      m_result = slot.WithLongCardWork(
          [this](tkrvx::Token&) {
            m_prepared = true;
            WaitUntil([this] { return m_holding.load(); });
            return CKR_OK;
          },
          [this](const tkrvx::Token& token) { return token.GenerateKeyPair(4, 512, m_modulus, m_exponent); },
          [this](tkrvx::Token&, CK_RV worked, bool stays) {
            m_stayed = stays;
            return worked == CKR_OK && !stays ? CKR_DEVICE_REMOVED : worked;
          });
    });
    WaitUntil([this] { return m_prepared.load(); });
    ASSERT_EQ(driver.LockToken(m_holder), TR_OK);
    m_holding = true;
    WaitUntil([this] { return card.LockWaiters() >= 1; });
  }
  CK_RV Finish() {
    driver.UnlockToken(m_holder);
    m_worker.join();
    return m_result;
  }

  tkr9k_test::VirtualToken card;
  tkrvx::TspDriver driver;
  tkrvx::SessionManager sessions;
  tkrvx::EventDispatcher events{false};
  tkrvx::Slot slot{1, driver, sessions, events};
  tkrvx::DeviceName name{};

  TSP_HANDLE m_holder = nullptr;
  std::atomic<bool> m_prepared{false};
  std::atomic<bool> m_holding{false};
  std::thread m_worker;
  CK_RV m_result = CKR_GENERAL_ERROR;
  bool m_stayed = false;
  std::vector<CK_BYTE> m_modulus;
  std::vector<CK_BYTE> m_exponent;
};

// While the card works, a call that needs the slot but not the card (the
// session information of another session) answers at once, the login
// standing: asking the card about it would wait for the work.
TEST_F(LongCardWork, OtherCallsOfTheSlotGoOnWhileTheCardWorks) {
  StartGeneration();
  EXPECT_EQ(slot.WithToken([](const tkrvx::Token& token) {
    return token.LoggedIn() == CKU_USER && token.BusyOnCard() ? CKR_OK : CKR_GENERAL_ERROR;
  }),
            CKR_OK);
  EXPECT_EQ(Finish(), CKR_OK);
  EXPECT_TRUE(m_stayed);
  EXPECT_EQ(tkrvx::BitLength(m_modulus), 512u);
  EXPECT_EQ(slot.WithToken([](const tkrvx::Token& token) { return token.BusyOnCard() ? CKR_GENERAL_ERROR : CKR_OK; }),
            CKR_OK);
}

// The token leaves the slot under the work, which still has it to finish
// with; the slot is empty afterwards.
TEST_F(LongCardWork, ATokenPulledOutMeanwhileStaysAliveForTheWork) {
  StartGeneration();
  ASSERT_EQ(usbsim_remove_token(card.StatePath().c_str()), 0);
  std::vector<tkrvx::DeviceName> none;
  slot.Follow(none);
  EXPECT_FALSE(slot.TokenPresent());
  EXPECT_EQ(Finish(), CKR_DEVICE_REMOVED);
  EXPECT_FALSE(m_stayed);
  EXPECT_FALSE(slot.TokenPresent());
}

}  // namespace
}  // namespace p11_test

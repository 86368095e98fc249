// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 module calls the library from many threads at once: one thread
// opens and finalises tokens while others use them, several sign at the same
// time, and any of them may hold the token's lock.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "interface/tkr9ktsp.h"
#include "virtual_token.h"

using tkr9k_test::VirtualToken;
using tkr9k_test::WaitUntil;

namespace {

const uint8_t kUserPin[] = {'1', '2', '3', '4'};

class TspConcurrency : public ::testing::Test {
 protected:
  void SetUp() override { tkr9k_test::EnableLibraryLogOnStderr(); }

  TSP_HANDLE Open() {
    const std::vector<uint8_t> name = token.DeviceName();
    TSP_HANDLE handle = nullptr;
    EXPECT_EQ(TSPInitialize(&handle, 0, name.data(), static_cast<uint32_t>(name.size())), TR_OK);
    return handle;
  }

  static uint32_t Random(TSP_HANDLE handle) {
    uint8_t random[8];
    uint32_t length = sizeof random;
    return TSPGenRandom(handle, &length, random);
  }

  VirtualToken token;
};

// Calls on a handle being finalised either run on the token or find none; with
// an unguarded table they read a map being changed and a freed device object.
TEST_F(TspConcurrency, CallsRacingFinaliseSeeTheTokenOrNone) {
  std::atomic<TSP_HANDLE> current{nullptr};
  std::atomic<bool> done{false};
  std::atomic<int> served{0};
  std::atomic<int> unexpected{0};
  const auto user = [&] {
    while (!done) {
      const TSP_HANDLE handle = current.load();
      if (handle == nullptr) {
        std::this_thread::yield();
        continue;
      }
      const uint32_t random = Random(handle);
      if (random == TR_OK) ++served;
      uint8_t model[9];
      uint32_t size = sizeof model;
      const uint32_t property = TSPGetProperty(handle, 12, model, &size);
      // A lock taken while the handle is finalised is given up with it.
      const uint32_t lock = TSPLockToken(handle);
      if (lock == TR_OK) TSPUnlockToken(handle);
      for (uint32_t rv : {random, property}) {
        if (rv != TR_OK && rv != TR_TOKEN_NOT_PRESENT) ++unexpected;
      }
      if (lock != TR_OK && lock != TR_TOKEN_NOT_PRESENT && lock != TR_LOCK_FAILED) ++unexpected;
    }
  };
  std::vector<std::thread> users;
  for (int i = 0; i < 3; ++i) users.emplace_back(user);
  for (int round = 0; round < 20; ++round) {
    const TSP_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    const int before = served;
    current = handle;
    WaitUntil([&] { return served >= before + 2; });
    EXPECT_EQ(TSPFinalize(handle), TR_OK);
  }
  done = true;
  for (std::thread& thread : users) thread.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(token.LockValue(), 0);
}

// The lock is the token's, not the handle's: a thread that holds it through
// one handle holds it through every other.
TEST_F(TspConcurrency, LockThroughTwoHandlesInOneThread) {
  const TSP_HANDLE first = Open();
  const TSP_HANDLE second = Open();
  ASSERT_EQ(TSPLockToken(first), TR_OK);
  ASSERT_EQ(TSPLockToken(second), TR_OK);
  EXPECT_EQ(Random(second), TR_OK);
  EXPECT_EQ(TSPUnlockToken(second), TR_OK);
  EXPECT_EQ(token.LockValue(), 1);
  EXPECT_EQ(TSPUnlockToken(first), TR_OK);
  EXPECT_EQ(token.LockValue(), 0);
  EXPECT_EQ(TSPFinalize(first), TR_OK);
  EXPECT_EQ(TSPFinalize(second), TR_OK);
}

// While one thread holds the lock, another thread's card commands wait, even
// through another handle.
TEST_F(TspConcurrency, EntriesWaitWhileAnotherThreadHoldsTheLock) {
  const TSP_HANDLE holder = Open();
  const TSP_HANDLE other = Open();
  ASSERT_EQ(TSPLockToken(holder), TR_OK);
  std::atomic<bool> released{false};
  std::future<bool> waited = std::async(std::launch::async, [&] {
    const bool ok = Random(other) == TR_OK;
    return ok && released;
  });
  WaitUntil([&] { return token.LockWaiters() == 1; });
  released = true;
  EXPECT_EQ(TSPUnlockToken(holder), TR_OK);
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(TSPFinalize(holder), TR_OK);
  EXPECT_EQ(TSPFinalize(other), TR_OK);
}

// A thread that finalises a handle whose lock another thread holds gives the
// lock up; it would otherwise stay taken until the process ends.
TEST_F(TspConcurrency, FinaliseReleasesTheLockAnotherThreadHolds) {
  const TSP_HANDLE handle = Open();
  std::promise<void> locked;
  std::promise<void> finish;
  std::thread holder([&] {
    EXPECT_EQ(TSPLockToken(handle), TR_OK);
    EXPECT_EQ(TSPLockToken(handle), TR_OK);
    locked.set_value();
    finish.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_EQ(TSPFinalize(handle), TR_OK);
  EXPECT_EQ(token.LockValue(), 0);
  finish.set_value();
  holder.join();

  const TSP_HANDLE again = Open();
  EXPECT_EQ(TSPLockToken(again), TR_OK);
  EXPECT_EQ(TSPUnlockToken(again), TR_OK);
  EXPECT_EQ(TSPFinalize(again), TR_OK);
}

// Finalising waits for a call under way on the handle (the sanitizer builds
// see a device destroyed under it), and that call is not left waiting for a
// lock nobody can give up any more.
TEST_F(TspConcurrency, FinaliseWaitsForACallThatWaitsForTheLock) {
  const TSP_HANDLE handle = Open();
  std::promise<void> locked;
  std::promise<void> finish;
  std::thread holder([&] {
    EXPECT_EQ(TSPLockToken(handle), TR_OK);
    locked.set_value();
    finish.get_future().wait();
  });
  locked.get_future().wait();
  std::future<uint32_t> call = std::async(std::launch::async, [&] { return Random(handle); });
  WaitUntil([&] { return token.LockWaiters() == 1; });
  EXPECT_EQ(TSPFinalize(handle), TR_OK);
  EXPECT_EQ(call.get(), TR_OK);
  EXPECT_EQ(token.LockValue(), 0);
  finish.set_value();
  holder.join();
}

// ---- Opening and using one token from several handles, threads and processes

// Opening takes no lock that a caller may hold for a long sequence.
TEST_F(TspConcurrency, OpeningDoesNotWaitWhileAnotherThreadHoldsTheLock) {
  const TSP_HANDLE holder = Open();
  ASSERT_EQ(TSPLockToken(holder), TR_OK);
  std::future<TSP_HANDLE> opened = std::async(std::launch::async, [&] { return Open(); });
  WaitUntil([&] {
    return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready || token.LockWaiters() == 1;
  });
  EXPECT_EQ(token.LockWaiters(), 0);
  EXPECT_EQ(TSPUnlockToken(holder), TR_OK);
  const TSP_HANDLE other = opened.get();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Random(other), TR_OK);
  EXPECT_EQ(TSPFinalize(other), TR_OK);
  EXPECT_EQ(TSPFinalize(holder), TR_OK);
}

constexpr uint32_t kPatternSize = 16;

// Participant p writes its patterns at offset 64 p of area 2 (even p) or 3 (odd p).
uint32_t AreaOf(int participant) { return 2 + static_cast<uint32_t>(participant % 2); }
uint32_t OffsetOf(int participant) { return 64 * static_cast<uint32_t>(participant); }

std::vector<uint8_t> Pattern(int participant, int round) {
  std::vector<uint8_t> pattern(kPatternSize);
  for (uint32_t i = 0; i < kPatternSize; ++i) pattern[i] = static_cast<uint8_t>(participant << 6 ^ round << 1 ^ i);
  return pattern;
}

// One participant's rounds, each on a handle of its own: open, enter the
// application, open the participant's area, write its pattern, draw random
// numbers, read the pattern back, close. Returns the rounds that failed.
int UseRepeatedly(const std::vector<uint8_t>& name, int participant, int rounds) {
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    TSP_HANDLE handle = nullptr;
    if (TSPInitialize(&handle, 0, name.data(), static_cast<uint32_t>(name.size())) != TR_OK) {
      ++failed;
      continue;
    }
    const std::vector<uint8_t> pattern = Pattern(participant, round);
    std::vector<uint8_t> back(kPatternSize);
    uint32_t length = kPatternSize;
    uint8_t random[8];
    uint32_t randomLength = sizeof random;
    _TSP_FILE_INFO info{};
    const bool ok = TSPChangeToPKIApp(handle) == TR_OK && TSPOpenFile(handle, AreaOf(participant), &info) == TR_OK &&
                    TSPWriteBinary(handle, OffsetOf(participant), &length, pattern.data()) == TR_OK &&
                    TSPGenRandom(handle, &randomLength, random) == TR_OK &&
                    TSPReadBinary(handle, OffsetOf(participant), &length, back.data()) == TR_OK && back == pattern;
    if (TSPFinalize(handle) != TR_OK || !ok) ++failed;
  }
  return failed;
}

class TspSharedToken : public TspConcurrency {
 protected:
  void SetUp() override {
    TspConcurrency::SetUp();
    // The card keeps the PIN verified for every handle and process: area 3 is open to all.
    const TSP_HANDLE handle = Open();
    ASSERT_EQ(TSPChangeToPKIApp(handle), TR_OK);
    ASSERT_EQ(TSPVerifyPin(handle, 0, kUserPin, sizeof kUserPin), TR_OK);
    ASSERT_EQ(TSPFinalize(handle), TR_OK);
  }

  // Each participant's last pattern is where it belongs, in the area it opened.
  void ExpectLastPatterns(int participants, int rounds) const {
    for (int participant = 0; participant < participants; ++participant) {
      std::vector<uint8_t> area(4096);
      size_t size = area.size();
      const uint16_t fid = AreaOf(participant) == 2 ? 0xA001 : 0xA002;
      ASSERT_EQ(usbsim_read_file(token.StatePath().c_str(), fid, area.data(), &size), 0) << usbsim_last_error();
      const auto at = area.begin() + OffsetOf(participant);
      EXPECT_EQ(std::vector<uint8_t>(at, at + kPatternSize), Pattern(participant, rounds - 1)) << participant;
    }
  }
};

struct OpenersCase {
  const char* name;
  int openers;  // threads opening at once
  int rounds;   // per thread
};

class TspOpeners : public TspSharedToken, public ::testing::WithParamInterface<OpenersCase> {};

// Handles are opened and used while another handle of the token is in the
// middle of its exchanges: nobody's command may fail for it.
TEST_P(TspOpeners, OpenBesideABusyHandle) {
  const OpenersCase& c = GetParam();
  const TSP_HANDLE busy = Open();
  std::atomic<bool> done{false};
  std::future<int> busyFailures = std::async(std::launch::async, [&] {
    int failed = 0;
    while (!done) {
      if (Random(busy) != TR_OK) ++failed;
      if (TSPChangeToPKIApp(busy) != TR_OK) ++failed;
    }
    return failed;
  });
  std::vector<std::future<int>> openers;
  for (int participant = 0; participant < c.openers; ++participant) {
    openers.push_back(std::async(std::launch::async, UseRepeatedly, token.DeviceName(), participant, c.rounds));
  }
  for (std::future<int>& opener : openers) EXPECT_EQ(opener.get(), 0);
  done = true;
  EXPECT_EQ(busyFailures.get(), 0);
  EXPECT_EQ(TSPFinalize(busy), TR_OK);
  ExpectLastPatterns(c.openers, c.rounds);
}

INSTANTIATE_TEST_SUITE_P(Threads, TspOpeners,
                         ::testing::Values(OpenersCase{"OneOpener", 1, 100}, OpenersCase{"FourOpeners", 4, 25}),
                         [](const ::testing::TestParamInfo<OpenersCase>& info) { return info.param.name; });

// Two processes with two threads each open and use the token at once.
TEST_F(TspSharedToken, SeveralProcessesOpenAndUseTheTokenAtOnce) {
  constexpr int kRounds = 25;
  const std::vector<uint8_t> name = token.DeviceName();
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // Forked before any thread starts; the child's own participants are 2 and 3.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  const int first = child == 0 ? 2 : 0;
  if (child == 0) {
    char step = 0;
    if (read(go[0], &step, 1) != 1) _exit(2);
  } else {
    ASSERT_EQ(write(go[1], "g", 1), 1);
  }
  std::future<int> second = std::async(std::launch::async, UseRepeatedly, name, first + 1, kRounds);
  const int failed = UseRepeatedly(name, first, kRounds) + second.get();
  if (child == 0) _exit(failed == 0 ? 0 : 1);
  EXPECT_EQ(failed, 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const int fd : go) close(fd);
  ExpectLastPatterns(4, kRounds);
}

// ---- Signing from two threads with two keys

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Pkey PublicKey(TSP_HANDLE handle, uint32_t index) {
  uint8_t n[256];
  uint8_t e[8];
  _TSP_PUBLIC_KEY key{sizeof n, sizeof e, n, e};
  EXPECT_EQ(TSPReadKey(handle, index, TSP_KEY_RSA_PUBLIC, &key), TR_OK);
  BIGNUM* modulus = BN_bin2bn(n, static_cast<int>(key.ulModulusLen), nullptr);
  BIGNUM* exponent = BN_bin2bn(e, static_cast<int>(key.ulExponentLen), nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, modulus);
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, exponent);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* result = nullptr;
  EVP_PKEY_fromdata_init(context);
  EVP_PKEY_fromdata(context, &result, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(modulus);
  BN_free(exponent);
  return Pkey(result, EVP_PKEY_free);
}

// True when signature is a PKCS#1 type 1 signature of data under key.
bool Verifies(EVP_PKEY* key, const std::string& data, const std::vector<uint8_t>& signature) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  std::vector<uint8_t> recovered(256);
  size_t length = recovered.size();
  const bool ok = EVP_PKEY_verify_recover_init(context) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_verify_recover(context, recovered.data(), &length, signature.data(), signature.size()) == 1;
  EVP_PKEY_CTX_free(context);
  return ok && std::string(recovered.begin(), recovered.begin() + static_cast<long>(length)) == data;
}

class TspConcurrentSigning : public TspConcurrency, public ::testing::WithParamInterface<bool> {};

// Each signer's MANAGE SECURITY ENVIRONMENT must be followed by its own
// PERFORM SECURITY OPERATION, or the card signs with the other key.
TEST_P(TspConcurrentSigning, EachSignatureVerifiesUnderItsOwnKey) {
  const bool ownHandles = GetParam();
  const TSP_HANDLE first = Open();
  ASSERT_EQ(TSPChangeToPKIApp(first), TR_OK);
  ASSERT_EQ(TSPVerifyPin(first, 0, kUserPin, sizeof kUserPin), TR_OK);
  for (uint8_t index : {0, 1}) {
    _TSP_PUBLIC_KEY bits{512, 0, nullptr, nullptr};
    ASSERT_EQ(TSPGenKeyPair(first, _TSP_KEY_PAIR_INDEX{index, index}, &bits), TR_OK);
  }
  const TSP_HANDLE second = ownHandles ? Open() : first;
  if (ownHandles) {
    ASSERT_EQ(TSPChangeToPKIApp(second), TR_OK);
  }
  const Pkey keys[2] = {PublicKey(first, 0), PublicKey(first, 1)};

  const auto signer = [&](TSP_HANDLE handle, uint32_t index) {
    int wrong = 0;
    for (int round = 0; round < 25; ++round) {
      const std::string data = "key " + std::to_string(index) + " round " + std::to_string(round);
      std::vector<uint8_t> signature(64);
      uint32_t length = static_cast<uint32_t>(signature.size());
      const uint32_t rv = TSPSign(handle, index, TSP_MECH_RSA_PKCS, reinterpret_cast<const uint8_t*>(data.data()),
                                  static_cast<uint32_t>(data.size()), signature.data(), &length);
      if (rv != TR_OK || !Verifies(keys[index].get(), data, signature)) ++wrong;
    }
    return wrong;
  };
  std::future<int> other = std::async(std::launch::async, signer, second, 1);
  EXPECT_EQ(signer(first, 0), 0);
  EXPECT_EQ(other.get(), 0);
  if (ownHandles) {
    EXPECT_EQ(TSPFinalize(second), TR_OK);
  }
  EXPECT_EQ(TSPFinalize(first), TR_OK);
}

INSTANTIATE_TEST_SUITE_P(Handles, TspConcurrentSigning, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("OwnHandles") : std::string("SharedHandle");
                         });

}  // namespace

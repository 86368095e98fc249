// SPDX-License-Identifier: Apache-2.0
// What enumerating a token's objects costs through the module: the exchanges
// with the virtual token (from its APDU trace) and the host time, for 10 and
// 200 objects, from a cold cache (a module just initialised) and a warm one.
// "read" also fetches class and label of each object in one call, as an
// application listing the objects does.
#include <benchmark/benchmark.h>

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "virtual_token.h"

namespace {

CK_FUNCTION_LIST* Module() {
  CK_FUNCTION_LIST* p11 = nullptr;
  C_GetFunctionList(&p11);
  return p11;
}

// A token holding count data objects, and a session with it.
class FilledToken {
 public:
  explicit FilledToken(int count) : m_p11(Module()) {
    usbsim_personalisation large{};
    large.public_size = 16384;
    m_ok = usbsim_state_create(m_token.StatePath().c_str(), USBSIM_PERSONALISED, &large) == 0 && Start();
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL onToken = CK_TRUE;
    for (int i = 0; i < count && m_ok; ++i) {
      std::string label = "object " + std::to_string(i);
      CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                                   {CKA_TOKEN, &onToken, sizeof onToken},
                                   {CKA_LABEL, label.data(), label.size()}};
      CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
      m_ok = m_p11->C_CreateObject(m_session, attributes, 3, &handle) == CKR_OK;
    }
  }
  ~FilledToken() { m_p11->C_Finalize(nullptr); }
  FilledToken(const FilledToken&) = delete;
  FilledToken& operator=(const FilledToken&) = delete;

  bool ok() const { return m_ok; }
  // A module anew, its cache empty.
  bool Start() {
    m_p11->C_Finalize(nullptr);
    return m_p11->C_Initialize(nullptr) == CKR_OK &&
           m_p11->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_session) == CKR_OK;
  }
  CK_RV Login() {
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    return m_p11->C_Login(m_session, CKU_USER, pin, sizeof pin);
  }
  CK_RV Logout() { return m_p11->C_Logout(m_session); }
  size_t TakeExchanges() { return m_token.TakeCommands().size(); }
  void StopTracing() { usbsim_set_trace_file(nullptr); }

  // The objects found, each read once when readEach.
  size_t Enumerate(bool readEach) {
    if (m_p11->C_FindObjectsInit(m_session, nullptr, 0) != CKR_OK) return 0;
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE batch[64];
    CK_ULONG count = 0;
    for (int i = 0; i < 100 && m_p11->C_FindObjects(m_session, batch, 64, &count) == CKR_OK && count != 0; ++i) {
      found.insert(found.end(), batch, batch + count);
    }
    m_p11->C_FindObjectsFinal(m_session);
    for (const CK_OBJECT_HANDLE handle : found) {
      if (!readEach) break;
      CK_OBJECT_CLASS objectClass = 0;
      unsigned char label[64];
      CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_LABEL, label, sizeof label}};
      if (m_p11->C_GetAttributeValue(m_session, handle, attributes, 2) != CKR_OK) return 0;
    }
    return found.size();
  }

 private:
  CK_FUNCTION_LIST* m_p11;
  tkr9k_test::VirtualToken m_token;
  CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
  bool m_ok = false;
};

// Arguments: objects on the token, cold (1) or warm (0) cache, read each (1).
void BM_Enumerate(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  const bool cold = state.range(1) != 0;
  const bool readEach = state.range(2) != 0;
  FilledToken token(objects);
  if (!token.ok()) return state.SkipWithError("token not filled");
  // Counted once with the trace on, timed without it. Warm: after a first
  // enumeration filled the cache; cold: in a module just started.
  if (cold ? !token.Start() : token.Enumerate(readEach) == 0) return state.SkipWithError("module not started");
  token.TakeExchanges();
  if (token.Enumerate(readEach) != static_cast<size_t>(objects)) return state.SkipWithError("objects missing");
  const size_t exchanges = token.TakeExchanges();
  token.StopTracing();
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      const bool started = token.Start();
      state.ResumeTiming();
      if (!started) return state.SkipWithError("module not started");
    }
    benchmark::DoNotOptimize(token.Enumerate(readEach));
  }
  state.counters["exchanges"] = static_cast<double>(exchanges);
}
BENCHMARK(BM_Enumerate)
    ->ArgNames({"objects", "cold", "read"})
    ->ArgsProduct({{10, 200}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The user's login and the first enumeration after it, which reads the
// private area's directory as well (empty here).
void BM_LoginAndEnumerate(benchmark::State& state) {
  FilledToken token(10);
  if (!token.ok() || token.Enumerate(false) != 10) return state.SkipWithError("token not filled");
  token.TakeExchanges();
  if (token.Login() != CKR_OK) return state.SkipWithError("login refused");
  const size_t login = token.TakeExchanges();
  token.Enumerate(false);
  const size_t enumeration = token.TakeExchanges();
  token.StopTracing();
  for (auto _ : state) {
    state.PauseTiming();
    token.Logout();
    state.ResumeTiming();
    if (token.Login() != CKR_OK || token.Enumerate(false) != 10) return state.SkipWithError("login refused");
  }
  state.counters["login_exchanges"] = static_cast<double>(login);
  state.counters["enumeration_exchanges"] = static_cast<double>(enumeration);
}
BENCHMARK(BM_LoginAndEnumerate)->Unit(benchmark::kMillisecond);

}  // namespace

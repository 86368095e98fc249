// SPDX-License-Identifier: Apache-2.0
// Host cost of the card operations a PKCS#11 module uses most, against a
// zero-latency virtual token: the number of exchanges each costs (from the
// APDU trace) and the host time per exchange.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "interface/tkr9ktsp.h"
#include "virtual_token.h"

namespace {

const uint8_t kUserPin[] = {'1', '2', '3', '4'};

// An opened token in the PKI application with the user logged in.
class OpenToken {
 public:
  OpenToken() {
    const std::vector<uint8_t> name = m_token.DeviceName();
    m_ok = TSPInitialize(&m_handle, 0, name.data(), static_cast<uint32_t>(name.size())) == TR_OK &&
           TSPChangeToPKIApp(m_handle) == TR_OK && TSPVerifyPin(m_handle, 0, kUserPin, sizeof kUserPin) == TR_OK;
  }
  ~OpenToken() {
    if (m_handle != nullptr) TSPFinalize(m_handle);
  }
  OpenToken(const OpenToken&) = delete;
  OpenToken& operator=(const OpenToken&) = delete;

  bool ok() const { return m_ok; }
  TSP_HANDLE handle() const { return m_handle; }
  // Exchanges that one run of the operation costs.
  size_t CountExchanges(const std::function<uint32_t()>& operation) {
    m_token.TakeCommands();
    if (operation() != TR_OK) return 0;
    return m_token.TakeCommands().size();
  }
  void StopTracing() { usbsim_set_trace_file(nullptr); }

 private:
  tkr9k_test::VirtualToken m_token;
  TSP_HANDLE m_handle = nullptr;
  bool m_ok = false;
};

// Times the operation without tracing and reports its exchanges and the host
// time per exchange.
void Measure(benchmark::State& state, OpenToken& token, const std::function<uint32_t()>& operation) {
  const size_t exchanges = token.CountExchanges(operation);
  if (exchanges == 0) {
    state.SkipWithError("operation failed");
    return;
  }
  token.StopTracing();
  for (auto _ : state) {
    if (operation() != TR_OK) {
      state.SkipWithError("operation failed");
      return;
    }
  }
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["time_per_exchange"] = benchmark::Counter(static_cast<double>(state.iterations() * exchanges),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VerifyPin(benchmark::State& state) {
  OpenToken token;
  if (!token.ok()) return state.SkipWithError("token not opened");
  Measure(state, token, [&] { return TSPVerifyPin(token.handle(), 0, kUserPin, sizeof kUserPin); });
}
BENCHMARK(BM_VerifyPin);

void FileTransfer(benchmark::State& state, bool write) {
  OpenToken token;
  _TSP_FILE_INFO info{};
  if (!token.ok() || TSPOpenFile(token.handle(), 2, &info) != TR_OK) return state.SkipWithError("file not opened");
  std::vector<uint8_t> data(1024, 0x5A);
  Measure(state, token, [&] {
    uint32_t length = static_cast<uint32_t>(data.size());
    return write ? TSPWriteBinary(token.handle(), 0, &length, data.data())
                 : TSPReadBinary(token.handle(), 0, &length, data.data());
  });
}

void BM_ReadFile1KiB(benchmark::State& state) { FileTransfer(state, false); }
BENCHMARK(BM_ReadFile1KiB);

void BM_WriteFile1KiB(benchmark::State& state) { FileTransfer(state, true); }
BENCHMARK(BM_WriteFile1KiB);

// PKCS#1 signature of a SHA-1 DigestInfo with a key generated on the card.
void BM_Sign(benchmark::State& state) {
  OpenToken token;
  _TSP_PUBLIC_KEY key{static_cast<uint32_t>(state.range(0)), 0, nullptr, nullptr};
  if (!token.ok() || TSPGenKeyPair(token.handle(), _TSP_KEY_PAIR_INDEX{0, 0}, &key) != TR_OK) {
    return state.SkipWithError("no key");
  }
  const std::vector<uint8_t> digestInfo(35, 0x21);
  std::vector<uint8_t> signature(256);
  Measure(state, token, [&] {
    uint32_t length = static_cast<uint32_t>(signature.size());
    return TSPSign(token.handle(), 0, TSP_MECH_RSA_PKCS, digestInfo.data(), static_cast<uint32_t>(digestInfo.size()),
                   signature.data(), &length);
  });
}
BENCHMARK(BM_Sign)->Arg(1024)->Arg(2048);

}  // namespace

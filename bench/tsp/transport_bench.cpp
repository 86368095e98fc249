// SPDX-License-Identifier: Apache-2.0
// Host-side cost of one command exchange through the library, next to the bare
// bulk write and read pair it rests on, against the same virtual token; and of
// one MAC-protected command (GET CHALLENGE plus the command itself).
#include <benchmark/benchmark.h>
#include <usb.h>

#include <cstring>
#include <vector>

#include "device/usb_tkr9k.h"
#include "virtual_token.h"

namespace {

const uint8_t kGetChallengeFrame[] = {0x52, 0x36, 0x00, 0x02, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08};

CUSBTkr9k::APDU GetChallenge() {
  CUSBTkr9k::APDU apdu{};
  apdu.INS = 0x84;
  apdu.Le = 0x08;
  return apdu;
}

CUSBTkr9k::APDU SetOemId() {
  CUSBTkr9k::APDU apdu{};
  apdu.CLA = 0x84;
  apdu.INS = 0xEC;
  apdu.P1 = 0x02;
  apdu.Lc = 4;
  std::memset(apdu.data, 0xFF, 4);
  return apdu;
}

// The token attached by the virtual-token fixture is the only one on the bus.
struct usb_device* FindToken(const std::string& bus) {
  usb_find_busses();
  usb_find_devices();
  for (struct usb_bus* b = usb_busses; b != nullptr; b = b->next) {
    if (bus == b->dirname && b->devices != nullptr) return b->devices;
  }
  return nullptr;
}

void BM_BareBulkPair(benchmark::State& state) {
  tkr9k_test::VirtualToken token;
  usb_init();
  usb_dev_handle* handle = usb_open(FindToken(token.Bus()));
  usb_claim_interface(handle, 0);
  char reply[64];
  for (auto _ : state) {
    usb_bulk_write(handle, 0x02, const_cast<char*>(reinterpret_cast<const char*>(kGetChallengeFrame)),
                   sizeof kGetChallengeFrame, 20000);
    benchmark::DoNotOptimize(usb_bulk_read(handle, 0x81, reply, sizeof reply, 20000));
  }
  usb_release_interface(handle, 0);
  usb_close(handle);
}
BENCHMARK(BM_BareBulkPair);

void RunCommand(benchmark::State& state, const CUSBTkr9k::APDU& apdu, const uint8_t* key, int keyLen, uint8_t mode) {
  tkr9k_test::VirtualToken token;
  CUSBTkr9k device;
  const std::vector<uint8_t> name = token.DeviceName();
  if (device.OpenDevice(name.data(), static_cast<uint32_t>(name.size())) != TR_OK) {
    state.SkipWithError("token not opened");
    return;
  }
  uint8_t data[16];
  for (auto _ : state) {
    uint32_t len = sizeof data;
    if (device.TransmitAPDU(apdu, key, keyLen, mode, data, &len, CUSBTkr9k::kCommandTimeoutMs) != card::kSwSuccess) {
      state.SkipWithError("command failed");
      break;
    }
  }
}

void BM_PlainCommand(benchmark::State& state) { RunCommand(state, GetChallenge(), nullptr, 0, CUSBTkr9k::kPlain); }
BENCHMARK(BM_PlainCommand);

void BM_MacCommand(benchmark::State& state) { RunCommand(state, SetOemId(), CUSBTkr9k::tc, 8, CUSBTkr9k::kMac); }
BENCHMARK(BM_MacCommand);

}  // namespace

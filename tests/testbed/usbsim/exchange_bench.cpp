// SPDX-License-Identifier: Apache-2.0
// Cost of one APDU on the virtual token: in memory, and through the locked
// state file as every USB transfer does it.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

#include "bus/frame.h"
#include "bus/token_link.h"
#include "card/card_os.h"
#include "card/personalise.h"
#include "card/token_admin.h"

namespace {

const usbsim::Bytes kReadLabel = {0x00, 0xB0, 0x00, 0x00, 0x20};

void selectLabel(usbsim::CardState& s) {
    usbsim::VirtualCard card(s);
    card.process(
        {0x00, 0xA4, 0x04, 0x00, 0x10, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x86, 0x98, 0x07, 0x03, 0, 0, 0, 0, 0, 0, 0});
    card.process({0x00, 0xA4, 0x00, 0x00, 0x02, 0xA0, 0x03});
}

void BM_CardInMemory(benchmark::State& st) {
    usbsim::CardState s = usbsim::personalisedCard({});
    selectLabel(s);
    // Builds a new VirtualCard for each command, as CardBench does, so its construction is part of
    // the measured time.
    for (auto _ : st) benchmark::DoNotOptimize(usbsim::VirtualCard(s).process(kReadLabel));
}
BENCHMARK(BM_CardInMemory);

void BM_FrameThroughStateFile(benchmark::State& st) {
    char path[] = "/tmp/usbsim_bench_XXXXXX";
    int fd = mkstemp(path);
    // mkstemp serves to reserve a unique name; the descriptor is closed at once because the later
    // calls take the path.
    close(fd);
    usbsim::Personalisation p;
    // The benchmark argument sets both data areas, so Arg(16384) means 32768 bytes of them in the
    // card.
    p.publicSize = static_cast<uint16_t>(st.range(0));
    p.privateSize = static_cast<uint16_t>(st.range(0));
    usbsim::TokenAdmin(path).create(usbsim::Layout::kPersonalised, p);
    const usbsim::Bytes frame = usbsim::commandFrame(usbsim::kFrameApdu, {0x80, 0xEA, 0x00, 0x00, 0x08});
    const std::string owner = std::to_string(getpid()) + ":1";
    usbsim::claimInterface(path, 0, owner);
    for (auto _ : st) benchmark::DoNotOptimize(usbsim::exchangeFrame(path, frame, 0, owner));
    std::remove(path);
}
BENCHMARK(BM_FrameThroughStateFile)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace

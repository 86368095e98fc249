// SPDX-License-Identifier: Apache-2.0
// The virtual buses through the libusb 0.1 interface: enumeration, framing,
// trace, insertion and removal, and the hostile scenarios.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <usb.h>

#include "card/bytes.h"
#include "temp_dir.h"
#include "tkr9k_build_config.h"
#include "usbsim_control.h"

namespace usbsim::test {
namespace {

// Drives simulated tokens through the libusb 0.1 calls and compares replies, error codes and trace
// lines. A test normally opens a device, claims interface 0 and sends a framed command with one
// bulk write and one bulk read. The card lives in a state file: the usbsim_ calls change its
// settings by path while a handle is open, and the trace file shows what the bus saw. Several
// tests fork, so claims, counters and trace are also checked across processes.
Bytes hex(const std::string& s) { return fromHex(s).value(); }

// Builds a six-byte header, whose last two bytes are the payload length with the high byte first,
// and puts the APDU at offset 6. A five-byte APDU of type 0x02 becomes 52 36 00 02 00 05 plus its
// five bytes, 11 in all.
Bytes frame(uint8_t type, const Bytes& apdu) {
    Bytes f(6 + apdu.size());
    const uint8_t header[] = {
        0x52, 0x36, 0x00, type, static_cast<uint8_t>(apdu.size() >> 8), static_cast<uint8_t>(apdu.size())};
    std::copy(std::begin(header), std::end(header), f.begin());
    std::copy(apdu.begin(), apdu.end(), f.begin() + 6);
    return f;
}

// Reads the whole file again on each call, so a test sees the trace as it stands at that moment. A
// file that cannot be opened gives an empty vector, so callers that use back() rely on something
// having been traced.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        usbsim_clear_buses();
        // The state file has to exist before the token is attached, because attaching names it.
        // Tracing is switched on in between, so it covers the token from the start.
        ASSERT_EQ(usbsim_state_create(state.c_str(), USBSIM_PERSONALISED, nullptr), 0) << usbsim_last_error();
        ASSERT_EQ(usbsim_set_trace_file(trace.c_str()), 0);
        ASSERT_EQ(usbsim_attach_token("001", "003", state.c_str()), 0);
    }
    void TearDown() override {
        // The handle is closed while its bus still exists; clearing the buses comes last.
        if (handle) usb_close(handle);
        usbsim_set_trace_file(nullptr);
        usbsim_clear_buses();
    }

    // Scans the buses again on each call, so a token removed or inserted since the last call is
    // seen as it is now. Returns null if no device has both names.
    struct usb_device* find(const char* bus, const char* dev) {
        usb_init();
        usb_find_busses();
        usb_find_devices();
        for (struct usb_bus* b = usb_get_busses(); b; b = b->next) {
            for (struct usb_device* d = b->devices; d; d = d->next) {
                if (std::string(b->dirname) == bus && std::string(d->filename) == dev) return d;
            }
        }
        return nullptr;
    }

    // Opens the device and, unless told otherwise, claims its interface 0.
    void open(const char* bus = "001", const char* dev = "003", bool claim = true) {
        // A failed ASSERT in here ends this helper but not the calling test. Callers that must
        // stop, such as the forked children, check HasFatalFailure() afterwards.
        struct usb_device* d = find(bus, dev);
        ASSERT_NE(d, nullptr);
        handle = usb_open(d);
        ASSERT_NE(handle, nullptr);
        if (claim) ASSERT_EQ(usb_claim_interface(handle, 0), 0);
    }

    // One write + read; returns the read's result and fills reply.
    int roundTrip(const Bytes& f, Bytes* reply, int readSize = 512, int timeout = 1000) {
        int w =
            usb_bulk_write(handle, 0x02, reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()), timeout);
        // A failed write returns before the read and leaves reply as it was. The caller gets one
        // negative code either way and cannot tell from it which transfer failed.
        if (w < 0) return w;
        EXPECT_EQ(w, static_cast<int>(f.size()));
        reply->assign(static_cast<size_t>(readSize), 0);
        int r = usb_bulk_read(handle, 0x81, reinterpret_cast<char*>(reply->data()), readSize, timeout);
        // Trims the buffer to the bytes received, so reply.size() matches a positive result and a
        // failed read leaves reply empty.
        reply->resize(r > 0 ? static_cast<size_t>(r) : 0);
        return r;
    }

    // Response payload of a command APDU.
    std::string apdu(const std::string& command) {
        Bytes reply;
        int r = roundTrip(frame(0x02, hex(command)), &reply);
        // Anything shorter than the six-byte header, including a negative error code, becomes text
        // such as "error -1", so one string comparison covers both outcomes. Otherwise the header
        // is dropped and the data stays with its status word: 80EA000008 gives 8 + 2 bytes, or 20
        // hex digits, and substr(16) is the status word.
        if (r < 6) return "error " + std::to_string(r);
        return toHex(Bytes(reply.begin() + 6, reply.end()));
    }

    // Must stay ahead of state and trace: members are initialised in declaration order, and both
    // paths are made from dir.
    TempDir dir;
    std::string state = dir.File("token.state");
    std::string trace = dir.File("apdu.trace");
    usb_dev_handle* handle = nullptr;
};

TEST_F(BusTest, ListsTokensAndUnrelatedDevicesInOrder) {
    std::string second = dir.File("second.state");
    ASSERT_EQ(usbsim_state_create(second.c_str(), USBSIM_BLANK, nullptr), 0);
    ASSERT_EQ(usbsim_attach_device("001", "002", 0x046D, 0xC077), 0);
    ASSERT_EQ(usbsim_attach_token("002", "005", second.c_str()), 0);
    usb_init();
    usb_find_busses();
    usb_find_devices();
    std::vector<std::string> seen;
    for (struct usb_bus* b = usb_busses; b; b = b->next) {
        for (struct usb_device* d = b->devices; d; d = d->next) {
            char id[32];
            std::snprintf(id, sizeof id, "%04x:%04x", d->descriptor.idVendor, d->descriptor.idProduct);
            seen.push_back(std::string(b->dirname) + "/" + d->filename + " " + id);
        }
    }
    char token[16];
    std::snprintf(token, sizeof token, "%04x:%04x", tkr9k_config::kUsbVendorId, 0x0401);
    // Within a bus the order is that of attachment, not of device number: 003 was attached in
    // SetUp, before 002.
    EXPECT_EQ(seen, (std::vector<std::string>{"001/003 " + std::string(token), "001/002 046d:c077",
                                              "002/005 " + std::string(token)}));
}

TEST_F(BusTest, AnswersTheAtrRequest) {
    open();
    Bytes reply;
    // The payload is 22 bytes after the six-byte header. Two bytes come before the ATR, which is
    // why it is compared from offset 8, and three follow its 17 bytes.
    ASSERT_EQ(roundTrip(frame(0x01, {}), &reply, 71), 6 + 22);
    EXPECT_EQ(reply[4] << 8 | reply[5], 22);
    EXPECT_EQ(toHex(Bytes(reply.begin() + 8, reply.begin() + 8 + 17)), "3B0F0000544B5215393030300001020304");
}

TEST_F(BusTest, ExchangesApdusAndTracesThem) {
    open("001", "003", false);
    ASSERT_EQ(usb_claim_interface(handle, 0), 0);
    EXPECT_EQ(apdu("00A4040010A0000000038698070300000000000000"), "20013806019000");
    // Selecting A003 works because the select before it entered the application; from the master
    // file the same command answers 6A82.
    EXPECT_EQ(apdu("00A4000002A003"), "A00301101000209000");
    EXPECT_EQ(usb_release_interface(handle, 0), 0);
    auto lines = readLines(trace);
    // The timeout line comes after the answer it belongs to, and its two values are those given to
    // the bulk write and the bulk read. The claim and the release frame the whole exchange.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"+ claim 0", "> 00A4040010A0000000038698070300000000000000", "< 20013806019000",
                                        "~ timeout write 1000 read 1000", "> 00A4000002A003", "< A00301101000209000",
                                        "~ timeout write 1000 read 1000", "- release 0"}));
}

TEST_F(BusTest, TransfersNeedTheClaim) {
    open("001", "003", false);
    EXPECT_EQ(apdu("80EA000008"), "error " + std::to_string(-EPERM));
    EXPECT_EQ(readLines(trace).back(), "! unclaimed");
    ASSERT_EQ(usb_claim_interface(handle, 0), 0);
    EXPECT_EQ(apdu("80EA000008").substr(16), "9000");
    ASSERT_EQ(usb_release_interface(handle, 0), 0);
    EXPECT_EQ(apdu("80EA000008"), "error " + std::to_string(-EPERM));
    EXPECT_EQ(usb_release_interface(handle, 0), -EINVAL);
    EXPECT_EQ(readLines(trace).back(), "! release 0 not claimed");

    // A reply is not fetched once the claim of its write is given up.
    ASSERT_EQ(usb_claim_interface(handle, 0), 0);
    // Written by hand instead of through roundTrip so that the release falls between the write and
    // its read. The read then fails with a trace line of its own, different from that of an
    // unclaimed write.
    const Bytes challenge = frame(0x02, hex("80EA000008"));
    ASSERT_EQ(usb_bulk_write(handle, 0x02, reinterpret_cast<const char*>(challenge.data()),
                             static_cast<int>(challenge.size()), 1000),
              static_cast<int>(challenge.size()));
    ASSERT_EQ(usb_release_interface(handle, 0), 0);
    char reply[64];
    EXPECT_EQ(usb_bulk_read(handle, 0x81, reply, sizeof reply, 1000), -EPERM);
    EXPECT_EQ(readLines(trace).back(), "! read unclaimed");
}

TEST_F(BusTest, ClaimIsExclusiveUntilReleasedOrClosed) {
    open();
    usb_dev_handle* first = handle;
    // The first handle is kept in a local and the member cleared, so that open() can store a
    // second handle while the first still holds the claim.
    handle = nullptr;
    open("001", "003", false);
    EXPECT_EQ(usb_claim_interface(handle, 0), -EBUSY);
    EXPECT_EQ(apdu("80EA000008"), "error " + std::to_string(-EPERM));
    EXPECT_EQ(readLines(trace).back(), "! claimed by another handle");
    usb_close(first);  // closing gives the claim up
    EXPECT_EQ(readLines(trace).back(), "- release 0 on close");
    EXPECT_EQ(usb_claim_interface(handle, 0), 0);
}

TEST_F(BusTest, ClaimIsExclusiveAcrossProcesses) {
    open();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens a handle of its own, because the one it inherited is the parent's, which
        // holds the claim. It leaves through _exit so that neither TearDown nor the TempDir
        // destructor runs on files the parent still uses.
        open("001", "003", false);
        bool busy = !HasFatalFailure() && usb_claim_interface(handle, 0) == -EBUSY;
        _exit(busy ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent gives its claim up so that the second child can take it. That child exits without
    // releasing or closing, and the claim below succeeds only if the end of the process freed the
    // interface.
    ASSERT_EQ(usb_release_interface(handle, 0), 0);

    // A process that ends holding the claim loses it, as the kernel releases it.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        open();
        _exit(HasFatalFailure() ? 1 : 0);
    }
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(usb_claim_interface(handle, 0), 0);
}

TEST_F(BusTest, ReadShorterThanTheCardTimeLosesTheReply) {
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "command_ms", 1500), 0);
    open();
    Bytes reply;
    EXPECT_EQ(roundTrip(frame(0x02, hex("80EA000008")), &reply, 512, 1000), -ETIMEDOUT);
    auto lines = readLines(trace);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"~ timeout write 1000 read 1000", "! timeout 1000 ms, card needs 1500 ms"}));
    struct Case {
        int timeout;
        const char* traced;
    };
    // A timeout equal to the card's 1500 ms is long enough, and 0 means no limit. The last trace
    // line is then the plain timeout line, with no "!" line after it.
    for (const Case& c : {Case{1500, "~ timeout write 1500 read 1500"}, Case{0, "~ timeout write 0 read 0"}}) {
        EXPECT_EQ(roundTrip(frame(0x02, hex("80EA000008")), &reply, 512, c.timeout), 6 + 10) << c.timeout;
        EXPECT_EQ(readLines(trace).back(), c.traced);
    }
}

TEST_F(BusTest, KeyGenerationAndPrivateOperationTakeTheirOwnTime) {
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "pso_ms", 30000), 0);
    open();
    Bytes reply;
    // Key generation takes a minute by default; the command is refused here, but the card still works it out.
    EXPECT_EQ(roundTrip(frame(0x02, hex("00460000020400")), &reply, 512, 20000), -ETIMEDOUT);
    EXPECT_EQ(readLines(trace).back(), "! timeout 20000 ms, card needs 60000 ms");
    // The same 20000 ms is too short here because of pso_ms. The ordinary command after it still
    // succeeds, so neither long time applies to other commands.
    EXPECT_EQ(roundTrip(frame(0x02, hex("002A868002AABB")), &reply, 512, 20000), -ETIMEDOUT);
    EXPECT_EQ(readLines(trace).back(), "! timeout 20000 ms, card needs 30000 ms");
    EXPECT_EQ(roundTrip(frame(0x02, hex("80EA000008")), &reply, 512, 20000), 6 + 10);
}

// A held key generation is answered only once the test lets it go; its
// command is in the trace while the host waits.
TEST_F(BusTest, AHeldKeyGenerationIsAnsweredWhenLetGo) {
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "hold_keygen", 1), 0);
    open();
    std::atomic<int> answered{0};
    std::thread host([&] {
        Bytes reply;
        // Timeout 0 lets the host wait as long as the hold lasts. The atomic starts at 0 and is
        // set when roundTrip returns, so the main thread can tell that no answer has arrived yet.
        answered = roundTrip(frame(0x02, hex("00460000020200")), &reply, 512, 0);
    });
    // Waits for the command to reach the card, looking every millisecond, for at most a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        const auto lines = readLines(trace);
        seen = std::find(lines.begin(), lines.end(), "> 00460000020200") != lines.end();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An EXPECT, so that the test goes on to lift the hold and join the thread; destroying a
    // std::thread that is still joinable would terminate the process.
    EXPECT_TRUE(seen) << "the key generation never reached the card";
    EXPECT_EQ(answered, 0);
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "hold_keygen", 0), 0);
    host.join();
    // Six header bytes and a status word, with no response data.
    EXPECT_EQ(answered, 6 + 2);
}

TEST_F(BusTest, ShortReadKeepsTheFirstBytes) {
    open();
    Bytes reply;
    // The full reply would be 16 bytes, 6 of header and 10 of payload; a read of 9 keeps the
    // header and the first three payload bytes.
    EXPECT_EQ(roundTrip(frame(0x02, hex("80EA000008")), &reply, 9), 9);
    EXPECT_EQ(reply[5], 10);  // header still declares the whole payload
}

TEST_F(BusTest, RemovedTokenFailsAndReturnsPoweredUp) {
    open();
    ASSERT_EQ(apdu("00A4040010A0000000038698070300000000000000").substr(10), "9000");
    ASSERT_EQ(usbsim_remove_token(state.c_str()), 0);
    Bytes reply;
    EXPECT_EQ(roundTrip(frame(0x02, hex("80EA000008")), &reply), -ENODEV);
    EXPECT_EQ(find("001", "003"), nullptr);
    EXPECT_EQ(readLines(trace).back(), "! removed");

    ASSERT_EQ(usbsim_insert_token(state.c_str()), 0);
    // The old handle belongs to the earlier insertion and stays dead.
    EXPECT_EQ(roundTrip(frame(0x02, hex("80EA000008")), &reply), -ENODEV);
    // Closed by the test itself, because open() overwrites the member and TearDown closes just the
    // last handle.
    usb_close(handle);
    open();
    // The card restarted in the master file: the label file is out of reach.
    EXPECT_EQ(apdu("00A4000002A003"), "6A82");
}

TEST_F(BusTest, DetachedOrUnrelatedDevicesTakeNoTransfers) {
    ASSERT_EQ(usbsim_attach_device("001", "002", 0x1234, 0x5678), 0);
    // Opening and claiming the unrelated device succeeds; it is the transfer that fails. The code
    // is not pinned down, only that it is negative.
    open("001", "002");
    Bytes reply;
    EXPECT_LT(roundTrip(frame(0x01, {}), &reply), 0);
    usb_close(handle);
    open();
    ASSERT_EQ(usbsim_detach("001", "003"), 0);
    EXPECT_EQ(roundTrip(frame(0x01, {}), &reply), -ENODEV);
    EXPECT_EQ(usb_claim_interface(handle, 0), -ENODEV);
}

TEST_F(BusTest, FailsAfterTheGivenNumberOfExchanges) {
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "fail_after", 2), 0);
    open();
    EXPECT_EQ(apdu("80EA000008").substr(16), "9000");
    EXPECT_EQ(apdu("80EA000008").substr(16), "9000");
    // With fail_after at 2, two exchanges are answered and the third fails. Its own trace line
    // sets it apart from a removed token, though the error code is the same.
    EXPECT_EQ(apdu("80EA000008"), "error " + std::to_string(-ENODEV));
    EXPECT_EQ(readLines(trace).back(), "! fail_after");
}

TEST_F(BusTest, IsPulledOutAfterTheGivenNumberOfExchanges) {
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "remove_after", 1), 0);
    open();
    EXPECT_EQ(apdu("80EA000008").substr(16), "9000");
    EXPECT_EQ(apdu("80EA000008"), "error " + std::to_string(-ENODEV));
    EXPECT_EQ(readLines(trace).back(), "! removed");
    EXPECT_EQ(find("001", "003"), nullptr);
    long setting = 0;
    ASSERT_EQ(usbsim_get_setting(state.c_str(), "remove_after", &setting), 0);
    // The setting puts itself back to -1 when it fires. Otherwise the reinserted token would be
    // pulled out again after one exchange, and the two below could not both succeed.
    EXPECT_EQ(setting, -1);
    // Plugged in again, it stays.
    ASSERT_EQ(usbsim_insert_token(state.c_str()), 0);
    usb_close(handle);
    open();
    EXPECT_EQ(apdu("80EA000008").substr(16), "9000");
    EXPECT_EQ(apdu("80EA000008").substr(16), "9000");
}

TEST_F(BusTest, MalformedFrameGetsNoReply) {
    open();
    Bytes reply;
    Bytes bad = frame(0x02, hex("80EA000008"));
    // Byte 5 is the low byte of the length: it now says 4 while five APDU bytes follow. The write
    // is still accepted, so the fault shows as a read that times out, as it does for the frame
    // type 0x07 below.
    bad[5] = 4;  // length disagrees
    EXPECT_EQ(roundTrip(bad, &reply), -ETIMEDOUT);
    EXPECT_EQ(roundTrip(frame(0x07, {}), &reply), -ETIMEDOUT);
}

TEST_F(BusTest, HostileFraming) {
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "declared_extra", 100), 0);
    open();
    Bytes reply;
    ASSERT_EQ(roundTrip(frame(0x02, hex("80EA000008")), &reply), 6 + 10);
    // The header declares 10 + 100 = 110 payload bytes while 10 are delivered, so a host that
    // trusts the header would run past the data it received.
    EXPECT_EQ(reply[4] << 8 | reply[5], 110);
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "declared_extra", 0), 0);

    struct Case {
        long mode;
        int bytes;
        int declared;
    };
    // Mode 1 gives an empty read, so there is no header to look at and -1 skips the length check.
    // Mode 2 gives a bare header that declares 0, and mode 3 a header with three bytes that it
    // declares correctly.
    for (const Case& c : {Case{1, 0, -1}, Case{2, 6, 0}, Case{3, 9, 3}}) {
        ASSERT_EQ(usbsim_set_setting(state.c_str(), "atr_reply", c.mode), 0);
        ASSERT_EQ(roundTrip(frame(0x01, {}), &reply, 71), c.bytes) << c.mode;
        if (c.declared >= 0) {
            EXPECT_EQ(reply[4] << 8 | reply[5], c.declared);
        }
    }
}

TEST_F(BusTest, AtrFollowsLengthAndVersionSettings) {
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "cos_version", 0x14), 0);
    open();
    struct Case {
        long length;
        int payload;
    };
    // The payload is five bytes longer than the ATR at each length, so 16 gives 21. The ATR starts
    // at offset 8 and its byte 7 carries the version, here 0x14 as set above.
    for (const Case& c : {Case{16, 21}, Case{17, 22}, Case{18, 23}}) {
        ASSERT_EQ(usbsim_set_setting(state.c_str(), "atr_length", c.length), 0);
        Bytes reply;
        ASSERT_EQ(roundTrip(frame(0x01, {}), &reply, 71), 6 + c.payload);
        EXPECT_EQ(reply[8 + 7], 0x14);
    }
    // A length above 18 and an unknown setting name are both refused with -1.
    EXPECT_EQ(usbsim_set_setting(state.c_str(), "atr_length", 19), -1);
    EXPECT_EQ(usbsim_set_setting(state.c_str(), "no_such_setting", 1), -1);
}

TEST_F(BusTest, BusFileReplacesTheLayout) {
    std::string busFile = dir.File("buses");
    // The stream is a temporary, destroyed at the end of this statement, so the text is written
    // out and the file closed before it is loaded.
    std::ofstream(busFile) << "# layout\ndevice 004 001 1d6b 0002\ntoken 004 007 " << state << "\n";
    ASSERT_EQ(usbsim_load_bus_file(busFile.c_str()), 0) << usbsim_last_error();
    EXPECT_EQ(find("001", "003"), nullptr);
    EXPECT_NE(find("004", "007"), nullptr);
    // Opening the file again empties it, which leaves a token line without its device name and
    // state path; loading that has to fail.
    std::ofstream(busFile) << "token 004\n";
    EXPECT_EQ(usbsim_load_bus_file(busFile.c_str()), -1);
}

TEST_F(BusTest, DirectAccessHelpers) {
    uint8_t resp[64];
    size_t len = sizeof resp;
    const uint8_t select[] = {0x00, 0xA4, 0x04, 0x00, 0x10, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x86,
                              0x98, 0x07, 0x03, 0,    0,    0,    0,    0,    0,    0};
    // Reaches the card through its state file, with no USB handle or claim. The length goes in as
    // the capacity of resp and comes back as the size of the response.
    ASSERT_EQ(usbsim_card_transmit(state.c_str(), select, sizeof select, resp, &len), 0);
    EXPECT_EQ(toHex(resp + len - 2, 2), "9000");
    uint8_t counter = 0;
    ASSERT_EQ(usbsim_pin_counter(state.c_str(), 1, &counter), 0);
    EXPECT_EQ(counter, 0x55);
    uint8_t label[32];
    // Four bytes are too few for the label, so the first call fails but sets labelLen to the 32 it
    // needs. The second call passes that value on and succeeds.
    size_t labelLen = 4;
    EXPECT_EQ(usbsim_read_file(state.c_str(), 0xA003, label, &labelLen), -1);
    EXPECT_EQ(labelLen, 32u);
    ASSERT_EQ(usbsim_read_file(state.c_str(), 0xA003, label, &labelLen), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(label), 9), "Tokra9000");
}

TEST_F(BusTest, ProcessesShareOneCard) {
    constexpr int kChildren = 4, kFrames = 25;
    // The token fails once it has counted every child's frames: a lost update
    // between processes would leave the parent's frame below the limit.
    ASSERT_EQ(usbsim_set_setting(state.c_str(), "fail_after", kChildren * kFrames), 0);
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            open("001", "003", false);
            bool ok = !HasFatalFailure();
            // Like the token library: claim for one exchange, waiting while another process holds it.
            for (int f = 0; ok && f < kFrames; ++f) {
                int claimed = -EBUSY;
                // The number of tries is bounded so that a claim that never comes free makes the
                // child fail instead of hanging the test.
                for (long tries = 0; claimed == -EBUSY && tries < 10000000; ++tries) {
                    claimed = usb_claim_interface(handle, 0);
                    if (claimed == -EBUSY) sched_yield();
                }
                // A good answer is 20 hex digits, eight bytes and a status word; the "error" text
                // is shorter. The release is part of the check, since the other children wait for
                // it.
                ok = claimed == 0 && apdu("80EA000008").size() == 20 && usb_release_interface(handle, 0) == 0;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (int i = 0; i < kChildren; ++i) {
        int status = 0;
        wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    open();
    EXPECT_EQ(apdu("80EA000008"), "error " + std::to_string(-ENODEV));
    auto lines = readLines(trace);
    // One command line and one answer line for each of the 100 frames, 200 in all. The parent's
    // failed frame adds neither, just the "! fail_after" line.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '>' || l[0] == '<'; }),
        2 * kChildren * kFrames);
    EXPECT_EQ(lines.back(), "! fail_after");
}

}  // namespace
}  // namespace usbsim::test

// SPDX-License-Identifier: Apache-2.0
#pragma once
// Everything a virtual token keeps: the card's persistent memory, its volatile
// (power-cycle) state, the scenario settings of the test equipment and whether
// the token is plugged in. One CardState is one state file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card/bytes.h"

namespace usbsim {

inline constexpr uint16_t kMasterFileId = 0x3F00;
inline constexpr uint16_t kNoParent = 0xFFFF;

struct CardFile {
    uint16_t fid = 0;
    uint16_t parent = kNoParent;  // file id of the containing DF; kNoParent for the MF
    bool isDf = false;
    Bytes control;  // creation data as received (file control bytes, name, key)
    Bytes name;     // DF name (16 bytes); empty for EFs
    Bytes key;      // DF key protecting creation inside it; empty for EFs
    Bytes content;  // EF body; its size is the file size

    uint8_t readCondition() const { return control.size() > 7 ? control[7] : 0; }
    uint8_t writeCondition() const { return control.size() > 8 ? control[8] : 0; }
};

// Key types as the card names them in key records and WRITE KEY.
enum KeyType : uint8_t {
    kKeyRsaPrivate = 0x22,
    kKeyRsaPublic = 0x2A,
    kKeyMaintain = 0x83,
    kKeySsf33 = 0x30,
    kKeyScb2 = 0x31,
    kKeyPin = 0x8B,
};

// RSA numbers, big-endian, leading zeros stripped.
struct RsaParts {
    Bytes n, e, d, p, q, dp, dq, qinv;
    bool hasCrt() const { return !p.empty() && !q.empty() && !dp.empty() && !dq.empty() && !qinv.empty(); }
};

struct KeyRecord {
    uint16_t df = 0;
    uint8_t type = 0;
    uint8_t kid = 0;
    uint8_t counter = 0;  // PINs: max tries << 4 | tries left
    Bytes header;         // the record's leading control bytes as appended
    Bytes value;          // secret: symmetric key or PIN digest
    RsaParts rsa;         // RSA key records only

    // Access condition bytes of the record, judged like a file's (low nibble
    // 4: user PIN, 8: SO PIN): byte 3 guards its use, byte 5 changing it.
    uint8_t useCondition() const { return header.size() > 3 ? header[3] : 0; }
    uint8_t changeCondition() const { return header.size() > 5 ? header[5] : 0; }
};

// Test-equipment knobs; each has a name in scenarioSettings().
struct Scenario {
    long cosVersion = 0x15;
    long atrLength = 17;
    long ssf33 = 1;
    long scb2 = 1;
    long oemId = 1;
    long splitSize = 256;
    long failAfter = -1;
    long removeAfter = -1;  // frames until the token is pulled out
    long openAccess = 0;
    long declaredExtra = 0;
    long sw6100Forever = 0;
    long atrReply = 0;
    long pubkeyOverlong = 0;
    long ssf33Keys = 0;  // bit k: the PKI application holds an SSF33 key record with id k
    long scb2Keys = 0;   // bit k: ... an SCB2 key record with id k
    long bareMoreData = 0;
    long commandMs = 0;  // simulated card time of a command
    long keygenMs = 60000;
    long psoMs = 0;
    long autoClaim = 0;   // 1: an unclaimed interface is claimed by its first transfer
    long holdKeygen = 0;  // 1: the answer of GENERATE KEY PAIR waits until it is 0 again
};

struct ScenarioSetting {
    const char* name;
    long Scenario::*field;
    long min;
    long max;
};
const std::vector<ScenarioSetting>& scenarioSettings();
const ScenarioSetting* findScenarioSetting(const std::string& name);

enum class SecurityOp : uint8_t { kNone = 0, kPrivateOp = 1, kPublicTarget = 2, kPrivateTarget = 3 };

// Card RAM: cleared at power-up (insertion).
struct VolatileState {
    std::optional<uint16_t> currentDf;
    std::optional<uint16_t> currentEf;
    std::optional<std::array<uint8_t, 8>> challenge;
    Bytes pending;  // data still to be fetched with GET RESPONSE
    uint16_t pendingSw = 0x9000;
    uint8_t verified = 0;  // bit 0: user PIN, bit 1: SO PIN
    SecurityOp seOp = SecurityOp::kNone;
    uint8_t seKid = 0;
    Bytes sePrefix;  // data carried by the environment command (tag 89)
};

struct CardState {
    bool present = true;
    long exchanges = 0;   // frames since fail_after or remove_after was set
    long insertions = 0;  // times plugged in: a handle opened before a replug is stale
    Bytes serial;         // 8 bytes
    Bytes oemId;          // 4 bytes
    Bytes transportKey;   // 8 bytes, single DES
    std::vector<CardFile> files;
    std::vector<KeyRecord> keys;
    Scenario scenario;
    VolatileState ram;
    std::string claim;  // owner of the claim on interface 0 (host side), empty when free

    // Power-up: volatile state and interface claim cleared, the MF (if any) current.
    void powerUp();
};

inline constexpr uint8_t kVerifiedUser = 0x01;
inline constexpr uint8_t kVerifiedSo = 0x02;

}  // namespace usbsim

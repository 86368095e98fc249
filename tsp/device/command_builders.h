// SPDX-License-Identifier: Apache-2.0
// The card's command vocabulary: one builder per command the driver sends,
// holding its class, instruction, parameters, fixed data and Le. Callers add
// what varies (file descriptions, key records) and choose the protection.
#pragma once

#include <cstdint>

#include "device/card_command.h"

namespace card {

// Kinds of file CREATE FILE makes (its P1).
enum class FileKind : uint8_t { kMaster = 0x00, kApplication = 0x01, kElementary = 0x02 };

// PERFORM SECURITY OPERATION takes a block of at most 128 bytes; a longer one
// carries this many of its first bytes in the environment command.
inline constexpr uint32_t kEnvironmentPart = 64;

// GET CHALLENGE 00 84 00 00, Le 08.
[[nodiscard]] CCommand GetChallenge();
// SELECT 00 A4 00 00 by 2-byte file id.
[[nodiscard]] CCommand SelectFile(uint16_t fid);
// SELECT 00 A4 04 00 by application name.
[[nodiscard]] CCommand SelectByName(const uint8_t* name, uint32_t len);
// READ BINARY 00 B0 at a byte offset, Le count.
[[nodiscard]] CCommand ReadBinary(uint16_t offset, uint8_t count);
// UPDATE BINARY 00 D6 at a byte offset.
[[nodiscard]] CCommand UpdateBinary(uint16_t offset, const uint8_t* data, uint32_t count);

// VERIFY 00 20 00 ref with a 16-byte PIN digest.
[[nodiscard]] CCommand Verify(uint8_t ref, const uint8_t* digest);
// CHANGE REFERENCE DATA 00 24 00 ref with the old and the new 16-byte digest.
[[nodiscard]] CCommand ChangeReferenceData(uint8_t ref, const uint8_t* oldDigest, const uint8_t* newDigest);
// GET PIN ERROR COUNTER 80 FC 04 ref, Le 01.
[[nodiscard]] CCommand GetPinErrorCounter(uint8_t ref);
// WRITE KEY 84 F4 type kid with the key record.
[[nodiscard]] CCommand WriteKey(uint8_t keyType, uint8_t kid, const uint8_t* record, uint32_t len);

// GET SERIAL NUMBER 80 EA 00 00, Le 08.
[[nodiscard]] CCommand GetSerialNumber();
// GET OEM ID 80 FC 02 00, Le 04.
[[nodiscard]] CCommand GetOemId();
// SET OEM ID 84 EC 02 00 with the 4-byte id.
[[nodiscard]] CCommand SetOemId(const uint8_t* oemId);

// READ PUBLIC KEY 80 E6 2A kid (P3 00).
[[nodiscard]] CCommand ReadPublicKey(uint8_t kid);
// MANAGE SECURITY ENVIRONMENT 00 22 01 B8 naming the public key kid
// (83 02 kid 2A), followed by 89 40 and kEnvironmentPart modulus bytes when given.
[[nodiscard]] CCommand PublicKeyEnvironment(uint8_t kid, const uint8_t* modulusPart = nullptr);
// MANAGE SECURITY ENVIRONMENT 00 22 01 B8 naming the private key kid whose
// content follows (84 02 kid 22).
[[nodiscard]] CCommand PrivateKeyContentEnvironment(uint8_t kid);
// MANAGE SECURITY ENVIRONMENT 00 22 41 B8 for a private-key operation with kid
// (80 01 80 83 02 kid 22), followed by 89 40 and kEnvironmentPart input bytes when given.
[[nodiscard]] CCommand PrivateKeyOperationEnvironment(uint8_t kid, const uint8_t* inputPart = nullptr);
// PERFORM SECURITY OPERATION 00 2A 86 80 (decipher) over an input block.
[[nodiscard]] CCommand PerformSecurityOperation(const uint8_t* in, uint32_t len);
// GENERATE KEY PAIR 00 46 00 00 with the modulus size in bits, big-endian.
[[nodiscard]] CCommand GenerateKeyPair(uint32_t bits);
// SET KEY COMPONENT 00 46 n 00 with the component, least significant byte first.
[[nodiscard]] CCommand SetKeyComponent(uint8_t component, const uint8_t* bytes, uint32_t len);

// A block cipher's self test: 00 ins 00 00, Le 01.
[[nodiscard]] CCommand CipherSelfTest(uint8_t ins);
// A block cipher over whole 16-byte blocks: 00 ins 4*kid+direction blocks.
[[nodiscard]] CCommand Cipher(uint8_t ins, uint8_t kid, uint8_t direction, const uint8_t* data, uint32_t len);

// DELETE FILE 84 EE 00 00 naming the master file 3F 00.
[[nodiscard]] CCommand DeleteMasterFile();
// CREATE FILE 84 E0 kind 00; the caller appends the file description.
[[nodiscard]] CCommand CreateFile(FileKind kind);
// APPEND KEY RECORD 84 F0 00 n; the caller appends the record.
[[nodiscard]] CCommand AppendKeyRecord(uint8_t n);

}  // namespace card

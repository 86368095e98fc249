// SPDX-License-Identifier: Apache-2.0
#include "device/command_builders.h"

namespace card {

namespace {

constexpr uint8_t kPublicKeyType = 0x2A;
constexpr uint8_t kPrivateKeyType = 0x22;
constexpr uint8_t kBlockSize = 16;

uint8_t High(uint32_t value) { return static_cast<uint8_t>(value >> 8); }
uint8_t Low(uint32_t value) { return static_cast<uint8_t>(value); }

// Takes the command by value and hands it back by move, because CCommand cannot be copied;
// WithData works the same way.
CCommand WithLe(CCommand command, uint8_t le) {
  command.Le(le);
  return command;
}

CCommand WithData(CCommand command, const uint8_t* data, uint32_t len) {
  command.Append(data, len);
  return command;
}

}  // namespace

CCommand GetChallenge() { return WithLe(CCommand(0x00, 0x84, 0x00, 0x00), 8); }

CCommand SelectFile(uint16_t fid) {
  CCommand select(0x00, 0xA4, 0x00, 0x00);
  // The id goes out high byte first: 0xA003 becomes A0 03.
  select.Append({High(fid), Low(fid)});
  return select;
}

CCommand SelectByName(const uint8_t* name, uint32_t len) {
  return WithData(CCommand(0x00, 0xA4, 0x04, 0x00), name, len);
}

CCommand ReadBinary(uint16_t offset, uint8_t count) {
  return WithLe(CCommand(0x00, 0xB0, High(offset), Low(offset)), count);
}

CCommand UpdateBinary(uint16_t offset, const uint8_t* data, uint32_t count) {
  return WithData(CCommand(0x00, 0xD6, High(offset), Low(offset)), data, count);
}

CCommand Verify(uint8_t ref, const uint8_t* digest) { return WithData(CCommand(0x00, 0x20, 0x00, ref), digest, 16); }

CCommand ChangeReferenceData(uint8_t ref, const uint8_t* oldDigest, const uint8_t* newDigest) {
  CCommand change(0x00, 0x24, 0x00, ref);
  // The old digest must come first; together they make a 32-byte data field with no separator, so
  // the order is all that tells them apart.
  change.Append(oldDigest, 16).Append(newDigest, 16);
  return change;
}

// Shares its class and instruction with GetOemId; only the third byte, 04 here and 02 there,
// selects what is returned.
CCommand GetPinErrorCounter(uint8_t ref) { return WithLe(CCommand(0x80, 0xFC, 0x04, ref), 0x01); }

CCommand WriteKey(uint8_t keyType, uint8_t kid, const uint8_t* record, uint32_t len) {
  return WithData(CCommand(0x84, 0xF4, keyType, kid), record, len);
}

CCommand GetSerialNumber() { return WithLe(CCommand(0x80, 0xEA, 0x00, 0x00), 8); }

CCommand GetOemId() { return WithLe(CCommand(0x80, 0xFC, 0x02, 0x00), 4); }

CCommand SetOemId(const uint8_t* oemId) { return WithData(CCommand(0x84, 0xEC, 0x02, 0x00), oemId, 4); }

CCommand ReadPublicKey(uint8_t kid) { return CCommand(0x80, 0xE6, kPublicKeyType, kid); }

CCommand PublicKeyEnvironment(uint8_t kid, const uint8_t* modulusPart) {
  CCommand environment(0x00, 0x22, 0x01, 0xB8);
  environment.Append({0x83, 0x02, kid, kPublicKeyType});
  // The length byte 0x40 is kEnvironmentPart written out, so changing that constant means changing
  // it here and in PrivateKeyOperationEnvironment.
  if (modulusPart != nullptr) environment.Append({0x89, 0x40}).Append(modulusPart, kEnvironmentPart);
  return environment;
}

CCommand PrivateKeyContentEnvironment(uint8_t kid) {
  CCommand environment(0x00, 0x22, 0x01, 0xB8);
  environment.Append({0x84, 0x02, kid, kPrivateKeyType});
  return environment;
}

CCommand PrivateKeyOperationEnvironment(uint8_t kid, const uint8_t* inputPart) {
  CCommand environment(0x00, 0x22, 0x41, 0xB8);
  environment.Append({0x80, 0x01, 0x80, 0x83, 0x02, kid, kPrivateKeyType});
  if (inputPart != nullptr) environment.Append({0x89, 0x40}).Append(inputPart, kEnvironmentPart);
  return environment;
}

CCommand PerformSecurityOperation(const uint8_t* in, uint32_t len) {
  return WithData(CCommand(0x00, 0x2A, 0x86, 0x80), in, len);
}

CCommand GenerateKeyPair(uint32_t bits) {
  CCommand generate(0x00, 0x46, 0x00, 0x00);
  generate.Append({High(bits), Low(bits)});
  return generate;
}

CCommand SetKeyComponent(uint8_t component, const uint8_t* bytes, uint32_t len) {
  // Component 0 would produce the same header as GenerateKeyPair, so callers must pass a nonzero
  // number.
  return WithData(CCommand(0x00, 0x46, component, 0x00), bytes, len);
}

CCommand CipherSelfTest(uint8_t ins) { return WithLe(CCommand(0x00, ins, 0x00, 0x00), 0x01); }

CCommand Cipher(uint8_t ins, uint8_t kid, uint8_t direction, const uint8_t* data, uint32_t len) {
  return WithData(
      CCommand(0x00, ins, static_cast<uint8_t>(4 * kid + direction), static_cast<uint8_t>(len / kBlockSize)), data,
      len);
}

CCommand DeleteMasterFile() {
  CCommand deleteMf(0x84, 0xEE, 0x00, 0x00);
  deleteMf.Append({0x3F, 0x00});
  return deleteMf;
}

CCommand CreateFile(FileKind kind) { return CCommand(0x84, 0xE0, static_cast<uint8_t>(kind), 0x00); }

CCommand AppendKeyRecord(uint8_t n) { return CCommand(0x84, 0xF0, 0x00, n); }

}  // namespace card

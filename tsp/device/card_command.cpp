// SPDX-License-Identifier: Apache-2.0
#include "device/card_command.h"

#include <openssl/crypto.h>

#include <cstring>

namespace card {

namespace {

// Collects a card command in one APDU record, passes it to the device's TransmitAPDU and leaves
// status and response bytes in a reply. Send and SendProtected share Exchange and differ only in
// key, mode and timeout. Record and reply data are wiped on destruction.
constexpr size_t kMaxData = 255;

void Exchange(CUSBTkr9k& device, const CCommand& command, const uint8_t* key, int keyLen, uint8_t mode, CReply& reply,
              uint32_t timeoutMs) {
  if (!command.fits()) {
    reply.sw = CUSBTkr9k::kSwBuildFailed;
    reply.length = 0;
    return;
  }
  // Goes in as the room in reply.data and comes back as the response length without the status
  // word.
  uint32_t length = CReply::kCapacity;
  reply.sw = device.TransmitAPDU(command.apdu(), key, keyLen, mode, reply.data, &length, timeoutMs);
  reply.length = length;
  // A reply that did not fit was not copied: nothing of it can be used.
  if (reply.length > CReply::kCapacity) {
    reply.sw = CUSBTkr9k::kSwExchangeFailed;
    reply.length = 0;
  }
}

}  // namespace

CCommand::CCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2) {
  // Lc and Le of 0 mean no data and no expected length.
  std::memset(&m_apdu, 0, sizeof m_apdu);
  m_apdu.CLA = cla;
  m_apdu.INS = ins;
  m_apdu.P1 = p1;
  m_apdu.P2 = p2;
}

CCommand::~CCommand() { OPENSSL_cleanse(&m_apdu, sizeof m_apdu); }

// The source keeps its copy until its own destructor wipes it.
CCommand::CCommand(CCommand&& other) noexcept : m_apdu(other.m_apdu), m_fits(other.m_fits) {}

CCommand& CCommand::Append(const uint8_t* bytes, size_t count) {
  // Lc never exceeds 255, so the subtraction cannot wrap: with 250 bytes held, 5 more fit and 6 do
  // not.
  if (count > kMaxData - m_apdu.Lc) {
    m_fits = false;
    return *this;
  }
  if (count != 0) std::memcpy(m_apdu.data + m_apdu.Lc, bytes, count);
  m_apdu.Lc = static_cast<uint8_t>(m_apdu.Lc + count);
  return *this;
}

CCommand& CCommand::Append(std::initializer_list<uint8_t> bytes) { return Append(bytes.begin(), bytes.size()); }

CCommand& CCommand::Le(uint8_t le) {
  m_apdu.Le = le;
  return *this;
}

CReply::~CReply() { OPENSSL_cleanse(data, sizeof data); }

void Send(CUSBTkr9k& device, const CCommand& command, CReply& reply, uint32_t timeoutMs) {
  Exchange(device, command, nullptr, 0, CUSBTkr9k::kPlain, reply, timeoutMs);
}

void SendProtected(CUSBTkr9k& device, const CCommand& command, const uint8_t* key, int keyLen,
                   CUSBTkr9k::ProtectionMode mode, CReply& reply) {
  Exchange(device, command, key, keyLen, mode, reply, CUSBTkr9k::kCommandTimeoutMs);
}

}  // namespace card

// SPDX-License-Identifier: Apache-2.0
// Finding and opening the token on the USB buses, its answer-to-reset and its
// inter-process lock.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/interface_claim.h"
#include "device/usb_frame.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"

using our_test_namespace::CProcessMutex;
using our_test_namespace::kMutexExists;

std::atomic<uint8_t> g_ucMaxApduDataSize{0};

namespace {

constexpr char kBusScanLockName[] = "USB_FIND";
constexpr uint32_t kAtrTimeoutMs = 20000;
// The answer-to-reset reply: 6 header bytes, 2 leading payload bytes, the
// answer-to-reset and 3 trailing payload bytes.
constexpr int kAtrReplyMax = 71;
constexpr uint16_t kAtrPayloadOverhead = 5;
constexpr size_t kAtrOffsetInPayload = 2;
static_assert(kAtrReplyMax - usb_frame::kHeaderSize - kAtrPayloadOverhead <= TSP_ATR_AREA_SIZE,
              "every answer-to-reset that fits the reply fits the record");

// Opens an existing named mutex or creates it; results are deliberately not
// checked: a missing lock must not keep a token from being used.
void CreateOrOpen(CProcessMutex& mutex, const char* name) {
  if (mutex.Create(name) == kMutexExists) mutex.Open(name);
}

bool IsToken(const struct usb_device* dev) {
  return dev->descriptor.idVendor == tkr9k_config::kUsbVendorId &&
         dev->descriptor.idProduct == tkr9k_config::kUsbProductId;
}

// The device name is the device file name, a 00 byte and the bus directory
// name; a caller's shorter name matches as a prefix. A longer name matches when
// everything after the key's own terminating 00 is 00 too: modules pass fixed,
// zero-padded buffers.
bool NameMatches(const usb_bus* bus, const struct usb_device* dev, const uint8_t* name, uint32_t nameLen) {
  char key[sizeof dev->filename + sizeof bus->dirname + 2] = {};
  const size_t fileLen = strnlen(dev->filename, sizeof dev->filename);
  const size_t dirLen = strnlen(bus->dirname, sizeof bus->dirname);
  std::memcpy(key, dev->filename, fileLen);
  std::memcpy(key + fileLen + 1, bus->dirname, dirLen);
  const size_t compared = std::min<size_t>(nameLen, fileLen + 1 + dirLen + 1);
  if (nameLen == 0) return true;
  return std::memcmp(key, name, compared) == 0 &&
         std::all_of(name + compared, name + nameLen, [](uint8_t byte) { return byte == 0; });
}

// The bus scan of every process in turn, from a fresh look at the buses:
// another process may be opening a token it is about to list.
class CBusScan {
 public:
  CBusScan() {
    CreateOrOpen(m_lock, kBusScanLockName);
    m_lock.Lock();
    usb_init();
    usb_find_busses();
    usb_find_devices();
  }
  ~CBusScan() { Finish(); }
  CBusScan(const CBusScan&) = delete;
  CBusScan& operator=(const CBusScan&) = delete;

  void Finish() {
    if (m_finished) return;
    m_finished = true;
    m_lock.Unlock();
    m_lock.Close();
  }

 private:
  CProcessMutex m_lock;
  bool m_finished = false;
};

// Calls visit(bus, device) for every token in bus and device order until it
// returns false. The caller holds a CBusScan.
template <typename Visit>
void ScanTokens(Visit visit) {
  for (usb_bus* bus = usb_busses; bus != nullptr; bus = bus->next) {
    for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
      if (IsToken(dev) && !visit(bus, dev)) return;
    }
  }
}

}  // namespace

uint32_t ListTokenDeviceNames(uint8_t* names, uint32_t* count) {
  CBusScan scan;
  const uint32_t capacity = names == nullptr ? 0 : *count;
  uint32_t found = 0;
  ScanTokens([&](usb_bus* bus, struct usb_device* dev) {
    const size_t fileLen = strnlen(dev->filename, sizeof dev->filename);
    const size_t dirLen = strnlen(bus->dirname, sizeof bus->dirname);
    // A name that does not fit an entry could not be passed back whole.
    if (fileLen + 1 + dirLen + 1 > TSP_DEVICE_NAME_SIZE) return true;
    if (found < capacity) {
      uint8_t* entry = names + static_cast<size_t>(found) * TSP_DEVICE_NAME_SIZE;
      std::memset(entry, 0, TSP_DEVICE_NAME_SIZE);
      std::memcpy(entry, dev->filename, fileLen);
      std::memcpy(entry + fileLen + 1, bus->dirname, dirLen);
    }
    ++found;
    return true;
  });
  *count = found;
  return names != nullptr && found > capacity ? TR_BUFFER_TOO_SMALL : TR_OK;
}

CUSBTkr9k::CUSBTkr9k() = default;

CUSBTkr9k::~CUSBTkr9k() { CloseDevice(); }

uint32_t CUSBTkr9k::OpenDevice(const uint8_t* name, uint32_t nameLen) {
  CBusScan scan;

  struct usb_device* found = nullptr;
  usb_bus* foundBus = nullptr;
  ScanTokens([&](usb_bus* bus, struct usb_device* dev) {
    if (!NameMatches(bus, dev, name, nameLen)) return true;
    found = dev;
    foundBus = bus;
    return false;
  });
  if (found != nullptr) {
    m_device = usb_open(found);
    if (m_device != nullptr) {
      char lockName[sizeof found->filename + sizeof foundBus->dirname + 1];
      std::snprintf(lockName, sizeof lockName, "%.*s:%.*s", static_cast<int>(sizeof found->filename), found->filename,
                    static_cast<int>(sizeof foundBus->dirname), foundBus->dirname);
      CreateOrOpen(m_deviceLock, lockName);
      CreateOrOpen(m_sequenceLock, lockName);
    }
  }

  scan.Finish();
  if (m_device == nullptr) return TR_TOKEN_NOT_PRESENT;

  _TSP_TOKEN_ID_INFO info{};
  uint32_t rv = TR_DEVICE_ERROR;
  {
    // Not under the token's lock: a caller may hold that for a long sequence.
    // Reading the answer-to-reset between two of its exchanges disturbs none
    // of them, and the claim keeps it out of any exchange under way.
    const CInterfaceClaim claim(m_device, kAtrTimeoutMs);
    if (claim.held()) rv = im_GetATR(&info);
  }
  TKR9K_CHECK(rv != TR_OK, TR_TOKEN_NOT_RECOGNIZED, "Get ATR error rv : %08x", rv);
  TKR9K_CHECK(info.ucFirstLen != kAtrLength, TR_TOKEN_NOT_RECOGNIZED, "Get ATR error len : %d", info.ucFirstLen);
  m_atr[0] = 0x00;
  std::memcpy(m_atr + 1, info.abFirst, kAtrLength);
  m_atrLen = kStoredAtrLength;
  g_ucMaxApduDataSize = CosVersion() > 0x14 ? 240 : 96;
  return TR_OK;
}

uint32_t CUSBTkr9k::CloseDevice() {
  m_deviceLock.Close();
  m_sequenceLock.Close();
  if (m_device != nullptr) {
    usb_close(m_device);
    m_device = nullptr;
  }
  return TR_OK;
}

uint32_t CUSBTkr9k::LockCard() { return static_cast<uint32_t>(m_deviceLock.Lock()); }

uint32_t CUSBTkr9k::UnLockCard() { return static_cast<uint32_t>(m_deviceLock.Unlock()); }

void CUSBTkr9k::ReleaseCardLock() { m_deviceLock.Close(); }

// The named lock comes first: a thread that waits for it holds nothing else,
// so a holder of the token lock can always get this object's state.
CUSBTkr9k::CCardSequence::CCardSequence(CUSBTkr9k& token) : m_token(token), m_locked(token.m_sequenceLock.Lock() == 0) {
  m_token.m_stateLock.lock();
}

CUSBTkr9k::CCardSequence::~CCardSequence() {
  m_token.m_stateLock.unlock();
  if (m_locked) m_token.m_sequenceLock.Unlock();
}

uint32_t CUSBTkr9k::im_GetATR(_TSP_TOKEN_ID_INFO* info) {
  if (m_device == nullptr) return TR_DEVICE_ERROR;
  if (info == nullptr) return TR_BUFFER_TOO_SMALL;

  uint8_t request[usb_frame::kHeaderSize];
  usb_frame::BuildCommand(usb_frame::kTypeReadAtr, nullptr, 0, request);
  const int written = usb_bulk_write(m_device, usb_frame::kEndpointOut, reinterpret_cast<char*>(request),
                                     sizeof request, kAtrTimeoutMs);
  TKR9K_CHECK(written != static_cast<int>(sizeof request), TR_DEVICE_ERROR, "send APDU : %s; errno : %d",
              usb_strerror(), errno);
  uint8_t reply[kAtrReplyMax];
  const int received =
      usb_bulk_read(m_device, usb_frame::kEndpointIn, reinterpret_cast<char*>(reply), sizeof reply, kAtrTimeoutMs);
  TKR9K_CHECK(received <= static_cast<int>(usb_frame::kHeaderSize), TR_DEVICE_ERROR, "receive data : %s; errno : %d",
              usb_strerror(), errno);
  uint16_t payloadLen = 0;
  const uint8_t* payload = usb_frame::ReplyPayload(reply, received, &payloadLen);
  TKR9K_CHECK(payload == nullptr || payloadLen < kAtrPayloadOverhead, TR_DEVICE_ERROR,
              "receive data : ATR reply declares %u bytes, %d arrived", static_cast<unsigned>(reply[4] << 8 | reply[5]),
              received);
  const uint8_t atrLen = static_cast<uint8_t>(payloadLen - kAtrPayloadOverhead);
  info->ucFirstLen = atrLen;
  info->ucSecondLen = atrLen;
  std::memcpy(info->abFirst, payload + kAtrOffsetInPayload, atrLen);
  std::memcpy(info->abSecond, payload + kAtrOffsetInPayload, atrLen);
  return TR_OK;
}

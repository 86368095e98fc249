// SPDX-License-Identifier: Apache-2.0
// The card's file system: the PKI application, its data areas and label file,
// and the initialisation that lays all of it out on a blank card.
#include <algorithm>
#include <cstring>

#include "device/command_builders.h"
#include "device/pin_digest.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"

using card::CCommand;
using card::CReply;
using card::FileKind;

namespace {

// Selects the PKI application and its files, moves file data in pieces of up to 224 bytes, keeps
// the token label and creates the card's layout. ChangeToPKIApp sets m_inPKIApp, which the calls
// guarded by RequireApp depend on. OpenFile stores a file index, and ReadBinary and WriteBinary
// use it to select that file again when the selection has moved. For initialisation, cmd_InitRoot
// replaces the master file and cmd_CreatePKIApp adds the application with its keys, PINs and data
// files, one MAC-protected step at a time.
constexpr uint32_t kChunk = 224;
constexpr uint32_t kLabelSize = 32;
constexpr uint16_t kFidAtrFile = 0x2F01;
constexpr uint16_t kFidLabel = 0xA003;

constexpr uint8_t kMfAid[16] = {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1', 0, 0};
// Nine bytes are listed and seven zeros follow. All 16 are sent, both when the application is
// created and when it is selected, so a change here loses applications created with the old name.
constexpr uint8_t kPkiAid[16] = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x86, 0x98, 0x07, 0x03};
constexpr uint8_t kRsaKeyE[6] = {0x45, 0x04, 0x01, 0x00, 0x01, 0x00};
// File control tail shared by the elementary files created in the application.
constexpr uint8_t kAccessTail[12] = {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00};

const uint8_t kNoOemId[4] = {0xFF, 0xFF, 0xFF, 0xFF};
const char kNotInApp[] = "Not enter PKI App! Please TSPChangeToPKIApp first!";

uint8_t High(uint32_t value) { return static_cast<uint8_t>(value >> 8); }
uint8_t Low(uint32_t value) { return static_cast<uint8_t>(value); }

// Sends one initialisation step; a refusal is logged with the step's text.
bool InitStep(CUSBTkr9k& device, const char* step, const CCommand& command, const uint8_t* key, int keyLen) {
  CReply reply;
  // A step takes at least two exchanges, because the MAC needs a challenge fetched from the card
  // just before the command.
  card::SendProtected(device, command, key, keyLen, CUSBTkr9k::kMac, reply);
  TKR9K_CHECK(!reply.ok(), false, "%s failed. [%02X %02X]\r\n", step, High(reply.sw), Low(reply.sw));
  return true;
}

// A card without a master file refuses this; that is as good as success.
void DeleteMasterFile(CUSBTkr9k& device) {
  // The result is dropped, so initialisation carries on after a refusal, which InitStep has
  // logged.
  InitStep(device, "Delete MF", card::DeleteMasterFile(), CUSBTkr9k::tc, sizeof CUSBTkr9k::tc);
}

}  // namespace

// Sets the flag that RequireApp tests. A failed selection returns before that and leaves the flag
// as it was.
uint32_t CUSBTkr9k::ChangeToPKIApp() {
  const uint32_t rv = cmd_SelectAppDF();
  TKR9K_CHECK(rv != TR_OK, rv, "CUSBTkr9k::ChangeToPKIApp() failed! rv = 0x%x", rv);
  m_inPKIApp = 1;
  return TR_OK;
}

// Tests the flag only and sends nothing, so it does not prove that the application is still the
// card's current one. GetTokenLabel and cmd_SetTokenLabel select it again themselves.
uint32_t CUSBTkr9k::RequireApp() const {
  TKR9K_CHECK(!m_inPKIApp, TR_APP_NOT_SELECTED, kNotInApp);
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_SelectAppDF() { return im_SelectDFByAID(kPkiAid, sizeof kPkiAid); }

uint32_t CUSBTkr9k::im_SelectDFByAID(const uint8_t* name, uint32_t len) {
  const CCommand select = card::SelectByName(name, len);
  if (!select.fits()) return TR_ARGUMENTS_BAD;
  CReply reply;
  card::Send(*this, select, reply);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "im_SelectDFByAID() failed!  resp = 0x%04X", reply.sw);
  return TR_OK;
}

// A successful select by file id is recorded in TransmitAPDU, which later lets im_SelectOpenedFile
// skip a repeated one.
uint32_t CUSBTkr9k::im_SelectFileByFID(uint16_t fid) {
  const CCommand select = card::SelectFile(fid);
  CReply reply;
  card::Send(*this, select, reply);
  return reply.ok() ? TR_OK : TR_DEVICE_ERROR;
}

// Selects the file and takes the size from the last two bytes of the answer, high byte first: 08
// 00 gives 2048. The file stays selected afterwards. With a null size the call is just a checked
// select. An answer of fewer than two bytes gives size 0 and still TR_OK.
uint32_t CUSBTkr9k::im_GetEFSize(uint16_t fid, uint32_t* size) {
  const CCommand select = card::SelectFile(fid);
  CReply reply;
  card::Send(*this, select, reply);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "Select File returned 0x%04X", reply.sw);
  if (size == nullptr) return TR_OK;
  if (reply.length < 2) {
    TKR9K_LOG_ERROR("Can not get file size, COS Version is invalid!");
    *size = 0;
  } else {
    *size = (static_cast<uint32_t>(reply.data[reply.length - 2]) << 8) | reply.data[reply.length - 1];
  }
  return TR_OK;
}

// Index 2 is the public area and index 3 the private one, under the ids cmd_CreatePKIApp gives
// them. A result of 0 means no such file, which cmd_GetEFSize and cmd_OpenFile turn into
// TR_ARGUMENTS_BAD.
uint16_t CUSBTkr9k::im_FileIndexToID(uint8_t index) {
  switch (index) {
    case 2: return 0xA001;
    case 3: return 0xA002;
    default: TKR9K_LOG_ERROR("TSP_FileIndexToID():: No such index. Invalid Parameter!"); return 0;
  }
}

uint32_t CUSBTkr9k::cmd_GetEFSize(uint8_t index, uint32_t* size) {
  const uint16_t fid = im_FileIndexToID(index);
  TKR9K_CHECK(fid == 0, TR_ARGUMENTS_BAD, "Invalid Parameter!");
  return im_GetEFSize(fid, size);
}

uint32_t CUSBTkr9k::OpenFile(uint8_t index, _TSP_FILE_INFO* pInfo) {
  TKR9K_TRY(RequireApp());
  // Cleared first, so after a failed open no file counts as open and reads or writes stop at their
  // index check instead of reaching the previous file.
  m_currentFileIndex = 0;
  const uint32_t rv = cmd_OpenFile(index, pInfo);
  TKR9K_CHECK(rv != TR_OK, rv, "OpenFile failed! rv = 0x%x", rv);
  m_currentFileIndex = index;
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_OpenFile(uint8_t index, _TSP_FILE_INFO* pInfo) {
  const uint16_t fid = im_FileIndexToID(index);
  TKR9K_CHECK(fid == 0, TR_ARGUMENTS_BAD, "Invalid Parameter!");
  uint32_t size = 0;
  uint32_t rv = im_GetEFSize(fid, &size);
  // A failed size query stores 0 rather than leaving an old value in the caller's record; pInfo
  // may be null.
  if (pInfo) pInfo->ulFileSize = rv == TR_OK ? size : 0;
  TKR9K_CHECK(rv != TR_OK, rv, "Get File size failed!");
  rv = im_SelectFileByFID(fid);
  TKR9K_CHECK(rv != TR_OK, rv, "cmd_SelectFileByFID failed! rv = 0x%x", rv);
  return TR_OK;
}

// Needs a successful OpenFile first. *pulLen is the number of bytes wanted and is not updated. A
// length of 0 is accepted, even with null data, and returns TR_OK once the file is selected.
uint32_t CUSBTkr9k::ReadBinary(uint32_t offset, uint32_t* pulLen, uint8_t* data) {
  TKR9K_TRY(RequireApp());
  TKR9K_CHECK(m_currentFileIndex == 0, TR_DEVICE_ERROR, "File's id to be read is invalid!");
  if (pulLen == nullptr || (data == nullptr && *pulLen != 0)) return TR_ARGUMENTS_BAD;
  TKR9K_TRY(im_SelectOpenedFile());
  TKR9K_TRY(cmd_ReadFile(offset, data, *pulLen), "ReadBinary-cmd_ReadFile failed! rv = 0x%x");
  return TR_OK;
}

// Checks in the same order as ReadBinary: application, open file, arguments. No command goes out
// until all three pass.
uint32_t CUSBTkr9k::WriteBinary(uint32_t offset, uint32_t* pulLen, const uint8_t* data) {
  TKR9K_TRY(RequireApp());
  TKR9K_CHECK(m_currentFileIndex == 0, TR_DEVICE_ERROR, "File's id to be written is invalid!");
  if (pulLen == nullptr || (data == nullptr && *pulLen != 0)) return TR_ARGUMENTS_BAD;
  TKR9K_TRY(im_SelectOpenedFile());
  TKR9K_TRY(cmd_WriteFile(offset, data, *pulLen), "WriteBinary-cmd_WriteFile failed! rv = 0x%x");
  return TR_OK;
}

uint32_t CUSBTkr9k::im_SelectOpenedFile() {
  const uint16_t fid = im_FileIndexToID(static_cast<uint8_t>(m_currentFileIndex));
  // The select is skipped only if the last recorded selection was this file and the selection
  // counter has not moved since. A raw command other than VERIFY clears the record, so the file is
  // then selected again.
  if (im_StillSelected(fid)) return TR_OK;
  TKR9K_TRY(im_SelectFileByFID(fid), "cmd_SelectFileByFID failed! rv = 0x%x");
  return TR_OK;
}

// Reads from the currently selected file. A len of 500 at offset 0 becomes two pieces of 224 at 0
// and 224, then one of 52 at 448. An error ends the read with the earlier pieces already in data.
uint32_t CUSBTkr9k::cmd_ReadFile(uint32_t offset, uint8_t* data, uint32_t len) {
  const uint32_t chunks = len / kChunk;
  const uint32_t rest = len % kChunk;
  for (uint32_t i = 0; i < chunks; ++i) {
    // Only 16 bits of the position travel, as two bytes, so the range read must end within the
    // first 65536 bytes.
    const uint32_t position = (offset + kChunk * i) & 0xFFFF;
    const uint32_t rv = im_ReadBinary(High(position), Low(position), kChunk, data + kChunk * i);
    TKR9K_CHECK(rv != TR_OK, rv, "im_ReadBinary(0x%X,0x%X,0x%X) ", High(position), Low(position),
                static_cast<unsigned>(rest));
  }
  // Reached when len is 0 or a multiple of 224, such as 448, and the loop has done all the work.
  // The result is success even though a line is logged.
  if (rest == 0) {
    TKR9K_LOG_ERROR("i_ReadBinary: Len = 0.ulDataLen=0x%X", static_cast<unsigned>(len));
    return TR_OK;
  }
  const uint32_t position = (offset + kChunk * chunks) & 0xFFFF;
  uint8_t* target = data + kChunk * chunks;
  const uint32_t rv = im_ReadBinary(High(position), Low(position), rest, target);
  TKR9K_CHECK(rv != TR_OK, rv, "im_ReadBinary(0x%X,0x%X,0x%X,0x%lX) ", High(position), Low(position),
              static_cast<unsigned>(rest), reinterpret_cast<unsigned long>(target));
  return TR_OK;
}

// Splits the data as cmd_ReadFile does and writes to whichever file is selected. A failing piece
// ends the write, while the pieces before it stay on the card.
uint32_t CUSBTkr9k::cmd_WriteFile(uint32_t offset, const uint8_t* data, uint32_t len) {
  const uint32_t chunks = len / kChunk;
  const uint32_t rest = len % kChunk;
  for (uint32_t i = 0; i < chunks; ++i) {
    const uint32_t position = (offset + kChunk * i) & 0xFFFF;
    const uint8_t* source = data + kChunk * i;
    const uint32_t rv = im_WriteBinary(High(position), Low(position), source, kChunk);
    TKR9K_CHECK(rv != TR_OK, rv, "cmdWriteFile(0x%X,0x%X,0x%lX,0x%X) failed!", High(position), Low(position),
                reinterpret_cast<unsigned long>(source), static_cast<unsigned>(kChunk));
  }
  // Nothing is left to send, so no empty update goes to the card.
  if (rest == 0) {
    TKR9K_LOG_ERROR("i_WriteBinary: Len=0. ulDataLen=0x%X", static_cast<unsigned>(len));
    return TR_OK;
  }
  const uint32_t position = (offset + kChunk * chunks) & 0xFFFF;
  const uint32_t rv = im_WriteBinary(High(position), Low(position), data + kChunk * chunks, rest);
  TKR9K_CHECK(rv != TR_OK, rv, "i_WriteBinary(0x%X,0x%X,0x%X)", High(position), Low(position),
              static_cast<unsigned>(rest));
  return TR_OK;
}

// Joins the two offset bytes again: 0x01 and 0xC0 give 0x01C0, which is 448.
uint32_t CUSBTkr9k::im_ReadBinary(uint8_t offHi, uint8_t offLo, uint8_t count, uint8_t* data) {
  CReply reply;
  card::Send(*this, card::ReadBinary(static_cast<uint16_t>(offHi << 8 | offLo), count), reply);
  // A short answer would leave part of the caller's buffer unread: a failure.
  TKR9K_CHECK(!reply.ok() || reply.length < count, TR_DEVICE_ERROR, "im_ReadBinary() failed!  resp = 0x%04X", reply.sw);
  // The caller's buffer is touched only after the check, and answer bytes beyond count are
  // dropped.
  std::memcpy(data, reply.data, count);
  return TR_OK;
}

uint32_t CUSBTkr9k::im_WriteBinary(uint8_t offHi, uint8_t offLo, const uint8_t* data, uint8_t count) {
  const CCommand update = card::UpdateBinary(static_cast<uint16_t>(offHi << 8 | offLo), data, count);
  // Data too long for one command is reported as a bad argument before any traffic.
  if (!update.fits()) return TR_ARGUMENTS_BAD;
  CReply reply;
  card::Send(*this, update, reply);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "im_WriteBinary() failed!  resp = 0x%04X", reply.sw);
  return TR_OK;
}

uint32_t CUSBTkr9k::GetTokenLabel(uint8_t* label) {
  TKR9K_TRY(RequireApp());
  // The label file is selected by id below the application, so the application has to be current
  // first. A file opened with OpenFile loses its selection here and gets it back on the next read
  // or write.
  const uint32_t rv = cmd_SelectAppDF();
  TKR9K_CHECK(rv != TR_OK, rv, "SelectAppDF() failed!");
  return cmd_GetTokenLabel(label);
}

// Past the file select, all 32 bytes of label are written, with no terminator. If the read fails,
// the cleared buffer turns into 32 blanks and the error is returned.
uint32_t CUSBTkr9k::cmd_GetTokenLabel(uint8_t* label) {
  uint32_t rv = im_SelectFileByFID(kFidLabel);
  TKR9K_CHECK(rv != TR_OK, rv, "Open Token label file failed!");
  std::memset(label, 0, kLabelSize);
  rv = im_ReadBinary(0, 0, kLabelSize, label);
  // Stored zero-padded, shown blank-padded.
  uint8_t* end = label + kLabelSize;
  // Everything from the first zero on becomes blank: a stored "ABC" comes back as ABC and 29
  // blanks. A full 32-byte label has no zero and stays as it is.
  uint8_t* zero = std::find(label, end, 0);
  std::fill(zero, end, ' ');
  return rv;
}

uint32_t CUSBTkr9k::SetTokenLabel(const uint8_t* label) {
  TKR9K_TRY(RequireApp());
  return cmd_SetTokenLabel(label);
}

uint32_t CUSBTkr9k::cmd_SetTokenLabel(const uint8_t* label) {
  uint32_t rv = cmd_SelectAppDF();
  TKR9K_CHECK(rv != TR_OK, rv, "SelectAppDF() failed!");
  rv = im_SelectFileByFID(kFidLabel);
  TKR9K_CHECK(rv != TR_OK, rv, "Open Token label file failed!");
  uint8_t stored[kLabelSize] = {};
  // The label needs a terminating zero or 32 readable bytes, and longer text is cut at 32. The
  // full zero-padded field is written, so nothing of a longer old label remains.
  std::memcpy(stored, label, strnlen(reinterpret_cast<const char*>(label), kLabelSize));
  return im_WriteBinary(0, 0, stored, kLabelSize);
}

// Mode 0 only resets the OEM id and deletes the master file. Other modes delete it too, then
// create a new one and its answer-to-reset file, so a failure after the deletion does not bring
// the old contents back. The two unnamed parameters are ignored.
uint32_t CUSBTkr9k::cmd_InitRoot(uint8_t mode, const uint8_t*, uint32_t, const uint8_t* atr, uint32_t atrLen) {
  // The answer-to-reset file holds atrLen - 2 bytes, and its size travels in one byte.
  if (mode != 0 && (atr == nullptr || atrLen < 2 || atrLen - 2 > 0xFF)) return TR_ARGUMENTS_BAD;

  if (mode == 0) SetOEMID(kNoOemId);
  DeleteMasterFile(*this);
  if (mode == 0) return TR_OK;

  CCommand createMf = card::CreateFile(FileKind::kMaster);
  createMf.Append({0x3F, 0x00, 0x04, 0x10, 0x00, 0x50, 0xC0, 0xC0, 0x10});
  createMf.Append(kMfAid, sizeof kMfAid);
  // The new master file carries init_key, and the steps after its creation are sent under that
  // key. Deleting and creating the master file itself use tc.
  createMf.Append(init_key, sizeof init_key);
  if (!InitStep(*this, "Create MF", createMf, tc, sizeof tc)) {
    return TR_GENERAL_ERROR;
  }

  const uint32_t atrFileSize = atrLen - 2;
  CCommand createAtrFile = card::CreateFile(FileKind::kElementary);
  createAtrFile.Append({High(kFidAtrFile), Low(kFidAtrFile), 0x00, Low(atrFileSize), 0x00, 0x80, 0x00, 0xC0, 0xC0});
  createAtrFile.Append({0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00});
  if (!InitStep(*this, "Create ATR file", createAtrFile, init_key, sizeof init_key)) {
    return TR_CREATE_FILE_FAILED;
  }
  // No select comes before this write, so it relies on the file just created being the current
  // one. The first two bytes of atr are left out, matching atrFileSize.
  if (cmd_WriteFile(0, atr + 2, atrFileSize) != TR_OK) {
    // Without its answer-to-reset file the master file is useless: undo it.
    SetOEMID(kNoOemId);
    DeleteMasterFile(*this);
    return TR_WRITE_FILE_FAILED;
  }
  return TR_OK;
}

// Checks the sizes, PINs and name before the first command, then creates the application, its key
// records, the label and the two data areas in that order. The first failure ends the work, and
// what was created up to then stays on the card.
uint32_t CUSBTkr9k::cmd_CreatePKIApp(uint8_t soTries, uint8_t userTries, uint32_t ulPubSize, uint32_t ulPriSize,
                                     uint32_t ulSOPinLen, uint32_t ulUserPinLen, uint32_t ulTokenNameLen,
                                     const uint8_t* pSOPin, const uint8_t* pUserPin, const uint8_t* pTokenName) {
  TKR9K_CHECK(ulPubSize == 0 || ulPriSize == 0, TR_ARGUMENTS_BAD, "Invalid Param(ulPubSize/ulPriSize).");
  TKR9K_CHECK(pSOPin == nullptr || ulSOPinLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pSOPin/ulSOPinLen).");
  TKR9K_CHECK(pUserPin == nullptr || ulUserPinLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pUserPin/ulUserPinLen).");
  TKR9K_CHECK(pTokenName == nullptr || ulTokenNameLen == 0, TR_ARGUMENTS_BAD,
              "Invalid Param(pTokenName/ulTokenNameLen).");
  // The PIN records below carry these digests, not the PINs themselves.
  const CPinDigest soDigest(pSOPin, ulSOPinLen);
  const CPinDigest userDigest(pUserPin, ulUserPinLen);

  const uint8_t* key = init_key;
  const int keyLen = sizeof init_key;

  CCommand createAdf = card::CreateFile(FileKind::kApplication);
  createAdf.Append({0x20, 0x01, 0x06, 0x01, 0x25, 0x3A, 0xC0, 0xC0, 0x10});
  createAdf.Append(kPkiAid, sizeof kPkiAid);
  // The application receives the same key that protects the steps, so the steps after it go on
  // with init_key.
  createAdf.Append(key, keyLen);
  if (!InitStep(*this, "Create ADF3", createAdf, key, keyLen)) return TR_CREATE_APP_FAILED;

  CCommand createGpkf = card::CreateFile(FileKind::kElementary);
  createGpkf.Append({0xFF, 0xFD, 0x09, 0xBD, 0x15, 0x80, 0x00});
  createGpkf.Append(kAccessTail, sizeof kAccessTail);
  if (!InitStep(*this, "Create GPKF file", createGpkf, key, keyLen)) return TR_CREATE_FILE_FAILED;

  // Ids 1 to 9 each get a private slot and then a public one, so a full run sends 18 protected
  // commands.
  for (uint8_t kid = 1; kid <= 9; ++kid) {
    CCommand privateSlot = card::AppendKeyRecord(kid);
    privateSlot.Append({0x04, 0x0A, 0x22, 0x34, 0x04, 0x34, 0x40, 0x00, 0x00});
    privateSlot.Append(kRsaKeyE, sizeof kRsaKeyE);
    privateSlot.Append({0xE9, 0x82, 0x04, 0x00});
    if (!InitStep(*this, "Allocate 1024b in IKF", privateSlot, key, keyLen)) return TR_KEY_SETUP_FAILED;

    CCommand publicSlot = card::AppendKeyRecord(kid);
    publicSlot.Append({0x01, 0x0A, 0x2A, 0x10, 0x04, 0x10, 0x40, 0x00, 0x00});
    publicSlot.Append(kRsaKeyE, sizeof kRsaKeyE);
    publicSlot.Append({0x4E, 0x82, 0x01, 0x00});
    if (!InitStep(*this, "Allocate 1024b in GPKF", publicSlot, key, keyLen)) return TR_KEY_SETUP_FAILED;
  }

  CCommand maintainKey = card::AppendKeyRecord(0x00);
  maintainKey.Append({0x00, 0x10, 0x83, 0x10, 0x10, 0xC0, 0x01, 0x00, 0x00});
  maintainKey.Append(KeyMaintain, sizeof KeyMaintain);
  if (!InitStep(*this, "Append adf3 KeyMaintain", maintainKey, key, keyLen)) return TR_KEY_SETUP_FAILED;

  static const uint8_t kEmptyKey[16] = {};
  // Id 0x0A follows directly on the slots' ids 1 to 9.
  CCommand ssf33Key = card::AppendKeyRecord(0x0A);
  ssf33Key.Append({0x00, 0x10, 0x30, 0x10, 0x10, 0x34, 0x01, 0x00, 0x00});
  ssf33Key.Append(kEmptyKey, sizeof kEmptyKey);
  if (!InitStep(*this, "Append adf3 SSF33", ssf33Key, key, keyLen)) return TR_KEY_SETUP_FAILED;

  // Id 0 is also used by the KeyMaintain record above, so the id alone does not tell records
  // apart. Their attribute bytes differ, 0x8B here against 0x83 there.
  CCommand userPin = card::AppendKeyRecord(0x00);
  userPin.Append({0x00, 0x10, 0x8B, 0x10, 0x04, 0x38, 0x01, userTries, 0x00});
  userPin.Append(userDigest.data(), CPinDigest::kSize);
  if (!InitStep(*this, "Append ASCII PIN", userPin, key, keyLen)) return TR_KEY_SETUP_FAILED;

  CCommand soPin = card::AppendKeyRecord(0x01);
  // soTries takes the same place here as userTries in the user PIN record.
  soPin.Append({0x00, 0x10, 0x8B, 0x10, 0x08, 0xC0, 0x01, soTries, 0x00});
  soPin.Append(soDigest.data(), CPinDigest::kSize);
  if (!InitStep(*this, "Append ASCII PUK", soPin, key, keyLen)) return TR_KEY_SETUP_FAILED;

  CCommand createLabel = card::CreateFile(FileKind::kElementary);
  // The bytes 0x00, 0x20 after the file id are the size, 32. They must follow kLabelSize, because
  // cmd_SetTokenLabel writes that many bytes.
  createLabel.Append({High(kFidLabel), Low(kFidLabel), 0x00, 0x20, 0x00, 0x80, 0x00});
  createLabel.Append(kAccessTail, sizeof kAccessTail);
  if (!InitStep(*this, "Create Token Label file", createLabel, key, keyLen)) return TR_CREATE_FILE_FAILED;

  // The name need not be terminated within its given length.
  uint8_t label[kLabelSize] = {};
  // A name of 40 bytes is cut to 32. A shorter one leaves zeros behind it, which is where
  // cmd_SetTokenLabel stops copying.
  std::memcpy(label, pTokenName, std::min(ulTokenNameLen, kLabelSize));
  TKR9K_TRY(cmd_SetTokenLabel(label));

  CCommand publicArea = card::CreateFile(FileKind::kElementary);
  // The size goes out as two bytes, high byte first, so 0x1234 is sent as 12 34 and ulPubSize must
  // not exceed 0xFFFF. The same holds for ulPriSize below.
  publicArea.Append({0xA0, 0x01, High(ulPubSize), Low(ulPubSize), 0x00, 0x80, 0x00});
  publicArea.Append(kAccessTail, sizeof kAccessTail);
  if (!InitStep(*this, "Create Public area file", publicArea, key, keyLen)) return TR_CREATE_FILE_FAILED;

  CCommand privateArea = card::CreateFile(FileKind::kElementary);
  privateArea.Append({0xA0, 0x02, High(ulPriSize), Low(ulPriSize), 0x00, 0x80, 0x00, 0x34, 0x34});
  // The two 0x34 bytes above stand in for the first two of the shared tail. Skipping those keeps
  // the field at 19 bytes, as for the public area.
  privateArea.Append(kAccessTail + 2, sizeof kAccessTail - 2);
  if (!InitStep(*this, "Create Private area file", privateArea, key, keyLen)) return TR_CREATE_FILE_FAILED;

  // Drops the PIN state held from before, since the PIN records are new. The outcome of GetPinInfo
  // does not change the result.
  m_pinInfo = {};
  GetPinInfo();
  return TR_OK;
}

// SPDX-License-Identifier: Apache-2.0
// One open Tokra9000 token: USB transport, command construction with secure
// messaging, and the card commands built on them. Each group of methods lives
// in its own source file (transport, APDU builder, files, PINs, RSA, ciphers).
#pragma once

#include <usb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "interface/tkr9ktsp.h"
#include "support/process_mutex.h"
#include "tkr9k_build_config.h"

// Data bytes per on-card cipher command; set by every successful OpenDevice from
// the card operating system version (0 until a token has been opened).
extern std::atomic<uint8_t> g_ucMaxApduDataSize;

// The device names of the tokens on the buses, in bus and device order, as
// TSPListTokens reports them (TSP_DEVICE_NAME_SIZE bytes each). *count:
// capacity in entries in, tokens found out; names null asks for the count.
uint32_t ListTokenDeviceNames(uint8_t* names, uint32_t* count);

class CUSBTkr9k {
 public:
  // One command as the card commands describe it; the builder turns it into bytes.
  struct APDU {
    uint8_t CLA;
    uint8_t INS;
    uint8_t P1;
    uint8_t P2;
    uint8_t Lc;  // 0: no data field
    uint8_t data[256];
    uint8_t Le;  // 0: no Le byte
  };

  enum ProtectionMode : uint8_t {
    kPlain = 0,
    kMac = 1,
    kEncryptMac = 2,
    kSmMac = 3,         // secure-messaging data objects; not built (see im_BuildAPDU)
    kSmEncryptMac = 4,  // secure-messaging data objects; not built (see im_BuildAPDU)
  };

  // Secure-messaging keys of this build; they must equal the keys in the tokens.
  static constexpr const uint8_t (&tc)[8] = tkr9k_config::kTcKey;                  // single DES
  static constexpr const uint8_t (&init_key)[16] = tkr9k_config::kInitKey;         // two-key 3DES
  static constexpr const uint8_t (&KeyMaintain)[16] = tkr9k_config::kMaintainKey;  // two-key 3DES

  // Retry counters and PKCS#11-style PIN state flags, as reported to the module.
  struct PinInfo {
    uint8_t ucSOMaxTries;
    uint8_t ucSOTriesLeft;
    uint8_t ucUserMaxTries;
    uint8_t ucUserTriesLeft;
    uint32_t ulFlags;
  };

  static constexpr uint32_t kCommandTimeoutMs = 20000;
  static constexpr uint32_t kAtrLength = 17;                    // as the token sends it
  static constexpr uint32_t kStoredAtrLength = kAtrLength + 1;  // with the leading 00
  static constexpr uint16_t kSwSuccess = 0x9000;
  static constexpr uint16_t kSwBuildFailed = 0x6988;     // protected command not built
  static constexpr uint16_t kSwExchangeFailed = 0x0000;  // nothing usable came back
  static constexpr size_t kCommandBufferSize = 300;      // room for any built command

  CUSBTkr9k();
  virtual ~CUSBTkr9k();
  CUSBTkr9k(const CUSBTkr9k&) = delete;
  CUSBTkr9k& operator=(const CUSBTkr9k&) = delete;

  // Holds the token for one sequence of card commands, so that no other
  // thread or process sends a command in between: the token's named lock
  // (recursive for a thread that holds it already, also through another
  // handle) and this object's state. A token whose lock could not be opened
  // is still guarded within this object.
  class CCardSequence {
   public:
    explicit CCardSequence(CUSBTkr9k& token);
    ~CCardSequence();
    CCardSequence(const CCardSequence&) = delete;
    CCardSequence& operator=(const CCardSequence&) = delete;

   private:
    CUSBTkr9k& m_token;
    bool m_locked;
  };

  // ---- USB transport and exchange (usb_transport.cpp, apdu_exchange.cpp)
  uint32_t OpenDevice(const uint8_t* name, uint32_t nameLen);
  uint32_t CloseDevice();
  // The lock a caller takes around its own sequences (TSPLockToken).
  uint32_t LockCard();
  uint32_t UnLockCard();
  // Gives up what the caller's LockCard calls still hold, whichever thread
  // took them; LockCard fails from then on.
  void ReleaseCardLock();
  uint32_t im_GetATR(_TSP_TOKEN_ID_INFO* info);
  // *respLen: capacity in, payload bytes (data and SW1 SW2) out, 0 on failure.
  void im_TxAPDU(const uint8_t* apdu, uint16_t apduLen, uint8_t* resp, uint16_t* respLen, uint32_t timeoutMs);
  // Claims the interface for one exchange, waiting while another handle holds
  // it, and sends nothing without the claim; returns the status word (0x0000 when
  // the exchange failed). *dataLen: capacity in, response data length out; data
  // is copied only when it fits, so callers must compare the length they get
  // with the capacity they gave.
  [[nodiscard]] uint16_t im_Transmit(const uint8_t* apdu, int apduLen, uint8_t* data, uint32_t* dataLen,
                                     uint32_t timeoutMs);
  [[nodiscard]] uint16_t TransmitAPDU(APDU apdu, const uint8_t* key, int keyLen, uint8_t mode, uint8_t* data,
                                      uint32_t* dataLen, uint32_t timeoutMs);
  // Raw command for TSPDirectCmd: response data followed by SW1 SW2.
  [[nodiscard]] uint32_t TransmitAPDU(const uint8_t* apdu, uint32_t apduLen, uint8_t* resp, uint32_t* respLen);

  // ---- Command construction and secure messaging (apdu_builder.cpp)
  // Writes the command bytes to out (kCommandBufferSize bytes) and returns their
  // count, 0 when no command could be built. Protected modes fetch a challenge
  // from the card first. Modes 3 and 4 are not built.
  [[nodiscard]] int im_BuildAPDU(APDU apdu, uint8_t* out, const uint8_t* key, int keyLen, uint8_t mode);

  // ---- Identity read without card traffic
  uint32_t cmd_GetTokenID(_TSP_TOKEN_ID_INFO* info);

  // ---- Card file system and PKI application
  uint32_t ChangeToPKIApp();
  // The opening step of every operation that works inside the PKI application.
  [[nodiscard]] uint32_t RequireApp() const;
  uint32_t cmd_SelectAppDF();
  uint32_t im_SelectDFByAID(const uint8_t* name, uint32_t len);
  uint32_t im_SelectFileByFID(uint16_t fid);
  uint32_t im_GetEFSize(uint16_t fid, uint32_t* size);
  uint32_t cmd_GetEFSize(uint8_t index, uint32_t* size);
  uint16_t im_FileIndexToID(uint8_t index);
  uint32_t OpenFile(uint8_t index, _TSP_FILE_INFO* pInfo);
  uint32_t cmd_OpenFile(uint8_t index, _TSP_FILE_INFO* pInfo);
  // The card has one selection for every handle and process: read and write
  // select the opened file again when anything else was selected since this
  // object selected it (the label, or another handle's or process's file).
  uint32_t ReadBinary(uint32_t offset, uint32_t* pulLen, uint8_t* data);
  uint32_t WriteBinary(uint32_t offset, uint32_t* pulLen, const uint8_t* data);
  uint32_t cmd_ReadFile(uint32_t offset, uint8_t* data, uint32_t len);
  uint32_t cmd_WriteFile(uint32_t offset, const uint8_t* data, uint32_t len);
  uint32_t im_ReadBinary(uint8_t offHi, uint8_t offLo, uint8_t count, uint8_t* data);
  uint32_t im_WriteBinary(uint8_t offHi, uint8_t offLo, const uint8_t* data, uint8_t count);
  uint32_t GetTokenLabel(uint8_t* label);
  uint32_t SetTokenLabel(const uint8_t* label);
  uint32_t cmd_GetTokenLabel(uint8_t* label);
  uint32_t cmd_SetTokenLabel(const uint8_t* label);
  uint32_t cmd_InitRoot(uint8_t mode, const uint8_t* reserved, uint32_t reservedLen, const uint8_t* atr,
                        uint32_t atrLen);
  uint32_t cmd_CreatePKIApp(uint8_t soTries, uint8_t userTries, uint32_t ulPubSize, uint32_t ulPriSize,
                            uint32_t ulSOPinLen, uint32_t ulUserPinLen, uint32_t ulTokenNameLen, const uint8_t* pSOPin,
                            const uint8_t* pUserPin, const uint8_t* pTokenName);

  // ---- PINs
  static void im_GetPkiPin(const uint8_t* pin, uint32_t len, uint8_t digest[16]);
  uint32_t VerifyPin(uint32_t ulFlags, const uint8_t* pin, uint32_t len);
  uint32_t cmd_VerifyPin(uint32_t ulFlags, const uint8_t* pin, uint32_t len);
  uint32_t cmd_VerifySOPin(const uint8_t* pin, uint32_t len);
  uint32_t cmd_VerifyUPin(const uint8_t* pin, uint32_t len);
  uint32_t ChangePin(uint32_t ulFlags, const uint8_t* oldPin, uint32_t oldLen, const uint8_t* newPin, uint32_t newLen);
  uint32_t cmd_ChangeSOPin(const uint8_t* oldPin, uint32_t oldLen, const uint8_t* newPin, uint32_t newLen);
  uint32_t cmd_ChangeUPin(const uint8_t* oldPin, uint32_t oldLen, const uint8_t* newPin, uint32_t newLen);
  uint32_t InitPin(const uint8_t* soPin, uint32_t soLen, const uint8_t* userPin, uint32_t userLen);
  uint32_t cmd_InitUPin(const uint8_t* pin, uint32_t len);
  uint32_t im_WriteKeyUpdate(uint8_t keyId, uint8_t keyType, const uint8_t* record, uint32_t len);
  uint32_t cmd_GetPinEC(uint8_t ref, uint8_t& counter);
  PinInfo* GetPinInfo();
  uint32_t im_VerifyPin(uint8_t ref, const uint8_t* digest);
  uint32_t im_VerifyChangePin(uint8_t ref, const uint8_t* oldDigest, const uint8_t* newDigest);

  // ---- RSA keys
  static bool im_ChechKidValid(uint8_t kid);
  void im_SetKid(uint8_t kid);
  uint32_t im_GetKeyNLen(uint8_t kid);
  static void im_InvertBuffer(uint8_t* buf, uint32_t len);
  uint32_t GenRSAKeyPair(_TSP_KEY_PAIR_INDEX kprID, _TSP_PUBLIC_KEY* pKey);
  uint32_t WriteRSAKey(uint32_t ulKeyIndex, uint32_t ulKeyType, const void* pKey);
  uint32_t ReadRSAPubKey(uint32_t ulKeyIndex, _TSP_PUBLIC_KEY* pKey);
  uint32_t Sign(uint32_t ulMechanism, uint32_t ulKeyIndex, const uint8_t* data, uint32_t len, uint8_t* sig,
                uint32_t* pulSigLen);
  uint32_t Decrypt(uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* in, uint32_t inLen, uint8_t* out,
                   uint32_t* pulOutLen);
  uint32_t RSADecrypt(uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* in, uint32_t inLen, uint8_t* out,
                      uint32_t* pulOutLen);
  uint32_t cmd_GenerateKeyPair(uint8_t pubKid, uint8_t prvKid, uint32_t bits);
  uint32_t cmd_WriteRSAPubKey(uint8_t kid, const uint8_t* modulus, uint32_t modLen, const uint8_t* exponent,
                              uint32_t expLen);
  uint32_t im_WriteRSAPubKey(uint8_t kid, const uint8_t* modulus, uint32_t modLen, const uint8_t* exponent,
                             uint32_t expLen);
  uint32_t cmd_WriteRSAPriKey(uint8_t kid, const _TSP_RSA_PRIVATE_KEY* key);
  uint32_t im_WriteRSAPriKey(uint8_t kid, const _TSP_RSA_PRIVATE_KEY* key);
  uint32_t im_WriteRSA_Aux(uint8_t kid, uint8_t component, const uint8_t* value, uint32_t len);
  uint32_t cmd_ReadPubKey(uint8_t kid, uint8_t* modulus, uint32_t* pModLen, uint8_t* exponent, uint32_t* pExpLen);
  uint32_t cmd_SignPadPKCS(uint8_t kid, const uint8_t* data, uint32_t len, uint8_t* sig, uint32_t* pulSigLen);
  uint32_t cmd_SignPadX509(uint8_t kid, const uint8_t* data, uint32_t len, uint8_t* sig, uint32_t* pulSigLen);
  uint32_t cmd_DecryptPadPKCS(uint8_t kid, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* pulOutLen);
  uint32_t cmd_DecryptPadX509(uint8_t kid, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* pulOutLen);
  uint32_t im_PrvKeyEnc(uint8_t kid, const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* pOutLen);
  uint32_t im_PrvKeyEnc_Aux(uint8_t kid, const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* pOutLen);

  // ---- Symmetric ciphers, random numbers, identity
  uint32_t WriteNormalKey(uint32_t ulKeyIndex, uint32_t ulKeyType, const uint8_t* key);
  uint32_t cmd_SSF33_AppendKey(uint8_t kid, const uint8_t* key, uint32_t len);
  uint32_t cmd_SCB2_AppendKey(uint8_t kid, const uint8_t* key, uint32_t len);
  uint32_t Encrypt(uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* in, uint32_t inLen, uint8_t* out,
                   uint32_t* pulOutLen);
  uint32_t cmd_SSF33_Encrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len);
  uint32_t cmd_SSF33_Decrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len);
  uint32_t cmd_SCB2_Encrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len);
  uint32_t cmd_SCB2_Decrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len);
  uint32_t cmd_SSF33_AlgoTest();
  uint32_t cmd_SCB2_AlgoTest();
  uint32_t GetAlgorithmList(uint8_t* list, uint32_t* pulLen);
  uint32_t GenRandom(uint32_t* pulLen, uint8_t* buf);
  uint32_t cmd_GenRandom(uint8_t* buf, uint32_t len);
  uint32_t GetSerialNumber(uint8_t* serial, uint32_t* pulLen);
  uint32_t cmd_GetSerialNumber(uint8_t* serial, uint32_t* pulLen);
  uint32_t im_GetSerialNumber(uint8_t* serial);
  uint32_t GetOEMID(uint8_t* oemId);
  uint32_t SetOEMID(const uint8_t* oemId);
  uint32_t GetCOSVersion(uint8_t* version);

  // Card operating system version: byte 7 of the answer-to-reset.
  uint8_t CosVersion() const { return m_atr[8]; }

 private:
  // The opening checks of every operation on an RSA key pair: the application
  // is entered and the index names a key (kid = index + 1).
  [[nodiscard]] uint32_t im_KeyIdForUse(uint32_t ulKeyIndex, uint8_t* kid);
  // One command frame out, one reply frame in; false when the transfer failed or
  // the reply is malformed, shorter than a status word or beyond capacity.
  bool im_TxFrame(const uint8_t* apdu, uint16_t apduLen, uint8_t* resp, uint16_t capacity, uint16_t* payloadLen,
                  uint32_t timeoutMs);
  // Counts the MAC in P3, fetches a challenge and appends the MAC over header
  // and data field; returns the command length or 0.
  int im_AppendMac(uint8_t* out, const uint8_t* key, int keyLen);
  // Follows which elementary file the card has selected after a command.
  void im_NoteSelection(uint8_t ins, uint8_t p1, uint8_t lc, const uint8_t* data, uint16_t sw);
  // This object changed the card's selection to fid (0: to something else or
  // unknown). Every handle of every process sees the change in the token's
  // selection count, which this object remembers as it left it.
  void im_SelectionChanged(uint16_t fid);
  // True when the card still has fid selected by this object: the selection
  // count is where this object left it. Needs the token's lock.
  [[nodiscard]] bool im_StillSelected(uint16_t fid) const;
  // Selects the opened data area unless the card still has it selected.
  [[nodiscard]] uint32_t im_SelectOpenedFile();

  uint16_t m_reserved = 0;
  PinInfo m_pinInfo{5, 5, 3, 3, 0x00000004};
  uint16_t m_currentFileIndex = 0;
  usb_dev_handle* m_device = nullptr;  // null: no device open
  uint8_t m_inPKIApp = 0;
  uint8_t m_currentKid = 0;
  our_test_namespace::CProcessMutex m_deviceLock;
  uint8_t m_atr[TSP_ATR_AREA_SIZE] = {};  // 00, then the 17-byte answer-to-reset
  uint8_t m_atrLen = 0;
  // The same named lock for the library's own sequences, apart from the
  // caller's holds so that finalising can give up only those. Its set also
  // keeps the token's selection count (im_SelectionChanged).
  our_test_namespace::CProcessMutex m_sequenceLock;
  std::recursive_mutex m_stateLock;
  uint16_t m_selectedFid = 0;          // elementary file this object last selected, 0 when none or unknown
  uint32_t m_selectionCount = 0;       // the token's selection count after that selection
  bool m_selectionCountKnown = false;  // false: the count could not be had, so select again
};

static_assert(sizeof(CUSBTkr9k::APDU) == 262);
static_assert(sizeof(CUSBTkr9k::PinInfo) == 8);

// SPDX-License-Identifier: Apache-2.0
/* The flat C interface of libtkr9ktsp.so: records, result codes and entries.
 * A PKCS#11 module compiles against this header alone. Records are packed;
 * every 32-bit quantity is uint32_t, pointers and handles are native. */
#ifndef TKR9KTSP_H
#define TKR9KTSP_H

#include <stdint.h>

/* Same definition as the library's own export marker. */
#ifndef TKR9K_EXPORT
#define TKR9K_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A token handle is the address of the library's device object. */
typedef void* TSP_HANDLE;

/* Result codes. */
#define TR_OK ((uint32_t)0x00)
#define TR_NOT_SUPPORTED ((uint32_t)0x01)
#define TR_BUFFER_TOO_SMALL ((uint32_t)0x02)
#define TR_ARGUMENTS_BAD ((uint32_t)0x04)
#define TR_DEVICE_ERROR ((uint32_t)0x05)
#define TR_HOST_MEMORY ((uint32_t)0x06)
#define TR_TOKEN_NOT_RECOGNIZED ((uint32_t)0x09)
#define TR_PIN_INCORRECT ((uint32_t)0x14)
#define TR_PIN_LOCKED ((uint32_t)0x15)
#define TR_LOCK_FAILED ((uint32_t)0x16)
#define TR_CREATE_APP_FAILED ((uint32_t)0x17)
#define TR_CREATE_FILE_FAILED ((uint32_t)0x18)
#define TR_OPEN_FILE_FAILED ((uint32_t)0x20)
#define TR_READ_FILE_FAILED ((uint32_t)0x21)
#define TR_WRITE_FILE_FAILED ((uint32_t)0x22)
#define TR_GEN_RANDOM_FAILED ((uint32_t)0x23)
#define TR_APP_NOT_SELECTED ((uint32_t)0x25)
#define TR_GENERAL_ERROR ((uint32_t)0x27)
#define TR_TOKEN_NOT_PRESENT ((uint32_t)0x29)
#define TR_MECHANISM_INVALID ((uint32_t)0x33)
#define TR_KEY_SIZE_RANGE ((uint32_t)0x34)
#define TR_DATA_LEN_RANGE ((uint32_t)0x35)
#define TR_PADDING_FAILED ((uint32_t)0x36)
#define TR_KEY_SETUP_FAILED ((uint32_t)0x37)
#define TR_KEY_NOT_FOUND ((uint32_t)0x39)
#define TR_SSF33_ABSENT ((uint32_t)0x50)
#define TR_SSF33_TEST_FAILED ((uint32_t)0x51)
#define TR_SCB2_ABSENT ((uint32_t)0x60)
#define TR_SCB2_TEST_FAILED ((uint32_t)0x61)

/* Mechanisms accepted by TSPEncrypt, TSPDecrypt and TSPSign. */
#define TSP_MECH_RSA_PKCS ((uint32_t)0x00000001)
#define TSP_MECH_RSA_X_509 ((uint32_t)0x00000003)
#define TSP_MECH_SSF33 ((uint32_t)0x80000024)
#define TSP_MECH_SCB2 ((uint32_t)0x8000002B)

/* Key types of TSPReadKey and TSPWriteKey. */
#define TSP_KEY_RSA_PUBLIC ((uint32_t)1)
#define TSP_KEY_RSA_PRIVATE ((uint32_t)2)
#define TSP_KEY_SSF33 ((uint32_t)8)
#define TSP_KEY_SCB2 ((uint32_t)9)

/* Response capacity that TSPDirectCmd reports for a null response buffer. */
#define TSP_DIRECT_RESPONSE_MAX ((uint32_t)258)

#define TSP_NAME_SIZE 260
#define TSP_PROVIDER_ID_SIZE 16
#define TSP_ATR_AREA_SIZE 64
#define TSP_FUNCTION_COUNT 31
#define TSP_DEVICE_NAME_SIZE 64

#pragma pack(push, 1)

typedef struct _TSP_TOKEN_TYPE {
  char szName[TSP_NAME_SIZE];
  uint32_t ulAtrLen;
  uint8_t abAtr[TSP_ATR_AREA_SIZE];
  uint8_t abAtrMask[TSP_ATR_AREA_SIZE];
} _TSP_TOKEN_TYPE;

typedef struct _TSP_LIB_INFO {
  char szDescription[TSP_NAME_SIZE];
  uint8_t abProviderId[TSP_PROVIDER_ID_SIZE];
  uint32_t ulTokenTypeCount;
  _TSP_TOKEN_TYPE* pTokenTypes;
} _TSP_LIB_INFO;

typedef struct _TSP_TOKEN_ID_INFO {
  uint8_t ucFirstLen;
  uint8_t abFirst[TSP_ATR_AREA_SIZE];
  uint8_t ucSecondLen;
  uint8_t abSecond[TSP_ATR_AREA_SIZE];
} _TSP_TOKEN_ID_INFO;

typedef struct _TSP_FILE_INFO {
  uint32_t ulFileSize;
} _TSP_FILE_INFO;

typedef struct _TSP_PUBLIC_KEY {
  uint32_t ulModulusLen;
  uint32_t ulExponentLen;
  uint8_t* pModulus;
  uint8_t* pExponent;
} _TSP_PUBLIC_KEY;

#define TSP_RSA_COMPONENT_COUNT 8
/* Component order: modulus, public exponent, private exponent, first prime,
 * second prime, first CRT exponent, second CRT exponent, CRT coefficient. */
typedef struct _TSP_RSA_PRIVATE_KEY {
  uint32_t aulLen[TSP_RSA_COMPONENT_COUNT];
  uint8_t* apComponent[TSP_RSA_COMPONENT_COUNT];
} _TSP_RSA_PRIVATE_KEY;

typedef struct _TSP_KEY_PAIR_INDEX {
  uint8_t ucPubKeyIndex;
  uint8_t ucPrvKeyIndex;
} _TSP_KEY_PAIR_INDEX;

#pragma pack(pop)

/* The function table holds the entries below, cast to this type, in slot order. */
typedef void (*TSP_FUNCTION)(void);

enum TSP_FUNCTION_SLOT {
  TSP_SLOT_GET_LIB_INFO = 0,
  TSP_SLOT_INITIALIZE,
  TSP_SLOT_FINALIZE,
  TSP_SLOT_GET_VERSION,
  TSP_SLOT_INIT_ROOT,
  TSP_SLOT_INIT_PIN,
  TSP_SLOT_CHANGE_PIN,
  TSP_SLOT_VERIFY_PIN,
  TSP_SLOT_GET_PROPERTY,
  TSP_SLOT_SET_PROPERTY,
  TSP_SLOT_LOCK_TOKEN,
  TSP_SLOT_UNLOCK_TOKEN,
  TSP_SLOT_RESET_STATUS,
  TSP_SLOT_CREATE_PKI_APP,
  TSP_SLOT_CREATE_FILE,
  TSP_SLOT_CHANGE_TO_PKI_APP,
  TSP_SLOT_CREATE_PKI_APP_END,
  TSP_SLOT_OPEN_FILE,
  TSP_SLOT_READ_BINARY,
  TSP_SLOT_WRITE_BINARY,
  TSP_SLOT_GEN_RANDOM,
  TSP_SLOT_ENCRYPT,
  TSP_SLOT_DECRYPT,
  TSP_SLOT_SIGN,
  TSP_SLOT_VERIFY,
  TSP_SLOT_GEN_KEY,
  TSP_SLOT_GEN_KEY_PAIR,
  TSP_SLOT_READ_KEY,
  TSP_SLOT_WRITE_KEY,
  TSP_SLOT_DIRECT_CMD,
  TSP_SLOT_EXTRA_CMD
};

/* Library description and version; no token needed. */
TKR9K_EXPORT uint32_t TSPGetLibInfo(TSP_FUNCTION** ppFunctionList, _TSP_LIB_INFO** ppLibInfo);
TKR9K_EXPORT uint32_t TSPGetVersion(uint32_t ulWhich, uint8_t* pVersion);
TKR9K_EXPORT void TSPSetEnvRoot(const char* pszRoot);

/* Opening and closing. ulReserved is ignored. pbDevName: device file name, a 00
 * byte, bus directory name; a shorter name matches as a prefix. */
TKR9K_EXPORT uint32_t TSPInitialize(TSP_HANDLE* phToken, uint32_t ulReserved, const uint8_t* pbDevName,
                                    uint32_t ulDevNameLen);
TKR9K_EXPORT uint32_t TSPFinalize(TSP_HANDLE hToken);

/* Outside the function table: the device names of the Tokra9000 tokens on the
 * USB buses, for TSPInitialize, found under the same inter-process bus-scan
 * lock as TSPInitialize's own search. Each name fills an entry of
 * TSP_DEVICE_NAME_SIZE bytes, zero-padded. *pulCount: capacity in entries in,
 * number of tokens out. pNames null: only the count, 0. Too few entries:
 * TR_BUFFER_TOO_SMALL with the count. pulCount null: TR_ARGUMENTS_BAD. */
TKR9K_EXPORT uint32_t TSPListTokens(uint8_t* pNames, uint32_t* pulCount);

/* Inter-process exclusion around a sequence of operations. */
TKR9K_EXPORT uint32_t TSPLockToken(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPUnlockToken(TSP_HANDLE hToken);

/* PINs. */
TKR9K_EXPORT uint32_t TSPInitPin(TSP_HANDLE hToken, const uint8_t* pSOPin, uint32_t ulSOPinLen, const uint8_t* pUserPin,
                                 uint32_t ulUserPinLen);
TKR9K_EXPORT uint32_t TSPChangePin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pOldPin, uint32_t ulOldPinLen,
                                   const uint8_t* pNewPin, uint32_t ulNewPinLen);
TKR9K_EXPORT uint32_t TSPVerifyPin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pPin, uint32_t ulPin);

/* Properties. */
TKR9K_EXPORT uint32_t TSPGetProperty(TSP_HANDLE hToken, uint32_t ulPropertyId, uint8_t* pData, uint32_t* pulDataSize);
TKR9K_EXPORT uint32_t TSPSetProperty(TSP_HANDLE hToken, uint32_t ulPropertyId, const uint8_t* pData,
                                     uint32_t ulDataSize);

/* Application and data files. */
TKR9K_EXPORT uint32_t TSPChangeToPKIApp(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPOpenFile(TSP_HANDLE hToken, uint32_t ucFileIndex, _TSP_FILE_INFO* pInfo);
TKR9K_EXPORT uint32_t TSPReadBinary(TSP_HANDLE hToken, uint32_t ulOffset, uint32_t* pulLen, uint8_t* pData);
TKR9K_EXPORT uint32_t TSPWriteBinary(TSP_HANDLE hToken, uint32_t ulOffset, uint32_t* pulLen, const uint8_t* pData);

/* Random numbers, ciphers and RSA. */
TKR9K_EXPORT uint32_t TSPGenRandom(TSP_HANDLE hToken, uint32_t* pulRandLen, uint8_t* pRandData);
TKR9K_EXPORT uint32_t TSPEncrypt(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pData,
                                 uint32_t ulDataLen, uint8_t* pEncData, uint32_t* pulEncDataLen);
TKR9K_EXPORT uint32_t TSPDecrypt(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pEncData,
                                 uint32_t ulEncDataLen, uint8_t* pData, uint32_t* pulDataLen);
TKR9K_EXPORT uint32_t TSPSign(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pData,
                              uint32_t ulDataLen, uint8_t* pSignature, uint32_t* pulSignatureLen);
TKR9K_EXPORT uint32_t TSPGenKeyPair(TSP_HANDLE hToken, _TSP_KEY_PAIR_INDEX kprID, _TSP_PUBLIC_KEY* pBuffer1);
TKR9K_EXPORT uint32_t TSPReadKey(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulKeyType, _TSP_PUBLIC_KEY* pKey);
TKR9K_EXPORT uint32_t TSPWriteKey(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulKeyType, const void* pKey);

/* Raw command: the response data followed by SW1 SW2. */
TKR9K_EXPORT uint32_t TSPDirectCmd(TSP_HANDLE hToken, const uint8_t* pCommand, uint32_t ulCommandLen,
                                   uint8_t* pResponse, uint32_t* pulResponseLen);
TKR9K_EXPORT uint32_t TSPExtraCmd(TSP_HANDLE hToken);

/* Kept for the loading module's function table; they do nothing and answer
 * TR_NOT_SUPPORTED whatever they are passed. */
TKR9K_EXPORT uint32_t TSPInitRoot(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPResetStatus(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPCreatePKIApp(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPCreateFile(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPCreatePKIAppEnd(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPVerify(TSP_HANDLE hToken);
TKR9K_EXPORT uint32_t TSPGenKey(TSP_HANDLE hToken);

#ifdef __cplusplus
}
#endif

#endif /* TKR9KTSP_H */

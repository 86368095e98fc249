// SPDX-License-Identifier: Apache-2.0
// The checks of an RSA operation's mechanism, parameters and key, and the
// host's part of each scheme.
#include "crypto/rsa_operation.h"

#include <algorithm>

#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace tkrvx {

namespace {

// OAEP labels are hashed, never stored on the card; the cap only bounds the
// copy the operation keeps.
constexpr CK_ULONG kMaxOaepLabel = 4096;
// PKCS #1 v1.5 blocks carry at least eight padding bytes besides their three
// fixed ones.
constexpr size_t kPkcs1Overhead = 11;

// A kind outside the enumeration needs no flag, so the mask test in Begin gives zero and the
// mechanism is refused.
CK_FLAGS Needs(OperationKind kind) {
  switch (kind) {
    case OperationKind::kSign: return CKF_SIGN;
    case OperationKind::kVerify: return CKF_VERIFY;
    case OperationKind::kEncrypt: return CKF_ENCRYPT;
    case OperationKind::kDecrypt: return CKF_DECRYPT;
  }
  return 0;
}

bool Permits(const RsaKey& key, OperationKind kind) {
  switch (kind) {
    case OperationKind::kSign: return key.sign;
    case OperationKind::kVerify: return key.verify;
    case OperationKind::kEncrypt: return key.encrypt;
    case OperationKind::kDecrypt: return key.decrypt;
  }
  return false;
}

bool UsesPrivateKey(OperationKind kind) { return kind == OperationKind::kSign || kind == OperationKind::kDecrypt; }

// A parameter block of exactly the size of T, or none.
template <typename T>
const T* Parameters(const CK_MECHANISM& mechanism) {
  // The exact size is required before the cast, so each field read through the result lies inside
  // the caller's block.
  if (mechanism.pParameter == nullptr || mechanism.ulParameterLen != sizeof(T)) return nullptr;
  return static_cast<const T*>(mechanism.pParameter);
}

}  // namespace

// The checks run from mechanism to key to parameters, since the parameter checks measure salt and
// label against a modulus already known to be sound. The caller's pointer is set only at the end,
// so a failure leaves it as it was.
CK_RV RsaOperation::Begin(OperationKind kind, const CK_MECHANISM& mechanism, const RsaKey& key,
                          std::unique_ptr<RsaOperation>& operation) {
  const RsaMechanism* known = FindMechanism(mechanism.mechanism);
  if (known == nullptr || (known->operations & Needs(kind)) == 0) return CKR_MECHANISM_INVALID;
  // Only signing and decrypting insist on a private key object. Verifying and encrypting take any
  // object whose flag permits them, as they need just the modulus and public exponent.
  if (UsesPrivateKey(kind) && key.objectClass != CKO_PRIVATE_KEY) return CKR_KEY_TYPE_INCONSISTENT;
  if (!Permits(key, kind)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  const size_t bits = BitLength(key.modulus);
  // The length test refuses leading zero bytes: a 1024-bit modulus must take 128 bytes, not 129.
  // Passing also means at least 64 bytes, so the later subtraction of kPkcs1Overhead cannot wrap.
  if (bits < kMinRsaBits || bits > kMaxRsaBits || key.modulus.size() != (bits + 7) / 8 || key.publicExponent.empty()) {
    return CKR_KEY_SIZE_RANGE;
  }
  std::unique_ptr<RsaOperation> begun(new RsaOperation(*known, key));
  if (const CK_RV rv = begun->ReadParameters(mechanism); rv != CKR_OK) return rv;
  if (const CK_RV rv = begun->Prepare(kind); rv != CKR_OK) return rv;
  operation = std::move(begun);
  return CKR_OK;
}

CK_RV RsaOperation::ReadParameters(const CK_MECHANISM& mechanism) {
  switch (m_mechanism.scheme) {
    case RsaScheme::kPss: {
      const auto* pss = Parameters<CK_RSA_PKCS_PSS_PARAMS>(mechanism);
      if (pss == nullptr) return CKR_MECHANISM_PARAM_INVALID;
      m_paddingHash = FindHash(pss->hashAlg);
      m_mgf = FindMgfHash(pss->mgf);
      // A mechanism that hashes for the caller names its digest itself.
      if (m_paddingHash == nullptr || m_mgf == nullptr ||
          (m_mechanism.hash != kNoHash && m_mechanism.hash != pss->hashAlg)) {
        return CKR_MECHANISM_PARAM_INVALID;
      }
      const long maxSalt = MaxPssSalt(*m_paddingHash, ModulusBits());
      // A 2048-bit modulus with SHA-256 allows 256 - 32 - 2 = 222 salt bytes, while 512 bits with
      // SHA-512 gives 64 - 64 - 2 = -2. The sign is tested first because the cast would turn -2
      // into a huge limit.
      if (maxSalt < 0 || pss->sLen > static_cast<CK_ULONG>(maxSalt)) return CKR_MECHANISM_PARAM_INVALID;
      m_saltLength = pss->sLen;
      return CKR_OK;
    }
    case RsaScheme::kOaep: {
      const auto* oaep = Parameters<CK_RSA_PKCS_OAEP_PARAMS>(mechanism);
      if (oaep == nullptr) return CKR_MECHANISM_PARAM_INVALID;
      m_paddingHash = FindHash(oaep->hashAlg);
      m_mgf = FindMgfHash(oaep->mgf);
      const auto sha1OrSha256 = [](const HashAlgorithm* hash) {
        return hash != nullptr && (hash->mechanism == CKM_SHA_1 || hash->mechanism == CKM_SHA256);
      };
      // Some callers leave the source at zero when they give no label.
      const bool labelled = oaep->ulSourceDataLen != 0;
      // A zero source passes only without a label, and a label needs both its pointer and
      // CKZ_DATA_SPECIFIED. The length cap is tested before anything is copied.
      if (!sha1OrSha256(m_paddingHash) || !sha1OrSha256(m_mgf) ||
          (oaep->source != CKZ_DATA_SPECIFIED && (oaep->source != 0 || labelled)) ||
          (labelled && oaep->pSourceData == nullptr) || oaep->ulSourceDataLen > kMaxOaepLabel) {
        return CKR_MECHANISM_PARAM_INVALID;
      }
      // SHA-256 needs 2 * 32 + 2 = 66 bytes, so a 512-bit key of 64 bytes is refused, while SHA-1
      // needs 42 and fits. Encrypt relies on this when it subtracts the same amount.
      if (ModulusLen() < 2 * m_paddingHash->size + 2) return CKR_KEY_SIZE_RANGE;
      if (labelled) {
        const auto* label = static_cast<const CK_BYTE*>(oaep->pSourceData);
        // The label is copied because the caller's parameter block need not outlive the Init call,
        // while the padding reads the label later.
        m_label.assign(label, label + oaep->ulSourceDataLen);
      }
      return CKR_OK;
    }
    // The remaining schemes take no parameters. Only the length is looked at, so a stray pointer
    // with length zero is accepted.
    default: return mechanism.ulParameterLen == 0 ? CKR_OK : CKR_MECHANISM_PARAM_INVALID;
  }
}

// Builds just what the operation will use: a host key for verifying and encrypting, a digest
// context for mechanisms that hash. From here on, whether m_digest is set decides if data is
// hashed or collected.
CK_RV RsaOperation::Prepare(OperationKind kind) {
  if (!UsesPrivateKey(kind)) {
    m_publicKey = RsaPublicKey(m_key.modulus, m_key.publicExponent);
    if (!m_publicKey) return CKR_KEY_SIZE_RANGE;
  }
  if (m_mechanism.hash == kNoHash) return CKR_OK;
  const HashAlgorithm* hash = FindHash(m_mechanism.hash);
  m_digest.reset(EVP_MD_CTX_new());
  if (!m_digest) return CKR_HOST_MEMORY;
  return EVP_DigestInit_ex(m_digest.get(), hash->md(), nullptr) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV RsaOperation::Update(ByteView data, bool part) {
  // Once set, the flag stays set, so a later single-part call can tell that parts came before it.
  m_inParts = m_inParts || part;
  if (m_digest) return EVP_DigestUpdate(m_digest.get(), data.data(), data.size()) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
  // The room left is compared, rather than a sum that could overflow. With 200 bytes held for a
  // 256-byte modulus, 56 more are accepted and 57 are refused with nothing appended. The
  // subtraction cannot wrap, as m_data never grows past the modulus length.
  if (data.size() > ModulusLen() - m_data.size()) return CKR_DATA_LEN_RANGE;
  m_data.insert(m_data.end(), data.begin(), data.end());
  return CKR_OK;
}

// Finalizing uses up the digest context, so this can be called only once per operation and only
// after the last Update.
CK_RV RsaOperation::Message(SecretBytes& message) {
  if (!m_digest) {
    message = m_data;
    return CKR_OK;
  }
  // The buffer starts at the largest digest size and is cut to what was written, 32 bytes for
  // SHA-256.
  message.assign(EVP_MAX_MD_SIZE, 0);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(m_digest.get(), message.data(), &size) != 1) return CKR_FUNCTION_FAILED;
  message.resize(size);
  return CKR_OK;
}

CK_RV RsaOperation::Pkcs1SignatureInput(const SecretBytes& message, std::vector<CK_BYTE>& input) const {
  if (m_digest) {
    input = DigestInfo(*FindHash(m_mechanism.hash), message);
  } else {
    input.assign(message.begin(), message.end());
  }
  // A 512-bit key leaves 64 - 11 = 53 bytes, so a SHA-512 DigestInfo, whose hash alone is 64
  // bytes, is refused.
  return input.size() > ModulusLen() - kPkcs1Overhead ? CKR_DATA_LEN_RANGE : CKR_OK;
}

CK_RV RsaOperation::RawBlock(ByteView data, std::vector<CK_BYTE>& block) const {
  if (data.size() > ModulusLen()) return CKR_DATA_LEN_RANGE;
  // Zeros in front keep the big-endian value: 3 bytes for a 128-byte modulus get 125 zeros before
  // them. BelowModulus needs this equal length, as it compares byte by byte.
  block.assign(ModulusLen() - data.size(), 0);
  block.insert(block.end(), data.begin(), data.end());
  return BelowModulus(block, m_key.modulus) ? CKR_OK : CKR_DATA_INVALID;
}

// Matters for PSS without a digest, where the caller supplies the hash: with SHA-256 it must be
// exactly 32 bytes.
CK_RV RsaOperation::MessageHash(const SecretBytes& message) const {
  return message.size() == m_paddingHash->size ? CKR_OK : CKR_DATA_LEN_RANGE;
}

// The mechanism and the input belong together: PKCS #1 input goes out without block padding, while
// raw and PSS go out as full blocks under kRsaRaw.
CK_RV RsaOperation::SigningInput(TspRsaMechanism& mechanism, std::vector<CK_BYTE>& input) {
  SecretBytes message;
  if (const CK_RV rv = Message(message); rv != CKR_OK) return rv;
  switch (m_mechanism.scheme) {
    case RsaScheme::kPkcs1: mechanism = kRsaPkcs; return Pkcs1SignatureInput(message, input);
    case RsaScheme::kRaw: mechanism = kRsaRaw; return RawBlock(message, input);
    case RsaScheme::kPss: {
      mechanism = kRsaRaw;
      if (const CK_RV rv = MessageHash(message); rv != CKR_OK) return rv;
      std::vector<CK_BYTE> salt(m_saltLength);
      // A fresh salt is drawn for each signature, so two over the same data differ. With a salt
      // length of zero nothing is drawn.
      if (!salt.empty() && RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return CKR_FUNCTION_FAILED;
      return EncodePss(*m_paddingHash, *m_mgf, message, salt, ModulusBits(), input) ? CKR_OK : CKR_FUNCTION_FAILED;
    }
    default: return CKR_MECHANISM_INVALID;
  }
}

// The label is a view of m_label, so the result must not outlive the operation.
HostPadding RsaOperation::Padding() const {
  HostPadding padding;
  padding.hash = m_paddingHash;
  padding.mgf = m_mgf;
  padding.saltLength = static_cast<int>(m_saltLength);
  padding.label = m_label;
  switch (m_mechanism.scheme) {
    case RsaScheme::kPkcs1: padding.padding = RSA_PKCS1_PADDING; break;
    case RsaScheme::kPss: padding.padding = RSA_PKCS1_PSS_PADDING; break;
    case RsaScheme::kOaep: padding.padding = RSA_PKCS1_OAEP_PADDING; break;
    default: padding.padding = RSA_NO_PADDING; break;
  }
  return padding;
}

CK_RV RsaOperation::Verify(ByteView signature) {
  if (signature.size() != ModulusLen()) return CKR_SIGNATURE_LEN_RANGE;
  SecretBytes message;
  if (const CK_RV rv = Message(message); rv != CKR_OK) return rv;
  std::vector<CK_BYTE> data;
  CK_RV rv = CKR_OK;
  switch (m_mechanism.scheme) {
    case RsaScheme::kPkcs1: rv = Pkcs1SignatureInput(message, data); break;
    case RsaScheme::kRaw: rv = RawBlock(message, data); break;
    default:
      // PSS passes the bare hash instead of an encoded block, because the salt is known only from
      // the signature itself.
      rv = MessageHash(message);
      data.assign(message.begin(), message.end());
      break;
  }
  // A raw block at or above the modulus is no signature input: nothing
  // verifies against it.
  if (rv == CKR_DATA_INVALID) return CKR_SIGNATURE_INVALID;
  if (rv != CKR_OK) return rv;
  return HostVerify(m_publicKey.get(), Padding(), data, signature) ? CKR_OK : CKR_SIGNATURE_INVALID;
}

CK_RV RsaOperation::Encrypt(ByteView data, std::vector<CK_BYTE>& ciphertext) const {
  std::vector<CK_BYTE> input(data.begin(), data.end());
  switch (m_mechanism.scheme) {
    case RsaScheme::kPkcs1:
      // A 2048-bit key takes at most 256 - 11 = 245 bytes.
      if (data.size() > ModulusLen() - kPkcs1Overhead) return CKR_DATA_LEN_RANGE;
      break;
    case RsaScheme::kRaw:
      if (const CK_RV rv = RawBlock(data, input); rv != CKR_OK) return rv;
      break;
    default:
      // For OAEP with SHA-256 a 2048-bit key takes at most 256 - 64 - 2 = 190 bytes.
      if (data.size() > ModulusLen() - 2 * m_paddingHash->size - 2) return CKR_DATA_LEN_RANGE;
      break;
  }
  return HostEncrypt(m_publicKey.get(), Padding(), input, ciphertext) ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV RsaOperation::CheckCiphertext(ByteView ciphertext) const {
  // Length is tested apart from value so that each gets its own answer; BelowModulus returns false
  // for both.
  if (ciphertext.size() != ModulusLen()) return CKR_ENCRYPTED_DATA_LEN_RANGE;
  return BelowModulus(ciphertext, m_key.modulus) ? CKR_OK : CKR_ENCRYPTED_DATA_INVALID;
}

CK_RV RsaOperation::Decode(ByteView block, SecretBytes& message) const {
  switch (m_mechanism.scheme) {
    case RsaScheme::kPkcs1: return DecodePkcs1Block(block, message) ? CKR_OK : CKR_ENCRYPTED_DATA_INVALID;
    case RsaScheme::kOaep:
      return DecodeOaepBlock(block, *m_paddingHash, *m_mgf, m_label, message) ? CKR_OK : CKR_ENCRYPTED_DATA_INVALID;
    // A raw decryption returns the whole block, leading zeros included.
    default: message.assign(block.begin(), block.end()); return CKR_OK;
  }
}

const SecretBytes* RsaOperation::Kept(ByteView ciphertext) const {
  // An empty m_keptFor means nothing is kept. The whole ciphertext is compared, so a message kept
  // for one is not given out for another. The pointer is good until the next Keep or the end of
  // the operation.
  const bool same =
      !m_keptFor.empty() && std::equal(ciphertext.begin(), ciphertext.end(), m_keptFor.begin(), m_keptFor.end());
  return same ? &m_kept : nullptr;
}

void RsaOperation::Keep(ByteView ciphertext, SecretBytes message) {
  m_keptFor.assign(ciphertext.begin(), ciphertext.end());
  m_kept = std::move(message);
}

}  // namespace tkrvx

// SPDX-License-Identifier: Apache-2.0
// RSA key pair generation and signing, by OpenSSL inside the stand-in token.
#include "module/module.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace p11sim {

namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The most a single-part hash-and-sign call takes; the token's buffer is no larger.
constexpr CK_ULONG kMaxSignedDataLength = 1 << 20;
// Big-endian bytes, as PKCS#11 big integers are: 0x010001 is 65537.
constexpr uint8_t kDefaultPublicExponent[] = {0x01, 0x00, 0x01};

// Ties a PKCS#11 attribute to its OpenSSL parameter. OpenSslKey reads the tables to build a key
// and GenerateRsa to take one apart, so both directions use the same mapping.
struct KeyPart {
  CK_ATTRIBUTE_TYPE type;
  const char* name;  // OpenSSL's parameter name
};
constexpr KeyPart kPublicParts[] = {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N}, {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E}};
// The private exponent must stay first: OpenSslKey uses entry 0 alone when the CRT parts, entries
// 1 to 5, are not all stored.
constexpr KeyPart kSecretParts[] = {
    {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},   {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},      {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2}, {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};

// Null means the hash is not supported. CheckMechanism refuses such a PSS parameter, which is why
// SignData uses the result without a check of its own.
const EVP_MD* DigestOf(CK_MECHANISM_TYPE hash) {
  switch (hash) {
    case CKM_SHA_1: return EVP_sha1();
    case CKM_SHA224: return EVP_sha224();
    case CKM_SHA256: return EVP_sha256();
    case CKM_SHA384: return EVP_sha384();
    case CKM_SHA512: return EVP_sha512();
    default: return nullptr;
  }
}

// The mask generation hash is chosen apart from the message hash, so SHA-256 with CKG_MGF1_SHA1 is
// accepted.
const EVP_MD* MgfDigestOf(CK_RSA_PKCS_MGF_TYPE mgf) {
  switch (mgf) {
    case CKG_MGF1_SHA1: return EVP_sha1();
    case CKG_MGF1_SHA224: return EVP_sha224();
    case CKG_MGF1_SHA256: return EVP_sha256();
    case CKG_MGF1_SHA384: return EVP_sha384();
    case CKG_MGF1_SHA512: return EVP_sha512();
    default: return nullptr;
  }
}

// The flag matters as well as the type, because the table also lists key pair generation, which
// cannot sign.
bool IsSigning(CK_MECHANISM_TYPE type) {
  return std::any_of(kMechanisms.begin(), kMechanisms.end(),
                     [type](const MechanismEntry& entry) { return entry.type == type && (entry.flags & CKF_SIGN); });
}

bool IsPss(CK_MECHANISM_TYPE type) { return type == CKM_RSA_PKCS_PSS || type == CKM_SHA256_RSA_PKCS_PSS; }

const Bytes* Find(const StoredObject& object, CK_ATTRIBUTE_TYPE type) {
  auto it = object.attributes.find(type);
  return it == object.attributes.end() ? nullptr : &it->second;
}

// A missing attribute or one of the wrong size counts as false, so a key without CKA_SIGN is not
// allowed to sign.
bool Flag(const StoredObject& object, CK_ATTRIBUTE_TYPE type) {
  const Bytes* value = Find(object, type);
  return value && value->size() == 1 && (*value)[0] != 0;
}

// A missing or wrongly sized value gives CK_UNAVAILABLE_INFORMATION, which matches no key type a
// caller compares it with. The bytes are copied because the stored buffer need not be aligned for
// a CK_ULONG.
CK_ULONG Ulong(const StoredObject& object, CK_ATTRIBUTE_TYPE type) {
  const Bytes* value = Find(object, type);
  CK_ULONG number = CK_UNAVAILABLE_INFORMATION;
  if (value && value->size() == sizeof number) std::memcpy(&number, value->data(), sizeof number);
  return number;
}

// Bytes of the signature: the modulus without leading zeros.
size_t ModulusLength(const StoredObject& key) {
  const Bytes* modulus = Find(key, CKA_MODULUS);
  if (!modulus) return 0;
  // A stored modulus of 257 bytes that starts with one zero byte counts as 256. One of nothing but
  // zeros gives 0, the same as a missing modulus.
  auto first = std::find_if(modulus->begin(), modulus->end(), [](uint8_t b) { return b != 0; });
  return static_cast<size_t>(modulus->end() - first);
}

// The private key object as an OpenSSL key, CRT parts included when all are stored.
KeyPtr OpenSslKey(const StoredObject& key) {
  KeyPtr none(nullptr, &EVP_PKEY_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
  if (!builder) return none;
  // Owns the numbers until the function returns. The builder keeps only pointers to them until
  // OSSL_PARAM_BLD_to_param copies their values, so they must not be freed earlier.
  std::vector<BnPtr> numbers;
  bool withCrt = true;
  // The CRT parts are used all together or not at all: one missing or empty part makes the key
  // from modulus, public exponent and private exponent alone.
  for (size_t i = 1; i < std::size(kSecretParts); ++i) {
    const Bytes* part = Find(key, kSecretParts[i].type);
    withCrt = withCrt && part && !part->empty();
  }
  auto push = [&](const KeyPart& part) {
    const Bytes* value = Find(key, part.type);
    if (!value || value->empty()) return false;
    numbers.emplace_back(BN_bin2bn(value->data(), static_cast<int>(value->size()), nullptr), &BN_clear_free);
    return numbers.back() && OSSL_PARAM_BLD_push_BN(builder.get(), part.name, numbers.back().get()) == 1;
  };
  for (const KeyPart& part : kPublicParts)
    if (!push(part)) return none;
  // Pushes six parts with CRT and one without; a missing private exponent fails in either case.
  for (size_t i = 0; i < (withCrt ? std::size(kSecretParts) : 1); ++i)
    if (!push(kSecretParts[i])) return none;
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                 &OSSL_PARAM_free);
  ContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* made = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1)
    return none;
  return KeyPtr(made, &EVP_PKEY_free);
}

// Checks the mechanism's parameter against the key it will sign with.
CK_RV CheckMechanism(const CK_MECHANISM& mechanism, size_t modulusLength, SignOperation& operation) {
  if (!IsSigning(mechanism.mechanism)) return CKR_MECHANISM_INVALID;
  operation.mechanism = mechanism.mechanism;
  // The PKCS #1 v1.5 mechanisms take no parameter, so a pointer or a length that is set is
  // refused.
  if (!IsPss(mechanism.mechanism))
    return mechanism.pParameter == nullptr && mechanism.ulParameterLen == 0 ? CKR_OK : CKR_MECHANISM_PARAM_INVALID;
  if (!mechanism.pParameter || mechanism.ulParameterLen != sizeof(CK_RSA_PKCS_PSS_PARAMS))
    return CKR_MECHANISM_PARAM_INVALID;
  // Copied into the operation because C_Sign uses it later, when the caller's structure may be
  // gone.
  std::memcpy(&operation.pss, mechanism.pParameter, sizeof operation.pss);
  const EVP_MD* hash = DigestOf(operation.pss.hashAlg);
  if (!hash || !MgfDigestOf(operation.pss.mgf)) return CKR_MECHANISM_PARAM_INVALID;
  // The hashing mechanism hashes with the one its name gives.
  if (mechanism.mechanism == CKM_SHA256_RSA_PKCS_PSS && operation.pss.hashAlg != CKM_SHA256)
    return CKR_MECHANISM_PARAM_INVALID;
  const size_t hashLength = static_cast<size_t>(EVP_MD_get_size(hash));
  // The first comparison keeps the unsigned subtraction in the second from wrapping. With a
  // 256-byte modulus and SHA-256 the salt may be at most 256 - 32 - 2 = 222 bytes.
  if (modulusLength < hashLength + 2 || operation.pss.sLen > modulusLength - hashLength - 2)
    return CKR_MECHANISM_PARAM_INVALID;
  return CKR_OK;
}

// Signs what the mechanism takes as its input: the data itself, or its SHA-256.
CK_RV SignData(const SignOperation& operation, const StoredObject& key, const uint8_t* data, size_t length,
               uint8_t* signature, size_t& signatureLength) {
  const size_t modulusLength = ModulusLength(key);
  uint8_t digest[EVP_MAX_MD_SIZE];
  const EVP_MD* md = nullptr;
  const bool hashes = operation.mechanism == CKM_SHA256_RSA_PKCS || operation.mechanism == CKM_SHA256_RSA_PKCS_PSS;
  if (hashes) {
    if (length > kMaxSignedDataLength) return CKR_DATA_LEN_RANGE;
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest, &digestLength, EVP_sha256(), nullptr) != 1) return CKR_FUNCTION_FAILED;
    // From here on the digest stands in for the data, and md tells OpenSSL which hash made it. The
    // size limit above applies to the caller's data, not to these 32 bytes.
    data = digest;
    length = digestLength;
    md = EVP_sha256();
  } else if (operation.mechanism == CKM_RSA_PKCS_PSS) {
    md = DigestOf(operation.pss.hashAlg);
    // This mechanism signs a digest the caller has already made, so the length must fit the hash
    // exactly: 48 bytes when hashAlg is SHA-384.
    if (length != static_cast<size_t>(EVP_MD_get_size(md))) return CKR_DATA_LEN_RANGE;
  } else if (length + 11 > modulusLength) {
    return CKR_DATA_LEN_RANGE;  // PKCS #1 v1.5 needs eleven bytes of padding
  }
  KeyPtr pkey = OpenSslKey(key);
  if (!pkey) return CKR_FUNCTION_FAILED;
  ContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr), &EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_sign_init(context.get()) != 1) return CKR_FUNCTION_FAILED;
  bool ready;
  if (IsPss(operation.mechanism)) {
    // The padding mode is set first, because OpenSSL accepts the MGF1 hash and the salt length
    // only for a context in a padding mode that uses them.
    ready = EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(context.get(), md) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), MgfDigestOf(operation.pss.mgf)) == 1 &&
            EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), static_cast<int>(operation.pss.sLen)) == 1;
  } else {
    // With md set, OpenSSL puts the DigestInfo prefix before the hash. Plain CKM_RSA_PKCS leaves
    // it null, so the caller's bytes are padded just as they are and any prefix is up to the
    // caller.
    ready = EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
            (md == nullptr || EVP_PKEY_CTX_set_signature_md(context.get(), md) == 1);
  }
  // Goes in as the size of the buffer and comes back as the number of bytes written.
  size_t written = signatureLength;
  const bool signedIt = ready && EVP_PKEY_sign(context.get(), signature, &written, data, length) == 1;
  OPENSSL_cleanse(digest, sizeof digest);
  // Sign tells callers the modulus length as the signature size, so any other length counts as a
  // failure.
  if (!signedIt || written != modulusLength) return CKR_FUNCTION_FAILED;
  signatureLength = written;
  return CKR_OK;
}

// A template's value of the type, null when absent.
const Bytes* Given(const AttributeList& list, CK_ATTRIBUTE_TYPE type) {
  for (const auto& [t, bytes] : list)
    if (t == type) return &bytes;
  return nullptr;
}

// The class and key type a generation template may repeat but not contradict.
CK_RV CheckKeyTemplate(AttributeList& list, CK_OBJECT_CLASS objectClass,
                       std::initializer_list<CK_ATTRIBUTE_TYPE> generated) {
  // These values come out of the generation itself, so a template that names one of them is
  // refused, whatever its value.
  for (CK_ATTRIBUTE_TYPE type : generated)
    if (Given(list, type)) return CKR_TEMPLATE_INCONSISTENT;
  for (const auto& [type, expected] : {std::pair{CKA_CLASS, objectClass}, std::pair{CKA_KEY_TYPE, CKK_RSA}}) {
    if (const Bytes* value = Given(list, type)) {
      // Compared as encoded bytes, so a value of another size fails as well. An absent class or
      // key type is added below, and the object is then built with both.
      if (*value != UlongBytes(expected)) return CKR_TEMPLATE_INCONSISTENT;
    } else {
      list.emplace_back(type, UlongBytes(expected));
    }
  }
  return CKR_OK;
}

// Gives the number big-endian without leading zeros, so 65537 becomes the three bytes 01 00 01. An
// empty result means the key has no such number, which GenerateRsa treats as a failure.
Bytes KeyNumber(const EVP_PKEY& key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(&key, name, &number) != 1) return {};
  BnPtr owned(number, &BN_clear_free);
  Bytes bytes(static_cast<size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  return bytes;
}

// A fresh RSA key, as the attributes of its private key object.
CK_RV GenerateRsa(CK_ULONG bits, const Bytes& exponent, AttributeList& parts) {
  BnPtr e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr), &BN_clear_free);
  ContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* made = nullptr;
  if (!e || !context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits)) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e.get()) != 1 || EVP_PKEY_generate(context.get(), &made) != 1)
    return CKR_FUNCTION_FAILED;
  KeyPtr key(made, &EVP_PKEY_free);
  for (const KeyPart& part : kPublicParts) parts.emplace_back(part.type, KeyNumber(*key, part.name));
  for (const KeyPart& part : kSecretParts) parts.emplace_back(part.type, KeyNumber(*key, part.name));
  // On this failure parts already holds some of the secret numbers; the caller wipes the list
  // whether generation succeeds or not.
  for (const auto& [type, bytes] : parts)
    if (bytes.empty()) return CKR_FUNCTION_FAILED;
  return CKR_OK;
}

// Overwrites the values but keeps the entries and their sizes, so a wiped list must not be used as
// attributes again.
void Wipe(AttributeList& list) {
  for (auto& [type, bytes] : list)
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace

// Works in three stages. Under the lock it checks the templates and tries them out on placeholder
// numbers; without the lock it generates the key; under the lock again it looks the session up
// anew, builds the real objects and repeats the storage check. The two handles are written only
// after the last check, so a failed call leaves the caller's handles and the object table
// unchanged.
CK_RV Module::GenerateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                              CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                              CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!mechanism || !publicKey || !privateKey) return CKR_ARGUMENTS_BAD;
  if (mechanism->mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN) return CKR_MECHANISM_INVALID;
  if (mechanism->pParameter || mechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
  AttributeList publicGiven, privateGiven;
  if (CK_RV rv = CopyTemplate(publicTemplate, publicCount, publicGiven); rv != CKR_OK) return rv;
  if (CK_RV rv = CopyTemplate(privateTemplate, privateCount, privateGiven); rv != CKR_OK) return rv;
  // The size and exponent are the generation's own parameters, not attributes to store.
  const Bytes* bitsGiven = Given(publicGiven, CKA_MODULUS_BITS);
  if (!bitsGiven) return CKR_TEMPLATE_INCOMPLETE;
  CK_ULONG bits = 0;
  std::memcpy(&bits, bitsGiven->data(), sizeof bits);
  const TokenState& token = *slot->token;
  if (bits < token.minRsaKeyBits || bits > token.maxRsaKeyBits) return CKR_KEY_SIZE_RANGE;
  // Invalidates bitsGiven, whose value is already in bits. The exponent below is likewise copied
  // before its entry is erased.
  std::erase_if(publicGiven, [](const auto& entry) { return entry.first == CKA_MODULUS_BITS; });
  const Bytes* exponentGiven = Given(publicGiven, CKA_PUBLIC_EXPONENT);
  const Bytes exponent =
      exponentGiven ? *exponentGiven : Bytes(std::begin(kDefaultPublicExponent), std::end(kDefaultPublicExponent));
  // An odd exponent of at least 3 that the card's four bytes hold.
  auto exponentStart = std::find_if(exponent.begin(), exponent.end(), [](uint8_t b) { return b != 0; });
  const size_t exponentLength = static_cast<size_t>(exponent.end() - exponentStart);
  // The bytes 01 00 01 pass with length 3 and an odd last byte, and 00 03 passes as 3. A lone 01
  // is too small and 04 is even. The test for length 0 comes first, so back() is not called on an
  // empty value.
  if (exponentLength == 0 || exponentLength > 4 || (exponent.back() & 1) == 0 ||
      (exponentLength == 1 && exponent.back() < 3))
    return CKR_ATTRIBUTE_VALUE_INVALID;
  std::erase_if(publicGiven, [](const auto& entry) { return entry.first == CKA_PUBLIC_EXPONENT; });
  if (CK_RV rv = CheckKeyTemplate(publicGiven, CKO_PUBLIC_KEY, {CKA_MODULUS}); rv != CKR_OK) return rv;
  if (CK_RV rv = CheckKeyTemplate(privateGiven, CKO_PRIVATE_KEY,
                                  {CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT,
                                   CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT});
      rv != CKR_OK)
    return rv;
  // The templates must make valid objects before any time goes into the key: a stand-in
  // modulus of the right length lets the object rules judge them.
  auto build = [&](const AttributeList& parts, StoredObject& publicObject, StoredObject& privateObject) {
    AttributeList publicAll = publicGiven, privateAll = privateGiven;
    for (const auto& [type, bytes] : parts) {
      // The public object gets just the modulus and the exponent, while the private one gets every
      // part, those two included.
      if (type == CKA_MODULUS || type == CKA_PUBLIC_EXPONENT) publicAll.emplace_back(type, bytes);
      privateAll.emplace_back(type, bytes);
    }
    // The slot as it is now: the scenario may have changed while the key was made.
    const KeySizeRange range{slot->token->minRsaKeyBits, slot->token->maxRsaKeyBits};
    CK_RV rv = BuildObject(publicAll, range, publicObject);
    if (rv == CKR_OK) rv = BuildObject(privateAll, range, privateObject);
    Wipe(privateAll);
    return rv;
  };
  AttributeList placeholder;
  // Rounds up to whole bytes: 2048 bits give 256 and 2049 give 257. The 0xFF fill leaves no
  // leading zero that would make the modulus look shorter.
  Bytes modulus((bits + 7) / 8, 0xFF);
  placeholder.emplace_back(CKA_MODULUS, modulus);
  placeholder.emplace_back(CKA_PUBLIC_EXPONENT, exponent);
  for (const KeyPart& part : kSecretParts) placeholder.emplace_back(part.type, Bytes{1});
  StoredObject publicObject, privateObject;
  if (CK_RV rv = build(placeholder, publicObject, privateObject); rv != CKR_OK) return rv;
  if (CK_RV rv = CheckStorable(*session, *slot, {&publicObject, &privateObject}); rv != CKR_OK) return rv;

  // Other threads keep the module while the key is made, as they would with a card.
  lock.unlock();
  AttributeList parts;
  CK_RV generated = GenerateRsa(bits, exponent, parts);
  lock.lock();
  // The session may have been closed or the scenario replaced while the lock was free, so the old
  // pointers are not used again. UseSession sets both anew or refuses the call.
  if (generated == CKR_OK) generated = UseSession(handle, session, slot);
  if (generated == CKR_OK) generated = build(parts, publicObject, privateObject);
  Wipe(parts);
  if (generated != CKR_OK) return generated;
  // Set after BuildObject, since these attributes record how the key was made and do not come from
  // the templates.
  for (StoredObject* object : {&publicObject, &privateObject}) {
    object->attributes[CKA_LOCAL] = BoolBytes(true);
    object->attributes[CKA_KEY_GEN_MECHANISM] = UlongBytes(CKM_RSA_PKCS_KEY_PAIR_GEN);
  }
  // The key is new, so its present settings are its whole history: sensitive now means always
  // sensitive, and not extractable now means never extractable.
  privateObject.attributes[CKA_ALWAYS_SENSITIVE] = BoolBytes(Flag(privateObject, CKA_SENSITIVE));
  privateObject.attributes[CKA_NEVER_EXTRACTABLE] = BoolBytes(!Flag(privateObject, CKA_EXTRACTABLE));
  // The login or the memory may have changed while the key was made.
  if (CK_RV rv = CheckStorable(*session, *slot, {&publicObject, &privateObject}); rv != CKR_OK) return rv;
  // Worked out before the objects are moved into the table below, after which they can no longer
  // be asked.
  const bool onToken = IsTokenObject(publicObject) || IsTokenObject(privateObject);
  *publicKey = nextObject_++;
  objects_[*publicKey] = LiveObject{session->slot, IsTokenObject(publicObject) ? 0 : handle, std::move(publicObject)};
  *privateKey = nextObject_++;
  objects_[*privateKey] =
      LiveObject{session->slot, IsTokenObject(privateObject) ? 0 : handle, std::move(privateObject)};
  if (onToken) Persist();
  return CKR_OK;
}

CK_RV Module::SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE keyHandle) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (session->signing) return CKR_OPERATION_ACTIVE;
  if (!mechanism) return CKR_ARGUMENTS_BAD;
  // An SO login is not enough: private keys are used under the user's login only.
  if (Runtime(session->slot).login != LoginKind::kUser) return CKR_USER_NOT_LOGGED_IN;
  const LiveObject* key = FindObject(keyHandle, *session);
  if (!key) return CKR_KEY_HANDLE_INVALID;
  if (ObjectClass(key->data) != CKO_PRIVATE_KEY || Ulong(key->data, CKA_KEY_TYPE) != CKK_RSA)
    return CKR_KEY_TYPE_INCONSISTENT;
  if (!Flag(key->data, CKA_SIGN)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  SignOperation operation;
  if (CK_RV rv = CheckMechanism(*mechanism, ModulusLength(key->data), operation); rv != CKR_OK) return rv;
  operation.key = keyHandle;
  // Stored only once every check has passed, so a failed C_SignInit leaves no operation behind and
  // can be repeated at once.
  session->signing = operation;
  return CKR_OK;
}

CK_RV Module::Sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR signature,
                   CK_ULONG_PTR signatureLen) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!session->signing) return CKR_OPERATION_NOT_INITIALIZED;
  // Every outcome but a length answer ends the operation.
  const SignOperation operation = *session->signing;
  session->signing.reset();
  if (!signatureLen || (dataLen > 0 && !data)) return CKR_ARGUMENTS_BAD;
  if (Runtime(session->slot).login != LoginKind::kUser) return CKR_USER_NOT_LOGGED_IN;
  // Looked up again by handle, because the key may have been destroyed since C_SignInit.
  const LiveObject* key = FindObject(operation.key, *session);
  if (!key) return CKR_KEY_HANDLE_INVALID;
  const size_t length = ModulusLength(key->data);
  // For a 2048-bit key, a null buffer gets the length 256 and CKR_OK, and a buffer of 100 bytes
  // gets 256 and CKR_BUFFER_TOO_SMALL. Both put the operation back, so the caller can repeat the
  // call with enough room.
  if (!signature || *signatureLen < length) {
    const CK_RV rv = signature ? CKR_BUFFER_TOO_SMALL : CKR_OK;
    *signatureLen = length;
    session->signing = operation;
    return rv;
  }
  size_t written = *signatureLen;
  if (CK_RV rv = SignData(operation, key->data, data, dataLen, signature, written); rv != CKR_OK) return rv;
  *signatureLen = written;
  return CKR_OK;
}

}  // namespace p11sim

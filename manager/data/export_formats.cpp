// SPDX-License-Identifier: Apache-2.0
// Certificates and public keys as PEM and OpenSSH authorized_keys lines, through OpenSSL.
#include "export_formats.h"

#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

namespace tokra {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Turns DER certificates, raw RSA numbers and OpenSSL keys into text that other programs read. Raw
// input first becomes an owned X509 or EVP_PKEY handle; the writers then produce either PEM
// through a memory BIO or an SSH key line assembled by hand in a byte blob. A step that fails ends
// in nullopt or a null handle, so callers have one check to make and never see partial text.
constexpr std::string_view kSshRsa = "ssh-rsa";

// Runs `write` into a memory BIO and returns what it wrote.
template <typename Write>
std::optional<std::string> WrittenText(Write write) {
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || write(bio.get()) != 1) return std::nullopt;
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || data == nullptr) return std::nullopt;
  // The pointer refers to the BIO's own buffer, which is freed with the BIO on return, so the text
  // has to be copied out here.
  return std::string(data, static_cast<std::size_t>(length));
}

BnPtr BigNumber(std::span<const unsigned char> bytes) {
  // RsaPublicKey has already bounded both lengths by kMaxExportModulusLength, so the cast to int
  // cannot truncate.
  return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), &BN_free);
}

BnPtr KeyNumber(const EVP_PKEY& key, const char* name) {
  // Starting from null makes OpenSSL allocate the number, which the returned handle then owns.
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(&key, name, &number) != 1) number = nullptr;
  return BnPtr(number, &BN_free);
}

void AppendLength(std::vector<unsigned char>& blob, std::size_t length) {
  // Most significant byte first: a length of 7 appends 00 00 00 07.
  for (int shift = 24; shift >= 0; shift -= 8) blob.push_back(static_cast<unsigned char>(length >> shift));
}

// An SSH mpint: BN_bn2mpi writes the same four-byte length and sign-safe big-endian bytes.
bool AppendMpint(std::vector<unsigned char>& blob, const BIGNUM& number) {
  // With a null buffer BN_bn2mpi only reports the size it needs. For 65537 that is 7: the
  // four-byte length 3, then 01 00 01.
  const int length = BN_bn2mpi(&number, nullptr);
  if (length < 4) return false;
  const std::size_t start = blob.size();
  blob.resize(start + static_cast<std::size_t>(length));
  return BN_bn2mpi(&number, blob.data() + start) == length;
}

}  // namespace

std::optional<std::string> CertificatePem(std::span<const unsigned char> der) {
  const X509Ptr certificate = DecodeCertificate(der);
  if (!certificate) return std::nullopt;
  return WrittenText([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
}

EvpPkeyPtr CertificatePublicKey(std::span<const unsigned char> certificateDer) {
  const X509Ptr certificate = DecodeCertificate(certificateDer);
  // X509_get_pubkey returns its own reference, so the key outlives the certificate that is freed
  // here.
  return EvpPkeyPtr(certificate ? X509_get_pubkey(certificate.get()) : nullptr, &EVP_PKEY_free);
}

EvpPkeyPtr RsaPublicKey(std::span<const unsigned char> modulus, std::span<const unsigned char> exponent) {
  EvpPkeyPtr none(nullptr, &EVP_PKEY_free);
  if (modulus.empty() || modulus.size() > kMaxExportModulusLength || exponent.empty() ||
      exponent.size() > modulus.size())
    return none;
  const BnPtr n = BigNumber(modulus);
  const BnPtr e = BigNumber(exponent);
  // A real key has an odd modulus and an odd exponent above one and below the modulus.
  if (!n || !e || !BN_is_odd(n.get()) || !BN_is_odd(e.get()) || BN_is_one(e.get()) || BN_cmp(e.get(), n.get()) >= 0)
    return none;
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
  if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    return none;
  // The builder only refers to n and e until this conversion copies their values, so both must
  // still be alive here.
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                 &OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return none;
  return EvpPkeyPtr(key, &EVP_PKEY_free);
}

std::optional<std::string> PublicKeyPem(const EVP_PKEY& key) {
  return WrittenText([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, &key); });
}

std::optional<std::string> AuthorizedKeysLine(const EVP_PKEY& key, std::string_view comment) {
  // A line break in the comment would start a second authorized_keys entry.
  if (EVP_PKEY_get_base_id(&key) != EVP_PKEY_RSA || comment.find_first_of("\r\n") != std::string_view::npos)
    return std::nullopt;
  const BnPtr n = KeyNumber(key, OSSL_PKEY_PARAM_RSA_N);
  const BnPtr e = KeyNumber(key, OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) return std::nullopt;
  // RFC 4253's "ssh-rsa" public key: the name, then e and n as mpints.
  std::vector<unsigned char> blob;
  AppendLength(blob, kSshRsa.size());
  blob.insert(blob.end(), kSshRsa.begin(), kSshRsa.end());
  if (!AppendMpint(blob, *e) || !AppendMpint(blob, *n)) return std::nullopt;
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. A 2048-bit key with exponent 65537 has a blob of 11 + 7 + 261 = 279
  // bytes, which gives 372 characters and a buffer of 373.
  std::string base64(4 * ((blob.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), blob.data(), static_cast<int>(blob.size()));
  if (written < 0) return std::nullopt;
  // The returned count leaves out the NUL, so this cuts the extra byte off again.
  base64.resize(static_cast<std::size_t>(written));
  std::string line = std::string(kSshRsa) + ' ' + base64;
  if (!comment.empty()) line += ' ' + std::string(comment);
  return line + '\n';
}

}  // namespace tokra

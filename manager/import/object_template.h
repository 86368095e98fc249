// SPDX-License-Identifier: Apache-2.0
// PKCS#11 creation templates of imported objects. A template owns its values and wipes
// them when it goes, since a private key's template carries the key itself.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

using Bytes = std::vector<unsigned char>;

class CAttributeTemplate {
 public:
  CAttributeTemplate() = default;
  ~CAttributeTemplate();
  CAttributeTemplate(const CAttributeTemplate&) = delete;
  CAttributeTemplate& operator=(const CAttributeTemplate&) = delete;

  CAttributeTemplate& AddUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  CAttributeTemplate& AddBool(CK_ATTRIBUTE_TYPE type, bool value);
  CAttributeTemplate& AddBytes(CK_ATTRIBUTE_TYPE type, Bytes value);
  CAttributeTemplate& AddText(CK_ATTRIBUTE_TYPE type, const std::string& text);

  CK_ATTRIBUTE* data() { return attributes_.data(); }
  CK_ULONG size() const { return attributes_.size(); }

 private:
  std::deque<Bytes> values_;  // a deque keeps earlier values in place as more are added
  std::vector<CK_ATTRIBUTE> attributes_;
};

// The parts of a certificate its templates carry, DER encoded.
struct CertificateParts {
  Bytes value;  // the whole certificate
  Bytes subject;
  Bytes issuer;
  Bytes serial;  // the complete INTEGER
};

// The numbers of an RSA key, big-endian without leading zero bytes; a part the key lacks
// is empty. The destructor wipes them.
struct RsaKeyNumbers {
  Bytes n, e, d, p, q, dmp1, dmq1, iqmp;
  ~RsaKeyNumbers();
};

// Whether the key templates give the attributes PKCS#11 reserves to the token. Of those
// they carry only CKA_LOCAL (FALSE): our own module and the vendor's take it, while a module
// held to the standard refuses it with CKR_ATTRIBUTE_READ_ONLY, since the token alone says
// whether it made a key.
enum class TokenSetAttributes { kGiven, kLeftOut };

namespace tokra {

// False when an encoding fails.
bool EncodeCertificate(const X509* certificate, CertificateParts& parts);

// The ten attributes of a certificate object.
void FillCertificateTemplate(CAttributeTemplate& attributes, const CertificateParts& parts, const std::string& label,
                             const Bytes& id);

void ReadRsaKeyNumbers(const EVP_PKEY* key, RsaKeyNumbers& numbers);

// The sixteen attributes of a private key and the ten of a public key (one fewer each when
// the token's own are left out), sharing the label, the container name (CKA_ID) and the
// certificate's DER subject.
void FillPrivateKeyTemplate(CAttributeTemplate& attributes, const RsaKeyNumbers& key, const std::string& label,
                            const std::string& containerName, const Bytes& subject,
                            TokenSetAttributes tokenSet = TokenSetAttributes::kGiven);
void FillPublicKeyTemplate(CAttributeTemplate& attributes, const RsaKeyNumbers& key, const std::string& label,
                           const std::string& containerName, const Bytes& subject,
                           TokenSetAttributes tokenSet = TokenSetAttributes::kGiven);

}  // namespace tokra

// SPDX-License-Identifier: Apache-2.0
// One DER certificate decoded by OpenSSL.
#include "der_certificate.h"

#include <climits>

namespace tokra {

// d2i_X509 moves the cursor past what it parsed, so comparing it with the end of the input finds
// trailing bytes; the size check keeps the cast to long in range.
X509Ptr DecodeCertificate(std::span<const unsigned char> der) {
  X509Ptr none(nullptr, &X509_free);
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return none;
  const unsigned char* next = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &next, static_cast<long>(der.size())), &X509_free);
  if (!certificate || next != der.data() + der.size()) return none;
  return certificate;
}

}  // namespace tokra

// SPDX-License-Identifier: Apache-2.0
// Identifiers of imported objects, both made from a fresh time-based UUID (a certificate's
// from a random one where the time-based one would be cut short).
#pragma once

#include <functional>
#include <string>

#include <uuid/uuid.h>

#include "object_template.h"

namespace tokra {

// CKA_ID of a certificate from an X.509 or PKCS#7 file: the fixed text
// "A22BC348-28EF-4AA9-A7CF-4B56651FBC7E" and the UUID's bytes before its first zero byte.
Bytes CertificateIdentifier();
Bytes CertificateIdentifierFrom(const uuid_t uuid);
// The same from the UUID that timeBased makes or, when a zero among its first 8 bytes would
// cut it short, from the first of a bounded number of random ones without such a zero (the
// last one when none comes).
Bytes CertificateIdentifierWith(const std::function<void(uuid_t)>& timeBased,
                                const std::function<void(uuid_t)>& random);

// CKA_ID shared by the three objects of a PKCS#12 import: the UUID in lowercase hex with
// hyphens, 36 characters.
std::string MakeContainerName();
std::string ContainerNameFrom(const uuid_t uuid);

}  // namespace tokra

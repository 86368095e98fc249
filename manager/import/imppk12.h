// SPDX-License-Identifier: Apache-2.0
// Stores the RSA key pair and its certificate from a PKCS#12 file (".pfx", ".p12") as
// private key, certificate and public key objects sharing one container name.
#pragma once

#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "duplicate_check.h"
#include "import/certificate_label.h"

// An import result code; 0 also when the user declined storing a duplicate. `ask` is the
// duplicate question.
int ImportPkcs12(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const std::string& path,
                 const std::string& password, const std::vector<certValue>& values,
                 const tokra::DuplicateQuestion& ask);

namespace tokra {

// Set when the user declined a duplicate in the last PKCS#12 import; the import dialog
// reads and clears it.
bool Pkcs12ImportDeclined();
void ClearPkcs12ImportDeclined();

// The result code for the module's refusal of one of the three objects.
int Pkcs12CreateFailureCode(CK_RV rv);

}  // namespace tokra

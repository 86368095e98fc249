// SPDX-License-Identifier: Apache-2.0
// The question before a certificate that is already on the token is stored again.
#pragma once

#include <vector>

#include "certificate_label.h"

class wxWindow;

// True when `der` is to be stored: it is in none of `values`, or the user answered Yes to
// "The certificate already exists, continue?". Clears `declined` first and sets it on No.
bool ConfirmStoringCertificate(const std::vector<certValue>& values, const unsigned char* der, int length,
                               wxWindow* parent, bool& declined);

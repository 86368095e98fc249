// SPDX-License-Identifier: Apache-2.0
// The question before a certificate that is already on the token is stored again.
#pragma once

#include <functional>
#include <vector>

#include "import/certificate_label.h"

namespace tokra {

// Asks the user whether a certificate already on the token is to be stored again; true
// for Yes. The import dialog supplies it, so the importers open no window of their own.
using DuplicateQuestion = std::function<bool()>;

// True when `der` is to be stored: it is in none of `values`, or `ask` answered Yes
// (without `ask` nobody can, so the duplicate counts as declined). Clears `declined`
// first and sets it on No.
bool ConfirmStoringCertificate(const std::vector<certValue>& values, const unsigned char* der, int length,
                               const DuplicateQuestion& ask, bool& declined);

}  // namespace tokra

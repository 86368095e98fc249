// SPDX-License-Identifier: Apache-2.0
// Keys and certificates the manager's benchmarks make for themselves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

using BenchKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

BenchKey MakeRsaKey(std::size_t bits);

// The DER certificate of `key` for the common name `name`, issued by "Bench CA".
std::vector<unsigned char> MakeCertificate(EVP_PKEY* key, const std::string& name, long serial);

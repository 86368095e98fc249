// SPDX-License-Identifier: Apache-2.0
// The certificate files of the import tests: made by the openssl command line
// (make_cert_files.sh) when the tests are built and, for the PKCS#12 bag layouts the
// command line cannot write, with the library's PKCS#12 builder once per test process.
#pragma once

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace certfiles {

// Path of a made file ("alice.p12", "bundle.p7b", ...). Files built here:
//   chain_ids.p12     every chain certificate with a local key id of its own, listed
//                     before the key's certificate; the key bag last
//   two_pairs.p12     Alice's and Bob's keys (Alice's first), then Bob's certificate
//                     before Alice's, each with its key's id
//   alice_nullpass.p12  MAC and key encrypted with no password at all
std::string Path(const std::string& name);
std::vector<unsigned char> Read(const std::string& name);

// Decoded from a made PEM file; owned by the caller.
X509* LoadCertificate(const std::string& name);
EVP_PKEY* LoadKey(const std::string& name);

// The DER value of a made certificate ("alice" for alice.pem).
std::vector<unsigned char> CertificateDer(const std::string& name);

}  // namespace certfiles

// SPDX-License-Identifier: Apache-2.0
// A certificate's display label ("<subject>'s <issuer> ID"), shared by the object tree and the
// importers, and the DER value list against which imports detect duplicates.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

// The DER encoding (CKA_VALUE) of one certificate already on the token.
using certValue = std::vector<unsigned char>;

// Builds the label from the subject's first commonName (else organizationName) and the
// issuer's first organizationName (else commonName). Returns 0 on success; 1 when the subject
// has neither (text empty) or the issuer has neither (text keeps "<subject>'s ").
// Names of every ASN.1 string type come out as UTF-8, so BMP and UTF-8 names keep their
// characters.
int MakeCertificateLabel(const X509* certificate, std::string& text);
// The same label from a DER certificate, reading only its issuer and subject names;
// 1 with the text empty when the encoding holds no certificate names.
int MakeCertificateLabel(const certValue& der, std::string& text);

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the certificate, PKCS#7 and PKCS#12 files the import tests and the fuzz seed
# corpus use into directory $1, with the openssl command line as users make them.
# PKCS#12 passwords: "secret" unless the file name says otherwise.
set -euo pipefail
cd "$1"
ossl() { openssl "$@" 2>/dev/null; }

ossl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Tokra Test Root/O=Tokra Test CA"
issue() {  # name subject key-options...
  local name=$1 subject=$2; shift 2
  ossl req -new -newkey "$@" -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject"
  ossl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 30 -out "$name.pem"
}
issue alice "/CN=Alice/O=Example" rsa:1024
issue bob "/CN=Bob/O=Example" rsa:1024
issue nameless "/C=DE/OU=Unit" rsa:1024
issue small "/CN=Small" rsa:512
issue ec "/CN=Eve" ec -pkeyopt ec_paramgen_curve:prime256v1
ossl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsa.param
issue dsa "/CN=Dave" "param:dsa.param"
issue pss "/CN=Pat" rsa-pss -pkeyopt rsa_keygen_bits:1024

# X.509 in every text and binary form.
ossl x509 -in alice.pem -outform DER -out alice.der
tr -d '\r' < alice.pem | sed 's/$/\r/' > alice_crlf.pem
body=$(grep -v -- ----- alice.pem | tr -d '\n')
{ echo "-----BEGIN CERTIFICATE-----"; fold -w 76 <<< "$body"; echo "-----END CERTIFICATE-----"; } > alice_76.pem
fold -w 64 <<< "$body" > alice_body.txt
{ echo "Subject: Alice"; cat alice.pem; } > alice_preamble.pem
ossl x509 -in nameless.pem -outform DER -out nameless.der
sed 's/-----BEGIN CERTIFICATE-----/-----BEGIN CERTIFICATE/' alice.pem > alice_open_armour.pem

# PKCS#7 bundles: three certificates, DER and PEM; enveloped data.
ossl crl2pkcs7 -nocrl -certfile alice.pem -certfile bob.pem -certfile ca.pem -outform DER -out bundle.p7b
ossl crl2pkcs7 -nocrl -certfile alice.pem -certfile bob.pem -certfile ca.pem -out bundle_pem.p7b
echo "sealed" > message.txt
ossl smime -encrypt -aes128 -in message.txt -outform PEM -out enveloped.p7b alice.pem

# PKCS#12: the key's certificate with the CA chain, in the forms tools write.
export_p12() {  # output key cert options...
  local out=$1 key=$2 cert=$3; shift 3
  ossl pkcs12 -export -inkey "$key" -in "$cert" -name "$(basename "$cert" .pem)" "$@" -out "$out"
}
export_p12 alice.p12 alice.key alice.pem -certfile ca.pem -passout pass:secret
export_p12 alice_legacy.p12 alice.key alice.pem -certfile ca.pem -passout pass:secret -legacy
export_p12 alice_empty.p12 alice.key alice.pem -passout pass:
export_p12 alice_nomac.p12 alice.key alice.pem -passout pass:secret -nomac
export_p12 alice_plain.p12 alice.key alice.pem -keypbe NONE -certpbe NONE -nomac -passout pass:
export_p12 nameless.p12 nameless.key nameless.pem -passout pass:secret
export_p12 small.p12 small.key small.pem -passout pass:secret
export_p12 ec.p12 ec.key ec.pem -passout pass:secret
export_p12 dsa.p12 dsa.key dsa.pem -passout pass:secret
export_p12 pss.p12 pss.key pss.pem -passout pass:secret
rm -f ./*.csr ./*.srl dsa.param message.txt

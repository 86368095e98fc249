// SPDX-License-Identifier: Apache-2.0
#include "card/block_cipher.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "card/file_system.h"

namespace usbsim {
namespace {

// Runs the two block cipher commands and stores their keys, with AES in ECB mode doing the work.
// run checks the algorithm, parameters, lengths, key and access rights in that order before it
// calls standInCipher, which reports any failure as an empty result.
constexpr size_t kBlock = 16;

size_t keyLength(BlockAlgorithm alg) { return alg == BlockAlgorithm::kSsf33 ? 16 : 32; }

}  // namespace

Bytes standInCipher(BlockAlgorithm alg, const Bytes& key, const Bytes& data, bool encrypt) {
    if (key.size() != keyLength(alg) || data.size() % kBlock != 0) return {};
    const EVP_CIPHER* cipher = alg == BlockAlgorithm::kSsf33 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // EVP may ask for one block more than the input; the resize below trims the buffer to what was
    // written.
    Bytes out(data.size() + kBlock);
    int len = 0, tail = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &len, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
        return {};
    }
    out.resize(static_cast<size_t>(len) + static_cast<size_t>(tail));
    return out;
}

Response BlockCipherService::run(BlockAlgorithm alg, const Command& cmd) {
    const long present = alg == BlockAlgorithm::kSsf33 ? s_.scenario.ssf33 : s_.scenario.scb2;
    if (!present) return Response::status(card::kSwAlgorithmAbsent);
    // Must come before the mode check, which would refuse P1 00.
    if (cmd.p1 == 0x00 && cmd.p2 == 0x00) {
        if (!cmd.data.empty()) return Response::status(card::kSwWrongLength);
        return Response::ok({0x00});
    }
    // The low two bits choose the direction and the upper six the key: P1 0D is mode 1, encrypt,
    // with kid 3.
    const uint8_t mode = cmd.p1 & 0x03;
    const uint8_t kid = cmd.p1 >> 2;
    if (mode != 1 && mode != 2) return Response::status(card::kSwIncorrectP1P2);
    const size_t maxData = s_.scenario.cosVersion > 0x14 ? 240 : 96;
    if (cmd.data.empty() || cmd.data.size() % kBlock != 0 || cmd.data.size() > maxData || cmd.le) {
        return Response::status(card::kSwWrongLength);
    }
    // P2 repeats the length in blocks, so 48 data bytes need P2 03.
    if (cmd.p2 != cmd.data.size() / kBlock) return Response::status(card::kSwIncorrectP1P2);
    const uint8_t type = alg == BlockAlgorithm::kSsf33 ? kKeySsf33 : kKeyScb2;
    FileSystem fs(s_);
    KeyRecord* key = fs.currentKey(type, kid);
    // A record whose key has not been written yet has the wrong length and is reported as missing.
    if (!key || key->value.size() != keyLength(alg)) return Response::status(card::kSwReferencedDataNotFound);
    if (!fs.accessGranted(key->useCondition())) return Response::status(card::kSwSecurityStatusNotSatisfied);
    Bytes out = standInCipher(alg, key->value, cmd.data, mode == 1);
    // Data is never empty here, so the empty result of a failed cipher cannot match its size.
    if (out.size() != cmd.data.size()) return Response::status(card::kSwIncorrectData);
    return Response::ok(std::move(out));
}

Response BlockCipherService::writeKey(KeyRecord& key, const Bytes& record) {
    const size_t len = key.type == kKeySsf33 ? 16 : 32;
    // A 16-byte key makes an 18-byte record, a 32-byte key one of 34.
    if (record.size() != 2 + len || record[0] != 0x00 || record[1] != 0x00)
        return Response::status(card::kSwIncorrectData);
    // Wiped first, since assign may move to a new buffer and free the old one with the key still
    // in it.
    OPENSSL_cleanse(key.value.data(), key.value.size());
    key.value.assign(record.begin() + 2, record.end());
    return Response::status(card::kSwSuccess);
}

}  // namespace usbsim

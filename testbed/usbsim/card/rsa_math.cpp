// SPDX-License-Identifier: Apache-2.0
#include "card/rsa_math.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace usbsim {
namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn toBn(const Bytes& b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// Right-aligns the number in at least width bytes, so the value 5 with width 4 gives 00 00 00 05.
// A number longer than width keeps its full length.
Bytes fromBn(const BIGNUM* b, size_t width = 0) {
    size_t len = static_cast<size_t>(BN_num_bytes(b));
    Bytes out(std::max(len, width), 0);
    BN_bn2bin(b, out.data() + (out.size() - len));
    return out;
}

std::optional<Bytes> param(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    // With a null pointer going in, OpenSSL allocates the number and the caller must free it,
    // hence the owner on the next line.
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return std::nullopt;
    Bn b(raw);
    return fromBn(b.get());
}

}  // namespace

std::optional<RsaParts> generateRsaKey(int bits) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    RsaParts parts;
    struct Item {
        const char* name;
        Bytes RsaParts::*field;
    };
    const Item items[] = {
        {OSSL_PKEY_PARAM_RSA_N, &RsaParts::n},          {OSSL_PKEY_PARAM_RSA_E, &RsaParts::e},
        {OSSL_PKEY_PARAM_RSA_D, &RsaParts::d},          {OSSL_PKEY_PARAM_RSA_FACTOR1, &RsaParts::p},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, &RsaParts::q},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, &RsaParts::dp},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, &RsaParts::dq}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &RsaParts::qinv},
    };
    for (const auto& item : items) {
        auto v = param(key.get(), item.name);
        if (!v) return std::nullopt;
        parts.*(item.field) = *v;
    }
    return parts;
}

std::optional<Bytes> rsaPrivate(const Bytes& n, const RsaParts& priv, const Bytes& input) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn bn = toBn(n), c = toBn(input), m(BN_new());
    // An input equal to or above the modulus has no unique result, and a zero modulus cannot be
    // reduced by, so both are refused before any arithmetic.
    if (!ctx || !bn || !c || !m || BN_is_zero(bn.get()) || BN_cmp(c.get(), bn.get()) >= 0) return std::nullopt;

    if (priv.hasCrt()) {
        // Worked example with p=5, q=3, dp=3, dq=1, qinv=2 and input 7: m1 is 3, m2 is 1, h is 2*2
        // mod 5 = 4, and m is 1 + 4*3 = 13. The subtraction is done modulo p, so it stays
        // non-negative when m2 is the larger.
        Bn p = toBn(priv.p), q = toBn(priv.q), dp = toBn(priv.dp), dq = toBn(priv.dq), qinv = toBn(priv.qinv);
        Bn m1(BN_new()), m2(BN_new()), h(BN_new());
        if (!p || !q || !dp || !dq || !qinv || !m1 || !m2 || !h) return std::nullopt;
        // m = m2 + q * (qinv * (m1 - m2) mod p)
        if (!BN_mod_exp(m1.get(), c.get(), dp.get(), p.get(), ctx.get()) ||
            !BN_mod_exp(m2.get(), c.get(), dq.get(), q.get(), ctx.get()) ||
            !BN_mod_sub(h.get(), m1.get(), m2.get(), p.get(), ctx.get()) ||
            !BN_mod_mul(h.get(), h.get(), qinv.get(), p.get(), ctx.get()) ||
            !BN_mul(m.get(), h.get(), q.get(), ctx.get()) || !BN_add(m.get(), m.get(), m2.get())) {
            return std::nullopt;
        }
    } else if (!priv.d.empty()) {
        Bn d = toBn(priv.d);
        if (!d || !BN_mod_exp(m.get(), c.get(), d.get(), bn.get(), ctx.get())) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // When p*q equals n the CRT result is at most n-1. Parts that belong to a different modulus
    // can exceed it, and the padded result could then be longer than the modulus.
    if (BN_cmp(m.get(), bn.get()) >= 0) return std::nullopt;
    return fromBn(m.get(), n.size());
}

}  // namespace usbsim

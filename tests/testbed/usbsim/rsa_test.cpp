// SPDX-License-Identifier: Apache-2.0
// RSA on the card: generation, import in both forms, public key read-out and
// private-key operations, each checked against OpenSSL.
#include <gtest/gtest.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "host_commands.h"

namespace usbsim::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns the number big-endian without leading zero bytes, so a private exponent or CRT value can
// come out shorter than its nominal size.
Bytes param(const EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

Key newKey(unsigned bits) { return Key(EVP_RSA_gen(bits), EVP_PKEY_free); }

Key publicKey(const Bytes& n, const Bytes& e) {
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    // The builder keeps pointers to the numbers, so bn and be must live until
    // OSSL_PARAM_BLD_to_param has copied them.
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld.get());
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx.get());
    EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params);
    OSSL_PARAM_free(params);
    BN_free(bn);
    BN_free(be);
    return Key(key, EVP_PKEY_free);
}

// Raw RSA with OpenSSL: the public operation, or the private one.
Bytes rawRsa(EVP_PKEY* key, const Bytes& in, bool privateOp) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    // Without padding, decrypt is the bare private operation and encrypt the bare public one, so
    // the results can be compared directly with the card's.
    EXPECT_EQ(privateOp ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get()), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING);
    // 512 bytes hold a result of up to 4096 bits. OpenSSL sets len to the true size, and the
    // buffer is cut to it.
    size_t len = 512;
    Bytes out(len);
    int rc = privateOp ? EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in.data(), in.size())
                       : EVP_PKEY_encrypt(ctx.get(), out.data(), &len, in.data(), in.size());
    EXPECT_EQ(rc, 1);
    out.resize(len);
    return out;
}

// Key records sent to the card and read from it hold their numbers least significant byte first,
// the reverse of OpenSSL's order.
Bytes lsbFirst(const Bytes& b) { return reversed(b); }

Bytes sample(size_t len) {
    Bytes in(len);
    for (size_t i = 0; i < len; ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
    in[0] = 0x00;  // below any modulus of this length
    return in;
}

class RsaTest : public ::testing::Test {
protected:
    // Logs in as user too, since the card refuses private-key operations with 6982 otherwise.
    void SetUp() override {
        bench.enterPkiApp();
        bench.verifyUser();
    }

    // Private-key operation on kid with the two command forms the host uses.
    Bytes privateOp(uint8_t kid, const Bytes& in) {
        Bytes env = {0x80, 0x01, 0x80, 0x83, 0x02, kid, 0x22};
        Bytes rest = in;
        // A 256-byte input doesn't fit the one-byte Lc. Its first 64 bytes travel in the
        // environment as object 89, and the other 192 with the operation itself.
        if (in.size() > 128) {
            env.insert(env.end(), {0x89, 0x40});
            env.insert(env.end(), in.begin(), in.begin() + 64);
            rest.assign(in.begin() + 64, in.end());
        }
        EXPECT_EQ(bench.sw(cmd("002241B8", env)), 0x9000);
        Bytes r = bench.send(cmd("002A8680", rest));
        EXPECT_EQ(swOf(r), 0x9000);
        return dataOf(r);
    }

    // READ PUBLIC KEY, following 61 xx with GET RESPONSE.
    Bytes readPublic(uint8_t kid) {
        Bytes r = bench.send({0x80, 0xE6, 0x2A, kid, 0x00});
        Bytes all = dataOf(r);
        // Takes the low byte of 61xx as the next Le. Eight rounds are the limit, so a card that
        // goes on announcing more data ends in the failed status check below.
        for (int guard = 0; (swOf(r) >> 8) == 0x61 && guard < 8; ++guard) {
            uint8_t le = static_cast<uint8_t>(swOf(r) & 0xFF);
            r = bench.send({0x00, 0xC0, 0x00, 0x00, le});
            Bytes more = dataOf(r);
            all.insert(all.end(), more.begin(), more.end());
        }
        EXPECT_EQ(swOf(r), 0x9000);
        return all;
    }

    // Splits a READ PUBLIC KEY record into big-endian modulus and exponent.
    static void parseRecord(const Bytes& rec, Bytes* n, Bytes* e) {
        // For a 1024-bit key the record is 45 03 and the exponent, then 4E 82 00 80 and 128
        // modulus bytes, 137 in all. Sizes are checked before the bytes they cover are read.
        ASSERT_GE(rec.size(), 2u);
        ASSERT_EQ(rec[0], 0x45);
        size_t eLen = rec[1];
        ASSERT_GE(rec.size(), 2 + eLen + 4);
        *e = reversed(Bytes(rec.begin() + 2, rec.begin() + 2 + static_cast<long>(eLen)));
        const uint8_t* m = rec.data() + 2 + eLen;
        ASSERT_EQ(m[0], 0x4E);
        ASSERT_EQ(m[1], 0x82);
        size_t nLen = static_cast<size_t>(m[2] << 8 | m[3]);
        ASSERT_EQ(rec.size(), 2 + eLen + 4 + nLen);
        *n = reversed(Bytes(m + 4, m + 4 + nLen));
    }

    // Writes the key as two protected records, the public one with P1 2A and the private one with
    // 22. The high byte of the modulus length is fixed at 00, so this form ends at 255 bytes and a
    // 2048-bit key takes importLarge.
    void importSmall(uint8_t kid, EVP_PKEY* key) {
        Bytes n = param(key, OSSL_PKEY_PARAM_RSA_N), e = param(key, OSSL_PKEY_PARAM_RSA_E);
        Bytes d = param(key, OSSL_PKEY_PARAM_RSA_D);
        Bytes pub = {0x00, 0x00, 0x45, static_cast<uint8_t>(e.size())};
        Bytes v = lsbFirst(e);
        pub.insert(pub.end(), v.begin(), v.end());
        pub.insert(pub.end(), {0x4E, 0x82, 0x00, static_cast<uint8_t>(n.size())});
        v = lsbFirst(n);
        pub.insert(pub.end(), v.begin(), v.end());
        ASSERT_EQ(swOf(bench.sendProtected(0xF4, 0x2A, kid, pub, maintainKey(), true)), 0x9000);
        Bytes priv = hex("00004503010001448200");
        // Uses the real size of d, because param drops leading zero bytes.
        priv.push_back(static_cast<uint8_t>(d.size()));
        v = lsbFirst(d);
        priv.insert(priv.end(), v.begin(), v.end());
        ASSERT_EQ(swOf(bench.sendProtected(0xF4, 0x22, kid, priv, maintainKey(), true)), 0x9000);
    }

    void importLarge(uint8_t kid, EVP_PKEY* key) {
        Bytes n = lsbFirst(param(key, OSSL_PKEY_PARAM_RSA_N));
        // The bytes are already reversed, so any padding lands on the most significant end. The
        // fixed size guarantees the split into 64 and 192 bytes below.
        n.resize(256, 0x00);
        Bytes env = {0x83, 0x02, kid, 0x2A, 0x89, 0x40};
        env.insert(env.end(), n.begin(), n.begin() + 64);
        ASSERT_EQ(bench.sw(cmd("002201B8", env)), 0x9000);
        ASSERT_EQ(bench.sw(cmd("00460B00", Bytes(n.begin() + 64, n.end()))), 0x9000);
        // Sets the environment again, now without the 64 modulus bytes, before the exponent is
        // sent.
        ASSERT_EQ(bench.sw(cmd("002201B8", {0x83, 0x02, kid, 0x2A})), 0x9000);
        ASSERT_EQ(bench.sw(cmd("00460D00", lsbFirst(param(key, OSSL_PKEY_PARAM_RSA_E)))), 0x9000);
        const char* crt[] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                             OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        // Sends p, q, dP, dQ and qInv with P1 from 1 to 5, so the order of the crt array must
        // match these numbers. The environment is set afresh before each of them.
        for (uint8_t i = 0; i < 5; ++i) {
            ASSERT_EQ(bench.sw(cmd("002201B8", {0x84, 0x02, kid, 0x22})), 0x9000);
            Bytes header = {0x00, 0x46, static_cast<uint8_t>(i + 1), 0x00};
            ASSERT_EQ(bench.sw(cmd(toHex(header), lsbFirst(param(key, crt[i])))), 0x9000);
        }
    }

    CardBench bench{personalisedCard({})};
};

TEST_F(RsaTest, GeneratedKeySignsVerifiablyWithItsPublicKey) {
    ASSERT_EQ(bench.sw(hex("002201B804830201"
                           "2A")),
              0x9000);
    ASSERT_EQ(bench.sw(hex("00460000020400")), 0x9000);
    Bytes n, e;
    parseRecord(readPublic(1), &n, &e);
    ASSERT_EQ(n.size(), 128u);
    EXPECT_EQ(toHex(e), "010001");
    Key pub = publicKey(n, e);
    Bytes in = sample(128);
    Bytes sig = privateOp(1, in);
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_EQ(rawRsa(pub.get(), sig, false), in);
}

TEST_F(RsaTest, ImportedSmallKeyMatchesOpenSsl) {
    Key key = newKey(1024);
    importSmall(4, key.get());
    Bytes in = sample(128);
    // Raw RSA has no random padding, so card and OpenSSL must agree byte for byte.
    EXPECT_EQ(privateOp(4, in), rawRsa(key.get(), in, true));
    Bytes n, e;
    parseRecord(readPublic(4), &n, &e);
    EXPECT_EQ(n, param(key.get(), OSSL_PKEY_PARAM_RSA_N));
}

TEST_F(RsaTest, ImportedLargeKeyMatchesOpenSslAndReadsBackThroughGetResponse) {
    Key key = newKey(2048);
    importLarge(9, key.get());
    Bytes in = sample(256);
    EXPECT_EQ(privateOp(9, in), rawRsa(key.get(), in, true));
    Bytes r = bench.send(hex("80E62A0900"));
    EXPECT_EQ(swOf(r), 0x6109);  // 265-byte record: 256 now, 9 through GET RESPONSE
    Bytes n, e;
    // readPublic sends the command anew and collects the whole record, so the nine bytes left over
    // from the read above aren't used.
    parseRecord(readPublic(9), &n, &e);
    EXPECT_EQ(n, param(key.get(), OSSL_PKEY_PARAM_RSA_N));
}

TEST_F(RsaTest, PrivateOperationChecksItsInput) {
    Key key = newKey(1024);
    importSmall(2, key.get());
    ASSERT_EQ(bench.sw(hex("002241B807800180830202"
                           "22")),
              0x9000);
    EXPECT_EQ(bench.sw(cmd("002A8680", sample(127))), 0x6700);
    ASSERT_EQ(bench.sw(hex("002241B807800180830202"
                           "22")),
              0x9000);
    EXPECT_EQ(bench.sw(cmd("002A8680", Bytes(128, 0xFF))), 0x6A80);
    EXPECT_EQ(bench.sw(hex("002241B807800180830203"
                           "22")),
              0x9000);
    EXPECT_EQ(bench.sw(cmd("002A8680", sample(128))), 0x6A88);  // slot 3 holds no key
}

TEST_F(RsaTest, PrivateOperationNeedsTheUserPin) {
    Key key = newKey(1024);
    importSmall(1, key.get());
    bench.state().ram.verified = 0;
    ASSERT_EQ(bench.sw(hex("002241B807800180830201"
                           "22")),
              0x9000);
    EXPECT_EQ(bench.sw(cmd("002A8680", sample(128))), 0x6982);
}

TEST_F(RsaTest, GenerationChecksSizeAndEnvironment) {
    EXPECT_EQ(bench.sw(hex("00460000020400")), 0x6985);
    ASSERT_EQ(bench.sw(hex("002201B804830201"
                           "2A")),
              0x9000);
    EXPECT_EQ(bench.sw(hex("004600000201FF")), 0x6A80);
    EXPECT_EQ(bench.sw(hex("00460000020801")), 0x6A80);
    EXPECT_EQ(bench.sw(hex("002201B80483020A"
                           "2A")),
              0x6A88);  // key id 10 is not allocated
}

// The application is selected and the user logged in, so 6A88 is due to the empty slot.
TEST_F(RsaTest, EmptySlotHasNoPublicKey) { EXPECT_EQ(bench.sw(hex("80E62A0500")), 0x6A88); }

TEST_F(RsaTest, HostilePublicKeyRecordsOverstateTheirLengths) {
    Key key = newKey(1024);
    importSmall(1, key.get());
    bench.state().scenario.pubkeyOverlong = 1;
    Bytes rec = dataOf(bench.send(hex("80E62A0100")));
    ASSERT_EQ(rec.size(), 2 + 3 + 4 + 128u);
    // Two header bytes, three exponent bytes and 4E 82 come before the modulus length at bytes 7
    // and 8. It claims 192 while 128 bytes follow.
    EXPECT_EQ(rec[7] << 8 | rec[8], 128 + 0x40);
    bench.state().scenario.pubkeyOverlong = 2;
    rec = dataOf(bench.send(hex("80E62A0100")));
    // Now the exponent length is the false one, claiming 240 bytes for an exponent of three.
    EXPECT_EQ(rec[1], 0xF0);
}

}  // namespace
}  // namespace usbsim::test

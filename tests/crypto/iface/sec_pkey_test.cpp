/*
 * Checks the key objects behind the CRYPT_PKEY calls: their type and size queries, copying,
 * parameter copying and release. The make helpers fill the body records by hand, allocating each
 * part separately with tavu_sftp_calloc, so that CRYPT_PKEY_free can release them like any other
 * key. The numbers are filler bytes and not usable keys, because these calls only look at lengths,
 * kinds and pointers. Failure tests arm the allocator with tavu_sftp_mem_fail_after(k), make one
 * call, and disarm it with 0 before doing anything else, as the setting is shared by all later
 * allocations.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/iface/sec_pkey.h"
#include "tavu_sftposal.h"

namespace {

// Fills only the first len bytes; in the zeroed records used here the rest stays zero. There is no
// bounds check, so len must fit the value array.
void setNumber(SEC_BigInt_S *n, uint32_t len, uint8_t fill) {
    n->length = len;
    std::memset(n->value, fill, len);
}

// Builds an RSA key whose recorded bit size is independent of its numbers, so a test can ask for
// 2048 bits with short numbers.
SEC_PKEY_S *makeRsa(uint32_t kind, uint32_t bits) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    SEC_RsaKey_S *body = nullptr;
    EXPECT_EQ(0, tavu_sftp_calloc(&body, 1, sizeof *body));
    body->kind = kind;
    body->bits = bits;
    uint32_t count = SEC_rsaNumberCount(kind);
    EXPECT_EQ(0, tavu_sftp_calloc(&body->numbers, count, sizeof(SEC_BigInt_S)));
    // Each number gets its own length and fill (10 bytes of 0x01, 11 bytes of 0x02, and so on), so
    // a copy that swaps or skips one is noticed.
    for (uint32_t i = 0; i < count; i++) setNumber(&body->numbers[i], 10 + i, static_cast<uint8_t>(i + 1));
    key->type = CID_RSA;
    key->body = body;
    return key;
}

// Builds a DSA or DH pair. Without withPara the parameter pointer stays null, which is how a key
// looks before its parameters are copied in.
SEC_PKEY_S *makeDl(uint32_t type, bool withPara) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    SEC_DlKey_S *body = nullptr;
    EXPECT_EQ(0, tavu_sftp_calloc(&body, 1, sizeof *body));
    body->kind = SEC_PKEY_KIND_PAIR;
    setNumber(&body->pub, 128, 0x11);
    setNumber(&body->priv, 20, 0x22);
    if (withPara) {
        EXPECT_EQ(0, tavu_sftp_calloc(&body->para, 1, sizeof(SEC_DlPara_S)));
        setNumber(&body->para->first, 128, 0x33);
        setNumber(&body->para->second, 20, 0x44);
        setNumber(&body->para->third, 128, 0x55);
    }
    key->type = type;
    key->body = body;
    return key;
}

// Builds an EC pair on a prime field. The parameters, cofactor, public point and private scalar
// are separate allocations, so each is one more pointer that a copy must duplicate and a free must
// release.
SEC_PKEY_S *makeEc(uint32_t type, bool cofactor) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    SEC_EcKey_S *body = nullptr;
    EXPECT_EQ(0, tavu_sftp_calloc(&body, 1, sizeof *body));
    body->kind = SEC_PKEY_KIND_PAIR;
    EXPECT_EQ(0, tavu_sftp_calloc(&body->para, 1, sizeof(SEC_EcPara_S)));
    body->para->fieldKind = SEC_EC_FIELD_PRIME;
    setNumber(&body->para->field.prime, 32, 0xFF);
    setNumber(&body->para->order, 32, 0xEE);
    if (cofactor) {
        EXPECT_EQ(0, tavu_sftp_calloc(&body->para->cofactor, 1, sizeof(SEC_BigInt_S)));
        setNumber(body->para->cofactor, 1, 1);
    }
    EXPECT_EQ(0, tavu_sftp_calloc(&body->pub, 1, sizeof(SEC_EcPoint_S)));
    setNumber(&body->pub->x, 32, 0x01);
    setNumber(&body->pub->y, 32, 0x02);
    EXPECT_EQ(0, tavu_sftp_calloc(&body->priv, 1, sizeof(SEC_BigInt_S)));
    setNumber(body->priv, 32, 0x03);
    key->type = type;
    key->body = body;
    return key;
}

TEST(PkeyObject, NewIsEmptyAndFreeOfNullDoesNothing) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(0u, CRYPT_PKEY_type(key));
    EXPECT_EQ(nullptr, key->body);
    EXPECT_EQ(1u, key->count);
    // Type and error codes come back through the same return value, so a null key yields an error
    // code and not 0, which is the type of an empty key.
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_PKEY_type(nullptr));
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_PKEY_privORpub(key));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_PKEY_privORpub(nullptr));
    CRYPT_PKEY_free(nullptr);
    CRYPT_PKEY_free(key);
}

TEST(PkeyObject, NewFailsCleanlyWhenMemoryRunsOut) {
    // Makes the very next allocation fail.
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(nullptr, CRYPT_PKEY_new());
    tavu_sftp_mem_fail_after(0);
}

// Free cannot know how to release a body of unknown layout, so it must leave the key entirely as
// it was. The body here is a stack variable, which would crash or corrupt memory if it were freed.
TEST(PkeyObject, KeyOfUnknownTypeIsKeptByFree) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    int marker = 0;
    key->type = 37; // passes the type check, but no body layout exists for it
    key->body = &marker;
    CRYPT_PKEY_free(key);
    EXPECT_EQ(1u, key->count);
    EXPECT_EQ(37u, key->type);
    EXPECT_EQ(&marker, key->body);
    EXPECT_EQ(SEC_ERR_INVALID_ALGID, CRYPT_PKEY_privORpub(key));
    // Turning the key back into an empty one lets the final call release it without touching
    // marker.
    key->type = 0;
    key->body = nullptr;
    CRYPT_PKEY_free(key);
}

// Types 34 to 39 map to the type minus 33, so 37 gives 4 and 39 gives 6. Anything outside the
// range gives 0, including both neighbours, 33 and 40, and the largest value.
TEST(PkeyObject, TypeIndex) {
    const struct {
        uint32_t type, index;
    } cases[] = {{0, 0}, {32, 0}, {33, 0}, {34, 1}, {37, 4}, {39, 6}, {40, 0}, {0xFFFFFFFF, 0}};
    for (const auto &c : cases) EXPECT_EQ(c.index, CRYPT_keyTypeIndex(c.type)) << c.type;
}

TEST(PkeyObject, BitsAndBytesByType) {
    SEC_PKEY_S *rsa = makeRsa(SEC_PKEY_KIND_PUBLIC, 1023);
    EXPECT_EQ(1023u, CRYPT_PKEY_bits(rsa));
    // Bits are rounded up to whole bytes: 1023 bits need 128.
    EXPECT_EQ(128u, CRYPT_PKEY_bytes(rsa));
    EXPECT_EQ(SEC_PKEY_KIND_PUBLIC, CRYPT_PKEY_privORpub(rsa));
    SEC_PKEY_S *dsa = makeDl(CID_DSA, true);
    // The size comes from the byte length of the first parameter, 128 * 8 = 1024. Its top byte is
    // 0x33, so counting significant bits would give 1022.
    EXPECT_EQ(1024u, CRYPT_PKEY_bits(dsa));
    SEC_PKEY_S *dsaNoPara = makeDl(CID_DSA, false);
    // The size of a DSA or DH key lives in its parameters, so without them it is 0.
    EXPECT_EQ(0u, CRYPT_PKEY_bits(dsaNoPara));
    SEC_PKEY_S *dh = makeDl(CID_DH, false);
    EXPECT_EQ(0u, CRYPT_PKEY_bytes(dh));
    SEC_PKEY_S *ec = makeEc(CID_ECDSA, true);
    EXPECT_EQ(256u, CRYPT_PKEY_bits(ec));
    auto *ecBody = static_cast<SEC_EcKey_S *>(ec->body);
    ecBody->para->fieldKind = SEC_EC_FIELD_BINARY;
    // For a binary field the size is the degree, 163, not a byte length.
    ecBody->para->field.binary = {163, SEC_EC_BASIS_PENTANOMIAL, 3, 6, 7};
    EXPECT_EQ(163u, CRYPT_PKEY_bits(ec));
    // An unknown field kind gives 0 instead of a guess.
    ecBody->para->fieldKind = 9;
    EXPECT_EQ(0u, CRYPT_PKEY_bits(ec));
    ecBody->para->fieldKind = SEC_EC_FIELD_PRIME;
    EXPECT_EQ(0u, CRYPT_PKEY_bits(nullptr));
    for (SEC_PKEY_S *k : {rsa, dsa, dsaNoPara, dh, ec}) CRYPT_PKEY_free(k);
}

TEST(PkeyObject, CopyRsaReplacesTheDestinationBody) {
    for (uint32_t kind : {SEC_PKEY_KIND_PUBLIC, SEC_PKEY_KIND_PRIVATE, SEC_PKEY_KIND_PAIR}) {
        SEC_PKEY_S *src = makeRsa(kind, 2048);
        SEC_PKEY_S *dst = makeDl(CID_DSA, true); // an old body of another type is released
        ASSERT_EQ(0u, CRYPT_PKEY_copy(src, dst));
        EXPECT_EQ(CID_RSA, dst->type);
        EXPECT_EQ(1u, dst->count);
        auto *s = static_cast<SEC_RsaKey_S *>(src->body);
        auto *d = static_cast<SEC_RsaKey_S *>(dst->body);
        EXPECT_EQ(kind, d->kind);
        EXPECT_EQ(2048u, d->bits);
        // The copy must own its array: with a shared one, the two frees below would release the
        // same memory twice.
        ASSERT_NE(s->numbers, d->numbers);
        for (uint32_t i = 0; i < SEC_rsaNumberCount(kind); i++) {
            ASSERT_EQ(s->numbers[i].length, d->numbers[i].length);
            EXPECT_EQ(0, std::memcmp(s->numbers[i].value, d->numbers[i].value, s->numbers[i].length));
        }
        CRYPT_PKEY_free(src);
        CRYPT_PKEY_free(dst);
    }
}

TEST(PkeyObject, CopyChecksTheSource) {
    SEC_PKEY_S *dst = CRYPT_PKEY_new();
    SEC_PKEY_S *empty = CRYPT_PKEY_new();
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_PKEY_copy(nullptr, dst));
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_PKEY_copy(empty, nullptr));
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_PKEY_copy(empty, dst));
    SEC_PKEY_S *rsa = makeRsa(SEC_PKEY_KIND_PAIR, 1024);
    // 4 is not a valid kind, so the number count cannot be told from it. The kind is put back
    // afterwards because the self-copy needs a valid source.
    static_cast<SEC_RsaKey_S *>(rsa->body)->kind = 4;
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_PKEY_copy(rsa, dst));
    static_cast<SEC_RsaKey_S *>(rsa->body)->kind = SEC_PKEY_KIND_PAIR;
    // Copying a key onto itself keeps it intact.
    EXPECT_EQ(0u, CRYPT_PKEY_copy(rsa, rsa));
    EXPECT_EQ(1024u, CRYPT_PKEY_bits(rsa));
    for (SEC_PKEY_S *k : {dst, empty, rsa}) CRYPT_PKEY_free(k);
}

// Every allocation of a copy failing in turn leaves a destination that frees
// cleanly (the sanitizers catch leaks and double frees).
TEST(PkeyObject, CopyFailuresLeaveAFreeableDestination) {
    for (uint32_t type : {CID_RSA, CID_DSA, CID_ECDSA}) {
        // Some copies need fewer than four allocations. The failure then never triggers and the
        // copy succeeds, which is why both outcomes are accepted below.
        for (uint64_t k = 1; k <= 4; k++) {
            SEC_PKEY_S *src = type == CID_RSA ? makeRsa(SEC_PKEY_KIND_PAIR, 1024)
                              : type == CID_DSA ? makeDl(CID_DSA, true)
                                                : makeEc(CID_ECDSA, true);
            // The destination starts with a body of its own, so the test also covers a failure
            // while an old body is being replaced.
            SEC_PKEY_S *dst = makeRsa(SEC_PKEY_KIND_PUBLIC, 512);
            tavu_sftp_mem_fail_after(k);
            uint32_t rc = CRYPT_PKEY_copy(src, dst);
            // Disarmed before the checks and frees, so that nothing after the copy can hit the
            // failure.
            tavu_sftp_mem_fail_after(0);
            EXPECT_TRUE(rc == 0 || rc == SEC_ERR_MALLOC_FAIL) << std::hex << rc;
            EXPECT_EQ(1u, dst->count);
            CRYPT_PKEY_free(dst);
            CRYPT_PKEY_free(src);
        }
    }
}

// For DSA keys, copying is split in two: CRYPT_PKEY_copy brings the numbers of the key itself and
// leaves the parameters null, so the size reads 0 until CRYPT_PKEY_copyParam adds them.
TEST(PkeyObject, CopyOfDlKeyLeavesParametersToCopyParam) {
    SEC_PKEY_S *src = makeDl(CID_DSA, true);
    SEC_PKEY_S *dst = CRYPT_PKEY_new();
    ASSERT_EQ(0u, CRYPT_PKEY_copy(src, dst));
    EXPECT_EQ(nullptr, static_cast<SEC_DlKey_S *>(dst->body)->para);
    EXPECT_EQ(0u, CRYPT_PKEY_bits(dst));
    ASSERT_EQ(0u, CRYPT_PKEY_copyParam(src, dst));
    EXPECT_EQ(1024u, CRYPT_PKEY_bits(dst));
    auto *s = static_cast<SEC_DlKey_S *>(src->body);
    auto *d = static_cast<SEC_DlKey_S *>(dst->body);
    EXPECT_NE(s->para, d->para);
    EXPECT_EQ(0, std::memcmp(s->para, d->para, sizeof(SEC_DlPara_S)));
    // Adding the parameters must not disturb the private number copied earlier.
    EXPECT_EQ(0, std::memcmp(&s->priv, &d->priv, sizeof(SEC_BigInt_S)));
    CRYPT_PKEY_free(src);
    CRYPT_PKEY_free(dst);
}

// The codes show the order of the checks: a null key, an empty source, differing types, a type
// without parameters, then a source whose parameters are missing. RSA against DSA therefore
// reports a mismatch, and only RSA against RSA reports an undefined operation.
TEST(PkeyObject, CopyParamCodes) {
    SEC_PKEY_S *rsa1 = makeRsa(SEC_PKEY_KIND_PAIR, 1024);
    SEC_PKEY_S *rsa2 = makeRsa(SEC_PKEY_KIND_PAIR, 1024);
    SEC_PKEY_S *dsa = makeDl(CID_DSA, true);
    SEC_PKEY_S *dsaNoPara = makeDl(CID_DSA, false);
    SEC_PKEY_S *empty = CRYPT_PKEY_new();
    EXPECT_EQ(SEC_ERR_INVALID_ARG, CRYPT_PKEY_copyParam(nullptr, dsa));
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_PKEY_copyParam(empty, dsa));
    EXPECT_EQ(SEC_ERR_KEYPAIR_MISMATCH, CRYPT_PKEY_copyParam(rsa1, dsa));
    EXPECT_EQ(SEC_ERR_UNDEFINED_KEY_OP, CRYPT_PKEY_copyParam(rsa1, rsa2));
    EXPECT_EQ(SEC_ERR_INVALID_PKEY, CRYPT_PKEY_copyParam(dsaNoPara, dsa));
    for (SEC_PKEY_S *k : {rsa1, rsa2, dsa, dsaNoPara, empty}) CRYPT_PKEY_free(k);
}

TEST(PkeyObject, EcCopyParamNeverSharesTheCofactor) {
    for (bool srcCofactor : {true, false}) {
        SEC_PKEY_S *src = makeEc(CID_ECDH, srcCofactor);
        // The destination always starts with a cofactor. When the source has none, the old pointer
        // has to go, or it would remain beside parameters it does not belong to.
        SEC_PKEY_S *dst = makeEc(CID_ECDH, true);
        ASSERT_EQ(0u, CRYPT_PKEY_copyParam(src, dst));
        auto *s = static_cast<SEC_EcKey_S *>(src->body)->para;
        auto *d = static_cast<SEC_EcKey_S *>(dst->body)->para;
        if (srcCofactor) {
            ASSERT_NE(nullptr, d->cofactor);
            // A shared pointer would be freed twice, once with each key.
            EXPECT_NE(s->cofactor, d->cofactor);
            EXPECT_EQ(1u, d->cofactor->length);
        } else {
            EXPECT_EQ(nullptr, d->cofactor);
        }
        EXPECT_EQ(0, std::memcmp(&s->order, &d->order, sizeof(SEC_BigInt_S)));
        CRYPT_PKEY_free(src);
        CRYPT_PKEY_free(dst);
    }
    // A failing cofactor allocation leaves the destination without a
    // parameter record, and both keys free cleanly.
    for (uint64_t k = 1; k <= 2; k++) {
        SEC_PKEY_S *src = makeEc(CID_ECDSA, true);
        SEC_PKEY_S *dst = CRYPT_PKEY_new();
        // The plain copy gives the destination a body of the right type, which
        // CRYPT_PKEY_copyParam needs before it can add parameters.
        ASSERT_EQ(0u, CRYPT_PKEY_copy(src, dst));
        tavu_sftp_mem_fail_after(k);
        uint32_t rc = CRYPT_PKEY_copyParam(src, dst);
        tavu_sftp_mem_fail_after(0);
        EXPECT_EQ(SEC_ERR_MALLOC_FAIL, rc);
        EXPECT_EQ(nullptr, static_cast<SEC_EcKey_S *>(dst->body)->para);
        CRYPT_PKEY_free(src);
        CRYPT_PKEY_free(dst);
    }
}

} // namespace

// The HMAC family under test, in one table with OpenSSL's names, and the
// MAC of a message by a member, whole or in its keyed-once form.
#ifndef TAVU_TESTS_HMAC_TEST_MEMBERS_H
#define TAVU_TESTS_HMAC_TEST_MEMBERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "crypto/mac/tavu_hmac.h"
#include "crypto/mac/tavu_hmac_keyed.h"
#include "support/test_support.h"

namespace hmac_test {

using tavu_test::Bytes;

// One row of the table: the constructor and key setter are held as function pointers, so a test
// can loop over the family without naming a member. evp is the name the OpenSSL side of a
// comparison looks up.
struct Member {
    const char *name;
    const TavuDigestClass *cls;
    int (*ctor)(TavuHmac *);
    int (*setKey)(TavuHmac *, const uint8_t *, uint32_t);
    // Block and tag length in bytes. The tests derive key lengths from them, such as block + 1,
    // the shortest key that is hashed first.
    uint32_t block;
    uint32_t size;
    const char *evp;
};

inline const Member kMembers[] = {
    {"MD4", &TavuHmacMd4_class, TavuHmacMd4_ctor, TavuHmacMd4_setKey, 64, 16, "MD4"},
    {"MD5", &TavuHmacMd5_class, TavuHmacMd5_ctor, TavuHmacMd5_setKey, 64, 16, "MD5"},
    {"SHA1", &TavuHmacSha1_class, TavuHmacSha1_ctor, TavuHmacSha1_setKey, 64, 20, "SHA1"},
    {"SHA224", &TavuHmacSha224_class, TavuHmacSha224_ctor, TavuHmacSha224_setKey, 64, 28, "SHA224"},
    {"SHA256", &TavuHmacSha256_class, TavuHmacSha256_ctor, TavuHmacSha256_setKey, 64, 32, "SHA256"},
    {"SHA384", &TavuHmacSha384_class, TavuHmacSha384_ctor, TavuHmacSha384_setKey, 128, 48, "SHA384"},
    {"SHA512", &TavuHmacSha512_class, TavuHmacSha512_ctor, TavuHmacSha512_setKey, 128, 64, "SHA512"},
    {"SM3", &TavuHmacSm3_class, TavuHmacSm3_ctor, TavuHmacSm3_setKey, 64, 32, "SM3"},
};

// The reference points into the static table and stays valid. An unknown name throws, so a
// misspelt one can't pass unnoticed.
inline const Member &member(const std::string &name) {
    for (const Member &m : kMembers)
        if (name == m.name) return m;
    throw std::invalid_argument(name);
}

inline Bytes mac(const Member &m, const Bytes &key, const Bytes &msg) {
    TavuHmac h;
    EXPECT_EQ(1, m.ctor(&h));
    // The key setter's result is not looked at, so a refused key would show up as a wrong tag.
    m.setKey(&h, key.data(), static_cast<uint32_t>(key.size()));
    EXPECT_EQ(1, TavuDigest_update(&h, msg.data(), static_cast<uint32_t>(msg.size())));
    // The length comes from the object, not from the table's size, so an object reporting another
    // length gives a different result.
    Bytes out(TavuDigest_size(&h));
    EXPECT_EQ(1, TavuDigest_final(&h, out.data()));
    TavuObject_destroy(&h);
    return out;
}

// The keyed-once form of the SHA-1 and MD5 members over the message split
// at `split`; empty for the other members.
inline Bytes keyedMac(const std::string &algo, const Bytes &key, const Bytes &msg, size_t split = 0) {
    const bool sha1 = algo == "SHA1";
    if (!sha1 && algo != "MD5") return {};
    TavuHmacKeyed k;
    const uint32_t keyLen = static_cast<uint32_t>(key.size());
    if (sha1) TavuHmacSha1_keyOnce(&k, key.data(), keyLen);
    else TavuHmacMd5_keyOnce(&k, key.data(), keyLen);
    // Clamped so that the second length can't wrap below zero: for 10 bytes and split 64, the
    // pieces are 10 and 0. The default split of 0 puts the whole message in the second piece.
    split = split < msg.size() ? split : msg.size();
    const uint32_t aLen = static_cast<uint32_t>(split), bLen = static_cast<uint32_t>(msg.size() - split);
    Bytes out(sha1 ? 20 : 16);
    if (sha1) TavuHmacSha1_macKeyed(&k, msg.data(), aLen, msg.data() + split, bLen, out.data());
    else TavuHmacMd5_macKeyed(&k, msg.data(), aLen, msg.data() + split, bLen, out.data());
    return out;
}

} // namespace hmac_test

#endif

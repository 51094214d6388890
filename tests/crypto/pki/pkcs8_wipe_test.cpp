// A PKCS#8 private key leaves no piece of itself in any block the library
// frees: not when a decoded key info is released, not when decoding fails
// after the key was read, not when the key info is encoded or read from PEM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/pki/pem.h"
#include "crypto/pki/pkcs8.h"
#include "crypto/pki/pki_test_objects.h"
#include "support/test_free_watch.h"
#include "tavu_sftposal.h"

namespace {

using namespace pki_obj;

bool contains(const std::vector<uint8_t> &block, const Bytes &needle) {
    if (needle.empty() || block.size() < needle.size()) return false;
    for (size_t i = 0; i + needle.size() <= block.size(); i++)
        if (std::memcmp(block.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

// Windows of the RSA private key inside the key info: its start, middle
// and end.
std::vector<Bytes> keyPieces() {
    const Bytes key = objDer("leaf.rsa.der");
    EXPECT_GT(key.size(), 600u);
    return {Bytes(key.begin(), key.begin() + 16), Bytes(key.begin() + 300, key.begin() + 316),
            Bytes(key.end() - 16, key.end())};
}

// Runs the step with the free watch on; no freed block may hold a piece.
template <class Step> void expectNoPieceFreed(const char *what, Step step) {
    SCOPED_TRACE(what);
    const std::vector<Bytes> pieces = keyPieces();
    tavu_test::freedBlocks.clear();
    tavu_test::freeWatch = true;
    step();
    tavu_test::freeWatch = false;
    EXPECT_FALSE(tavu_test::freedBlocks.empty());
    for (const auto &block : tavu_test::freedBlocks)
        for (const Bytes &piece : pieces) EXPECT_FALSE(contains(block, piece));
    tavu_test::freedBlocks.clear();
}

TEST(Pkcs8Wipe, NoFreedBlockHoldsThePrivateKey) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = objDer("leaf.p8.der");
    ASSERT_GT(der.size(), 1000u);

    expectNoPieceFreed("decode and release", [&] {
        uint32_t used = 0;
        SEC_PrivKeyInfo_S *info = SEC_decodePrivKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used);
        ASSERT_NE(nullptr, info);
        SEC_asnFree(info, &SEC_PrivKeyInfoDesc, 0);
        tavu_sftp_free(info);
    });

    // The key info with a malformed attribute set after the key: the outer
    // length (82 hi lo) grows by the four bytes A0 02 05 00.
    Bytes bad = der;
    ASSERT_EQ(0x82, bad[1]);
    uint32_t outer = (uint32_t(bad[2]) << 8 | bad[3]) + 4;
    bad[2] = static_cast<uint8_t>(outer >> 8);
    bad[3] = static_cast<uint8_t>(outer);
    bad.insert(bad.end(), {0xA0, 0x02, 0x05, 0x00});
    expectNoPieceFreed("decode failing after the key", [&] {
        uint32_t used = 0;
        EXPECT_EQ(nullptr, SEC_decodePrivKeyInfo(bad.data(), static_cast<uint32_t>(bad.size()), &used));
    });

    uint32_t used = 0;
    SEC_PrivKeyInfo_S *info = SEC_decodePrivKeyInfo(der.data(), static_cast<uint32_t>(der.size()), &used);
    ASSERT_NE(nullptr, info);
    expectNoPieceFreed("encode", [&] {
        uint32_t len = 0;
        uint8_t *out = SEC_encodePrivKeyInfo(info, &len);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(der.size(), len);
        SEC_cleanse(out, len);
        tavu_sftp_free(out);
    });
    SEC_asnFree(info, &SEC_PrivKeyInfoDesc, 0);
    tavu_sftp_free(info);

    const std::string pem = objText("leaf.p8.pem");
    expectNoPieceFreed("read from PEM and release", [&] {
        auto *fromPem = static_cast<SEC_PrivKeyInfo_S *>(SEC_decodePem(pem.c_str(), SEC_PEM_PRIVATE_KEY, nullptr, 0));
        ASSERT_NE(nullptr, fromPem);
        SEC_asnFree(fromPem, &SEC_PrivKeyInfoDesc, 0);
        tavu_sftp_free(fromPem);
    });
}

} // namespace

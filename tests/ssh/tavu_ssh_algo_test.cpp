/*
 * Checks the SSH algorithm tables and the adapters behind their rows against independent
 * references: OpenSSL for ciphers, HMACs and key numbers, zlib for compression, ssh-keygen for
 * host-key blobs. The adapters are called directly, through their rows or by function name,
 * without a session or a socket. Cipher and compression tests keep one context over several
 * packets, because chaining state and history must carry over on both ends. Error words, injected
 * allocation failures and the free watch outlive a single call, so the tests clear them or switch
 * them off around the calls concerned.
 */
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_cipher.h"
#include "ssh/tavu_ssh_dsa.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_hmac.h"
#include "ssh/tavu_ssh_rsa.h"
#include "ssh/tavu_ssh_zlib.h"
#include "ssh/ssh_oracle.h"
#include "support/test_free_watch.h"
#include "support/ssh/fast_paths_scope.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

// The first four bytes give the length of the text behind them, so the wire form needs no
// terminating zero.
std::string nameListText(const uint8_t *wire) {
    return std::string(reinterpret_cast<const char *>(wire) + 4, tavu_ssh_get_uint32(wire));
}

// Walks an array of row pointers up to its null end and keeps the order, so a comparison of the
// result also checks the order of the rows.
template <class Row> std::vector<uint32_t> idsOf(const Row *const *list) {
    std::vector<uint32_t> ids;
    for (; *list != nullptr; list++) ids.push_back((*list)->id);
    return ids;
}

// ---- Tables -------------------------------------------------------------------

TEST(TavuSshAlgoTables, SlicesGiveTheDefaultNameLists) {
    // The order within each text counts: in SSH a client's name list is in order of preference, so
    // a moved table row changes what gets negotiated.
    struct Slice {
        const tavu_ssh_algo_name *names;
        uint32_t rows;
        const char *list;
    } slices[] = {
        {tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT, "aes256-cbc,aes192-cbc,aes128-cbc,3des-cbc,arcfour,none"},
        {tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT, "hmac-sha1-96,hmac-sha1,hmac-md5-96,hmac-md5,none"},
        {tavu_ssh_kex_names, TAVU_SSH_KEX_COUNT,
         "diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1"},
        {tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT, "none,zlib"},
        {tavu_ssh_hostkey_names, TAVU_SSH_HOSTKEY_COUNT, "ssh-rsa,ssh-dss"},
        {tavu_ssh_auth_names, TAVU_SSH_AUTH_COUNT, "publickey,password,none"},
    };
    for (const Slice &s : slices) {
        SCOPED_TRACE(s.list);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < s.rows; i++) ids.push_back(s.names[i].id);
        uint8_t wire[256];
        // The longest text here, the three key exchange names, has 26 + 1 + 27 + 1 + 34 = 89
        // characters, or 93 bytes with the length field, so 256 bytes hold any of them.
        uint32_t n = tavu_ssh_build_name_list(wire, ids.data(), s.rows, s.names, s.rows);
        EXPECT_EQ(s.list, nameListText(wire));
        // And a server's list in that text comes back as the same ids.
        uint32_t back[25], count = 0;
        // The builder's byte count is both the parser's input limit and its expected result, so
        // the parser must consume the list to its last byte.
        EXPECT_EQ(n, tavu_ssh_parse_name_list(wire, n, back, 25, &count, s.names, s.rows));
        EXPECT_EQ(ids, std::vector<uint32_t>(back, back + count));
    }
    // A name of one slice is not found in another: "none" differs per kind.
    EXPECT_EQ(static_cast<int32_t>(TAVU_SSH_COMP_NONE),
              tavu_ssh_algo_id_by_name("none", 4, tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT));
    // A name that the slice lacks gives -1. The result is signed for that reason, which is why the
    // id above is cast before the comparison.
    EXPECT_EQ(-1, tavu_ssh_algo_id_by_name("zlib", 4, tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT));
}

TEST(TavuSshAlgoTables, RowListsAreFoundByIdAndNamedAsTheTable) {
    // An id holds its kind in the upper 16 bits and a number counted from 1 in the lower ones:
    // 0x20003 is number 3 of kind 2, the ciphers.
    EXPECT_EQ((std::vector<uint32_t>{0x20001, 0x20002, 0x20003, 0x20004, 0x20005, 0x20006}),
              idsOf(tavu_ssh_cipher_list));
    EXPECT_EQ((std::vector<uint32_t>{0x60001, 0x60002, 0x60003, 0x60004, 0x60005}), idsOf(tavu_ssh_mac_list));
    EXPECT_EQ((std::vector<uint32_t>{0x30001, 0x30002}), idsOf(tavu_ssh_comp_list));
    EXPECT_EQ((std::vector<uint32_t>{0x10001, 0x10002}), idsOf(tavu_ssh_hostkey_list));
    EXPECT_EQ((std::vector<uint32_t>{0x40001, 0x40002, 0x40003}), idsOf(tavu_ssh_kex_list));

    // Searches the whole name table rather than one slice. An id without a row gives "?", which
    // shows up as a plain text mismatch in the loops below.
    auto nameOf = [](uint32_t id) -> std::string {
        for (const tavu_ssh_algo_name &row : tavu_ssh_algo_names)
            if (row.id == id) return row.name;
        return "?";
    };
    for (const tavu_ssh_cipher_algo *const *r = tavu_ssh_cipher_list; *r; r++) {
        EXPECT_EQ(nameOf((*r)->id), (*r)->name);
        // Compares addresses: the lookup must return the very row in the list, not another one
        // with the same contents.
        EXPECT_EQ(*r, tavu_ssh_find_cipher((*r)->id));
    }
    for (const tavu_ssh_mac_algo *const *r = tavu_ssh_mac_list; *r; r++) {
        EXPECT_EQ(nameOf((*r)->id), (*r)->name);
        EXPECT_EQ(*r, tavu_ssh_find_mac((*r)->id));
    }
    for (const tavu_ssh_comp_algo *const *r = tavu_ssh_comp_list; *r; r++) {
        EXPECT_EQ(nameOf((*r)->id), (*r)->name);
        EXPECT_EQ(*r, tavu_ssh_find_comp((*r)->id));
    }
    for (const tavu_ssh_hostkey_algo *const *r = tavu_ssh_hostkey_list; *r; r++) {
        EXPECT_EQ(nameOf((*r)->id), (*r)->name);
        EXPECT_EQ(*r, tavu_ssh_find_hostkey((*r)->id));
    }
    for (const tavu_ssh_kex_algo *const *r = tavu_ssh_kex_list; *r; r++) {
        EXPECT_EQ(nameOf((*r)->id), (*r)->name);
        EXPECT_EQ(*r, tavu_ssh_find_kex((*r)->id));
    }
    // An id of another kind, or 0, must give null and not some default row, even where both kinds
    // have an algorithm called "none".
    EXPECT_EQ(nullptr, tavu_ssh_find_cipher(TAVU_SSH_MAC_NONE));
    EXPECT_EQ(nullptr, tavu_ssh_find_mac(0));
    EXPECT_EQ(nullptr, tavu_ssh_find_comp(TAVU_SSH_CIPHER_NONE));
}

TEST(TavuSshAlgoTables, CipherRowSizesAgreeWithTheCipherLibrary) {
    for (const tavu_ssh_cipher_algo *const *r = tavu_ssh_cipher_list; *r; r++) {
        const tavu_ssh_cipher_algo &row = **r;
        SCOPED_TRACE(row.name);
        // Without encryption SSH still pads packets to a multiple of 8, hence a block size of 8
        // beside a key length of 0. The init and final pointers of this row are null, so a caller
        // has to test them before a call; its update functions do exist.
        if (row.id == TAVU_SSH_CIPHER_NONE) {
            EXPECT_EQ(8u, row.block_size);
            EXPECT_EQ(0u, row.key_len);
            EXPECT_EQ(nullptr, row.encrypt_init);
            EXPECT_EQ(nullptr, row.decrypt_final);
            continue;
        }
        if (row.cid == CID_RC4) {
            // A stream cipher padded to 8-byte units, with an 8-byte IV it
            // ignores; its key length is variable in the library.
            EXPECT_EQ(8u, row.block_size);
            EXPECT_EQ(8u, row.iv_len);
            EXPECT_EQ(16u, row.key_len);
            continue;
        }
        // The row repeats sizes that the cipher library knows as well. Taking the library's answer
        // as the expected value keeps the two from drifting apart.
        EXPECT_EQ(CRYPT_SYM_keyLen(row.cid), row.key_len);
        EXPECT_EQ(CRYPT_SYM_ivLen(row.cid), row.iv_len);
        EXPECT_EQ(CRYPT_SYM_blockSize(row.cid), row.block_size);
    }
    // Columns are id, MAC bytes on the wire and key bytes. The "-96" rows send 96 bits, which is
    // 12 bytes, but still take a key as long as the full digest: 20 bytes for SHA-1, 16 for MD5.
    const uint32_t macKeys[][3] = {{0x60001, 12, 20}, {0x60002, 20, 20}, {0x60003, 12, 16}, {0x60004, 16, 16},
                                   {0x60005, 0, 0}};
    for (const auto &m : macKeys) {
        const tavu_ssh_mac_algo *row = tavu_ssh_find_mac(m[0]);
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(m[1], row->mac_len) << row->name;
        EXPECT_EQ(m[2], row->key_len) << row->name;
    }
}

// ---- Cipher adapters -------------------------------------------------------------

struct CipherCase {
    // Pairs a row with OpenSSL's name for the same algorithm.
    const tavu_ssh_cipher_algo *row;
    const char *openssl;
};

// The "none" row is left out because it has no init function to call; it has a test of its own
// below.
const CipherCase kCipherCases[] = {
    {&tavu_ssh_cipher_aes256_cbc, "AES-256-CBC"}, {&tavu_ssh_cipher_aes192_cbc, "AES-192-CBC"},
    {&tavu_ssh_cipher_aes128_cbc, "AES-128-CBC"}, {&tavu_ssh_cipher_3des_cbc, "DES-EDE3-CBC"},
    {&tavu_ssh_cipher_arcfour, "RC4"},
};

TEST(TavuSshCipherAdapters, InPlacePacketsMatchOpenSsl) {
    tavu_test::TestRng rng(7);
    for (const CipherCase &c : kCipherCases) {
        SCOPED_TRACE(c.row->name);
        const tavu_ssh_cipher_algo &row = *c.row;
        Bytes key = rng.bytes(row.key_len), iv = rng.bytes(row.iv_len);
        // OpenSSL's RC4 takes no IV, so the reference gets an empty one while the row's init still
        // receives its 8 bytes.
        Bytes evpIv = row.cid == CID_RC4 ? Bytes() : iv;
        tavu_test::EvpStream refEnc(c.openssl, key, evpIv, true), refDec(c.openssl, key, evpIv, false);
        ASSERT_TRUE(refEnc.ok());
        // Each direction needs its own context, since encryption and decryption each advance their
        // own chaining state.
        CRYPT_SYM_CTX *enc = nullptr, *dec = nullptr;
        ASSERT_EQ(0, row.encrypt_init(&enc, &row, iv.data(), key.data()));
        ASSERT_EQ(0, row.decrypt_init(&dec, &row, iv.data(), key.data()));
        // Packets of several sizes in a row: the chaining state carries over.
        for (uint32_t blocks : {1u, 3u, 2u, 64u, 1u}) {
            // Sizes are whole blocks, as the adapters add no padding: 64 blocks are 1024 bytes for
            // AES and 512 for the rows with 8-byte blocks.
            Bytes plain = rng.bytes(blocks * row.block_size);
            Bytes buf = plain;
            // Input and output are the same memory, as with a packet buffer, so the plain text is
            // kept apart for the reference. The result is the number of bytes processed.
            ASSERT_EQ(static_cast<int>(buf.size()),
                      row.encrypt_update(enc, buf.data(), static_cast<uint32_t>(buf.size()), buf.data()));
            EXPECT_EQ(toHex(refEnc.update(plain)), toHex(buf));
            // Our decryption of the reference's ciphertext, also in place.
            ASSERT_EQ(static_cast<int>(buf.size()),
                      row.decrypt_update(dec, buf.data(), static_cast<uint32_t>(buf.size()), buf.data()));
            EXPECT_EQ(toHex(plain), toHex(buf));
        }
        // The first block of a packet decrypted alone, then the rest: as the
        // packet reader does.
        Bytes plain = rng.bytes(4 * row.block_size);
        // The decrypting context can follow here because it has taken in exactly the ciphertext of
        // the five packets before. The encrypting one is not advanced with this packet and is
        // merely finished below.
        Bytes wire = refEnc.update(plain);
        // SSH puts the packet length into the first block, so a reader must decrypt that block
        // before it knows the rest. With AES the 64 bytes here go as 16 and then 48, and the
        // chaining must hold across the split.
        ASSERT_EQ(static_cast<int>(row.block_size), row.decrypt_update(dec, wire.data(), row.block_size, wire.data()));
        uint32_t rest = static_cast<uint32_t>(wire.size()) - row.block_size;
        ASSERT_EQ(static_cast<int>(rest),
                  row.decrypt_update(dec, wire.data() + row.block_size, rest, wire.data() + row.block_size));
        EXPECT_EQ(toHex(plain), toHex(wire));

        uint8_t scratch[1024];
        // The final call takes the address of the context pointer and leaves it null, so the
        // caller has nothing left to release.
        EXPECT_EQ(0, row.encrypt_final(&enc, scratch));
        EXPECT_EQ(0, row.decrypt_final(&dec, scratch));
        EXPECT_EQ(nullptr, enc);
        EXPECT_EQ(nullptr, dec);
    }
}

TEST(TavuSshCipherAdapters, FailuresPushTheirWords) {
    // Words left by an earlier test on this thread would otherwise be mistaken for those of the
    // calls below.
    tavu_ssh_error_clear();
    const tavu_ssh_cipher_algo &row = tavu_ssh_cipher_aes128_cbc;
    uint8_t iv[16] = {}, buf[16] = {};
    CRYPT_SYM_CTX *ctx = nullptr;
    // A missing key makes the init fail. The first number of each expected word, 178 to 181, tells
    // the four adapter functions apart; the second is the same for all four.
    EXPECT_EQ(-1, row.encrypt_init(&ctx, &row, iv, nullptr));
    EXPECT_EQ(tavu_ssh_error_word(178, 4011), tavu_ssh_error_pop());
    EXPECT_EQ(-1, row.decrypt_init(&ctx, &row, iv, nullptr));
    EXPECT_EQ(tavu_ssh_error_word(179, 4011), tavu_ssh_error_pop());
    EXPECT_EQ(-1, row.encrypt_update(nullptr, buf, 16, buf));
    EXPECT_EQ(tavu_ssh_error_word(180, 4011), tavu_ssh_error_pop());
    EXPECT_EQ(-1, row.decrypt_update(nullptr, buf, 16, buf));
    EXPECT_EQ(tavu_ssh_error_word(181, 4011), tavu_ssh_error_pop());
    // An empty ring at the end proves that each of the four failures pushed one word and no more.
    EXPECT_EQ(0u, tavu_ssh_error_pop());
}

TEST(TavuSshCipherAdapters, NoneLeavesTheDataAlone) {
    Bytes data = hex("0102030405060708");
    Bytes copy = data;
    // The result is 0 although 8 bytes were given, unlike the real ciphers, which return the byte
    // count. A caller must not take 0 from this row for a failure.
    EXPECT_EQ(0, tavu_ssh_cipher_none.encrypt_update(nullptr, data.data(), 8, data.data()));
    EXPECT_EQ(0, tavu_ssh_cipher_none.decrypt_update(nullptr, data.data(), 8, data.data()));
    EXPECT_EQ(copy, data);
}

// ---- MAC adapters -------------------------------------------------------------------

TEST(TavuSshMacAdapters, MatchOpenSslOverSequenceAndPacket) {
    struct Case {
        const tavu_ssh_mac_algo *row;
        const char *md;
        // Length of the whole digest, which compute returns even for the shortened rows:
        // hmac-sha1-96 returns 20 but writes 12 bytes.
        int full;
    } cases[] = {
        {&tavu_ssh_mac_hmac_sha1, "SHA1", 20},
        {&tavu_ssh_mac_hmac_sha1_96, "SHA1", 20},
        {&tavu_ssh_mac_hmac_md5, "MD5", 16},
        {&tavu_ssh_mac_hmac_md5_96, "MD5", 16},
    };
    tavu_test::TestRng rng(11);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row->name);
        Bytes key = rng.bytes(c.row->key_len);
        uint8_t *owned = nullptr;
        // The key goes into a block from the library's allocator because set_key takes ownership
        // of it; the test must not free it afterwards.
        ASSERT_EQ(0, tavu_sftp_malloc(&owned, key.size()));
        std::memcpy(owned, key.data(), key.size());
        uint8_t *slot = nullptr;
        tavu_test::freedBlocks.clear();
        // The watch is on just for this one call, so blocks freed by other code do not get among
        // the recorded ones.
        tavu_test::freeWatch = true;
        c.row->set_key(&slot, owned);
        tavu_test::freeWatch = false;
        ASSERT_NE(nullptr, slot);
        // The slot keeps the key in a block of its own; the one handed over
        // goes wiped.
        for (const Bytes &freed : tavu_test::freedBlocks)
            EXPECT_EQ(std::string::npos, toHex(freed).find(toHex(key))) << "key bytes freed unwiped";
        // Keyed per packet (the plain path) and keyed once (the fast path).
        for (int fast : {1, 0}) {
            // Both settings run on the slot filled once above, so what set_key stored has to serve
            // either path.
            tavu_test::FastPathsScope paths(fast);
            // The sequence numbers cover zero, a value with four different bytes, which would
            // expose a wrong byte order, and the last one before the 32-bit counter wraps.
            for (uint32_t seq : {0u, 1u, 0x01020304u, 0xFFFFFFFFu}) {
                Bytes packet = rng.bytes(1 + rng.below(300));
                // SSH computes the MAC over the 4-byte sequence number followed by the packet. The
                // reference gets both joined, with 0x01020304 as the bytes 01 02 03 04, while the
                // adapter takes them apart.
                Bytes input = hex("00000000");
                tavu_ssh_put_uint32(input.data(), seq);
                input.insert(input.end(), packet.begin(), packet.end());
                Bytes expect = tavu_test::opensslHmac(c.md, key, input);
                uint8_t out[32];
                // The fill pattern lets the loop below notice a write past the wire length, such
                // as a full 20-byte digest where 12 bytes are due.
                std::memset(out, 0xEE, sizeof out);
                EXPECT_EQ(c.full,
                          c.row->compute(&slot, out, seq, packet.data(), static_cast<uint32_t>(packet.size())));
                // A shortened MAC is the front of the full digest, so the first mac_len bytes of
                // OpenSSL's result are the expected ones.
                EXPECT_EQ(toHex(expect.data(), c.row->mac_len), toHex(out, c.row->mac_len)) << "fast " << fast;
                // Exactly the wire length is written.
                for (uint32_t i = c.row->mac_len; i < sizeof out; i++) ASSERT_EQ(0xEE, out[i]) << i;
            }
        }
        // The records of set_key are dropped first, so that the front entry below is the first
        // block freed by free_key.
        tavu_test::freedBlocks.clear();
        tavu_test::freeWatch = true;
        c.row->free_key(&slot, c.row->key_len);
        tavu_test::freeWatch = false;
        EXPECT_EQ(nullptr, slot);
        // This has to stop the test, as taking the front of an empty list is undefined.
        ASSERT_FALSE(tavu_test::freedBlocks.empty());
        const Bytes &freed = tavu_test::freedBlocks.front();
        EXPECT_EQ(std::string::npos, toHex(freed).find(toHex(key))) << "key bytes freed unwiped";
        // The keyed states are as secret as the key.
        TavuHmacKeyed states;
        // Derives the inner and outer states afresh from the same key, which gives the byte
        // patterns that must not turn up in the freed block.
        if (std::string(c.md) == "SHA1") TavuHmacSha1_keyOnce(&states, key.data(), c.row->key_len);
        else TavuHmacMd5_keyOnce(&states, key.data(), c.row->key_len);
        for (const uint32_t *h : {states.inner, states.outer}) {
            // Sixteen bytes are the whole of an MD5 state and the first four of the five words of
            // a SHA-1 state, so one length does for both.
            EXPECT_EQ(std::string::npos, toHex(freed).find(toHex(reinterpret_cast<const uint8_t *>(h), 16)))
                << "MAC key states freed unwiped";
        }
        c.row->free_key(&slot, c.row->key_len); // an empty slot is left alone
        EXPECT_EQ(nullptr, slot);
    }
}

TEST(TavuSshMacAdapters, NoneWritesNothing) {
    uint8_t out[4] = {9, 9, 9, 9};
    uint8_t *slot = nullptr;
    uint8_t data[3] = {1, 2, 3};
    // The result is 0 and the output stays as it was. There is no key to keep, so set_key and
    // free_key are null and a caller has to test them first.
    EXPECT_EQ(0, tavu_ssh_mac_none.compute(&slot, out, 5, data, 3));
    EXPECT_EQ("09090909", toHex(out, 4));
    EXPECT_EQ(nullptr, tavu_ssh_mac_none.set_key);
    EXPECT_EQ(nullptr, tavu_ssh_mac_none.free_key);
}

// ---- Compression adapters -------------------------------------------------------------

// zlib itself on the other end, a stream per direction.
struct RefZlib {
    // Named from the reference's side: "out" deflates what the tested code will inflate, "in"
    // inflates what it has deflated. The object must live as long as the tested context, because
    // both streams carry history from packet to packet.
    tavu_test::ZlibStream out{true}, in{false};
    Bytes compress(const Bytes &b) { return out.compress(b); }
    Bytes decompress(const Bytes &b, size_t) { return in.decompress(b); }
};

// The output triple that the adapters take by address. They may replace the block when it is too
// small, so it comes from the library's allocator and the destructor frees whatever block is there
// at the end.
struct OutBuf {
    uint8_t *data = nullptr;
    uint32_t cap = 0, len = 0;
    explicit OutBuf(uint32_t c) : cap(c) { EXPECT_EQ(0, tavu_sftp_malloc(&data, c)); }
    ~OutBuf() { tavu_sftp_free(data); }
    Bytes bytes() const { return Bytes(data, data + len); }
};

TEST(TavuSshZlib, InitTakesLevelsOneToNine) {
    for (int level : {0, 10, -1, 100}) {
        uint64_t before = tavu_sftp_mem_alloc_count();
        void *ctx = nullptr;
        // A bad level has its own result, -9, apart from the -1 of a failed allocation. The
        // unchanged allocation count shows that the level is checked before memory is taken.
        EXPECT_EQ(-9, tavu_ssh_zlib_init(&ctx, level)) << level;
        EXPECT_EQ(nullptr, ctx);
        EXPECT_EQ(before, tavu_sftp_mem_alloc_count()) << "allocated for level " << level;
    }
    for (int level : {1, 9}) {
        void *ctx = nullptr;
        ASSERT_EQ(0, tavu_ssh_zlib_init(&ctx, level));
        ASSERT_NE(nullptr, ctx);
        tavu_ssh_zlib_free(&ctx);
        EXPECT_EQ(nullptr, ctx);
        tavu_ssh_zlib_free(&ctx); // null is left alone
    }
    // Allocation failure of the block.
    void *ctx = nullptr;
    // The 1 makes the allocation inside init fail. The 0 right after the call ends the injection,
    // so that later allocations work again.
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(-1, tavu_ssh_zlib_init(&ctx, 6));
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(nullptr, ctx);
}

TEST(TavuSshZlib, DeflateIntoOneByteGrowsByDoubling) {
    void *ctx = nullptr;
    ASSERT_EQ(0, tavu_ssh_zlib_init(&ctx, 6));
    Bytes data = hex("00112233445566778899");
    OutBuf out(1);
    ASSERT_EQ(0, tavu_ssh_zlib_compress(ctx, data.data(), 10, &out.data, &out.cap, &out.len));
    // The expression is zero for powers of two: 32 & 31 is 0, while 22 & 21 is 20. Starting from
    // 1, a capacity such as 22 would mean that the buffer grew to fit instead of doubling.
    EXPECT_EQ(0u, out.cap & (out.cap - 1)) << "capacity " << out.cap << " is not a doubling of 1";
    EXPECT_GT(out.len, 0u);
    EXPECT_LE(out.len, out.cap);
    RefZlib ref;
    // Decoding with zlib shows that the bytes already written survived each move to a larger
    // block.
    EXPECT_EQ(toHex(data), toHex(ref.decompress(out.bytes(), 10)));
    tavu_ssh_zlib_free(&ctx);
}

TEST(TavuSshZlib, PacketStreamsInterworkWithZlibBothWays) {
    tavu_test::TestRng rng(3);
    void *ours = nullptr;
    // This single context serves both directions in the loop, so its deflate and inflate states
    // must not disturb each other.
    ASSERT_EQ(0, tavu_ssh_zlib_init(&ours, 1));
    RefZlib ref;
    // Turns 0, 3, 6 and 9 send random bytes, the others one byte value repeated. The added 1 keeps
    // each payload non-empty, since deflate refuses an input of length 0.
    for (int i = 0; i < 12; i++) {
        // Repetitive payloads compress well, random ones do not.
        Bytes payload = (i % 3 == 0) ? rng.bytes(1 + rng.below(5000)) : Bytes(1 + rng.below(40000), uint8_t(i));
        SCOPED_TRACE(payload.size());
        // The small start sizes, 8 here and 16 below, force the output to grow in the middle of a
        // running stream.
        OutBuf c(8);
        ASSERT_EQ(0, tavu_ssh_zlib_compress(ours, payload.data(), static_cast<uint32_t>(payload.size()), &c.data,
                                            &c.cap, &c.len));
        EXPECT_EQ(payload, ref.decompress(c.bytes(), payload.size()));

        Bytes wire = ref.compress(payload);
        OutBuf d(16);
        ASSERT_EQ(0, tavu_ssh_zlib_decompress(ours, wire.data(), static_cast<uint32_t>(wire.size()), &d.data, &d.cap,
                                              &d.len));
        EXPECT_EQ(payload, d.bytes());
    }
    tavu_ssh_zlib_free(&ours);
}

TEST(TavuSshZlib, InflateStopsAtThePayloadLimit) {
    struct Case {
        uint32_t size;
        // The limit is 0x100000 bytes, or 1 MiB, of inflated data: exactly that much passes, and
        // one byte more already fails.
        int result;
    } cases[] = {{0x100000, 0}, {0x100001, -1}, {0x400000, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        void *ours = nullptr;
        // Each case gets a new context and a new reference, as a stream that was refused midway
        // cannot be continued.
        ASSERT_EQ(0, tavu_ssh_zlib_init(&ours, 1));
        RefZlib ref;
        // Zeros shrink to a tiny fraction, so a short wire packet can ask for megabytes. The limit
        // therefore has to apply to the output and cannot be judged from the input length.
        Bytes wire = ref.compress(Bytes(c.size, 0));
        OutBuf d(8192);
        EXPECT_EQ(c.result, tavu_ssh_zlib_decompress(ours, wire.data(), static_cast<uint32_t>(wire.size()), &d.data,
                                                     &d.cap, &d.len));
        // The buffer must stay within the limit on refusal too, so a packet that inflates to 4 MiB
        // never costs more than 1 MiB of output.
        EXPECT_LE(d.cap, 0x100000u);
        if (c.result == 0) {
            EXPECT_EQ(c.size, d.len);
        }
        tavu_ssh_zlib_free(&ours);
    }
}

TEST(TavuSshZlib, BadInputAndPreconditions) {
    void *ctx = nullptr;
    ASSERT_EQ(0, tavu_ssh_zlib_init(&ctx, 6));
    // Not a zlib stream from its first byte: the low four bits name the method, which must be 8
    // for deflate and is 15 here.
    Bytes garbage = hex("ffffffffffffffff");
    OutBuf d(64);
    EXPECT_EQ(-1, tavu_ssh_zlib_inflate(ctx, garbage.data(), 8, &d.data, &d.cap, &d.len));
    uint8_t one = 1;
    OutBuf e(64);
    e.len = 1; // an output length must start at 0
    EXPECT_EQ(-1, tavu_ssh_zlib_deflate(ctx, &one, 1, &e.data, &e.cap, &e.len));
    // Set back to 0 so that each of the following calls has a single reason to fail: an empty
    // input, a null context and a capacity of 0.
    e.len = 0;
    EXPECT_EQ(-1, tavu_ssh_zlib_deflate(ctx, &one, 0, &e.data, &e.cap, &e.len));
    EXPECT_EQ(-1, tavu_ssh_zlib_deflate(nullptr, &one, 1, &e.data, &e.cap, &e.len));
    // A capacity of 0 has to be refused up front, because doubling it would give 0 again and the
    // output would never find room.
    uint32_t zero = 0;
    EXPECT_EQ(-1, tavu_ssh_zlib_deflate(ctx, &one, 1, &e.data, &zero, &e.len));
    tavu_ssh_zlib_free(&ctx);
}

TEST(TavuSshZlib, NoneCopiesAndResizesOnlyWhenTooSmall) {
    Bytes in = hex("0102030405");
    OutBuf big(16);
    uint8_t *before = big.data;
    EXPECT_EQ(0, tavu_ssh_comp_none.compress(nullptr, in.data(), 5, &big.data, &big.cap, &big.len));
    // The same address and a capacity still at 16 show that a block that is large enough is
    // reused, not replaced.
    EXPECT_EQ(before, big.data);
    EXPECT_EQ(16u, big.cap);
    EXPECT_EQ(in, big.bytes());

    OutBuf small(2);
    EXPECT_EQ(0, tavu_ssh_comp_none.decompress(nullptr, in.data(), 5, &small.data, &small.cap, &small.len));
    // This adapter grows to exactly the size needed, 5, where doubling from 2 would have ended at
    // 8.
    EXPECT_EQ(5u, small.cap);
    EXPECT_EQ(in, small.bytes());

    OutBuf fail(2);
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(-1, tavu_ssh_comp_none.compress(nullptr, in.data(), 5, &fail.data, &fail.cap, &fail.len));
    tavu_sftp_mem_fail_after(0);
    // After a failed resize the old block is given up: pointer null and capacity 0. The owner is
    // thus not left with a stale pointer to free.
    EXPECT_EQ(0u, fail.cap);
    EXPECT_EQ(nullptr, fail.data);
}

// ---- Host-key blobs ---------------------------------------------------------------------


std::string bnHex(const EVP_PKEY *pkey, const char *param) {
    // Starting from null makes OpenSSL allocate the number, which is then ours to free. A missing
    // parameter gives "?", which equals no hex text.
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, param, &bn) != 1) return "?";
    Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    BN_free(bn);
    return toHex(b);
}

// Equals the text of bnHex if the number is kept with its highest byte first and no leading zero
// bytes, as 010001 for 65537.
std::string numHex(const SEC_BigInt_S &n) { return toHex(n.value, n.length); }

// A key pair made by ssh-keygen: the public blob of its .pub file and the
// same key as OpenSSL reads it from ssh-keygen's PKCS#8 export.
struct KeygenKey {
    // Owns the OpenSSL key. The destructor also runs when makeKey gave up early, which is fine
    // because EVP_PKEY_free accepts null.
    Bytes blob;
    EVP_PKEY *pkey = nullptr;
    ~KeygenKey() { EVP_PKEY_free(pkey); }
};

bool makeKey(const char *type, KeygenKey *out) {
    std::string dir = tavu_test::makeTempDir("sshalgo");
    std::string path = dir + "/key";
    if (tavu_test::runCommand("ssh-keygen -q -t " + std::string(type) + (std::string(type) == "rsa" ? " -b 2048" : "") + " -N '' -f " + path + " >/dev/null 2>&1") != 0)
        return false;
    std::string pub, pem;
    if (!tavu_test::readFile(path + ".pub", &pub)) return false;
    // The file holds the type, the Base64 blob and a comment, separated by spaces, so the blob
    // lies between the first space and the second.
    size_t sp1 = pub.find(' '), sp2 = pub.find(' ', sp1 + 1);
    out->blob = tavu_test::base64Decode(pub.substr(sp1 + 1, sp2 - sp1 - 1));
    if (tavu_test::runCommand("ssh-keygen -e -m PKCS8 -f " + path + ".pub", &pem) != 0) return false;
    // The memory BIO reads straight from the text without copying it, so the string has to outlive
    // the BIO.
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    out->pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    tavu_test::runCommand("rm -rf " + dir);
    return out->pkey != nullptr && !out->blob.empty();
}

TEST(TavuSshHostKeyBlobs, SshKeygenKeysDecodeAndEncodeBack) {
    KeygenKey rsa, dsa;
    if (!makeKey("rsa", &rsa) || !makeKey("dsa", &dsa)) FAIL() << "ssh-keygen could not make the keys";

    SEC_PKEY_S *key = nullptr;
    // The decoder returns the number of bytes consumed, which for a blob with nothing behind it is
    // its whole size; 0 means refusal.
    ASSERT_EQ(rsa.blob.size(), tavu_ssh_hostkey_rsa.decode_pub_blob(rsa.blob.data(),
                                                                     static_cast<uint32_t>(rsa.blob.size()), &key));
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(CID_RSA, CRYPT_PKEY_type(key));
    EXPECT_EQ(uint32_t(SEC_PKEY_KIND_PUBLIC), CRYPT_PKEY_privORpub(key));
    auto *body = static_cast<SEC_RsaKey_S *>(key->body);
    // The key body keeps the modulus first and the exponent second, the reverse of the wire order,
    // where the exponent comes first.
    EXPECT_EQ(bnHex(rsa.pkey, OSSL_PKEY_PARAM_RSA_N), numHex(body->numbers[0]));
    EXPECT_EQ(bnHex(rsa.pkey, OSSL_PKEY_PARAM_RSA_E), numHex(body->numbers[1]));
    EXPECT_EQ(static_cast<uint32_t>(EVP_PKEY_get_bits(rsa.pkey)), CRYPT_PKEY_bits(key));
    uint8_t *blob = nullptr;
    // The encoder allocates the blob and the caller frees it. Equal bytes after decoding and
    // encoding matter because host-key fingerprints are taken over the blob.
    uint32_t n = tavu_ssh_hostkey_rsa.encode_pub_blob(&blob, key);
    EXPECT_EQ(toHex(rsa.blob), toHex(blob, n));
    tavu_sftp_free(blob);
    CRYPT_PKEY_free(key);

    key = nullptr;
    ASSERT_EQ(dsa.blob.size(), tavu_ssh_hostkey_dss.decode_pub_blob(dsa.blob.data(),
                                                                     static_cast<uint32_t>(dsa.blob.size()), &key));
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(CID_DSA, CRYPT_PKEY_type(key));
    auto *dl = static_cast<SEC_DlKey_S *>(key->body);
    // The three shared parameters sit in a structure of their own and the public value beside it,
    // whereas on the wire all four follow one another as p, q, g, y.
    EXPECT_EQ(bnHex(dsa.pkey, OSSL_PKEY_PARAM_FFC_P), numHex(dl->para->first));
    EXPECT_EQ(bnHex(dsa.pkey, OSSL_PKEY_PARAM_FFC_Q), numHex(dl->para->second));
    EXPECT_EQ(bnHex(dsa.pkey, OSSL_PKEY_PARAM_FFC_G), numHex(dl->para->third));
    EXPECT_EQ(bnHex(dsa.pkey, OSSL_PKEY_PARAM_PUB_KEY), numHex(dl->pub));
    blob = nullptr;
    n = tavu_ssh_hostkey_dss.encode_pub_blob(&blob, key);
    EXPECT_EQ(toHex(dsa.blob), toHex(blob, n));
    tavu_sftp_free(blob);
    CRYPT_PKEY_free(key);
}

// Wire pieces built with OpenSSL's MPI form (which is the SSH mpint).
Bytes str(const std::string &s) {
    // An SSH string is a 4-byte length and then the bytes: "ssh-rsa" becomes 00 00 00 07 and seven
    // characters, 11 bytes in all.
    Bytes out(4 + s.size());
    tavu_ssh_put_uint32(out.data(), static_cast<uint32_t>(s.size()));
    std::memcpy(out.data() + 4, s.data(), s.size());
    return out;
}
Bytes mpint(const std::string &hexValue) {
    BIGNUM *bn = nullptr;
    BN_hex2bn(&bn, hexValue.c_str());
    // A first call without a buffer returns the size and the second one writes. If the top bit of
    // the number is set, a zero byte goes in front so that it does not read as negative.
    Bytes out(static_cast<size_t>(BN_bn2mpi(bn, nullptr)));
    BN_bn2mpi(bn, out.data());
    BN_free(bn);
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 36 bytes with the top bit set (c3), so its wire form carries a zero byte in front and a length
// of 37. The decoder has to drop that zero for the comparisons with this text to hold.
const std::string kN = "c3a5f0e1d2b3a49586778899aabbccddeeff00112233445566778899aabbccddeeff0011";

TEST(TavuSshHostKeyBlobs, RsaExponentWithLeadingZeroReadsTheSame) {
    // Here the exponent is written in its shortest form, 00000003 010001.
    Bytes plain = cat({str("ssh-rsa"), mpint("10001"), mpint(kN)});
    // e written as 00 01 00 01: the reader drops one zero byte.
    Bytes padded = cat({str("ssh-rsa"), hex("00000004 00010001"), mpint(kN)});
    for (const Bytes *blob : {&plain, &padded}) {
        SEC_PKEY_S *key = nullptr;
        ASSERT_EQ(blob->size(), tavu_ssh_rsa_decode_pub_blob(blob->data(), static_cast<uint32_t>(blob->size()), &key));
        auto *body = static_cast<SEC_RsaKey_S *>(key->body);
        EXPECT_EQ("010001", numHex(body->numbers[1]));
        EXPECT_EQ(kN, numHex(body->numbers[0]));
        // The modulus keeps 36 bytes once its leading zero is gone, so the size must be 288 bits
        // and not 296.
        EXPECT_EQ(8 * body->numbers[0].length, body->bits);
        CRYPT_PKEY_free(key);
    }
}

TEST(TavuSshHostKeyBlobs, MalformedBlobsAreRefused) {
    // Two hex digits make a byte, so this is 517 times AA. The zero that mpint puts in front
    // cannot be what exceeds the limit: without it the number is still 517 bytes long.
    std::string big(2 * 517, 'A'); // 517 bytes: one more than a number holds
    struct Case {
        const char *what;
        Bytes blob;
        bool rsa;
    } cases[] = {
        {"name cut to six characters", cat({str("ssh-rs"), mpint("10001"), mpint(kN)}), true},
        {"name longer", cat({str("ssh-rsa2"), mpint("10001"), mpint(kN)}), true},
        {"empty name", cat({str(""), mpint("10001"), mpint(kN)}), true},
        {"the other type's name", cat({str("ssh-dss"), mpint("10001"), mpint(kN)}), true},
        {"empty exponent", cat({str("ssh-rsa"), hex("00000000"), mpint(kN)}), true},
        {"modulus over 516 bytes", cat({str("ssh-rsa"), mpint("10001"), mpint(big)}), true},
        {"modulus length past the end", cat({str("ssh-rsa"), mpint("10001"), hex("00000100 0102")}), true},
        {"no modulus", cat({str("ssh-rsa"), mpint("10001")}), true},
        {"dss name for rsa", cat({str("ssh-rsa"), mpint("17"), mpint("5"), mpint("2"), mpint("3")}), false},
        {"dss without y", cat({str("ssh-dss"), mpint("17"), mpint("5"), mpint("2")}), false},
        {"dss p over 516 bytes", cat({str("ssh-dss"), mpint(big), mpint("5"), mpint("2"), mpint("3")}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SEC_PKEY_S *key = nullptr;
        // The flag picks the decoder, so a blob well formed for one type can be offered to the
        // decoder of the other.
        uint32_t used = c.rsa ? tavu_ssh_rsa_decode_pub_blob(c.blob.data(), static_cast<uint32_t>(c.blob.size()), &key)
                              : tavu_ssh_dsa_decode_pub_blob(c.blob.data(), static_cast<uint32_t>(c.blob.size()), &key);
        EXPECT_EQ(0u, used);
        // A refusal must leave the key pointer null, even if the fault comes late, after the name
        // and some numbers were read well.
        EXPECT_EQ(nullptr, key);
    }
    // Every cut of a good blob is refused, never read past.
    Bytes good = cat({str("ssh-dss"), mpint("17"), mpint("5"), mpint("2"), mpint("3")});
    for (size_t len = 0; len < good.size(); len++) {
        // Each cut is copied into a block of just its own length, so that reading beyond it would
        // leave the allocation.
        Bytes cut(good.begin(), good.begin() + static_cast<long>(len));
        SEC_PKEY_S *key = nullptr;
        EXPECT_EQ(0u, tavu_ssh_dsa_decode_pub_blob(cut.empty() ? nullptr : cut.data(), static_cast<uint32_t>(len), &key))
            << len;
    }
    // A blob may be followed by more data: only its own bytes are consumed.
    Bytes longer = cat({good, hex("deadbeef")});
    SEC_PKEY_S *key = nullptr;
    // 35 bytes are offered and 31 reported as used, which lets a caller go on with whatever
    // follows the blob.
    EXPECT_EQ(good.size(), tavu_ssh_dsa_decode_pub_blob(longer.data(), static_cast<uint32_t>(longer.size()), &key));
    CRYPT_PKEY_free(key);
}

TEST(TavuSshHostKeyBlobs, EncodeRefusesOtherKeys) {
    tavu_ssh_error_clear();
    Bytes dss = cat({str("ssh-dss"), mpint("17"), mpint("5"), mpint("2"), mpint("3")});
    SEC_PKEY_S *key = nullptr;
    // Tiny numbers such as p = 0x17 are enough, as the decoder checks the form of the blob and not
    // whether the numbers make a usable key.
    ASSERT_NE(0u, tavu_ssh_dsa_decode_pub_blob(dss.data(), static_cast<uint32_t>(dss.size()), &key));
    uint8_t *blob = nullptr;
    // The encoder looks at the key's type before it reads the body, which for this key has the DSA
    // layout and not the RSA one.
    EXPECT_EQ(0u, tavu_ssh_rsa_encode_pub_blob(&blob, key));
    EXPECT_EQ(tavu_ssh_error_word(173, 6010), tavu_ssh_error_pop());
    // A DSA key without its public part.
    static_cast<SEC_DlKey_S *>(key->body)->kind = SEC_PKEY_KIND_PRIVATE;
    EXPECT_EQ(0u, tavu_ssh_dsa_encode_pub_blob(&blob, key));
    EXPECT_EQ(tavu_ssh_error_word(175, 6010), tavu_ssh_error_pop());
    // Neither refusal may leave a block behind, since a caller that sees length 0 has no reason to
    // free one.
    EXPECT_EQ(nullptr, blob);
    CRYPT_PKEY_free(key);
    // A null key is refused like one of the wrong kind, with the same error word.
    EXPECT_EQ(0u, tavu_ssh_dsa_encode_pub_blob(&blob, nullptr));
    EXPECT_EQ(tavu_ssh_error_word(175, 6010), tavu_ssh_error_pop());
}

} // namespace

// Algorithm names, rows and row lists.
#include "ssh/tavu_ssh_algo.h"

#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_cipher.h"
#include "ssh/tavu_ssh_dh_group1.h"
#include "ssh/tavu_ssh_dh_groupx.h"
#include "ssh/tavu_ssh_dsa.h"
#include "ssh/tavu_ssh_hmac.h"
#include "ssh/tavu_ssh_rsa.h"
#include "ssh/tavu_ssh_zlib.h"

// Supplies the SSH client's algorithm data: names for negotiation, rows binding an id to sizes and
// functions, and the lookup from id to row. The names of the negotiated kinds sit in one table,
// and the slice pointers after it are computed from the header's row counts, so the order of the
// kinds and those counts have to change together. The rows are gathered per kind in
// null-terminated lists, which the find functions at the end search through one shared template.
const tavu_ssh_algo_name tavu_ssh_algo_names[] = {
    {TAVU_SSH_CIPHER_AES256_CBC, "aes256-cbc"},
    {TAVU_SSH_CIPHER_AES192_CBC, "aes192-cbc"},
    {TAVU_SSH_CIPHER_AES128_CBC, "aes128-cbc"},
    {TAVU_SSH_CIPHER_3DES_CBC, "3des-cbc"},
    {TAVU_SSH_CIPHER_ARCFOUR, "arcfour"},
    {TAVU_SSH_CIPHER_NONE, "none"},
    {TAVU_SSH_MAC_HMAC_SHA1_96, "hmac-sha1-96"},
    {TAVU_SSH_MAC_HMAC_SHA1, "hmac-sha1"},
    {TAVU_SSH_MAC_HMAC_MD5_96, "hmac-md5-96"},
    {TAVU_SSH_MAC_HMAC_MD5, "hmac-md5"},
    {TAVU_SSH_MAC_NONE, "none"},
    {TAVU_SSH_KEX_DH_GROUP1_SHA1, "diffie-hellman-group1-sha1"},
    {TAVU_SSH_KEX_DH_GROUP14_SHA1, "diffie-hellman-group14-sha1"},
    {TAVU_SSH_KEX_DH_GEX_SHA1, "diffie-hellman-group-exchange-sha1"},
    {TAVU_SSH_COMP_NONE, "none"},
    {TAVU_SSH_COMP_ZLIB, "zlib"},
    {TAVU_SSH_HOSTKEY_RSA, "ssh-rsa"},
    {TAVU_SSH_HOSTKEY_DSS, "ssh-dss"},
};

// The slices start at rows 0, 6, 11, 14 and 16 of the 18, each start being the previous one plus
// that kind's count. A reader needs the count as well: a slice has no end mark, and "none" stands
// in three of them with a different id each.
const tavu_ssh_algo_name *const tavu_ssh_cipher_names = tavu_ssh_algo_names;
const tavu_ssh_algo_name *const tavu_ssh_mac_names = tavu_ssh_cipher_names + TAVU_SSH_CIPHER_COUNT;
const tavu_ssh_algo_name *const tavu_ssh_kex_names = tavu_ssh_mac_names + TAVU_SSH_MAC_COUNT;
const tavu_ssh_algo_name *const tavu_ssh_comp_names = tavu_ssh_kex_names + TAVU_SSH_KEX_COUNT;
const tavu_ssh_algo_name *const tavu_ssh_hostkey_names = tavu_ssh_comp_names + TAVU_SSH_COMP_COUNT;

const tavu_ssh_algo_name tavu_ssh_auth_names[] = {
    {TAVU_SSH_AUTH_PUBLICKEY, "publickey"},
    {TAVU_SSH_AUTH_PASSWORD, "password"},
    {TAVU_SSH_AUTH_NONE, "none"},
};

// The six function slots in the field order of the struct. The ciphers backed by the library share
// these functions; init receives the row, so what sets one cipher apart is the row's data, such as
// its cid and key length.
#define TAVU_SSH_CIPHER_SLOTS                                                                                      \
    tavu_ssh_cipher_encrypt_init, tavu_ssh_cipher_encrypt_update, tavu_ssh_cipher_encrypt_final,                   \
        tavu_ssh_cipher_decrypt_init, tavu_ssh_cipher_decrypt_update, tavu_ssh_cipher_decrypt_final

// The leading numbers are block size, IV length and key length in bytes: 32 bytes are the 256 bits
// of the name, and CBC takes an IV of one block.
const tavu_ssh_cipher_algo tavu_ssh_cipher_aes256_cbc = {16, 16, 32, CID_AES256_CBC, TAVU_SSH_CIPHER_SLOTS,
                                                         TAVU_SSH_CIPHER_AES256_CBC, "aes256-cbc"};
const tavu_ssh_cipher_algo tavu_ssh_cipher_aes192_cbc = {16, 16, 24, CID_AES192_CBC, TAVU_SSH_CIPHER_SLOTS,
                                                         TAVU_SSH_CIPHER_AES192_CBC, "aes192-cbc"};
const tavu_ssh_cipher_algo tavu_ssh_cipher_aes128_cbc = {16, 16, 16, CID_AES128_CBC, TAVU_SSH_CIPHER_SLOTS,
                                                         TAVU_SSH_CIPHER_AES128_CBC, "aes128-cbc"};
const tavu_ssh_cipher_algo tavu_ssh_cipher_3des_cbc = {8, 8, 24, CID_DES_EDE3_CBC, TAVU_SSH_CIPHER_SLOTS,
                                                       TAVU_SSH_CIPHER_3DES_CBC, "3des-cbc"};
// Packets are padded to multiples of 8 under RC4, and key derivation makes
// an 8-byte IV that the stream cipher is given and does not use.
const tavu_ssh_cipher_algo tavu_ssh_cipher_arcfour = {8, 8, 16, CID_RC4, TAVU_SSH_CIPHER_SLOTS,
                                                      TAVU_SSH_CIPHER_ARCFOUR, "arcfour"};
// The block size is 8 even without encryption, because SSH still pads packets to a multiple of 8.
// There is no context, so init and final are null and have to be tested before a call, while
// update can be called as usual.
const tavu_ssh_cipher_algo tavu_ssh_cipher_none = {8,       0,       0, 0, nullptr, tavu_ssh_cipher_none_update,
                                                   nullptr, nullptr, tavu_ssh_cipher_none_update,
                                                   nullptr, TAVU_SSH_CIPHER_NONE, "none"};
#undef TAVU_SSH_CIPHER_SLOTS

// SHA-1 gives 20 bytes, of which 12 (96 bits) go on the wire. Compute returns the full HMAC
// length, so the number of bytes to send or compare comes from mac_len, not from that result.
const tavu_ssh_mac_algo tavu_ssh_mac_hmac_sha1_96 = {TAVU_SSH_MAC_HMAC_SHA1_96, 12, 20, tavu_ssh_hmac_sha1_set_key,
                                                     tavu_ssh_hmac_sha1_96, tavu_ssh_hmac_free_key, "hmac-sha1-96"};
const tavu_ssh_mac_algo tavu_ssh_mac_hmac_sha1 = {TAVU_SSH_MAC_HMAC_SHA1, 20, 20, tavu_ssh_hmac_sha1_set_key,
                                                  tavu_ssh_hmac_sha1, tavu_ssh_hmac_free_key, "hmac-sha1"};
const tavu_ssh_mac_algo tavu_ssh_mac_hmac_md5_96 = {TAVU_SSH_MAC_HMAC_MD5_96, 12, 16, tavu_ssh_hmac_md5_set_key,
                                                    tavu_ssh_hmac_md5_96, tavu_ssh_hmac_free_key, "hmac-md5-96"};
const tavu_ssh_mac_algo tavu_ssh_mac_hmac_md5 = {TAVU_SSH_MAC_HMAC_MD5, 16, 16, tavu_ssh_hmac_md5_set_key,
                                                 tavu_ssh_hmac_md5, tavu_ssh_hmac_free_key, "hmac-md5"};
// Compute can be called here as for the other rows, but both key slots are null and need a test
// first.
const tavu_ssh_mac_algo tavu_ssh_mac_none = {TAVU_SSH_MAC_NONE, 0, 0, nullptr, tavu_ssh_mac_none_compute, nullptr,
                                             "none"};

const tavu_ssh_comp_algo tavu_ssh_comp_zlib = {TAVU_SSH_COMP_ZLIB, tavu_ssh_zlib_init, tavu_ssh_zlib_compress,
                                               tavu_ssh_zlib_decompress, tavu_ssh_zlib_free, "zlib"};
// One copy function serves both directions, and with no context to keep, init and free are null.
const tavu_ssh_comp_algo tavu_ssh_comp_none = {TAVU_SSH_COMP_NONE, nullptr, tavu_ssh_comp_none_copy,
                                               tavu_ssh_comp_none_copy, nullptr, "none"};

const tavu_ssh_hostkey_algo tavu_ssh_hostkey_rsa = {TAVU_SSH_HOSTKEY_RSA,         tavu_ssh_rsa_sign,
                                                    tavu_ssh_rsa_verify,          tavu_ssh_rsa_encode_pub_blob,
                                                    tavu_ssh_rsa_decode_pub_blob, "ssh-rsa"};
const tavu_ssh_hostkey_algo tavu_ssh_hostkey_dss = {TAVU_SSH_HOSTKEY_DSS,         tavu_ssh_dsa_sign,
                                                    tavu_ssh_dsa_verify,          tavu_ssh_dsa_encode_pub_blob,
                                                    tavu_ssh_dsa_decode_pub_blob, "ssh-dss"};

// The two fixed groups share one method, the group exchange has its own.
const tavu_ssh_kex_algo tavu_ssh_kex_dh_group1_sha1 = {TAVU_SSH_KEX_DH_GROUP1_SHA1, tavu_ssh_kex_dh_group1,
                                                       "diffie-hellman-group1-sha1"};
const tavu_ssh_kex_algo tavu_ssh_kex_dh_group14_sha1 = {TAVU_SSH_KEX_DH_GROUP14_SHA1, tavu_ssh_kex_dh_group1,
                                                        "diffie-hellman-group14-sha1"};
const tavu_ssh_kex_algo tavu_ssh_kex_dh_gex_sha1 = {TAVU_SSH_KEX_DH_GEX_SHA1, tavu_ssh_kex_dh_gex,
                                                    "diffie-hellman-group-exchange-sha1"};

// The null entry stops the search, so it has to stay last. A row missing from its list cannot be
// found by id, even if its name is in the table above.
const tavu_ssh_cipher_algo *const tavu_ssh_cipher_list[] = {
    &tavu_ssh_cipher_aes256_cbc, &tavu_ssh_cipher_aes192_cbc, &tavu_ssh_cipher_aes128_cbc,
    &tavu_ssh_cipher_3des_cbc,   &tavu_ssh_cipher_arcfour,    &tavu_ssh_cipher_none,
    nullptr,
};
const tavu_ssh_mac_algo *const tavu_ssh_mac_list[] = {
    &tavu_ssh_mac_hmac_sha1_96, &tavu_ssh_mac_hmac_sha1, &tavu_ssh_mac_hmac_md5_96,
    &tavu_ssh_mac_hmac_md5,     &tavu_ssh_mac_none,      nullptr,
};
const tavu_ssh_comp_algo *const tavu_ssh_comp_list[] = {&tavu_ssh_comp_zlib, &tavu_ssh_comp_none, nullptr};
const tavu_ssh_hostkey_algo *const tavu_ssh_hostkey_list[] = {&tavu_ssh_hostkey_rsa, &tavu_ssh_hostkey_dss,
                                                              nullptr};
const tavu_ssh_kex_algo *const tavu_ssh_kex_list[] = {&tavu_ssh_kex_dh_group1_sha1, &tavu_ssh_kex_dh_group14_sha1,
                                                      &tavu_ssh_kex_dh_gex_sha1, nullptr};

namespace {

// Walks the list until an id matches or the null end mark is reached; an unknown id gives null,
// which callers have to handle.
template <class Row> const Row *findRow(const Row *const *list, uint32_t id) {
    for (; *list != nullptr; list++)
        if ((*list)->id == id) return *list;
    return nullptr;
}

} // namespace

// Id ranges differ per kind, so an id of another kind finds nothing: 0x20005 returns the fifth
// cipher row, arcfour, while the MAC id 0x60001 runs to the end and returns null.
const tavu_ssh_cipher_algo *tavu_ssh_find_cipher(uint32_t id) { return findRow(tavu_ssh_cipher_list, id); }
const tavu_ssh_mac_algo *tavu_ssh_find_mac(uint32_t id) { return findRow(tavu_ssh_mac_list, id); }
const tavu_ssh_comp_algo *tavu_ssh_find_comp(uint32_t id) { return findRow(tavu_ssh_comp_list, id); }
const tavu_ssh_hostkey_algo *tavu_ssh_find_hostkey(uint32_t id) { return findRow(tavu_ssh_hostkey_list, id); }
const tavu_ssh_kex_algo *tavu_ssh_find_kex(uint32_t id) { return findRow(tavu_ssh_kex_list, id); }

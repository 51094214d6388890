// "ssh-dss" host-key adapters.
#include "ssh/tavu_ssh_dsa.h"

#include <cstring>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_hostkey.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

// Converts DSA signatures and public keys between the forms the crypto library uses and the blobs
// SSH sends. Signing takes a DER signature from the library, cuts it down to 40 fixed bytes and
// wraps them behind the algorithm name; verifying goes the other way and rebuilds DER before it
// calls the library. Encoding and decoding a key handle the three parameters and then the public
// value, an order both sides must share. Nothing is kept between calls. A blob or key handed back
// on success belongs to the caller, and the output pointer is left untouched on failure.
const uint32_t kFuncSign = 174;
// Goes into the high 16 bits of the pushed error word: 175 with reason 6010 gives 0x00AF177A.
const uint32_t kFuncEncode = 175;
const char kName[] = "ssh-dss";
// string "ssh-dss" and the four mpint prefixes, each with a sign byte.
const uint32_t kEncodeOverhead = 11 + 4 * 5;

const uint32_t kHalf = TAVU_SSH_DSS_SIG_HALF;
// Name string 4 + 7 bytes, then the length field of the second string and the 40 signature bytes:
// 11 + 4 + 40 = 55.
const uint32_t kBlobLen = 11 + 4 + 2 * kHalf;

// One DER INTEGER at *pos into a right-aligned half; leading zero bytes
// (the sign byte of strict DER) do not count.
bool readInteger(const uint8_t *der, uint32_t len, uint32_t *pos, uint8_t *half) {
    // Both header bytes, tag and length, must lie inside the buffer before either is read.
    if (*pos + 2 > len || der[*pos] != 0x02) return false;
    uint32_t n = der[*pos + 1];
    *pos += 2;
    // A length byte of 0x80 or more is DER's long form, which a number this small does not need.
    // The rest is compared by subtraction, which cannot wrap because the check above left *pos at
    // or below len.
    if (n >= 0x80 || n > len - *pos) return false;
    const uint8_t *v = der + *pos;
    *pos += n;
    // May run down to n == 0, so a zero INTEGER ends as an all-zero half. An INTEGER of 21 bytes,
    // 00 before a set top bit, comes down to the 20 that fit.
    while (n > 0 && v[0] == 0) {
        v++;
        n--;
    }
    // Has to come after the stripping, or each number with a sign byte in front of 20 bytes would
    // be refused, and before the memset, where kHalf - n would wrap for a larger n.
    if (n > kHalf) return false;
    // A 19-byte value gets one zero byte and starts at half + 1, which keeps its numeric value in
    // the fixed width.
    std::memset(half, 0, kHalf - n);
    std::memcpy(half + kHalf - n, v, n);
    return true;
}

// A 20-byte big-endian half as a DER INTEGER: leading zero bytes dropped,
// a zero byte in front of a top bit that is set; returns its length.
uint32_t putDerInteger(uint8_t *out, const uint8_t *half) {
    // The scan stops at the last byte even when that is zero, so a half of twenty zero bytes still
    // yields a valid INTEGER, 02 01 00.
    uint32_t skip = 0;
    while (skip + 1 < kHalf && half[skip] == 0) skip++;
    const uint32_t n = kHalf - skip;
    const uint32_t sign = (half[skip] & 0x80) != 0 ? 1 : 0;
    out[0] = 0x02;
    out[1] = static_cast<uint8_t>(n + sign);
    // Stands as the sign byte when sign is 1. When sign is 0 the copy below starts at out + 2 and
    // overwrites it, which works because n is at least 1.
    out[2] = 0;
    std::memcpy(out + 2 + sign, half + skip, n);
    return 2 + sign + n;
}

} // namespace

int tavu_ssh_dsa_sig_from_der(const uint8_t *der, uint32_t len, uint8_t out[2 * TAVU_SSH_DSS_SIG_HALF]) {
    // The length test comes before the first byte is read and keeps len - 2 from wrapping. Only
    // the short length form is taken, and the SEQUENCE must fill the input exactly.
    if (der == nullptr || len < 2 || der[0] != 0x30 || der[1] >= 0x80 || der[1] != len - 2) return -1;
    uint32_t pos = 2;
    // The two reads share pos, so s is looked for right behind r. The final comparison refuses
    // bytes left over after s. On failure out may already hold a converted r, so its content
    // counts only with result 0.
    if (!readInteger(der, len, &pos, out) || !readInteger(der, len, &pos, out + kHalf) || pos != len) return -1;
    return 0;
}

// Returns the blob length, 55, or -1. The key type is checked first because the 20-byte halves
// below fit DSA signatures only.
int tavu_ssh_dsa_sign(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, uint32_t len, uint8_t **blob) {
    if (key == nullptr || CRYPT_PKEY_type(key) != CID_DSA || blob == nullptr || data == nullptr) {
        tavu_ssh_error_push(kFuncSign, TAVU_SSH_ERR_KEY_INVALID);
        return -1;
    }
    uint8_t der[TAVU_ASYM_MAX_DER_SIG];
    uint32_t derLen = 0;
    if (CRYPT_sign(hashCid, key, data, len, der, &derLen) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "DSA Sign failed");
        return -1;
    }
    uint8_t rs[2 * kHalf];
    // Cutting the signature down before the blob is allocated means that a refusal here leaves no
    // buffer to release.
    if (derLen > sizeof der || tavu_ssh_dsa_sig_from_der(der, derLen, rs) != 0) return -1;
    uint8_t *out = nullptr;
    if (tavu_sftp_malloc(&out, kBlobLen) != 0) return -1;
    uint32_t pos = tavu_ssh_hostkey_put_name(out, kName);
    // Adds 4 + 40 bytes behind the 11 of the name, which fills the 55-byte buffer exactly.
    tavu_ssh_put_string(out + pos, rs, sizeof rs);
    *blob = out;
    return static_cast<int>(kBlobLen);
}

// Gives 0 for a signature that matches and -1 for everything else, so a malformed blob and a wrong
// signature look the same to the caller.
int tavu_ssh_dsa_verify(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, const uint8_t *sig,
                        uint32_t sigLen) {
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, sig, sigLen);
    const uint8_t *rs = nullptr;
    uint32_t n = 0;
    // The string must be exactly 40 bytes, because r and s are found by position alone and
    // putDerInteger reads 20 bytes from each half.
    if (tavu_ssh_hostkey_read_name(&r, kName) != 0 || tavu_ssh_read_string(&r, &rs, &n) != 0 || n != 2 * kHalf)
        return -1;
    // SEQUENCE { INTEGER r, INTEGER s } in DER, as the verifier requires.
    uint8_t der[6 + 2 * (kHalf + 1)] = {0x30, 0};
    // Starts behind the two SEQUENCE header bytes. The length byte is filled in last, since each
    // INTEGER may be shorter than 20 bytes or one byte longer. With both top bits set, at ends at
    // 2 + 23 + 23 = 48, the size of der, and der[1] becomes 46.
    uint32_t at = 2;
    at += putDerInteger(der + at, rs);
    at += putDerInteger(der + at, rs + kHalf);
    der[1] = static_cast<uint8_t>(at - 2);
    // No data length is passed in: data must hold as many bytes as the digest size of hashCid.
    return CRYPT_verify(hashCid, key, data, CRYPT_digestSize(hashCid), der, at) == 0 ? 0 : -1;
}

// Returns the bytes written, or 0 when the key does not qualify or memory runs out.
uint32_t tavu_ssh_dsa_encode_pub_blob(uint8_t **blob, const SEC_PKEY_S *key) {
    // Stays null unless the type and the public flag both fit, so body is cast only once the key
    // is known to be DSA, and a single test below covers all refusals.
    const SEC_DlKey_S *dsa = nullptr;
    if (blob != nullptr && key != nullptr && CRYPT_PKEY_type(key) == CID_DSA &&
        (CRYPT_PKEY_privORpub(key) & SEC_PKEY_KIND_PUBLIC) != 0)
        dsa = static_cast<const SEC_DlKey_S *>(key->body);
    if (dsa == nullptr || dsa->para == nullptr) {
        tavu_ssh_error_push(kFuncEncode, TAVU_SSH_ERR_KEY_INVALID);
        return 0;
    }
    const SEC_DlPara_S &para = *dsa->para;
    uint8_t *out = nullptr;
    // An upper bound: each number may take its own length plus 5 bytes, 4 for the length field and
    // 1 for a sign byte.
    uint32_t size = para.first.length + para.second.length + para.third.length + dsa->pub.length + kEncodeOverhead;
    if (tavu_sftp_malloc(&out, size) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for DSA encode buffer");
        return 0;
    }
    uint32_t pos = tavu_ssh_hostkey_put_name(out, kName);
    pos += tavu_ssh_hostkey_put_number(out + pos, &para.first);
    pos += tavu_ssh_hostkey_put_number(out + pos, &para.second);
    pos += tavu_ssh_hostkey_put_number(out + pos, &para.third);
    pos += tavu_ssh_hostkey_put_number(out + pos, &dsa->pub);
    *blob = out;
    // The written length, not size, which may have counted sign bytes that were not needed.
    return pos;
}

// Returns how many bytes of the blob were consumed, so a caller can tell whether anything follows
// the key, or 0 on failure. A null blob gives an empty reader, and the name read then fails.
uint32_t tavu_ssh_dsa_decode_pub_blob(const uint8_t *blob, uint32_t len, SEC_PKEY_S **key) {
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, blob, len);
    if (tavu_ssh_hostkey_read_name(&r, kName) != 0) return 0;
    SEC_PKEY_S *k = tavu_ssh_hostkey_new_public_key(CID_DSA, sizeof(SEC_DlKey_S));
    if (k == nullptr) return 0;
    auto *dsa = static_cast<SEC_DlKey_S *>(k->body);
    // The parameters live in a block of their own, zeroed so that no field holds a stray value if
    // a read below stops halfway.
    if (tavu_sftp_calloc(&dsa->para, 1, sizeof(SEC_DlPara_S)) != 0) {
        CRYPT_PKEY_free(k);
        return 0;
    }
    // Reads in the order the encoder writes. The chain stops at the first number that fails, and
    // the partly filled key is then freed as a whole.
    if (tavu_ssh_hostkey_read_number(&r, &dsa->para->first) != 0 ||
        tavu_ssh_hostkey_read_number(&r, &dsa->para->second) != 0 ||
        tavu_ssh_hostkey_read_number(&r, &dsa->para->third) != 0 || tavu_ssh_hostkey_read_number(&r, &dsa->pub) != 0) {
        CRYPT_PKEY_free(k);
        return 0;
    }
    *key = k;
    return len - r.left;
}

// Key-file helpers: lines, Base64, public-key blobs, key pairs from blobs.
#include "ssh/tavu_ssh_key_util.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_utility.h"

namespace {

// Converts public and private keys between stored forms and key objects: Base64 text and
// length-prefixed numbers are decoded into RSA or DSA keys, and keys are written back as newly
// allocated blobs. Blob parsers walk forward through the input, so fields must be read in wire
// order, while key objects hold RSA numbers as n, then e. The PuTTY reader gathers one file's
// fields into a single record and leaves the private part as it was stored. It does not check the
// file's MAC; that is a separate call, made with data the caller prepares. Failures are returned
// to the caller, many with an error pushed under the function ids below.
const uint32_t kFuncLine = 170;
const uint32_t kFuncBase64Decode = 62;
const uint32_t kFuncRsaBlob = 50;
const uint32_t kFuncDsaBlob = 51;
const uint32_t kFuncKeyFromBlob = 52;
const uint32_t kFuncBase64Encode = 47;
const uint32_t kFuncRsaBlobWriter = 48;
const uint32_t kFuncDsaBlobWriter = 49;

const char kSshRsa[] = "ssh-rsa";
const char kSshDss[] = "ssh-dss";
const char kSshDsa[] = "ssh-dsa";
// All three type names have this length. It leaves out the terminating zero, so the names can be
// compared and written as counted strings.
const uint32_t kTypeNameLen = 7;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// One more than the largest Base64 value, 63, so it cannot collide with a decoded character. The
// group decoder also stores it for '=' and then tells the two cases apart by the character itself.
const uint32_t kNotInAlphabet = 64;

// A number of a public-key blob: uint32 length and that many bytes, which
// must fit in what is left and, once leading zeros (the sign byte of a
// number whose top bit is set) are skipped, in a number record, as the
// wire decoder takes it.
bool readBlobNumber(const uint8_t *&pos, uint32_t &left, SEC_BigInt_S *out) {
    // The cursor and the remaining count move together, so calls can be chained. Bytes 00 00 00 02
    // 00 80 give length 1 and value 80, with the cursor 6 bytes further on. After a false return
    // the cursor may already have moved, so the caller must stop parsing.
    if (left < 4) return false;
    uint32_t len = tavu_ssh_get_uint32(pos);
    pos += 4;
    left -= 4;
    if (len > left) return false;
    // A number made only of zeros ends with length 0 and is still accepted here; callers that
    // cannot use zero must test the length themselves.
    while (len > 0 && *pos == 0) {
        pos++;
        len--;
        left--;
    }
    // The size is tested after the zeros are skipped, so a number of the maximum size that carries
    // a sign byte still fits.
    if (len > SEC_BIGINT_MAX_BYTES) return false;
    out->length = len;
    std::memcpy(out->value, pos, len);
    pos += len;
    left -= len;
    return true;
}

// An mpint read where the previous value ended: one leading zero byte
// dropped, at most a number record long.
bool readMpint(tavu_ssh_reader *r, SEC_BigInt_S *out) {
    const uint8_t *data = nullptr;
    uint32_t len = 0;
    if (tavu_ssh_read_string(r, &data, &len) != 0) return false;
    // Unlike readBlobNumber, this removes a single zero: 00 80 becomes 80, but 00 00 80 keeps one
    // zero and length 2.
    if (len > 0 && data[0] == 0) {
        data++;
        len--;
    }
    if (len > SEC_BIGINT_MAX_BYTES) return false;
    out->length = len;
    if (len != 0) std::memcpy(out->value, data, len);
    return true;
}

// The length is compared first, so memcmp never reads beyond a shorter string and a longer name
// with the same beginning is refused.
bool isTypeName(const uint8_t *data, uint32_t len, const char *name) {
    return len == kTypeNameLen && std::memcmp(data, name, kTypeNameLen) == 0;
}

uint32_t putTypeName(uint8_t *dst, const char *name) { return tavu_ssh_put_string(dst, name, kTypeNameLen); }

// A new key of the type whose zeroed body has its kind set; null when memory
// runs out.
SEC_PKEY_S *newKey(uint32_t type, uint32_t kind) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    if (key == nullptr) return nullptr;
    void *body = nullptr;
    // Any type other than RSA gets the discrete-logarithm body, so callers must pass CID_RSA or
    // CID_DSA only.
    size_t size = type == CID_RSA ? sizeof(SEC_RsaKey_S) : sizeof(SEC_DlKey_S);
    if (tavu_sftp_calloc(&body, 1, size) != 0) {
        CRYPT_PKEY_free(key);
        return nullptr;
    }
    // The kind comes first in every body; the release sizes the RSA number
    // array by it.
    *static_cast<uint32_t *>(body) = kind;
    // The key takes ownership of the body here; from now on releasing the key is enough on error
    // paths.
    key->type = type;
    key->body = body;
    return key;
}

// Fills an RSA body of the given kind with its numbers (n, e, then the
// private ones when present): true, or false when memory runs out.
bool setRsaNumbers(SEC_PKEY_S *key, const SEC_BigInt_S *numbers, uint32_t count) {
    auto *rsa = static_cast<SEC_RsaKey_S *>(key->body);
    // The array is sized by the kind already stored in the body, not by count. The kind must
    // therefore be set first, and count must not exceed the number of entries that kind has.
    if (tavu_sftp_calloc(&rsa->numbers, SEC_rsaNumberCount(rsa->kind), sizeof(SEC_BigInt_S)) != 0) return false;
    for (uint32_t i = 0; i < count; i++) rsa->numbers[i] = numbers[i];
    // The size is taken from whole bytes of n, so a 256-byte modulus gives 2048 even when its top
    // bits are clear. Leading zero bytes left in n would count too.
    rsa->bits = 8 * numbers[0].length;
    return true;
}

// A DSA key of the given kind holding p, q, g, y (and x for a pair), or null.
SEC_PKEY_S *newDsaKey(uint32_t kind, const SEC_BigInt_S *p, const SEC_BigInt_S *q, const SEC_BigInt_S *g,
                      const SEC_BigInt_S *y, const SEC_BigInt_S *x) {
    SEC_PKEY_S *key = newKey(CID_DSA, kind);
    if (key == nullptr) return nullptr;
    auto *dl = static_cast<SEC_DlKey_S *>(key->body);
    // The parameters are a separate allocation owned by the body. They hold p, q and g as first,
    // second and third, while the public and private values sit in the body itself.
    if (tavu_sftp_calloc(&dl->para, 1, sizeof(SEC_DlPara_S)) != 0) {
        CRYPT_PKEY_free(key);
        return nullptr;
    }
    dl->para->first = *p;
    dl->para->second = *q;
    dl->para->third = *g;
    dl->pub = *y;
    // A public key passes null here and keeps the zeroed private number from the allocation.
    if (x != nullptr) dl->priv = *x;
    return key;
}

} // namespace

// For paths that have already failed: a close error is added to the error list, but the caller's
// result does not change.
void tavu_key_close_after_failure(TAVU_FILE *file, uint32_t funcId) {
    if (tavu_sftp_fclose(file) != 0) tavu_ssh_error_push(funcId, TAVU_SSH_ERR_FILE_CLOSE);
}

// Reads one line, or the first size - 1 characters of a longer one, and turns a CR LF end into LF
// in place. A result without LF means that the line continues or the file ended. Bad arguments,
// end of file and read errors all give the same error and -1.
int tavu_read_key_line(char *buf, uint32_t size, TAVU_FILE *file) {
    // A size of 1 would leave room only for the terminator, so no read could make progress. The
    // upper bound keeps the cast to int from changing the value.
    if (buf == nullptr || size < 2 || size > INT32_MAX || file == nullptr ||
        tavu_sftp_fgets(buf, static_cast<int>(size), file) == nullptr) {
        tavu_ssh_error_push(kFuncLine, TAVU_SSH_ERR_FGETS);
        return -1;
    }
    size_t len = std::strlen(buf);
    // Only a pair at the very end is rewritten: "abc\r\n" becomes "abc\n". If the buffer ends
    // between CR and LF, the CR stays and the next read returns a lone LF.
    if (len >= 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n') {
        buf[len - 2] = '\n';
        buf[len - 1] = 0;
    }
    return 0;
}

// Wraps the text decoder and turns its result code into a log entry or a pushed error. The
// returned buffer belongs to the caller. A caller that needs to know why null came back must look
// at the error list, and a memory failure is only logged.
uint8_t *tavu_base64_decode(const char *text, uint32_t *outLen) {
    uint8_t *out = nullptr;
    uint32_t len = 0;
    switch (tavu_base64_decode_text(text, &out, &len)) {
    case TAVU_BASE64_OK:
        break;
    case TAVU_BASE64_NO_MEMORY:
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for decode out buffer");
        break;
    case TAVU_BASE64_BAD_GROUP:
        tavu_ssh_error_push(kFuncBase64Decode, TAVU_SSH_ERR_KEY_INVALID);
        break;
    default:
        break;
    }
    // The length is stored on failure as well, so a caller's variable is never left unset.
    if (outLen != nullptr) *outLen = len;
    return out;
}

// Encodes into one unbroken, zero-terminated string that the caller must free. Empty input gives
// null rather than an empty string.
char *tavu_encode_base64(const uint8_t *data, uint32_t len) {
    if (data == nullptr || len == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Exiting the function due to invalid");
        return nullptr;
    }
    char *out = nullptr;
    // Each started block of 48 input bytes gets 64 characters plus one spare. At 47 bytes the
    // output is 64 characters and the terminator, exactly the 65 bytes allocated; at 48 a second
    // block is already added.
    if (tavu_sftp_calloc(&out, static_cast<size_t>(len / 48 + 1), 65) != 0) {
        tavu_ssh_error_push(kFuncBase64Encode, TAVU_SSH_ERR_CALLOC);
        return nullptr;
    }
    char *o = out;
    uint32_t i = 0;
    for (; i + 3 <= len; i += 3) {
        // Three bytes form a 24-bit value that is cut into four 6-bit indexes. "Man" is 4D 61 6E,
        // which gives 19, 22, 5 and 46, so "TWFu".
        uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One left-over byte fills two characters, the second padded with zero bits: "M" becomes
    // "TQ==". Two left-over bytes fill three characters and one '='.
    if (len - i == 1) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (len - i == 2) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    *o = 0;
    return out;
}

// Fills an existing key from a blob that starts at e, with the type string already consumed. The
// key must not own a body yet, because the pointer is overwritten without a release. After a
// failure the key has no body from this call.
int tavu_load_rsa_key(SEC_PKEY_S *key, const uint8_t *blob, uint32_t len) {
    SEC_BigInt_S numbers[SEC_RSA_PUB_NUMBERS]; // n, e
    SEC_BigInt_S &n = numbers[0];
    SEC_BigInt_S &e = numbers[1];
    const uint8_t *pos = blob;
    // A null blob counts as empty, so the first number read fails and no pointer is followed.
    uint32_t left = blob == nullptr ? 0 : len;
    // e must not be 0 and must leave room for n behind it.
    bool ok = readBlobNumber(pos, left, &e) && e.length != 0 && left > 4;
    // The blob holds e before n, but the array holds n first; the two references hide the swap.
    ok = ok && readBlobNumber(pos, left, &n);
    if (!ok) {
        tavu_ssh_error_push(kFuncRsaBlob, TAVU_SSH_ERR_KEY_INVALID);
        return -1;
    }
    void *body = nullptr;
    if (tavu_sftp_calloc(&body, 1, sizeof(SEC_RsaKey_S)) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFuncRsaBlob, TAVU_SSH_ERR_CALLOC);
        return -1;
    }
    static_cast<SEC_RsaKey_S *>(body)->kind = SEC_PKEY_KIND_PUBLIC;
    key->type = CID_RSA;
    key->body = body;
    if (!setRsaNumbers(key, numbers, SEC_RSA_PUB_NUMBERS)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFuncRsaBlob, TAVU_SSH_ERR_CALLOC);
        // The body is freed here, so the key must also forget it; otherwise the caller's later
        // release of the key would free it twice.
        tavu_sftp_free(body);
        key->type = 0;
        key->body = nullptr;
        return -1;
    }
    return 0;
}

// Same contract as the RSA loader: the blob starts at p, after the type string, and the key must
// not own a body. The key is built separately and moved over at the end, so a failure leaves the
// caller's key untouched.
int tavu_load_dsa_key(SEC_PKEY_S *key, const uint8_t *blob, uint32_t len) {
    SEC_BigInt_S p, q, g, y;
    const uint8_t *pos = blob;
    uint32_t left = blob == nullptr ? 0 : len;
    if (!readBlobNumber(pos, left, &p) || !readBlobNumber(pos, left, &q) || !readBlobNumber(pos, left, &g) ||
        !readBlobNumber(pos, left, &y)) {
        tavu_ssh_error_push(kFuncDsaBlob, TAVU_SSH_ERR_KEY_INVALID);
        return -1;
    }
    SEC_PKEY_S *built = newDsaKey(SEC_PKEY_KIND_PUBLIC, &p, &q, &g, &y, nullptr);
    if (built == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFuncDsaBlob, TAVU_SSH_ERR_CALLOC);
        return -1;
    }
    // Move the body into the caller's key.
    key->type = built->type;
    key->body = built->body;
    // The temporary key gives up the body before it is released, so only its outer structure is
    // freed.
    built->type = 0;
    built->body = nullptr;
    CRYPT_PKEY_free(built);
    return 0;
}

// Allocates the key and passes the blob to the loader for its type. The caller owns the result. An
// unknown type keeps rc at -1 and returns null without pushing an error here.
SEC_PKEY_S *tavu_load_key_from_blob(const uint8_t *blob, uint32_t type, uint32_t len) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    if (key == nullptr) {
        tavu_ssh_error_push(kFuncKeyFromBlob, TAVU_SSH_ERR_KEY_CRYPT_NEW);
        return nullptr;
    }
    int rc = -1;
    if (type == CID_RSA)
        rc = tavu_load_rsa_key(key, blob, len);
    else if (type == CID_DSA)
        rc = tavu_load_dsa_key(key, blob, len);
    if (rc != 0) {
        CRYPT_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// Writes a number as an SSH mpint and returns the bytes used. A top bit that is set would mean a
// negative number, so a zero byte goes in front: 80 is written as 00 00 00 02 00 80, 6 bytes. The
// destination needs room for length + 5.
uint32_t tavu_load_parameter(uint8_t *dst, const SEC_BigInt_S *number) {
    uint32_t len = number->length;
    if (len == 0 || number->value[0] < 0x80) return tavu_ssh_put_string(dst, number->value, len);
    tavu_ssh_put_uint32(dst, len + 1);
    dst[4] = 0;
    std::memcpy(dst + 5, number->value, len);
    return len + 5;
}

// Writes type string, e, then n, so the stored order is reversed on the way out. Works for public
// and private keys alike, because both keep n and e in the first two entries. The caller frees the
// blob.
uint8_t *tavu_calc_rsa_pubkey_Blob(const SEC_PKEY_S *key, uint32_t *len) {
    const SEC_RsaKey_S *rsa = nullptr;
    if (key != nullptr && len != nullptr && key->type == CID_RSA) rsa = static_cast<const SEC_RsaKey_S *>(key->body);
    // The lengths are bounded before they are added up for the allocation and before the numbers
    // are copied.
    if (rsa == nullptr || rsa->numbers == nullptr || rsa->numbers[0].length > SEC_BIGINT_MAX_BYTES ||
        rsa->numbers[1].length > SEC_BIGINT_MAX_BYTES) {
        tavu_ssh_error_push(kFuncRsaBlobWriter, TAVU_SSH_ERR_KEY_INVALID_INPUT);
        return nullptr;
    }
    const SEC_BigInt_S &n = rsa->numbers[0];
    const SEC_BigInt_S &e = rsa->numbers[1];
    uint8_t *blob = nullptr;
    // Type string and two numbers, each with room for a sign byte.
    if (tavu_sftp_malloc(&blob, e.length + n.length + 21) != 0) {
        tavu_ssh_error_push(kFuncRsaBlobWriter, TAVU_SSH_ERR_MALLOC);
        return nullptr;
    }
    uint32_t pos = putTypeName(blob, kSshRsa);
    // e as an mpint too: a number stored without its sign byte would read
    // back negative otherwise.
    pos += tavu_load_parameter(blob + pos, &e);
    pos += tavu_load_parameter(blob + pos, &n);
    *len = pos;
    return blob;
}

// Writes the type string, then p, q, g and y; the private value is never included. On success the
// caller frees the blob, and *len is set only then.
uint8_t *tavu_calc_dsa_pubkey_blob(const SEC_PKEY_S *key, uint32_t *len) {
    const SEC_DlKey_S *dl = nullptr;
    if (key != nullptr && len != nullptr && key->type == CID_DSA) dl = static_cast<const SEC_DlKey_S *>(key->body);
    if (dl == nullptr || dl->para == nullptr) {
        tavu_ssh_error_push(kFuncDsaBlobWriter, TAVU_SSH_ERR_KEY_INVALID_INPUT);
        return nullptr;
    }
    const SEC_BigInt_S *numbers[] = {&dl->para->first, &dl->para->second, &dl->para->third, &dl->pub};
    uint32_t total = 0;
    for (const SEC_BigInt_S *nb : numbers) {
        if (nb->length > SEC_BIGINT_MAX_BYTES) {
            tavu_ssh_error_push(kFuncDsaBlobWriter, TAVU_SSH_ERR_KEY_INVALID_INPUT);
            return nullptr;
        }
        total += nb->length;
    }
    uint8_t *blob = nullptr;
    // 31 is 11 bytes for the type string (4 + 7) plus, for each of four numbers, a 4-byte length
    // and a possible sign byte.
    if (tavu_sftp_malloc(&blob, total + 31) != 0) {
        tavu_ssh_error_push(kFuncDsaBlobWriter, TAVU_SSH_ERR_MALLOC);
        return nullptr;
    }
    uint32_t pos = putTypeName(blob, kSshDss);
    uint32_t written = 0;
    for (const SEC_BigInt_S *nb : numbers) {
        uint32_t w = tavu_load_parameter(blob + pos, nb);
        pos += w;
        // Counts the payload without its length prefix but with the sign byte, if one was added.
        written += w - 4;
    }
    // Cross-checks the layout: 11 bytes of type string and four 4-byte prefixes make 27, and the
    // rest must be number bytes.
    if (pos != written + 27) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Exiting the function due to wrong calculation");
        tavu_ssh_error_push(kFuncDsaBlobWriter, TAVU_SSH_ERR_KEY_BLOB);
        tavu_sftp_free(blob);
        return nullptr;
    }
    *len = pos;
    return blob;
}

// Decodes one group of four characters and returns the bytes written, 1 to 3, or 0 for a bad
// group. "TWFu" gives 3 bytes and "TQ==" gives 1. Nothing is written for a bad group, but the
// caller must have room for up to 3 bytes.
uint32_t tavu_base64_decode_atom(const char *atom, uint8_t *out) {
    uint32_t v[4];
    for (int i = 0; i < 4; i++) {
        uint8_t c = static_cast<uint8_t>(atom[i]);
        v[i] = c == '=' ? kNotInAlphabet : tavu_base64_char_value(c);
        if (v[i] == kNotInAlphabet && c != '=') return 0;
    }
    bool pad3 = atom[2] == '=';
    bool pad4 = atom[3] == '=';
    // Padding may stand only at the end: in the last place, or in the last two. "T===" and "TW=u"
    // are refused.
    if (v[0] == kNotInAlphabet || v[1] == kNotInAlphabet || (pad3 && !pad4)) return 0;
    out[0] = static_cast<uint8_t>(v[0] << 2 | v[1] >> 4);
    if (pad3) return 1;
    out[1] = static_cast<uint8_t>((v[1] & 15) << 4 | v[2] >> 2);
    if (pad4) return 2;
    out[2] = static_cast<uint8_t>((v[2] & 3) << 6 | v[3]);
    return 3;
}

// Builds a private key from a public blob and a decrypted private blob, and on request a separate
// public key. With outPub set the caller gets both keys or neither, and owns both. The private
// blob has no type string, so it starts directly at a number.
SEC_PKEY_S *tavu_key_from_blobs(const uint8_t *pubBlob, uint32_t pubLen, SEC_PKEY_S **outPub,
                                const uint8_t *prvBlob, uint32_t prvLen, uint32_t type) {
    // Cleared before any early return, so the caller never sees an old pointer after a failure.
    if (outPub != nullptr) *outPub = nullptr;
    tavu_ssh_reader pub;
    tavu_ssh_reader prv;
    tavu_ssh_reader_init(&pub, pubBlob, pubLen);
    tavu_ssh_reader_init(&prv, prvBlob, prvLen);
    const uint8_t *name = nullptr;
    uint32_t nameLen = 0;
    if (tavu_ssh_read_string(&pub, &name, &nameLen) != 0) return nullptr;

    SEC_PKEY_S *key = nullptr;
    SEC_PKEY_S *pubKey = nullptr;
    if (type == CID_RSA) {
        if (!isTypeName(name, nameLen, kSshRsa)) return nullptr;
        // n, e, d, p, q, dP, dQ, qInv; dP and dQ stay empty.
        SEC_BigInt_S nums[SEC_RSA_PRIV_NUMBERS];
        // Entries that are not read, and those after a failed read, must have length 0 because the
        // whole array is copied into the key.
        std::memset(nums, 0, sizeof(nums));
        // The wire order is e, then n, while the array keeps n at index 0.
        bool ok = readMpint(&pub, &nums[1]) && readMpint(&pub, &nums[0]);
        if (ok && nums[0].length == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Memory allocation failed for Public key");
            ok = false;
        }
        // The private blob holds d, p, q and qInv in this order. The jump to index 7 leaves the
        // two exponents between them empty.
        ok = ok && readMpint(&prv, &nums[2]) && readMpint(&prv, &nums[3]) && readMpint(&prv, &nums[4]) &&
             readMpint(&prv, &nums[7]);
        if (ok) {
            key = newKey(CID_RSA, SEC_PKEY_KIND_PRIVATE);
            if (key == nullptr) TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for Key structure");
        }
        if (key != nullptr && !setRsaNumbers(key, nums, SEC_RSA_PRIV_NUMBERS)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
            CRYPT_PKEY_free(key);
            key = nullptr;
        }
        if (key != nullptr && outPub != nullptr) {
            pubKey = newKey(CID_RSA, SEC_PKEY_KIND_PUBLIC);
            // Copies only the first two entries, n and e, so no private number reaches the public
            // key.
            if (pubKey != nullptr && !setRsaNumbers(pubKey, nums, SEC_RSA_PUB_NUMBERS)) {
                CRYPT_PKEY_free(pubKey);
                pubKey = nullptr;
            }
            if (pubKey == nullptr) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for key");
                CRYPT_PKEY_free(key);
                key = nullptr;
            }
        }
        // The local copies of d, p and q are wiped on success and failure alike. The early return
        // for a wrong type name comes before the array exists.
        SEC_cleanse(nums, sizeof(nums));
    } else if (type == CID_DSA) {
        // Both spellings are accepted on input, whereas the blob writer uses only "ssh-dss".
        if (!isTypeName(name, nameLen, kSshDss) && !isTypeName(name, nameLen, kSshDsa)) return nullptr;
        SEC_BigInt_S p, q, g, y, x;
        bool ok = readMpint(&pub, &p) && readMpint(&pub, &q) && readMpint(&pub, &g) && readMpint(&pub, &y) &&
                  readMpint(&prv, &x);
        if (ok) {
            key = newDsaKey(SEC_PKEY_KIND_PRIVATE, &p, &q, &g, &y, &x);
            if (key == nullptr) TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        }
        if (key != nullptr && outPub != nullptr) {
            pubKey = newDsaKey(SEC_PKEY_KIND_PUBLIC, &p, &q, &g, &y, nullptr);
            if (pubKey == nullptr) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
                CRYPT_PKEY_free(key);
                key = nullptr;
            }
        }
        // Only x is secret; the other numbers also appear in the public blob.
        SEC_cleanse(&x, sizeof(x));
    }
    if (key != nullptr && outPub != nullptr) *outPub = pubKey;
    return key;
}

// Hashes part1 followed directly by part2, with no separator or length between them. outLen goes
// straight to the final call, and the callers here set it to the buffer size first. The context is
// freed here only when a step fails.
int tavu_digest_two_parts(uint32_t cid, const uint8_t *part1, uint32_t len1, const uint8_t *part2,
                          uint32_t len2, uint8_t *out, uint32_t *outLen) {
    TavuDigestCtx *ctx = nullptr;
    if (CRYPT_digestInit(&ctx, cid) != SEC_SUCCESS) return -1;
    if (CRYPT_digestUpdate(ctx, part1, len1) != SEC_SUCCESS || CRYPT_digestUpdate(ctx, part2, len2) != SEC_SUCCESS) {
        CRYPT_digestFree(&ctx);
        return -1;
    }
    if (CRYPT_digestFinal(&ctx, out, outLen) != SEC_SUCCESS) {
        CRYPT_digestFree(&ctx);
        return -1;
    }
    return 0;
}

// Removes every CR, not just those before LF, by compacting in place: "a\r\nb" becomes "a\nb". The
// write position never passes the read position, so no second buffer is needed.
void tavu_strip_cr(char *text) {
    if (text == nullptr) return;
    char *w = text;
    for (const char *r = text; *r != 0; r++)
        if (*r != '\r') *w++ = *r;
    *w = 0;
}

// ---- PuTTY key files ---------------------------------------------------------

namespace {

const uint32_t kFuncPuttyReader = 191;
const uint32_t kFuncPuttyMac = 190;

// A full Base64 line of 64 characters with CR LF and the terminator takes 67 bytes, so a longer
// line is still seen as too long rather than cut to an acceptable length.
const uint32_t kPuttyLineSize = 128;
const uint32_t kPuttyMaxLines = 64;
const uint32_t kPuttyMaxLineChars = 64;
// 64 characters are 16 groups of 3 bytes. With at most 64 lines, one blob is limited to 3072
// bytes.
const uint32_t kPuttyBytesPerLine = 48;
const char kPuttyMacLabel[] = "putty-private-key-file-mac-key";
// The length of the label without its terminating zero, which must not be hashed.
const uint32_t kPuttyMacLabelLen = 30;
const uint32_t kSha1Len = 20;
const uint32_t kMacHexLen = 2 * kSha1Len;

// Drops a line end (LF, or CR LF) from a zero-terminated line; returns the
// remaining length.
size_t chopLineEnd(char *line) {
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[--len] = 0;
    if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
    return len;
}

// Reads "<label><count>" and count Base64 lines of at most 64 characters
// (a multiple of 4 each) into a new buffer: true, or false with nothing left
// allocated.
bool readPuttyBlob(TAVU_FILE *f, const char *label, uint8_t **blob, uint32_t *blobLen) {
    char line[kPuttyLineSize];
    if (tavu_sftp_fgets(line, sizeof(line), f) == nullptr || !tavu_key_starts_with(line, label)) return false;
    // Text that is not a number converts to 0 and is refused by the range check that follows.
    int count = tavu_sftp_atoi(line + std::strlen(label));
    if (count < 1 || count > static_cast<int>(kPuttyMaxLines)) return false;
    // Each accepted line decodes to at most 48 bytes, so this capacity covers the whole blob and
    // the loop needs no further bounds check.
    uint32_t capacity = static_cast<uint32_t>(count) * kPuttyBytesPerLine;
    uint8_t *out = nullptr;
    if (tavu_sftp_calloc(&out, 1, capacity) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        return false;
    }
    uint32_t len = 0;
    bool ok = true;
    for (int i = 0; ok && i < count; i++) {
        ok = tavu_sftp_fgets(line, sizeof(line), f) != nullptr;
        size_t chars = ok ? chopLineEnd(line) : 0;
        // A length that is not a multiple of 4 would make the last group read past the end of the
        // line's text.
        ok = ok && chars % 4 == 0 && chars <= kPuttyMaxLineChars;
        for (size_t at = 0; ok && at < chars; at += 4) {
            uint32_t n = tavu_base64_decode_atom(line + at, out + len);
            ok = n != 0;
            len += n;
        }
    }
    // The private lines carry key material, perhaps in the clear.
    SEC_cleanse(line, sizeof(line));
    // The whole capacity is wiped, because a failure can come after part of the private data has
    // been decoded.
    if (!ok) {
        tavu_key_wipe_free(out, capacity);
        return false;
    }
    *blob = out;
    *blobLen = len;
    return true;
}

// Constant-time equality of two byte strings of the same length.
bool sameBytes(const uint8_t *a, const uint8_t *b, uint32_t len) {
    // Differences are collected over the full length, with no early exit, so the running time does
    // not show where the first mismatch lies.
    uint8_t diff = 0;
    for (uint32_t i = 0; i < len; i++) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// Reads the comment line whatever its length, joining pieces of up to 127 characters until one
// ends in LF. The caller frees the text, which is empty when the comment is. The line must end
// with LF; a file that stops earlier gives -1.
int tavu_get_putty_key_comment(TAVU_FILE *file, char **out) {
    *out = nullptr;
    char chunk[kPuttyLineSize];
    if (tavu_read_key_line(chunk, sizeof(chunk), file) != 0 || !tavu_key_starts_with(chunk, "Comment: ")) return -1;
    char *text = nullptr;
    uint32_t len = 0;
    uint32_t capacity = 0;
    const char *piece = chunk + 9;
    for (;;) {
        size_t pieceLen = std::strlen(piece);
        bool last = pieceLen > 0 && piece[pieceLen - 1] == '\n';
        if (last) pieceLen--;
        // The terminator is counted too, so the first pass allocates even for an empty comment and
        // text is never null at the copy.
        if (len + pieceLen + 1 > capacity) {
            // The spare 128 bytes leave room for one more full piece, so a long comment does not
            // reallocate on each read.
            uint32_t want = len + static_cast<uint32_t>(pieceLen) + kPuttyLineSize;
            if (want > TAVU_SSH_MAX_BUFFER || tavu_sftp_realloc(&text, want) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for Putty key comment");
                tavu_sftp_free(text);
                return -1;
            }
            capacity = want;
        }
        std::memcpy(text + len, piece, pieceLen);
        len += static_cast<uint32_t>(pieceLen);
        text[len] = 0;
        if (last) break;
        if (tavu_read_key_line(chunk, sizeof(chunk), file) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Get line failed");
            tavu_sftp_free(text);
            return -1;
        }
        // An empty piece, as from a line that begins with a zero byte, brings no text and no line
        // end, so it is treated as a failure.
        if (chunk[0] == 0) {
            tavu_sftp_free(text);
            return -1;
        }
        piece = chunk;
    }
    // A CR LF split across two reads leaves the CR behind.
    if (len > 0 && text[len - 1] == '\r') text[--len] = 0;
    *out = text;
    return 0;
}

// Releases the record and all it owns, and accepts null. The private blob is wiped by its stored
// length, so prv_len must still describe it.
void tavu_free_putty_key_info(tavu_putty_key_info *info) {
    if (info == nullptr) return;
    tavu_sftp_free(info->mac);
    tavu_sftp_free(info->comment);
    tavu_sftp_free(info->pub_blob);
    tavu_key_wipe_free(info->prv_blob, info->prv_len);
    tavu_sftp_free(info);
}

// Reads the fields in their fixed order: type, encryption, comment, public lines, private lines,
// MAC. Once ok turns false no later field is read, and everything collected so far is released at
// the end. The caller frees the result with tavu_free_putty_key_info.
tavu_putty_key_info *tavu_read_putty_key_file(const char *fileName) {
    TAVU_FILE *f = nullptr;
    if (fileName == nullptr || tavu_sftp_fopen(&f, fileName, "rb") != 0) {
        tavu_ssh_error_push(kFuncPuttyReader, TAVU_SSH_ERR_FILE_OPEN);
        return nullptr;
    }
    tavu_putty_key_info got;
    // Zeroing lets the shared cleanup release fields that were never read, and makes "not
    // encrypted" the default.
    std::memset(&got, 0, sizeof(got));
    char line[kPuttyLineSize];
    bool ok = tavu_sftp_fgets(line, sizeof(line), f) != nullptr;
    if (ok) {
        if (tavu_key_starts_with(line, "PuTTY-User-Key-File-2: ssh-rsa"))
            got.type = CID_RSA;
        else if (tavu_key_starts_with(line, "PuTTY-User-Key-File-2: ssh-dsa") || tavu_key_starts_with(line, "PuTTY-User-Key-File-2: ssh-dss"))
            got.type = CID_DSA;
        else
            ok = false;
    }
    ok = ok && tavu_sftp_fgets(line, sizeof(line), f) != nullptr;
    if (ok) {
        if (tavu_key_starts_with(line, "Encryption: aes256-cbc"))
            got.encrypted = 1;
        else if (!tavu_key_starts_with(line, "Encryption: none"))
            ok = false;
    }
    ok = ok && tavu_get_putty_key_comment(f, &got.comment) == 0;
    ok = ok && readPuttyBlob(f, "Public-Lines: ", &got.pub_blob, &got.pub_len);
    ok = ok && readPuttyBlob(f, "Private-Lines: ", &got.prv_blob, &got.prv_len);
    ok = ok && tavu_sftp_fgets(line, sizeof(line), f) != nullptr && tavu_key_starts_with(line, "Private-MAC: ");
    if (ok) {
        // 13 is the length of "Private-MAC: ". The line end is removed because the check needs
        // exactly 40 hex digits; the length itself is not tested here.
        size_t macLen = chopLineEnd(line + 13);
        if (tavu_sftp_malloc(&got.mac, macLen + 1) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
            ok = false;
        } else {
            std::memcpy(got.mac, line + 13, macLen + 1);
        }
    }
    tavu_putty_key_info *info = nullptr;
    if (ok) {
        int closed = tavu_sftp_fclose(f);
        // Cleared even if the close failed, so the cleanup below does not close the same file
        // again.
        f = nullptr;
        if (closed != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fclose failed");
            tavu_ssh_error_push(kFuncPuttyReader, TAVU_SSH_ERR_FILE_CLOSE);
            ok = false;
        }
    }
    if (ok && tavu_sftp_malloc(&info, sizeof(*info)) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        ok = false;
    }
    if (f != nullptr) tavu_key_close_after_failure(f, kFuncPuttyReader);
    if (!ok) {
        tavu_sftp_free(got.mac);
        tavu_sftp_free(got.comment);
        tavu_sftp_free(got.pub_blob);
        tavu_key_wipe_free(got.prv_blob, got.prv_len);
        return nullptr;
    }
    *info = got;
    return info;
}

// Recomputes the HMAC-SHA1 over the caller's data and compares its hex form with the file's. On
// entry macData holds dataLen bytes of preceding fields and must have room for 4 bytes plus the
// private part, which is appended here. Returns 0 on a match and -1 otherwise.
int tavu_verify_putty_key_mac(const tavu_putty_key_info *info, const uint8_t *decrypted, uint32_t decryptedLen,
                              uint8_t *macData, uint32_t dataLen, const uint8_t *passphrase, uint32_t passLen) {
    const uint8_t *prv = decrypted;
    uint32_t prvLen = decryptedLen;
    if (info->encrypted == 0) {
        // The MAC key of an unencrypted file comes from the empty passphrase.
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key Passphrase is empty");
        prv = info->prv_blob;
        prvLen = info->prv_len;
        passphrase = nullptr;
        passLen = 0;
    }
    // The private part goes in as a string with its length in front. For an encrypted file it must
    // be the decrypted bytes, since the stored blob is not used in that case.
    dataLen += tavu_ssh_put_string(macData + dataLen, prv, prvLen);

    uint8_t macKey[kSha1Len];
    uint32_t macKeyLen = sizeof(macKey);
    // The HMAC key is the SHA-1 of the label followed by the passphrase, so a wrong passphrase
    // shows up as a MAC mismatch.
    if (tavu_digest_two_parts(CID_SHA1, reinterpret_cast<const uint8_t *>(kPuttyMacLabel), kPuttyMacLabelLen,
                              passphrase, passLen, macKey, &macKeyLen) != 0) {
        SEC_cleanse(macKey, sizeof(macKey));
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key Crypt updation fail");
        tavu_ssh_error_push(kFuncPuttyMac, TAVU_SSH_ERR_KEY_CRYPTO_UPDATE);
        return -1;
    }
    uint8_t mac[kSha1Len];
    uint32_t macLen = sizeof(mac);
    TavuMacCtx *ctx = nullptr;
    bool ok = CRYPT_hmacInit(&ctx, CID_HMAC_SHA1, macKey, macKeyLen) == SEC_SUCCESS;
    // The derived key is wiped as soon as the HMAC has been set up, before any result is examined.
    SEC_cleanse(macKey, sizeof(macKey));
    if (ok && CRYPT_hmacUpdate(ctx, macData, dataLen) != SEC_SUCCESS) ok = false;
    // The final releases the context whatever it returns.
    if (ctx != nullptr && (CRYPT_hmacFinal(&ctx, mac, &macLen) != SEC_SUCCESS || !ok || macLen != kSha1Len))
        ok = false;
    if (!ok) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key MAC Generation failed");
        tavu_ssh_error_push(kFuncPuttyMac, TAVU_SSH_ERR_KEY_CRYPTO_UPDATE);
        return -1;
    }
    char hexMac[kMacHexLen + 1];
    // Each call writes two digits and a zero that the next call overwrites; the last zero needs
    // the extra byte in the buffer. The digits are lower case, so a MAC in upper case does not
    // match.
    for (uint32_t i = 0; i < kSha1Len; i++) tavu_sftp_snprintf(hexMac + 2 * i, 3, "%02x", mac[i]);
    // The length is checked first because sameBytes reads 40 bytes from both strings. A missing
    // MAC counts as a mismatch.
    bool same = info->mac != nullptr && std::strlen(info->mac) == kMacHexLen &&
                sameBytes(reinterpret_cast<const uint8_t *>(hexMac), reinterpret_cast<const uint8_t *>(info->mac),
                          kMacHexLen);
    if (!same) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key MAC verifiaction failed");
        tavu_ssh_error_push(kFuncPuttyMac, TAVU_SSH_ERR_KEY_PUTTY_MAC);
        return -1;
    }
    return 0;
}

// "ssh-rsa" host-key adapters.
#include "ssh/tavu_ssh_rsa.h"

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_hostkey.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

// Turns RSA keys and signatures into their SSH wire form and back. Signing and encoding allocate a
// buffer, put the algorithm name at its front and hand the buffer to the caller through blob,
// returning the length used. Verifying and decoding walk their input with a reader and check that
// name before they look at the rest. Failure is -1 from the signature functions and 0 from the
// blob functions, and blob or key is then left unset.
const uint32_t kFuncSign = 172;
const uint32_t kFuncEncode = 173;
const char kName[] = "ssh-rsa";
// string "ssh-rsa" and the two mpint prefixes, each with a sign byte.
const uint32_t kEncodeOverhead = 11 + 2 * 5;

} // namespace

int tavu_ssh_rsa_sign(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, uint32_t len, uint8_t **blob) {
    if (key == nullptr || CRYPT_PKEY_type(key) != CID_RSA || blob == nullptr || data == nullptr) {
        tavu_ssh_error_push(kFuncSign, TAVU_SSH_ERR_KEY_INVALID);
        return -1;
    }
    // The modulus size bounds the signature: a 256-byte modulus gets a buffer of 15 + 256 = 271
    // bytes.
    const uint32_t modulus = CRYPT_PKEY_bytes(key);
    const uint32_t head = 11 + 4; // string "ssh-rsa", then the signature's length
    uint8_t *out = nullptr;
    if (tavu_sftp_malloc(&out, modulus + head) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for RSA sign buffer");
        return -1;
    }
    tavu_ssh_hostkey_put_name(out, kName);
    uint32_t sigLen = 0;
    if (CRYPT_sign(hashCid, key, data, len, out + head, &sigLen) != 0 || sigLen > modulus) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "RSA Sign failed");
        tavu_sftp_free(out);
        return -1;
    }
    // The length field sits right behind the 11 name bytes and can be filled in only now, when
    // CRYPT_sign has reported sigLen.
    tavu_ssh_put_uint32(out + 11, sigLen);
    *blob = out;
    return static_cast<int>(head + sigLen);
}

int tavu_ssh_rsa_verify(const SEC_PKEY_S *key, uint32_t hashCid, const uint8_t *data, const uint8_t *sig,
                        uint32_t sigLen) {
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, sig, sigLen);
    const uint8_t *s = nullptr;
    uint32_t n = 0;
    if (tavu_ssh_hostkey_read_name(&r, kName) != 0 || tavu_ssh_read_string(&r, &s, &n) != 0 || n == 0) return -1;
    // No data length is passed in: it follows from hashCid, so data must be a digest of exactly
    // that algorithm's size.
    return CRYPT_verify(hashCid, key, data, CRYPT_digestSize(hashCid), s, n) == 0 ? 0 : -1;
}

uint32_t tavu_ssh_rsa_encode_pub_blob(uint8_t **blob, const SEC_PKEY_S *key) {
    const SEC_RsaKey_S *rsa = nullptr;
    if (blob != nullptr && key != nullptr && CRYPT_PKEY_type(key) == CID_RSA)
        rsa = static_cast<const SEC_RsaKey_S *>(key->body);
    if (rsa == nullptr || rsa->numbers == nullptr) {
        tavu_ssh_error_push(kFuncEncode, TAVU_SSH_ERR_KEY_INVALID);
        return 0;
    }
    // The modulus is stored first but the exponent goes first on the wire, hence the crossed order
    // of the calls below.
    const SEC_BigInt_S &n = rsa->numbers[0];
    const SEC_BigInt_S &e = rsa->numbers[1];
    uint8_t *out = nullptr;
    // With a 256-byte n and a 3-byte e this reserves 259 + 21 = 280 bytes. A sign byte that a
    // number does not need stays unused, so pos is the blob's length, not the allocated size.
    if (tavu_sftp_malloc(&out, e.length + n.length + kEncodeOverhead) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for RSA encode buffer");
        return 0;
    }
    uint32_t pos = tavu_ssh_hostkey_put_name(out, kName);
    pos += tavu_ssh_hostkey_put_number(out + pos, &e);
    pos += tavu_ssh_hostkey_put_number(out + pos, &n);
    *blob = out;
    return pos;
}

uint32_t tavu_ssh_rsa_decode_pub_blob(const uint8_t *blob, uint32_t len, SEC_PKEY_S **key) {
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, blob, len);
    if (tavu_ssh_hostkey_read_name(&r, kName) != 0) return 0;
    SEC_PKEY_S *k = tavu_ssh_hostkey_new_public_key(CID_RSA, sizeof(SEC_RsaKey_S));
    if (k == nullptr) return 0;
    auto *rsa = static_cast<SEC_RsaKey_S *>(k->body);
    if (tavu_sftp_calloc(&rsa->numbers, SEC_RSA_PUB_NUMBERS, sizeof(SEC_BigInt_S)) != 0) {
        CRYPT_PKEY_free(k);
        return 0;
    }
    SEC_BigInt_S &n = rsa->numbers[0];
    SEC_BigInt_S &e = rsa->numbers[1];
    if (tavu_ssh_hostkey_read_number(&r, &e) != 0 || e.length == 0 || tavu_ssh_hostkey_read_number(&r, &n) != 0) {
        CRYPT_PKEY_free(k);
        return 0;
    }
    rsa->bits = 8 * n.length;
    *key = k;
    // The bytes consumed, so a caller can find what follows the key in a longer input.
    return len - r.left;
}

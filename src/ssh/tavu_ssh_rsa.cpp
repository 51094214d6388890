// "ssh-rsa" host-key adapters.
#include "ssh/tavu_ssh_rsa.h"

#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_hostkey.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

const uint32_t kFuncEncode = 173;
const char kName[] = "ssh-rsa";
// string "ssh-rsa" and the two mpint prefixes, each with a sign byte.
const uint32_t kEncodeOverhead = 11 + 2 * 5;

} // namespace

uint32_t tavu_ssh_rsa_encode_pub_blob(uint8_t **blob, const SEC_PKEY_S *key) {
    const SEC_RsaKey_S *rsa = nullptr;
    if (blob != nullptr && key != nullptr && CRYPT_PKEY_type(key) == CID_RSA)
        rsa = static_cast<const SEC_RsaKey_S *>(key->body);
    if (rsa == nullptr || rsa->numbers == nullptr) {
        tavu_ssh_error_push(kFuncEncode, TAVU_SSH_ERR_KEY_INVALID);
        return 0;
    }
    const SEC_BigInt_S &n = rsa->numbers[0];
    const SEC_BigInt_S &e = rsa->numbers[1];
    uint8_t *out = nullptr;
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
    return len - r.left;
}

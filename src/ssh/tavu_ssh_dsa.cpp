// "ssh-dss" host-key adapters.
#include "ssh/tavu_ssh_dsa.h"

#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_hostkey.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

const uint32_t kFuncEncode = 175;
const char kName[] = "ssh-dss";
// string "ssh-dss" and the four mpint prefixes, each with a sign byte.
const uint32_t kEncodeOverhead = 11 + 4 * 5;

} // namespace

uint32_t tavu_ssh_dsa_encode_pub_blob(uint8_t **blob, const SEC_PKEY_S *key) {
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
    return pos;
}

uint32_t tavu_ssh_dsa_decode_pub_blob(const uint8_t *blob, uint32_t len, SEC_PKEY_S **key) {
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, blob, len);
    if (tavu_ssh_hostkey_read_name(&r, kName) != 0) return 0;
    SEC_PKEY_S *k = tavu_ssh_hostkey_new_public_key(CID_DSA, sizeof(SEC_DlKey_S));
    if (k == nullptr) return 0;
    auto *dsa = static_cast<SEC_DlKey_S *>(k->body);
    if (tavu_sftp_calloc(&dsa->para, 1, sizeof(SEC_DlPara_S)) != 0) {
        CRYPT_PKEY_free(k);
        return 0;
    }
    if (tavu_ssh_hostkey_read_number(&r, &dsa->para->first) != 0 ||
        tavu_ssh_hostkey_read_number(&r, &dsa->para->second) != 0 ||
        tavu_ssh_hostkey_read_number(&r, &dsa->para->third) != 0 || tavu_ssh_hostkey_read_number(&r, &dsa->pub) != 0) {
        CRYPT_PKEY_free(k);
        return 0;
    }
    *key = k;
    return len - r.left;
}

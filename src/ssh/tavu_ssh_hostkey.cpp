// Blob pieces shared by the host-key adapters.
#include "ssh/tavu_ssh_hostkey.h"

#include <cstring>

#include "tavu_sftposal.h"

int tavu_ssh_hostkey_read_name(tavu_ssh_reader *r, const char *name) {
    const uint8_t *data = nullptr;
    uint32_t len = 0;
    if (tavu_ssh_read_string(r, &data, &len) != 0 || len == 0) return -1;
    // The length is compared first, so memcmp cannot run past the shorter string: a blob name of 8
    // bytes against "ssh-rsa" fails at 8 against 7.
    if (len != std::strlen(name) || std::memcmp(data, name, len) != 0) return -1;
    return 0;
}

int tavu_ssh_hostkey_read_number(tavu_ssh_reader *r, SEC_BigInt_S *out) {
    uint8_t *value = nullptr;
    uint32_t len = 0;
    // Kept so that a number too large for the record leaves the reader where it stood before the
    // read.
    tavu_ssh_reader saved = *r;
    if (tavu_ssh_read_mpint(r, &value, &len) != 0) return -1;
    if (len > SEC_BIGINT_MAX_BYTES) {
        tavu_sftp_free(value);
        *r = saved;
        return -1;
    }
    // A zero-length number gives length 0 and copies nothing; bytes of value past length keep
    // whatever they held.
    out->length = len;
    if (len != 0) std::memcpy(out->value, value, len);
    tavu_sftp_free(value);
    return 0;
}

SEC_PKEY_S *tavu_ssh_hostkey_new_public_key(uint32_t type, uint32_t bodySize) {
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    if (key == nullptr) return nullptr;
    void *body = nullptr;
    // bodySize must cover at least the leading kind word, which is written right after the
    // allocation.
    if (tavu_sftp_calloc(&body, 1, bodySize) != 0) {
        CRYPT_PKEY_free(key);
        return nullptr;
    }
    // Every body starts with its kind; marking it public at once keeps the
    // key releasable (the release sizes the body by its kind).
    *static_cast<uint32_t *>(body) = SEC_PKEY_KIND_PUBLIC;
    key->type = type;
    key->body = body;
    return key;
}

uint32_t tavu_ssh_hostkey_put_name(uint8_t *dst, const char *name) {
    return tavu_ssh_put_string(dst, name, static_cast<uint32_t>(std::strlen(name)));
}

uint32_t tavu_ssh_hostkey_put_number(uint8_t *dst, const SEC_BigInt_S *n) {
    return tavu_ssh_put_mpint(dst, n->value, n->length);
}

/*
 * Computes a CBC-MAC over AES with three derived subkeys and offers it through the digest method
 * table. An encryptor has to be attached and then keyed through setKey before data goes in; with
 * none attached, update and final return 0. The working block, chaining state and pending count
 * live in the object, and the shared CBC-MAC routines get pointers to them on each call.
 */
#include "crypto/mac/tavu_xcbc.h"

#include "crypto/mac/tavu_cbcmac.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kBlock = 16;

TavuCbcMacRun runOf(TavuXcbcAes *x) { return TavuCbcMacRun{x->block, &x->state, &x->pending}; }

void releaseAes(TavuXcbcAes *x) {
    if (x->aes == nullptr) return;
    TavuObject_destroy(x->aes);
    tavu_sftp_free(x->aes);
    x->aes = nullptr;
}

} // namespace

const TavuDigestClass TavuXcbcAes_class = {
    {{TavuClassHdr(TavuDigest_class), TavuXcbcAes_destroy}, TavuXcbcAes_size, TavuXcbcAes_update,
     TavuDigest_emptyCopy, TavuXcbcAes_final, TavuDigest_emptyBlock, TavuDigest_emptyState,
     TavuDigest_emptyReset},
    TavuEmptyMethod,
};

int TavuXcbcAes_ctor(TavuXcbcAes *self) {
    tavu_sftp_memset(self, 0, sizeof *self);
    self->obj.cls = TavuClassHdr(TavuXcbcAes_class);
    self->state = -1;
    return 1;
}

int TavuXcbcAes_ctor1(TavuXcbcAes *self, TavuAes *aes) {
    TavuXcbcAes_ctor(self);
    self->aes = aes;
    return 1;
}

void TavuXcbcAes_setCipher(TavuXcbcAes *self, TavuAes *aes) {
    // Destroy frees whatever encryptor is still attached, so the pointer is dropped first when the
    // same one is passed again. The subkeys are wiped either way, so setKey has to run once more.
    if (self->aes == aes) self->aes = nullptr; // keep the one being handed in
    TavuXcbcAes_destroy(self);
    TavuXcbcAes_ctor1(self, aes);
}

SEC_ErrCode TavuXcbcAes_setKey(TavuXcbcAes *self, const uint8_t *key, uint32_t keyLen) {
    if (keyLen != kBlock) {
        SEC_LOG(SEC_LOG_ERROR, "Wrong Key Size");
        return SEC_ERR_INVALID_KEY_LEN;
    }
    if (key == nullptr || self->aes == nullptr) return SEC_ERR_INVALID_ARG;
    int rc = TavuBlkCiph_setKeyOf(self->aes, key, keyLen);
    if (rc != 1) return static_cast<SEC_ErrCode>(rc);
    // K1, K2, K3 = E_K(0x01..), E_K(0x02..), E_K(0x03..).
    uint8_t *const derived[3] = {self->K1, self->K2, self->K3};
    // These encryptions need the cipher under the caller's key, so all three come before it is
    // rekeyed with K1 below. With i = 1 the scratch block is sixteen 0x02 bytes and the result
    // goes to K2.
    for (uint8_t i = 0; i < 3; i++) {
        tavu_sftp_memset(self->scratch, i + 1, kBlock);
        TavuBlkCiph_processOf(self->aes, derived[i], self->scratch, 1);
    }
    SEC_cleanse(self->scratch, kBlock);
    rc = TavuBlkCiph_setKeyOf(self->aes, self->K1, kBlock);
    SEC_cleanse(self->block, sizeof self->block);
    tavu_sftp_memset(self->block, 0, sizeof self->block);
    self->state = -1;
    self->pending = 0;
    return static_cast<SEC_ErrCode>(rc);
}

void TavuXcbcAes_destroy(void *self) {
    auto *x = static_cast<TavuXcbcAes *>(self);
    releaseAes(x);
    SEC_cleanse(x->K1, sizeof x->K1);
    SEC_cleanse(x->K2, sizeof x->K2);
    SEC_cleanse(x->K3, sizeof x->K3);
    SEC_cleanse(x->block, sizeof x->block);
    SEC_cleanse(x->scratch, sizeof x->scratch);
    x->state = -1;
    x->pending = 0;
}

uint32_t TavuXcbcAes_size(const void *) { return kBlock; }

int TavuXcbcAes_update(void *self, const uint8_t *data, uint32_t len) {
    auto *x = static_cast<TavuXcbcAes *>(self);
    if (x->aes == nullptr) return 0;
    TavuCbcMac_update(x->aes, kBlock, runOf(x), data, len);
    return 1;
}

int TavuXcbcAes_final(void *self, uint8_t *out) {
    auto *x = static_cast<TavuXcbcAes *>(self);
    if (x->aes == nullptr) return 0;
    // XCBC mixes K2 into a full last block and K3 into a padded one, so these two arguments must
    // not be swapped.
    TavuCbcMac_final(x->aes, kBlock, runOf(x), x->K2, x->K3, out);
    return 1;
}

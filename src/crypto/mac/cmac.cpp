/*
 * Computes CMAC tags with AES or triple DES behind one object layout; the instances differ in the
 * cipher that the constructor allocates. The order of calls is constructor, TavuCmac_setRb, key
 * function, then updates and a final for each message. Setting the key derives two subkeys by
 * doubling an encrypted zero block, which is why the reduction constant must be there first.
 * Message data goes through the shared CBC routines, which work directly on the object's block,
 * state and pending count, and final hands them both subkeys to choose from.
 */
#include "crypto/mac/cmac.h"

#include "crypto/mac/tavu_cbcmac.h"
#include "crypto/sym/tavu_aes.h"
#include "crypto/sym/tavu_des.h"
#include "tavu_sftposal.h"

namespace {

// The buffer has this size whatever length is in use, so a later, longer constant fits without a
// new allocation.
constexpr uint32_t kRbRoom = 4;

// Points into the object itself, so what the CBC routines change persists from one call to the
// next.
TavuCbcMacRun runOf(TavuCmac *c) { return TavuCbcMacRun{c->block, &c->state, &c->pending}; }

uint32_t blockSizeOf(const TavuCmac *c) { return c->cipher != nullptr ? TavuBlkCiph_blockSizeOf(c->cipher) : 0; }

// One bit to the left as a b-byte big-endian string; Rb folds back the bit
// shifted out.
void doubleBlock(const TavuCmac *c, uint8_t *out, const uint8_t *in, uint32_t b) {
    // Saved first because the shift drops this bit. With b = 16, a block of 0x80, zeros and a
    // final 0x01 shifts to a last byte of 0x02, and Rb 0x87 turns that into 0x85.
    const bool carry = (in[0] & 0x80) != 0;
    for (uint32_t i = 0; i < b; i++) {
        // The top bit of the following byte moves in at the bottom; the last byte takes in a zero.
        uint8_t next = i + 1 < b ? in[i + 1] : 0;
        out[i] = static_cast<uint8_t>(in[i] << 1 | next >> 7);
    }
    // Rb is aligned to the end of the block, where the low-order bytes are.
    if (carry)
        for (uint32_t i = 0; i < c->RbLen; i++) out[b - c->RbLen + i] ^= c->Rb[i];
}

// The template of the two instances: the cipher class is all that differs.
template <class Cipher, void (*CipherCtor)(Cipher *)>
int cmacCtor(TavuCmac *self, const TavuDigestClass &cls) {
    // Leaves state at 0, not at the empty mark -1; the key function sets that.
    tavu_sftp_memset(self, 0, sizeof *self);
    self->obj.cls = TavuClassHdr(cls);
    Cipher *cipher = nullptr;
    // The cipher pointer stays null on failure, and the other methods test for it.
    if (tavu_sftp_malloc(&cipher, sizeof(Cipher)) != 0) return 0;
    CipherCtor(cipher);
    self->cipher = cipher;
    return 1;
}

// Keys the cipher, derives the subkeys and starts an empty message, so data absorbed under an
// earlier key is dropped.
SEC_ErrCode cmacSetKey(TavuCmac *self, const uint8_t *key, uint32_t keyLen) {
    if (self->cipher == nullptr || self->Rb == nullptr || (key == nullptr && keyLen != 0))
        return SEC_ERR_INVALID_ARG;
    // A null key with length 0 passes the check above and is refused here, before the cipher sees
    // it.
    if (keyLen == 0 || TavuBlkCiph_setKeyOf(self->cipher, key, keyLen) == 0) {
        SEC_LOG(SEC_LOG_ERROR, "Wrong Key Size");
        return SEC_ERR_INVALID_KEY_LEN;
    }
    const uint32_t b = blockSizeOf(self);
    // L = E_K(0); K1 = double(L); K2 = double(K1).
    tavu_sftp_memset(self->scratch, 0, b);
    TavuBlkCiph_processOf(self->cipher, self->scratch, self->scratch, 1);
    doubleBlock(self, self->K1, self->scratch, b);
    doubleBlock(self, self->K2, self->K1, b);
    // Both subkeys follow from L by doubling alone, so it must not stay in memory.
    SEC_cleanse(self->scratch, b);
    SEC_cleanse(self->block, sizeof self->block);
    tavu_sftp_memset(self->block, 0, sizeof self->block);
    self->state = -1;
    self->pending = 0;
    return 1;
}

} // namespace

#define TAVU_CMAC_SLOTS                                                                            \
    {{TavuClassHdr(TavuDigest_class), TavuCmac_destroy}, TavuCmac_size, TavuCmac_update,             \
     TavuDigest_emptyCopy, TavuCmac_final, TavuDigest_emptyBlock, TavuDigest_emptyState,             \
     TavuDigest_emptyReset},                                                                       \
        TavuEmptyMethod
// The slots are equal, but each instance has a descriptor of its own to identify its class.
const TavuDigestClass TavuCmacAes_class = {TAVU_CMAC_SLOTS};
const TavuDigestClass TavuCmacTdes_class = {TAVU_CMAC_SLOTS};
#undef TAVU_CMAC_SLOTS

int TavuCmacAes_ctor(TavuCmac *self) { return cmacCtor<TavuAes, TavuAesEnc_ctor>(self, TavuCmacAes_class); }

int TavuCmacTdes_ctor(TavuCmac *self) {
    return cmacCtor<TavuDes, TavuTripleDesEnc_ctor>(self, TavuCmacTdes_class);
}

// Takes effect at the next key setting; subkeys already derived are not recomputed.
int TavuCmac_setRb(TavuCmac *self, const uint8_t *rb, uint32_t len) {
    if (rb == nullptr || len == 0 || len > kRbRoom) return 0;
    if (self->Rb == nullptr && tavu_sftp_malloc(&self->Rb, kRbRoom) != 0) return 0;
    tavu_sftp_memset(self->Rb, 0, kRbRoom);
    tavu_sftp_memcpy(self->Rb, rb, len);
    self->RbLen = len;
    return 1;
}

SEC_ErrCode TavuCmacAes_setKey(TavuCmac *self, const uint8_t *key, uint32_t keyLen) {
    return cmacSetKey(self, key, keyLen);
}

SEC_ErrCode TavuCmacTdes_setKey(TavuCmac *self, const uint8_t *key, uint32_t keyLen) {
    return cmacSetKey(self, key, keyLen);
}

// Releases what the object owns but not the object itself. The pointers are nulled, so a second
// call skips the frees.
void TavuCmac_destroy(void *self) {
    auto *c = static_cast<TavuCmac *>(self);
    if (c->Rb != nullptr) {
        SEC_cleanse(c->Rb, kRbRoom);
        tavu_sftp_free(c->Rb);
        c->Rb = nullptr;
    }
    c->RbLen = 0;
    if (c->cipher != nullptr) {
        TavuObject_destroy(c->cipher);
        tavu_sftp_free(c->cipher);
        c->cipher = nullptr;
    }
    SEC_cleanse(c->K1, sizeof c->K1);
    SEC_cleanse(c->K2, sizeof c->K2);
    SEC_cleanse(c->block, sizeof c->block);
    SEC_cleanse(c->scratch, sizeof c->scratch);
    c->state = -1;
    c->pending = 0;
}

// The tag is one cipher block long; without a cipher the size is 0.
uint32_t TavuCmac_size(const void *self) { return blockSizeOf(static_cast<const TavuCmac *>(self)); }

int TavuCmac_update(void *self, const uint8_t *data, uint32_t len) {
    auto *c = static_cast<TavuCmac *>(self);
    if (c->cipher == nullptr) return 0;
    TavuCbcMac_update(c->cipher, blockSizeOf(c), runOf(c), data, len);
    return 1;
}

// Writes a full block to out; a shorter tag is for the caller to cut.
int TavuCmac_final(void *self, uint8_t *out) {
    auto *c = static_cast<TavuCmac *>(self);
    if (c->cipher == nullptr) return 0;
    TavuCbcMac_final(c->cipher, blockSizeOf(c), runOf(c), c->K1, c->K2, out);
    return 1;
}

/*
 * Xors a mask into the target in place, so a second call with the same seed and digest restores
 * the data. The digest object is borrowed: the constructor or the setter supplies it before
 * masking, and each mask run resets it, which discards any computation under way in it.
 */
#include "crypto/rsa/tavu_mgfimpl.h"

#include "crypto/hash/tavu_digest.h"
#include "tavu_sftposal.h"

namespace {
// Any value but 0 is a failure, so the abstract class never passes for a mask that was applied.
uint32_t noMask(void *, TavuByteBuf, TavuByteBuf) { return 1; }
} // namespace

const TavuMgfClass TavuMgf_class = {{&TavuObject_class, TavuEmptyMethod}, noMask};
const TavuMgfClass TavuMgfImpl_class = {{&TavuMgf_class.hdr, TavuEmptyMethod}, TavuMgfImpl_mask};

void TavuMgfImpl_ctor(TavuMgfImpl *mgf, void *digest) {
    if (mgf == nullptr) return;
    mgf->obj.cls = &TavuMgfImpl_class.hdr;
    mgf->digest = digest;
}

void TavuMgfImpl_setHash(TavuMgfImpl *mgf, void *digest) {
    if (mgf != nullptr) mgf->digest = digest;
}

uint32_t TavuMgfImpl_mask(void *self, TavuByteBuf target, TavuByteBuf seed) {
    TavuMgfImpl *mgf = static_cast<TavuMgfImpl *>(self);
    if (mgf == nullptr) return 1;
    if (mgf->digest == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuMgfImpl_mask : Hash Object not set");
        return 1;
    }
    const uint32_t hLen = TavuDigest_size(mgf->digest);
    uint8_t *block = nullptr;
    // A digest size of 0 is refused here because the loop below would then never advance.
    if (hLen == 0 || tavu_sftp_malloc(&block, hLen) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuMgfImpl_mask : Memory Allocation Failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    static const uint8_t kNothing = 0;
    uint32_t rc = SEC_SUCCESS;
    uint8_t counter[4];
    // With a 20-byte digest a 50-byte target takes counters 0, 1 and 2 and uses 20, 20 and 10 mask
    // bytes. If the digest fails midway, the blocks already xored stay changed.
    for (uint32_t done = 0, c = 0; done < target.length; c++) {
        TavuU64ToBytes(counter, 4, c);
        if (!TavuDigest_reset(mgf->digest) ||
            !TavuDigest_update(mgf->digest, seed.length != 0 ? seed.data : &kNothing, seed.length) ||
            !TavuDigest_update(mgf->digest, counter, 4) || !TavuDigest_final(mgf->digest, block)) {
            rc = 1;
            break;
        }
        const uint32_t n = target.length - done < hLen ? target.length - done : hLen;
        TavuXorBytes(target.data + done, target.data + done, block, n);
        done += n;
    }
    // The mask uncovers what it hides: neither it nor the digest's state of
    // the seed stays behind.
    SEC_cleanse(block, hLen);
    tavu_sftp_free(block);
    TavuDigest_reset(mgf->digest);
    return rc;
}

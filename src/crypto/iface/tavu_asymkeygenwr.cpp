// Key-pair wrapper: runs a generator and gathers its two halves into a pair
// blob.
#include "crypto/iface/tavu_asymop.h"
#include "tavu_sftposal.h"

// Generates a pair through the class table of the generator, reads both halves and joins them in a
// new TavuAsymKey handed to the caller. The init leaves gen null, so a generator must be set
// before genKeyPair, which reads its class at once.
void TavuAsymKeyGenWr_init(TavuAsymKeyGenWr *wr) { wr->gen = nullptr; }

uint32_t TavuAsymKeyGenWr_genKeyPair(TavuAsymKeyGenWr *wr, TavuAsymKey **pair) {
    const TavuAsymKeyGenClass *cls = TavuClassOf<TavuAsymKeyGenClass>(wr->gen);
    uint32_t rc = cls->newKeyPair(wr->gen);
    if (rc != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymKeyGenWr_genKeyPair : Key Generation failed");
        return rc;
    }
    TavuByteBuf pub = cls->getPubKey(wr->gen);
    TavuByteBuf prv = cls->getPrvKey(wr->gen);
    TavuAsymKey *blob = nullptr;
    if (tavu_sftp_malloc(&blob, sizeof(*blob)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymKeyGenWr_genKeyPair : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    // makePair and TavuAsymKey_free both work on a constructed blob, so the raw block is
    // constructed first.
    TavuAsymKey_ctor(blob);
    if (!TavuAsymKey_makePair(blob, pub, prv)) {
        TavuAsymKey_free(blob);
        tavu_sftp_free(blob);
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymKeyGenWr_genKeyPair : Make Pair failed");
        return SEC_ERR_KEYGEN_FAILED;
    }
    *pair = blob;
    return SEC_SUCCESS;
}

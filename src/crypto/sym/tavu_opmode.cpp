// Shared parts of the modes: construction, IV, chaining-block release and
// the unit slots.
#include "crypto/sym/tavu_opmode.h"

#include <cstring>

#include "tavu_sftposal.h"

// Holds the life cycle common to the mode objects: fields are cleared, a chaining block sized by
// the cipher is allocated, an IV is copied in, and the block is wiped and released. The cipher is
// borrowed and is consulted again at release, so it must outlive the mode's chaining block.
void TavuOpMode_ctorEmpty(TavuMode *m, const TavuOpMode *cls) {
    m->obj.cls = &cls->base;
    m->cipher = nullptr;
    m->chain = nullptr;
    m->segSize = 0;
}

int TavuOpMode_ctorChain(TavuMode *m, const TavuOpMode *cls, void *cipher, uint32_t segSize, const char *who) {
    TavuOpMode_ctorEmpty(m, cls);
    m->cipher = cipher;
    const uint32_t b = TavuBlkCiph_blockSizeOf(cipher);
    m->segSize = (segSize == 0 || segSize > b) ? b : segSize;
    // The upper bound keeps one cipher block within the fixed scratch arrays of the modes. A null
    // chain after failure makes setIv return 0 and destroy do nothing.
    if (b == 0 || b > TAVU_MODE_MAX_BLOCK || tavu_sftp_calloc(&m->chain, 1, b) != 0) {
        m->chain = nullptr;
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", who);
        return -1;
    }
    return 1;
}

int TavuOpMode_setIv(TavuMode *m, const uint8_t *iv, uint32_t ivLen) {
    if (m == nullptr || m->chain == nullptr || iv == nullptr) return 0;
    if (ivLen != TavuBlkCiph_blockSizeOf(m->cipher)) return 0;
    std::memcpy(m->chain, iv, ivLen);
    return 1;
}

void TavuOpMode_destroy(void *self) {
    TavuMode *m = static_cast<TavuMode *>(self);
    if (m->chain != nullptr) {
        SEC_cleanse(m->chain, TavuBlkCiph_blockSizeOf(m->cipher));
        tavu_sftp_free(m->chain);
        m->chain = nullptr;
    }
}

uint32_t TavuOpMode_blockSize(const void *self) {
    return TavuBlkCiph_blockSizeOf(static_cast<const TavuMode *>(self)->cipher);
}

uint32_t TavuOpMode_segSize(const void *self) { return static_cast<const TavuMode *>(self)->segSize; }

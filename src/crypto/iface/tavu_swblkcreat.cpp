// The generic block-cipher creator behind every named creator: cipher
// object, mode over it, padding and buffering driver, then the context that
// owns them all. On any failure everything built so far is released.
#include <cstring>

#include "crypto/iface/tavu_symcreat.h"
#include "crypto/sym/tavu_blkciphstrm.h"
#include "crypto/sym/tavu_opmode.h"
#include "crypto/sym/tavu_rc2.h"
#include "crypto/sym/tavu_symciphctx.h"
#include "tavu_sftposal.h"

namespace {

// Units per mode call and per staging buffer.
constexpr uint32_t kBlockCount = 128;

template <class T> bool allocate(T **out, size_t size) { return tavu_sftp_calloc(out, 1, size) == 0 && *out; }

int buildMode(TavuMode *m, uint32_t mode, int decrypt, void *cipher) {
    switch (mode) {
    case TAVU_SYM_MODE_ECB: return decrypt ? TavuEcbDec_ctor1(m, cipher) : TavuEcbEnc_ctor1(m, cipher);
    case TAVU_SYM_MODE_CBC: return decrypt ? TavuCbcDec_ctor1(m, cipher) : TavuCbcEnc_ctor1(m, cipher);
    case TAVU_SYM_MODE_OFB: return decrypt ? TavuOfbDec_ctor1(m, cipher, 0) : TavuOfbEnc_ctor1(m, cipher, 0);
    case TAVU_SYM_MODE_CFB: return decrypt ? TavuCfbDec_ctor1(m, cipher, 0) : TavuCfbEnc_ctor1(m, cipher, 0);
    default: return -1;
    }
}

} // namespace

SEC_ErrCode TavuSym_blkCreat(const TavuBlkCreatAlgo *algo, uint32_t mode, int decrypt, const char *name,
                             const char *ctxName, CRYPT_SYM_CTX **out, uint32_t padCode, const uint8_t *key,
                             uint32_t keyLen, const uint8_t *iv, uint32_t ivLen) {
    if (out == nullptr || key == nullptr) return SEC_ERR_INVALID_ARG;
    const char *second = ctxName != nullptr ? ctxName : name;
    void *cipher = nullptr, *padding = nullptr;
    TavuMode *modeObj = nullptr;
    TavuBlkCiphDrv *driver = nullptr;
    TavuBlkCiphCtx *ctx = nullptr;
    SEC_ErrCode rc = SEC_SUCCESS;

    // 1-2. The cipher: the creator's direction for ECB and CBC, the forward
    // cipher for OFB and CFB in both directions.
    const bool inverse = decrypt && (mode == TAVU_SYM_MODE_ECB || mode == TAVU_SYM_MODE_CBC);
    if (!allocate(reinterpret_cast<uint8_t **>(&cipher), algo->objectSize)) {
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", name);
        return SEC_ERR_MALLOC_FAIL;
    }
    (inverse ? algo->ctorDec : algo->ctorEnc)(cipher);
    if (algo->rc2) TavuRc2_setEffectiveBits(static_cast<TavuRc2 *>(cipher), 8 * keyLen);
    if (!TavuBlkCiph_setKeyOf(cipher, key, keyLen)) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid key length", name);
        rc = SEC_ERR_INVALID_KEY_LEN;
        goto fail;
    }

    // 3. ECB takes no IV; the other modes one block.
    if (mode == TAVU_SYM_MODE_ECB ? ivLen != 0 : (iv == nullptr || ivLen != TavuBlkCiph_blockSizeOf(cipher))) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid iv length", name);
        rc = SEC_ERR_INVALID_IV_LEN;
        goto fail;
    }

    // 4. The mode over the cipher, with the IV.
    if (!allocate(&modeObj, sizeof *modeObj)) {
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", second);
        rc = SEC_ERR_MALLOC_FAIL;
        goto fail;
    }
    if (buildMode(modeObj, mode, decrypt, cipher) != 1) {
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", second);
        rc = SEC_ERR_MALLOC_FAIL;
        goto fail;
    }
    if (mode != TAVU_SYM_MODE_ECB) TavuOpMode_setIv(modeObj, iv, ivLen);

    // 5. The padding (none for code 2).
    padding = GetPad(padCode);
    if (padding == nullptr && padCode != TAVU_PAD_NONE) {
        rc = SEC_ERR_MALLOC_FAIL;
        goto fail;
    }

    // 6. The driver.
    if (!allocate(&driver, sizeof *driver)) {
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", second);
        rc = SEC_ERR_MALLOC_FAIL;
        goto fail;
    }
    if (decrypt) {
        TavuBlkCiphDs_ctor(driver);
        if (TavuBlkCiphDs_setUp(driver, modeObj, padding, kBlockCount) != 1) {
            SEC_LOG(SEC_LOG_FATAL, "%s:TavuBlkCiphDs_setUp:        memory allocation fail", second);
            rc = SEC_ERR_MALLOC_FAIL;
            goto fail;
        }
    } else {
        TavuBlkCiphEs_ctor(driver);
        if (TavuBlkCiphEs_setUp(driver, modeObj, padding, kBlockCount) != 1) {
            SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", second);
            rc = SEC_ERR_MALLOC_FAIL;
            goto fail;
        }
    }

    // 7. The context that owns them.
    if (!allocate(&ctx, sizeof *ctx)) {
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", second);
        rc = SEC_ERR_MALLOC_FAIL;
        goto fail;
    }
    TavuBlkCiphCtx_ctor(ctx, cipher, modeObj, padding, driver, kBlockCount);
    *out = ctx;
    return SEC_SUCCESS;

fail:
    // Reverse order; the mode's slot 1 reads the cipher, so the cipher goes
    // last.
    TavuSym_releaseObject(driver);
    TavuSym_releaseObject(padding);
    TavuSym_releaseObject(modeObj);
    TavuSym_releaseObject(cipher);
    return rc;
}

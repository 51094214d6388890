// The RC4 creator: keystream state, stream driver and their context. The
// padding code and the IV are ignored.
#include "crypto/iface/tavu_symcreat.h"
#include "crypto/sym/tavu_rc4.h"
#include "crypto/sym/tavu_rc4strm.h"
#include "crypto/sym/tavu_symciphctx.h"
#include "tavu_sftposal.h"

// The driver and the context are both constructed over the one keyed state, so the state is built
// and keyed first. *out is written only on success.
TAVU_SYM_CREATOR(OPEN_RC4_creat) {
    (void)padCode;
    (void)iv;
    (void)ivLen;
    if (out == nullptr || key == nullptr) return SEC_ERR_INVALID_ARG;
    TavuRc4 *state = nullptr;
    TavuRc4Strm *driver = nullptr;
    TavuStrmCiphCtx *ctx = nullptr;
    if (tavu_sftp_malloc(&state, sizeof *state) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "OPEN_RC4_creat:Memory allocation fail");
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuRc4_ctor(state);
    if (!TavuRc4_setKey(state, key, keyLen)) {
        SEC_LOG(SEC_LOG_ERROR, "OPEN_RC4_creat: Invalid key length");
        TavuSym_releaseObject(state);
        return SEC_ERR_INVALID_KEY_LEN;
    }
    // The allocations run in order, so ctx is still null if the driver's fails. Neither
    // constructor has run yet, so the driver's memory is freed directly, while the constructed
    // state goes through TavuSym_releaseObject.
    if (tavu_sftp_malloc(&driver, sizeof *driver) != 0 || tavu_sftp_malloc(&ctx, sizeof *ctx) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "OPEN_RC4_creat:Memory allocation fail");
        tavu_sftp_free(driver);
        TavuSym_releaseObject(state);
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuRc4Strm_ctor(driver, state);
    TavuStrmCiphCtx_ctor(ctx, state, driver);
    *out = ctx;
    return SEC_SUCCESS;
}

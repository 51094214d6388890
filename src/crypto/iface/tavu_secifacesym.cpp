// The CRYPT_ symmetric functions: argument checks, creator lookup, and the
// ring set-up around each driver call.
#include "crypto/iface/tavu_crypt_sym.h"
#include "crypto/sym/tavu_sym.h"
#include "tavu_sftposal.h"

namespace {

// The least output room an update or final call offers the driver.
constexpr uint32_t kMinOutput = 1024;

// An algorithm id packs two values: the low 16 bits are the cipher id, the high 16 the padding
// code. For example, 0x00010005 splits into cipher id 5 and padding code 1.
uint32_t cidOf(uint32_t algId) { return algId & 0xFFFF; }
uint32_t padOf(uint32_t algId) { return algId >> 16; }
// ECB is left out because it chains nothing; the block-cipher creator even refuses a nonzero IV
// length for it.
bool needsIv(uint32_t mode) {
    return mode == TAVU_SYM_MODE_CBC || mode == TAVU_SYM_MODE_CFB || mode == TAVU_SYM_MODE_OFB;
}

struct Rings {
    TavuRingBuf out, in;
};

// Runs the context's driver once over the two rings; returns its status.
int drive(CRYPT_SYM_CTX *ctx, Rings *r, bool final) {
    const TavuSymCiph *cls = TavuClassOf<TavuSymCiph>(ctx);
    cls->setBuffers(ctx, &r->out, &r->in);
    if (final) cls->setFinal(ctx);
    return cls->process(ctx);
}

// Shared body of both update calls. A failure here does not release the context; the caller still
// owns it.
SEC_ErrCode update(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen,
                   bool decrypt) {
    const char *who = decrypt ? "CRYPT_decryptUpdate" : "CRYPT_encryptUpdate";
    if (ctx == nullptr || in == nullptr || out == nullptr || outLen == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid argument", who);
        return SEC_ERR_INVALID_ARG;
    }
    // Empty input is answered before the context is validated and without running the driver.
    if (inLen == 0) {
        *outLen = 0;
        return SEC_SUCCESS;
    }
    if (crypt_validateSymCTX(ctx) != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid context", who);
        return SEC_ERR_INVALID_CTX;
    }
    // Encryption keeps the rings on the stack and decryption takes them from the heap. r points at
    // whichever pair is in use, and the test r != &local below decides whether it is freed.
    Rings local, *r = &local;
    if (decrypt && tavu_sftp_malloc(&r, sizeof *r) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "CRYPT_decryptUpdate:Memory allocation fail");
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuRingBuf_init(&r->in, const_cast<uint8_t *>(in), inLen, 0, inLen);
    // The room offered is the larger of inLen and 1024: 100 input bytes give 1024, 5000 give 5000.
    TavuRingBuf_init(&r->out, out, inLen > kMinOutput ? inLen : kMinOutput, 0, 0);
    drive(ctx, r, false);
    *outLen = r->out.used;
    if (r != &local) tavu_sftp_free(r);
    return SEC_SUCCESS;
}

// Shared body of both final calls. Past the context check, each path frees the context, even when
// the driver reports an error, so the caller must not use it again. *outLen is written only on
// success.
SEC_ErrCode finish(CRYPT_SYM_CTX **ctx, uint8_t *out, uint32_t *outLen, bool decrypt) {
    const char *who = decrypt ? "CRYPT_decryptFinal" : "CRYPT_encryptFinal";
    if (outLen == nullptr || ctx == nullptr || out == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid argument", who);
        return SEC_ERR_INVALID_ARG;
    }
    if (crypt_validateSymCTX(*ctx) != SEC_SUCCESS) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid context", who);
        return SEC_ERR_INVALID_CTX;
    }
    Rings *r = nullptr;
    if (tavu_sftp_malloc(&r, sizeof *r) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "%s:Memory allocation fail", who);
        CRYPT_freeSymCtx(ctx);
        return SEC_ERR_MALLOC_FAIL;
    }
    // The input ring needs an address even with nothing to read, so a one-byte buffer stands
    // behind a ring that holds no data.
    uint8_t none = 0;
    TavuRingBuf_init(&r->in, &none, 1, 0, 0);
    TavuRingBuf_init(&r->out, out, kMinOutput, 0, 0);
    const int status = drive(*ctx, r, true);
    // Copied out because the rings are freed before the status is judged.
    const uint32_t written = r->out.used;
    tavu_sftp_free(r);
    CRYPT_freeSymCtx(ctx);
    if (status == TAVU_SYM_BAD_LENGTH) return SEC_ERR_INVALID_DATA_LEN;
    if (decrypt && status == TAVU_SYM_BAD_PADDING) return SEC_ERR_INVALID_PADDING;
    *outLen = written;
    return SEC_SUCCESS;
}

// A fixed-length algorithm takes exactly its key length.
SEC_ErrCode checkFixedKeyLen(uint32_t algId, uint32_t keyLen, uint32_t mode, const char *who) {
    if (!CRYPT_isVarKeyLen(cidOf(algId), mode) && keyLen != CRYPT_SYM_keyLen(algId)) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid key length", who);
        return SEC_ERR_INVALID_KEY_LEN;
    }
    return SEC_SUCCESS;
}

// Catches a zero length for algorithms with a variable key length, which checkFixedKeyLen lets
// through.
SEC_ErrCode checkZeroKeyLen(uint32_t keyLen, const char *who) {
    if (keyLen == 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Invalid key length", who);
        return SEC_ERR_INVALID_KEY_LEN;
    }
    return SEC_SUCCESS;
}

// RC4 is exempt because its creator ignores the padding code.
SEC_ErrCode checkPadding(uint32_t algId, const char *who) {
    if (padOf(algId) > TAVU_PAD_NONE && cidOf(algId) != CID_RC4) {
        SEC_LOG(SEC_LOG_ERROR, "%s: Undefined padding", who);
        return SEC_ERR_UNDEFINED_PADDING;
    }
    return SEC_SUCCESS;
}

} // namespace

// The creator is looked up by cipher id alone, and the padding code is passed to it separately.
// The order of the checks decides which error a call with several faults gets.
SEC_ErrCode CRYPT_encryptInit(CRYPT_SYM_CTX **ctx, uint32_t algId, const uint8_t *key, uint32_t keyLen,
                              const uint8_t *iv, uint32_t ivLen) {
    const uint32_t cid = cidOf(algId);
    if (ctx == nullptr || key == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_encryptInit: Invalid argument");
        return SEC_ERR_INVALID_ARG;
    }
    if (!CRYPT_isSymId(cid)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_encryptInit: Invalid algorithm id");
        return SEC_ERR_INVALID_ALGID;
    }
    if (!CRYPT_isScb2Id(cid)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_encryptInit: Invalid Algorithm id");
        return SEC_ERR_INVALID_ALGID;
    }
    const uint32_t mode = CRYPT_symMode(cid);
    if (needsIv(mode) && iv == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_encryptInit: Invalid argument");
        return SEC_ERR_INVALID_ARG;
    }
    if (SEC_ErrCode rc = checkFixedKeyLen(algId, keyLen, mode, "CRYPT_encryptInit"); rc != SEC_SUCCESS) return rc;
    if (SEC_ErrCode rc = checkPadding(algId, "CRYPT_encryptInit"); rc != SEC_SUCCESS) return rc;
    if (SEC_ErrCode rc = checkZeroKeyLen(keyLen, "CRYPT_encryptInit"); rc != SEC_SUCCESS) return rc;
    TavuSymCreator creator = CRYPT_findCreator(0, TavuSym_encProviders, cid);
    if (creator == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_encryptInit: Invalid algorithm id");
        return SEC_ERR_INVALID_ALGID;
    }
    return creator(ctx, padOf(algId), key, keyLen, iv, ivLen);
}

// Tests the padding before the IV and key length, unlike encryption. A CBC call with an undefined
// padding code and a null IV gets SEC_ERR_UNDEFINED_PADDING here, but SEC_ERR_INVALID_ARG from
// CRYPT_encryptInit.
SEC_ErrCode CRYPT_decryptInit(CRYPT_SYM_CTX **ctx, uint32_t algId, const uint8_t *key, uint32_t keyLen,
                              const uint8_t *iv, uint32_t ivLen) {
    const uint32_t cid = cidOf(algId);
    if (ctx == nullptr || key == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_decryptInit: Invalid argument");
        return SEC_ERR_INVALID_ARG;
    }
    if (!CRYPT_isSymId(cid) || !CRYPT_isScb2Id(cid)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_decryptInit: Invalid algorithm id");
        return SEC_ERR_INVALID_ALGID;
    }
    if (SEC_ErrCode rc = checkPadding(algId, "CRYPT_decryptInit"); rc != SEC_SUCCESS) return rc;
    const uint32_t mode = CRYPT_symMode(cid);
    if (needsIv(mode) && iv == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_decryptInit: Invalid argument");
        return SEC_ERR_INVALID_ARG;
    }
    if (SEC_ErrCode rc = checkFixedKeyLen(algId, keyLen, mode, "CRYPT_decryptInit"); rc != SEC_SUCCESS) return rc;
    if (SEC_ErrCode rc = checkZeroKeyLen(keyLen, "CRYPT_decryptInit"); rc != SEC_SUCCESS) return rc;
    TavuSymCreator creator = CRYPT_findCreator(0, TavuSym_decProviders, cid);
    if (creator == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_decryptInit: Invalid algorithm id");
        return SEC_ERR_INVALID_ALGID;
    }
    return creator(ctx, padOf(algId), key, keyLen, iv, ivLen);
}

SEC_ErrCode CRYPT_encryptUpdate(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                uint32_t *outLen) {
    return update(ctx, in, inLen, out, outLen, false);
}

SEC_ErrCode CRYPT_decryptUpdate(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                uint32_t *outLen) {
    return update(ctx, in, inLen, out, outLen, true);
}

SEC_ErrCode CRYPT_encryptFinal(CRYPT_SYM_CTX **ctx, uint8_t *out, uint32_t *outLen) {
    return finish(ctx, out, outLen, false);
}

SEC_ErrCode CRYPT_decryptFinal(CRYPT_SYM_CTX **ctx, uint8_t *out, uint32_t *outLen) {
    return finish(ctx, out, outLen, true);
}

// One-shot decryption: init, update and final over one context, with the output of the last two
// laid end to end in out.
SEC_ErrCode CRYPT_decrypt(uint32_t algId, const uint8_t *key, uint32_t keyLen, const uint8_t *iv, uint32_t ivLen,
                          const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen) {
    // CRYPT_decryptUpdate would accept empty input as a no-op; the one-shot call refuses it.
    if (inLen == 0) return SEC_ERR_INVALID_DATA_LEN;
    CRYPT_SYM_CTX *ctx = nullptr;
    SEC_ErrCode rc = CRYPT_decryptInit(&ctx, algId, key, keyLen, iv, ivLen);
    if (rc != SEC_SUCCESS) return rc;
    rc = CRYPT_decryptUpdate(ctx, in, inLen, out, outLen);
    if (rc != SEC_SUCCESS) {
        CRYPT_freeSymCtx(&ctx);
        return rc;
    }
    // The final call reuses outLen, so the update's count is saved first. With 32 bytes from the
    // update and 5 from the final, the final writes at out + 32 and the total is 37.
    const uint32_t n = *outLen;
    rc = CRYPT_decryptFinal(&ctx, out + n, outLen);
    // If the final fails, the bytes from the update stay in out and *outLen counts only them.
    if (rc != SEC_SUCCESS) {
        *outLen = n;
        return rc;
    }
    *outLen = n + *outLen;
    return SEC_SUCCESS;
}

// Gives 0 where there is no single key length to report, as for RC4 and variable-length ciphers,
// and also for unknown ids.
uint32_t CRYPT_SYM_keyLen(uint32_t algId) {
    const uint32_t cid = cidOf(algId);
    if (!CRYPT_isSymId(cid) || cid == CID_RC4 || CRYPT_isVarKeyLen(cid, CRYPT_symMode(cid)) || !CRYPT_isScb2Id(cid)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_SYM_keyLen: Invalid Algorithm id");
        return 0;
    }
    return TavuSym_infoRow(CRYPT_symInfo(cid))->keyLen;
}

// Unlike CRYPT_SYM_keyLen, this tests only that the id is known, so RC4 and variable-key ciphers
// are not turned away. The padding bits may be left in algId.
uint32_t CRYPT_SYM_blockSize(uint32_t algId) {
    const uint32_t cid = cidOf(algId);
    if (!CRYPT_isSymId(cid)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_SYM_blockSize: Invalid Algorithm id");
        return 0;
    }
    return TavuSym_infoRow(CRYPT_symInfo(cid))->blockSize;
}

// An unknown id gives 0 and a log entry; the log is what tells it apart from a cipher whose row
// holds 0.
uint32_t CRYPT_SYM_ivLen(uint32_t algId) {
    const uint32_t cid = cidOf(algId);
    if (!CRYPT_isSymId(cid)) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_SYM_ivLen: Invalid Algorithm id");
        return 0;
    }
    return TavuSym_infoRow(CRYPT_symInfo(cid))->ivLen;
}

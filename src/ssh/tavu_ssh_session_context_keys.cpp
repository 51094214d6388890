// Session contexts: the client key pair from key files.
#include "ssh/tavu_ssh_session_context_keys.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_load_pvt_key.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Installs a client key pair, with its file names and passphrase, into an idle session context.
// Each setter checks its arguments, obtains the passphrase in a temporary 255-byte buffer (a copy
// of the caller's or the callback's answer), loads the keys with it and passes everything to one
// install step. That step makes its allocations before it touches the context, so a failure at any
// stage leaves the earlier keys in place. The setters differ mainly in where the public key comes
// from: a second file, the private RSA key, or the PuTTY file itself. Tables of texts and function
// ids let them share the helpers while reporting under their own names.
const uint32_t kFuncKeyPair = 158;
const uint32_t kFuncPutty = 159;
// The RSA setter reports under two ids: 202 for loading, deriving and matching the keys, 203 for
// the argument checks and the install step.
const uint32_t kFuncRsaLoad = 202;
const uint32_t kFuncRsa = 203;
// Both the size of the temporary buffer and the longest passphrase accepted. A passphrase of 255
// bytes fills the buffer without a terminating zero, so the length has to travel with it.
const uint32_t kPassphraseMax = 255;
const uint32_t kPuttyLineSize = 128;

// Logs the text and pushes the error word in one step. The text goes through "%s", so a percent
// sign in it would not be taken as a format.
void fail(uint32_t level, const char *text, uint32_t funcId, uint32_t reason) {
    TAVU_SSH_LOG(level, "%s", text);
    tavu_ssh_error_push(funcId, reason);
}

// Wipes all 255 bytes whatever the passphrase length, because a callback may have written more
// than it reported. The buffer must therefore be one allocated with kPassphraseMax bytes.
void wipeFreePassphrase(uint8_t *buf) {
    if (buf == nullptr) return;
    SEC_cleanse(buf, kPassphraseMax);
    tavu_sftp_free(buf);
}

// Texts of the passphrase getters.
struct PassphraseTexts {
    uint32_t funcId;
    // Covers every refusal before the callback is asked: a passphrase that is too long, a length
    // without a passphrase, or no callback to ask.
    const char *noPassphrase;
    const char *openFailed;
    const char *commentFailed;
    const char *closeFailed;
    const char *callbackFailed;
};

// Also used for the RSA setter, so its passphrase errors carry the key-pair function id and not
// one of the RSA ids.
const PassphraseTexts kKeyPairPassphrase = {
    kFuncKeyPair,
    "key pair set invalid passphrase or no passphrase callback",
    "key pair set pvt key file open failed",
    "key pair set pvt key load comment failed",
    "keypair file close failed",
    "keypair key passphrase callback failed",
};

const PassphraseTexts kPuttyPassphrase = {
    kFuncPutty,
    "putty key set invalid passphrase or no passphrase callback",
    "putty key set pvt key file open failed",
    "putty key set load comment failed",
    "Putty file close failed",
    "putty key passphrase callback failed",
};

// The comment of a key file for the passphrase callback: 0 with the comment
// in *comment (null when the format has none), or -1.
int keyFileComment(const char *file, bool putty, const PassphraseTexts &t, char **comment) {
    *comment = nullptr;
    // Among the formats that are not PuTTY, only SSH COM files are opened for a comment. For the
    // others the callback receives a null comment, which is not an error.
    if (!putty && tavu_get_pvt_key_format(file) != TAVU_PVT_KEY_FORMAT_SSH_COM) return 0;
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_fopen(&f, file, putty ? "rb" : "r") != 0) {
        fail(TAVU_SSH_LOG_ERROR, t.openFailed, t.funcId, TAVU_SSH_ERR_FILE_OPEN);
        return -1;
    }
    bool ok = true;
    if (putty) {
        // The comment is the third line.
        char skip[kPuttyLineSize];
        // Two lines are read and dropped so that the comment reader starts at the third. The chain
        // stops at the first read that fails.
        ok = tavu_sftp_fgets(skip, sizeof(skip), f) != nullptr && tavu_sftp_fgets(skip, sizeof(skip), f) != nullptr &&
             tavu_get_putty_key_comment(f, comment) == 0;
    } else {
        *comment = tavu_get_ssh_com_key_comment(f);
        ok = *comment != nullptr;
    }
    // Reported without returning, so that the file is still closed below.
    if (!ok) fail(TAVU_SSH_LOG_ERROR, t.commentFailed, t.funcId, TAVU_SSH_ERR_KEY_COMMENT);
    // A failed close is logged and pushed but does not change the result: a comment that was read
    // is still used, and the error ring can hold this entry after a success.
    if (tavu_sftp_fclose(f) != 0) fail(TAVU_SSH_LOG_ERROR, t.closeFailed, t.funcId, TAVU_SSH_ERR_FILE_CLOSE);
    return ok ? 0 : -1;
}

// A non-null passphrase is copied, even with length 0, which means an explicitly empty passphrase
// and does not ask the callback. Null with length 0 asks the callback. Null with length 5, for
// example, is refused.
uint8_t *getPassphrase(tavu_ssh_session_ctx *ctx, const char *file, const uint8_t *passphrase, uint32_t *passLen,
                       bool putty) {
    const PassphraseTexts &t = putty ? kPuttyPassphrase : kKeyPairPassphrase;
    uint8_t *buf = nullptr;
    if (tavu_sftp_calloc(&buf, 1, kPassphraseMax) != 0) {
        fail(TAVU_SSH_LOG_FATAL, "calloc failed in getting temporary passphrase buffer", t.funcId,
             TAVU_SSH_ERR_CALLOC);
        return nullptr;
    }
    if (passphrase != nullptr && *passLen <= kPassphraseMax) {
        if (*passLen != 0) std::memcpy(buf, passphrase, *passLen);
        return buf;
    }
    // ctx is first read here, after the other two tests, so it matters only when no passphrase was
    // given.
    if (passphrase != nullptr || *passLen != 0 || ctx->passphrase_cb == nullptr) {
        fail(TAVU_SSH_LOG_ERROR, t.noPassphrase, t.funcId, TAVU_SSH_ERR_CFG_PASSPHRASE_LEN);
        wipeFreePassphrase(buf);
        return nullptr;
    }
    char *comment = nullptr;
    if (keyFileComment(file, putty, t, &comment) != 0) {
        wipeFreePassphrase(buf);
        return nullptr;
    }
    // *passLen is 0 on entry to the callback, and the callback stores its length there. The buffer
    // is still all zeros at this point.
    int rc = ctx->passphrase_cb(file, comment, buf, passLen, ctx->passphrase_data);
    tavu_sftp_free(comment);
    // The callback's length is checked against the buffer it had.
    if (rc == -1 || *passLen > kPassphraseMax) {
        // Only -1 counts as a failed callback; any other return is accepted if the length fits.
        // The length is set back to 0 so that the caller is not left with one that has no
        // passphrase behind it.
        fail(TAVU_SSH_LOG_ERROR, t.callbackFailed, t.funcId, TAVU_SSH_ERR_CFG_PASSPHRASE_CB);
        *passLen = 0;
        wipeFreePassphrase(buf);
        return nullptr;
    }
    return buf;
}

// Texts of the setters.
struct SetterTexts {
    uint32_t funcId;
    const char *invalid;
    const char *busy;
    // Reported when the copy of the private key's file name cannot be allocated; the key itself is
    // already loaded by then. The next text does the same for the public key's file name.
    const char *mallocPrivate;
    const char *mallocPublic;
    const char *mallocPassphrase;
    uint32_t successLevel;
    const char *success;
};

const SetterTexts kKeyPairTexts = {
    kFuncKeyPair,
    "keypair set invalid parameters",
    "keypair set session is not idle",
    "keypair set malloc for private key failed",
    "keypair set malloc for public key failed",
    "keypair set malloc for passphrase failed",
    TAVU_SSH_LOG_INFO,
    "key pair set success",
};

const SetterTexts kRsaTexts = {
    kFuncRsa,
    "session_client_rsa_private_key - invalid parameters",
    "session_client_rsa_private_key -  session is not idle",
    "rsa keypair set malloc for private key failed",
    "rsa keypair set malloc for public key failed",
    "rsa keypair set malloc for passphrase failed",
    TAVU_SSH_LOG_INFO,
    "rsa key pair set success",
};

const SetterTexts kPuttyTexts = {
    kFuncPutty,
    "putty ley set invalid parameters",
    "putty key set session is not idle",
    "putty key set malloc for private key failed",
    "putty key set malloc for public key failed",
    "putty key set malloc for passphrase failed",
    TAVU_SSH_LOG_ERROR,
    "putty key set success",
};

// A null name and an empty one both count as missing.
bool nonEmpty(const char *text) { return text != nullptr && text[0] != 0; }

// The checks every setter makes first: 0, or -1 with the error pushed.
int checkSetter(const tavu_ssh_session_ctx *ctx, const char *file1, const char *file2, const uint32_t *passLen,
                const SetterTexts &t) {
    // Cleared before the first check, so the ring afterwards holds only errors pushed since this
    // call began.
    tavu_ssh_error_clear();
    if (ctx == nullptr || !nonEmpty(file1) || !nonEmpty(file2) || passLen == nullptr || *passLen > kPassphraseMax) {
        fail(TAVU_SSH_LOG_ERROR, t.invalid, t.funcId, TAVU_SSH_ERR_CFG_INVALID_PARAMS);
        return -1;
    }
    // Keys can be replaced only before the connection starts; in any other major state the setter
    // refuses.
    if (ctx->major != TAVU_SSH_STATE_IDLE) {
        fail(TAVU_SSH_LOG_ERROR, t.busy, t.funcId, TAVU_SSH_ERR_CFG_SESSION_BUSY);
        return -1;
    }
    return 0;
}

// The copy includes the terminating zero: "id_rsa" takes 7 bytes. Null means the allocation
// failed; nothing is logged here, as the caller picks the text.
char *copyName(const char *name) {
    size_t n = std::strlen(name) + 1;
    char *copy = nullptr;
    if (tavu_sftp_malloc(&copy, n) != 0) return nullptr;
    std::memcpy(copy, name, n);
    return copy;
}

// Measures the name with strlen, so it must be zero-terminated. The pointer is taken by reference
// and cleared, so a second call does nothing.
void wipeFreeName(char *&name) {
    if (name == nullptr) return;
    SEC_cleanse(name, static_cast<uint32_t>(std::strlen(name)));
    tavu_sftp_free(name);
    name = nullptr;
}

// Installs the loaded keys with copies of the file names and the
// passphrase, releasing what was installed before. Takes the keys (freed on
// failure) and wipes and frees the passphrase buffer. 0 or -1; a failure
// leaves the installed material as it was.
int install(tavu_ssh_session_ctx *ctx, const char *prvFile, const char *pubFile, SEC_PKEY_S *prv, SEC_PKEY_S *pub,
            uint8_t *buf, uint32_t passLen, const SetterTexts &t) {
    // The three allocations come before any change to the context, and each is tried only if the
    // one before it succeeded. The first failure selects the text to report.
    char *prvName = copyName(prvFile);
    char *pubName = prvName == nullptr ? nullptr : copyName(pubFile);
    uint8_t *pass = nullptr;
    const char *failed = prvName == nullptr ? t.mallocPrivate : pubName == nullptr ? t.mallocPublic : nullptr;
    // At least one byte, also for an empty passphrase.
    if (failed == nullptr && tavu_sftp_malloc(&pass, passLen == 0 ? 1 : passLen) != 0) failed = t.mallocPassphrase;
    if (failed != nullptr) {
        fail(TAVU_SSH_LOG_FATAL, failed, t.funcId, TAVU_SSH_ERR_MALLOC);
        wipeFreeName(prvName);
        wipeFreeName(pubName);
        CRYPT_PKEY_free(prv);
        CRYPT_PKEY_free(pub);
        wipeFreePassphrase(buf);
        return -1;
    }
    if (passLen != 0) std::memcpy(pass, buf, passLen);
    wipeFreePassphrase(buf);

    // Nothing can fail from here on, so the old material can go. The new names and passphrase are
    // separate copies, so they stay valid even if the caller passed pointers to the fields being
    // released.
    wipeFreeName(ctx->prv_key_file);
    CRYPT_PKEY_free(ctx->client_prv_key);
    wipeFreeName(ctx->pub_key_file);
    CRYPT_PKEY_free(ctx->client_pub_key);
    tavu_ssh_bytes_wipe_free(&ctx->passphrase);
    ctx->prv_key_file = prvName;
    ctx->client_prv_key = prv;
    ctx->pub_key_file = pubName;
    ctx->client_pub_key = pub;
    // For an empty passphrase data points to a one-byte block while len is 0, so len has to be
    // consulted before data is read.
    ctx->passphrase.data = pass;
    ctx->passphrase.len = passLen;
    TAVU_SSH_LOG(t.successLevel, "%s", t.success);
    return 0;
}

// A public-only RSA key {n, e} of an RSA key pair, or null.
SEC_PKEY_S *rsaPublicOf(const SEC_PKEY_S *prv) {
    SEC_PKEY_S *pub = CRYPT_PKEY_new();
    if (pub == nullptr) {
        fail(TAVU_SSH_LOG_ERROR, "New key generation failed", kFuncRsaLoad, TAVU_SSH_ERR_KEY_CRYPT_NEW);
        return nullptr;
    }
    const auto *src = static_cast<const SEC_RsaKey_S *>(prv->body);
    SEC_RsaKey_S *body = nullptr;
    if (tavu_sftp_calloc(&body, 1, sizeof(*body)) != 0) {
        fail(TAVU_SSH_LOG_FATAL, "Memory allocation failed", kFuncRsaLoad, TAVU_SSH_ERR_CALLOC);
        CRYPT_PKEY_free(pub);
        return nullptr;
    }
    // The body is attached to pub before its numbers are allocated, so the failure path below
    // releases through pub alone.
    body->kind = SEC_PKEY_KIND_PUBLIC;
    pub->type = CID_RSA;
    pub->body = body;
    if (tavu_sftp_calloc(&body->numbers, SEC_RSA_PUB_NUMBERS, sizeof(SEC_BigInt_S)) != 0) {
        fail(TAVU_SSH_LOG_FATAL, "Memory allocation failed", kFuncRsaLoad, TAVU_SSH_ERR_CALLOC);
        CRYPT_PKEY_free(pub);
        return nullptr;
    }
    body->numbers[0] = src->numbers[0];
    body->numbers[1] = src->numbers[1];
    // The size counts whole bytes of the modulus: a length of 256 gives 2048 bits.
    body->bits = 8 * src->numbers[0].length;
    return pub;
}

} // namespace

// passLen must not be null, and neither may ctx when no passphrase is given. The setters check
// both before they call this.
uint8_t *tavu_ssh_get_key_passphrase(tavu_ssh_session_ctx *ctx, const char *prvKeyFile, const uint8_t *passphrase,
                                     uint32_t *passLen) {
    return getPassphrase(ctx, prvKeyFile, passphrase, passLen, false);
}

uint8_t *tavu_ssh_get_putty_passphrase(tavu_ssh_session_ctx *ctx, const char *puttyKeyFile,
                                       const uint8_t *passphrase, uint32_t *passLen) {
    return getPassphrase(ctx, puttyKeyFile, passphrase, passLen, true);
}

// Each step runs only if the one before it succeeded, and the first failure falls through to the
// common cleanup. If the callback supplied the passphrase, *passLen holds its length afterwards
// and must be set to 0 again before another call that relies on the callback.
int tavu_ssh_set_key_pair(tavu_ssh_session_ctx *ctx, const char *prvKeyFile, const char *pubKeyFile,
                          const uint8_t *passphrase, uint32_t *passLen) {
    if (checkSetter(ctx, prvKeyFile, pubKeyFile, passLen, kKeyPairTexts) != 0) return -1;
    uint8_t *buf = tavu_ssh_get_key_passphrase(ctx, prvKeyFile, passphrase, passLen);
    if (buf == nullptr) return -1;
    SEC_PKEY_S *prv = tavu_load_pvt_key(prvKeyFile, buf, *passLen, 1);
    SEC_PKEY_S *pub = nullptr;
    if (prv == nullptr) {
        fail(TAVU_SSH_LOG_ERROR, "key pair set pvt key file load failed", kFuncKeyPair, TAVU_SSH_ERR_KEY_LOAD);
    } else if ((pub = tavu_load_pub_key(pubKeyFile)) == nullptr) {
        fail(TAVU_SSH_LOG_ERROR, "keypair set pub key file loading failed", kFuncKeyPair, TAVU_SSH_ERR_KEY_LOAD);
    } else if (CRYPT_PKEY_checkKeyPairEx(pub, prv) != 1) {
        // Both files were read but their keys do not form a pair. The reason code sets this case
        // apart from the load failures above.
        fail(TAVU_SSH_LOG_ERROR, "key pair set pub key file loading failed", kFuncKeyPair,
             TAVU_SSH_ERR_CFG_KEY_MATCH);
    } else {
        // install takes over both keys and the buffer, whether it succeeds or not, so the cleanup
        // below must not run after it.
        return install(ctx, prvKeyFile, pubKeyFile, prv, pub, buf, *passLen, kKeyPairTexts);
    }
    CRYPT_PKEY_free(prv);
    CRYPT_PKEY_free(pub);
    wipeFreePassphrase(buf);
    return -1;
}

int session_client_rsa_private_key(tavu_ssh_session_ctx *ctx, const char *prvKeyFile, const uint8_t *passphrase,
                                   uint32_t *passLen) {
    // There is one file only, so it stands in for both names, here and in install; the context
    // then holds two separate copies of the same name.
    if (checkSetter(ctx, prvKeyFile, prvKeyFile, passLen, kRsaTexts) != 0) return -1;
    uint8_t *buf = tavu_ssh_get_key_passphrase(ctx, prvKeyFile, passphrase, passLen);
    if (buf == nullptr) return -1;
    SEC_PKEY_S *prv = tavu_load_pvt_key(prvKeyFile, buf, *passLen, 0);
    SEC_PKEY_S *pub = nullptr;
    if (prv == nullptr) {
        fail(TAVU_SSH_LOG_ERROR, "rsa key pair set pvt key file load failed", kFuncRsaLoad, TAVU_SSH_ERR_KEY_LOAD);
    } else if ((pub = rsaPublicOf(prv)) == nullptr) {
        // rsaPublicOf has said why.
    } else if (CRYPT_PKEY_checkKeyPairEx(pub, prv) != 1) {
        fail(TAVU_SSH_LOG_ERROR, "rsa key pair set pub key file loading failed", kFuncRsaLoad,
             TAVU_SSH_ERR_CFG_KEY_MATCH);
    } else {
        return install(ctx, prvKeyFile, prvKeyFile, prv, pub, buf, *passLen, kRsaTexts);
    }
    CRYPT_PKEY_free(prv);
    CRYPT_PKEY_free(pub);
    wipeFreePassphrase(buf);
    return -1;
}

int tavu_ssh_set_putty_key(tavu_ssh_session_ctx *ctx, const char *puttyKeyFile, const uint8_t *passphrase,
                           uint32_t *passLen) {
    if (checkSetter(ctx, puttyKeyFile, puttyKeyFile, passLen, kPuttyTexts) != 0) return -1;
    uint8_t *buf = tavu_ssh_get_putty_passphrase(ctx, puttyKeyFile, passphrase, passLen);
    if (buf == nullptr) return -1;
    SEC_PKEY_S *pub = nullptr;
    // The loader delivers both halves, the public key through &pub, so there is no second file to
    // read and no pair check here.
    SEC_PKEY_S *prv = tavu_load_pvt_key_putty(puttyKeyFile, buf, *passLen, &pub, 1);
    if (prv == nullptr) {
        fail(TAVU_SSH_LOG_ERROR, "putty key set pvt key file load failed", kFuncPutty, TAVU_SSH_ERR_KEY_LOAD);
        wipeFreePassphrase(buf);
        return -1;
    }
    return install(ctx, puttyKeyFile, puttyKeyFile, prv, pub, buf, *passLen, kPuttyTexts);
}

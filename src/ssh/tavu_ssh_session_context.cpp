// Session contexts: creation with the defaults or from a common context,
// release, and the configuration calls.
#include "ssh/tavu_ssh_session_context.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Builds, configures and destroys the context that a session works on. Creation zeroes the
// structure, fills in default algorithm lists and limits, puts both directions on the "none" rows,
// allocates the buffers and the channel list, and last lets a common context override the
// defaults. Because the structure starts zeroed, one release function can take down a context that
// was finished or one that failed halfway. Release wipes credentials and packet buffers before
// freeing them. The callback setters share one template that checks the arguments and stores the
// function with its user data.
const uint32_t kFuncCreate = 121;
const uint32_t kFuncResponseTimeout = 151;
const uint32_t kFuncServerVerifyCb = 162;
const uint32_t kFuncPasswordCb = 163;
const uint32_t kFuncPassphraseCb = 165;

const uint32_t kDefaultRekeyInterval = 1800;
const uint32_t kDefaultRekeySize = 0x40000000;

// The ids of the rows in table order, without the one given (0: none left
// out).
void fillList(tavu_ssh_algo_list *list, const tavu_ssh_algo_name *names, uint32_t rows, uint32_t leftOut = 0) {
    // The count doubles as the next free slot, so a skipped row leaves no gap: rows with ids 1, 2
    // and 3 and leftOut 2 give the ids 1, 3 and a count of 2. Table order is kept.
    list->count = 0;
    for (uint32_t i = 0; i < rows; i++)
        if (names[i].id != leftOut) list->ids[list->count++] = names[i].id;
}

// The wipe covers the characters up to the terminator, so the text must still be terminated when
// it gets here. The pointer is taken by reference and set to null, which makes a second call do
// nothing.
void wipeFreeText(char *&text) {
    if (text == nullptr) return;
    SEC_cleanse(text, static_cast<uint32_t>(std::strlen(text)));
    tavu_sftp_free(text);
    text = nullptr;
}

void freeText(char *&text) {
    tavu_sftp_free(text);
    text = nullptr;
}

void freeKey(SEC_PKEY_S *&key) {
    CRYPT_PKEY_free(key);
    key = nullptr;
}

void wipeFreeBuffer(tavu_ssh_buffer *b) {
    if (b->data != nullptr) {
        // The whole capacity is wiped, not just length, since an earlier and longer packet may
        // have left bytes beyond the current length.
        SEC_cleanse(b->data, b->capacity);
        tavu_sftp_free(b->data);
    }
    b->data = nullptr;
    b->capacity = b->length = 0;
}

// A new buffer of the initial size: true, or false after logging what.
bool allocBuffer(uint8_t **data, uint32_t *capacity, const char *failText) {
    // The capacity is set only after the allocation worked, so a buffer that failed keeps the
    // capacity 0 from the zeroed context.
    if (tavu_sftp_malloc(data, TAVU_SSH_BUFFER_INITIAL) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "%s", failText);
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_MALLOC);
        return false;
    }
    *capacity = TAVU_SSH_BUFFER_INITIAL;
    return true;
}

bool copyBytes(tavu_ssh_bytes *dst, const tavu_ssh_bytes &src) {
    // An empty source counts as success and leaves dst as it was. The destination must therefore
    // be empty beforehand, and a pointer already in it would be lost by the allocation below.
    if (src.data == nullptr || src.len == 0) return true;
    if (tavu_sftp_malloc(&dst->data, src.len) != 0) return false;
    std::memcpy(dst->data, src.data, src.len);
    dst->len = src.len;
    return true;
}

bool copyText(char **dst, const char *src) {
    if (src == nullptr) return true;
    // One byte more than strlen, so that the terminator is copied along with the text.
    size_t n = std::strlen(src) + 1;
    if (tavu_sftp_malloc(dst, n) != 0) return false;
    std::memcpy(*dst, src, n);
    return true;
}

bool copyKey(SEC_PKEY_S **dst, const SEC_PKEY_S *src) {
    if (src == nullptr) return true;
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    if (key == nullptr) return false;
    // A DSA key needs a second call for its parameters. The destination is set only when both
    // copies worked; a half-copied key is freed here and not handed out.
    if (CRYPT_PKEY_copy(src, key) != 0 ||
        (CRYPT_PKEY_type(src) == CID_DSA && CRYPT_PKEY_copyParam(src, key) != 0)) {
        CRYPT_PKEY_free(key);
        return false;
    }
    *dst = key;
    return true;
}

// Copies a common context's configuration: 0, or -1 after logging the
// field that failed.
int initFromCommon(tavu_ssh_session_ctx *ctx, const tavu_ssh_common_ctx *c) {
    // The algorithm lists are plain values and replace the defaults set at creation. Names,
    // passwords and keys are duplicated instead, because the session frees its own when it is
    // released and the common context must keep its copies.
    ctx->cipher_c2s = c->cipher_c2s;
    ctx->cipher_s2c = c->cipher_s2c;
    ctx->mac_c2s = c->mac_c2s;
    ctx->mac_s2c = c->mac_s2c;
    ctx->comp_c2s = c->comp_c2s;
    ctx->comp_s2c = c->comp_s2c;
    ctx->kex = c->kex;
    ctx->hostkey = c->hostkey;
    ctx->auth = c->auth;
    ctx->comp_level = c->comp_level;
    const char *fail = nullptr;
    if (!copyBytes(&ctx->user, c->user))
        fail = "Init username failed";
    else if (!copyBytes(&ctx->password, c->password))
        fail = "Init password failed";
    else if (!copyText(&ctx->pub_key_file, c->pub_key_file))
        fail = "Init pubkey filename failed";
    else if (!copyKey(&ctx->client_pub_key, c->client_pub_key))
        fail = "Init pubkey key failed";
    else if (!copyText(&ctx->prv_key_file, c->prv_key_file))
        fail = "Init prvkey filename failed";
    else if (!copyKey(&ctx->client_prv_key, c->client_prv_key))
        fail = "Init prvkey key failed";
    else if (!copyBytes(&ctx->passphrase, c->passphrase))
        fail = "Init passphrase failed";
    // Fields copied before the failure stay in ctx; nothing is undone here, and the caller
    // releases the whole context.
    if (fail != nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", fail);
        return -1;
    }
    ctx->response_timeout = c->response_timeout;
    ctx->rekey_interval = c->rekey_interval;
    ctx->rekey_size = c->rekey_size;
    // The user data pointers are shared, not duplicated, so what they point to must stay valid as
    // long as this session may call back.
    ctx->password_change_cb = c->password_change_cb;
    ctx->password_change_data = c->password_change_data;
    ctx->password_cb = c->password_cb;
    ctx->password_data = c->password_data;
    ctx->passphrase_cb = c->passphrase_cb;
    ctx->passphrase_data = c->passphrase_data;
    ctx->banner_cb = c->banner_cb;
    ctx->banner_data = c->banner_data;
    ctx->debug_cb = c->debug_cb;
    ctx->debug_data = c->debug_data;
    ctx->server_verify_cb = c->server_verify_cb;
    ctx->server_verify_data = c->server_verify_data;
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "init from common context success");
    return 0;
}

} // namespace

void tavu_ssh_bytes_wipe_free(tavu_ssh_bytes *b) {
    if (b->data != nullptr) {
        SEC_cleanse(b->data, b->len);
        tavu_sftp_free(b->data);
    }
    b->data = nullptr;
    b->len = 0;
}

// Releases what a direction holds, both the state in use and the pending one, and puts it back on
// the "none" rows. The release functions are found through the algorithm rows, so they have to run
// before the memset clears the row pointers. On zeroed memory the loops find nothing to release,
// which lets creation use this function for its first setup.
void tavu_ssh_direction_reset(tavu_ssh_direction_state *d, bool encrypting) {
    // The final calls write nothing for whole blocks without padding; the
    // room they may use is wiped all the same.
    uint8_t scratch[1024];
    // Index 0 is the state in use and index 1 the pending one. Rows and contexts are paired by
    // index, so that a context is finished by the algorithm that made it even when the two differ.
    const tavu_ssh_cipher_algo *cipherRows[2] = {d->cipher, d->pending_cipher};
    CRYPT_SYM_CTX **cipherCtxs[2] = {&d->cipher_ctx, &d->pending_cipher_ctx};
    for (int i = 0; i < 2; i++) {
        if (*cipherCtxs[i] == nullptr || cipherRows[i] == nullptr) continue;
        // The flag must match the direction: creation passes true for write and false for read.
        // The call gets the address of the context pointer, not a copy of it.
        tavu_ssh_cipher_final_fn final = encrypting ? cipherRows[i]->encrypt_final : cipherRows[i]->decrypt_final;
        if (final != nullptr) final(cipherCtxs[i], scratch);
    }
    SEC_cleanse(scratch, sizeof scratch);
    const tavu_ssh_mac_algo *macRows[2] = {d->mac, d->pending_mac};
    uint8_t **macKeys[2] = {&d->mac_key, &d->pending_mac_key};
    for (int i = 0; i < 2; i++) {
        // The key length comes from the same row as the key, as the state itself is not asked for
        // one.
        if (*macKeys[i] != nullptr && macRows[i] != nullptr && macRows[i]->free_key != nullptr)
            macRows[i]->free_key(macKeys[i], macRows[i]->key_len);
    }
    const tavu_ssh_comp_algo *compRows[2] = {d->comp, d->pending_comp};
    void **compCtxs[2] = {&d->comp_ctx, &d->pending_comp_ctx};
    for (int i = 0; i < 2; i++) {
        if (*compCtxs[i] != nullptr && compRows[i] != nullptr && compRows[i]->free != nullptr)
            compRows[i]->free(compCtxs[i]);
    }
    std::memset(d, 0, sizeof *d);
    // After this the row pointers are not null, so code that uses a direction before the first key
    // exchange finds the "none" rows.
    d->cipher = d->pending_cipher = &tavu_ssh_cipher_none;
    d->mac = d->pending_mac = &tavu_ssh_mac_none;
    d->comp = d->pending_comp = &tavu_ssh_comp_none;
}

// The result is a complete context or null; a failure on the way releases what was built so far.
// The caller owns the context and gives it back with tavu_ssh_free_session_context.
tavu_ssh_session_ctx *tavu_ssh_get_session_context(const tavu_ssh_common_ctx *common) {
    tavu_ssh_error_clear();
    tavu_ssh_session_ctx *ctx = nullptr;
    if (tavu_sftp_calloc(&ctx, 1, sizeof(tavu_ssh_session_ctx)) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "get session context malloc failed");
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_MALLOC);
        return nullptr;
    }
    // No "none" cipher or MAC unless a caller names it: a server offering
    // it must never leave a session in the clear or unauthenticated.
    fillList(&ctx->cipher_c2s, tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT, TAVU_SSH_CIPHER_NONE);
    fillList(&ctx->cipher_s2c, tavu_ssh_cipher_names, TAVU_SSH_CIPHER_COUNT, TAVU_SSH_CIPHER_NONE);
    fillList(&ctx->mac_c2s, tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT, TAVU_SSH_MAC_NONE);
    fillList(&ctx->mac_s2c, tavu_ssh_mac_names, TAVU_SSH_MAC_COUNT, TAVU_SSH_MAC_NONE);
    fillList(&ctx->comp_c2s, tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT);
    fillList(&ctx->comp_s2c, tavu_ssh_comp_names, TAVU_SSH_COMP_COUNT);
    fillList(&ctx->kex, tavu_ssh_kex_names, TAVU_SSH_KEX_COUNT);
    fillList(&ctx->hostkey, tavu_ssh_hostkey_names, TAVU_SSH_HOSTKEY_COUNT);
    fillList(&ctx->auth, tavu_ssh_auth_names, TAVU_SSH_AUTH_COUNT);
    ctx->comp_level = 1;
    ctx->rekey_interval = kDefaultRekeyInterval;
    ctx->rekey_size = kDefaultRekeySize;
    ctx->response_timeout = TAVU_SSH_MODE_BLOCKING;
    // The rows must be set before any failure below can lead to a release, and before the session
    // is used at all.
    tavu_ssh_direction_reset(&ctx->write, true);
    tavu_ssh_direction_reset(&ctx->read, false);

    // The && chain stops at the first allocation that fails. The buffers after it stay null, which
    // the release below tolerates.
    bool ok = allocBuffer(&ctx->rd.payld, &ctx->rd.payld_cap, "get session context malloc RdbuffPayld failed") &&
              allocBuffer(&ctx->wt.data, &ctx->wt.capacity, "get session context malloc Wtbuff failed") &&
              allocBuffer(&ctx->rd_data.data, &ctx->rd_data.capacity, "get session context malloc Rdbuffdata failed") &&
              allocBuffer(&ctx->wt_data.data, &ctx->wt_data.capacity, "get session context malloc Wtbuffdata failed") &&
              allocBuffer(&ctx->kex_buf.data, &ctx->kex_buf.capacity, "get session context malloc Keyxbuff failed");
    if (ok && tavu_sftp_calloc(&ctx->channels, 1, sizeof(tavu_ssh_channel_list)) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "get session context malloc channel brigade failed");
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_MALLOC);
        ok = false;
    }
    if (!ok) {
        // The release function is called directly, not through tavu_ssh_free_session_context,
        // which would first clear the error just pushed.
        tavu_ssh_release_session_context(&ctx);
        return nullptr;
    }
    // This comes last so that the common context's values win over the defaults. initFromCommon
    // only logs its failure, so the error code for the caller is pushed here.
    if (common != nullptr && initFromCommon(ctx, common) != 0) {
        tavu_ssh_release_session_context(&ctx);
        tavu_ssh_error_push(kFuncCreate, TAVU_SSH_ERR_CFG_COMMON_CTX);
        return nullptr;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "get session context success");
    return ctx;
}

// The public entry: it starts with an empty error queue, which the internal release deliberately
// leaves alone for the creation path.
void tavu_ssh_free_session_context(tavu_ssh_session_ctx **ctx) {
    tavu_ssh_error_clear();
    tavu_ssh_release_session_context(ctx);
}

void tavu_ssh_release_session_context(tavu_ssh_session_ctx **pctx) {
    // A null address and a null context are both accepted and only logged. As *pctx is set to null
    // at the end, releasing the same variable twice is harmless.
    tavu_ssh_session_ctx *ctx = pctx != nullptr ? *pctx : nullptr;
    if (ctx == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "session context invalid");
        return;
    }
    tavu_ssh_bytes_wipe_free(&ctx->user);
    tavu_ssh_bytes_wipe_free(&ctx->password);
    tavu_ssh_bytes_wipe_free(&ctx->new_password);
    // Installed key material: always released together, whichever file
    // names are set.
    // The RSA-only and PuTTY setters keep the private key file's name here.
    wipeFreeText(ctx->pub_key_file);
    freeKey(ctx->client_pub_key);
    freeKey(ctx->client_prv_key);
    wipeFreeText(ctx->prv_key_file);
    tavu_ssh_bytes_wipe_free(&ctx->passphrase);
    freeText(ctx->server_key_file);
    freeKey(ctx->server_key);
    // The reset releases the negotiated contexts and the channels' queues
    // and clears the read and write positions; the buffers go after it.
    tavu_ssh_session_reset(ctx);
    wipeFreeBuffer(&ctx->rd_data);
    wipeFreeBuffer(&ctx->wt_data);
    wipeFreeBuffer(&ctx->kex_buf);
    // Allocated at creation like the buffers above, but wiped and freed by hand; its pointer needs
    // no reset because ctx itself is freed below.
    if (ctx->wt.data != nullptr) SEC_cleanse(ctx->wt.data, ctx->wt.capacity);
    tavu_sftp_free(ctx->wt.data);
    // The packets read are wiped once here rather than one by one.
    if (ctx->rd.payld != nullptr) SEC_cleanse(ctx->rd.payld, ctx->rd.payld_cap);
    tavu_sftp_free(ctx->rd.payld);
    // Creation does not allocate this buffer, so it is still null in a session that has not needed
    // it.
    if (ctx->rd.ahead != nullptr) SEC_cleanse(ctx->rd.ahead, ctx->rd.ahead_cap);
    tavu_sftp_free(ctx->rd.ahead);
    // The pool is an array inside the context, so it has to be wiped before the context is freed.
    SEC_cleanse(ctx->pad_pool, sizeof ctx->pad_pool);
    // The list goes after the session reset, which still needs it to release the channels' queues.
    tavu_sftp_free(ctx->channels);
    tavu_sftp_free(ctx);
    *pctx = nullptr;
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "free session context success");
}

// Unlike the setters, this does not clear the error queue first, so an earlier error stays
// readable. A null context gives -1 and pushes an error.
int64_t tavu_ssh_get_response_timeout(const tavu_ssh_session_ctx *ctx) {
    if (ctx == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "response timeout get invalid parameters");
        tavu_ssh_error_push(kFuncResponseTimeout, TAVU_SSH_ERR_CFG_INVALID_PARAMS);
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "response timeout get success");
    return ctx->response_timeout;
}

namespace {

// The member pointers name the two fields to set, so one body serves the callback types while the
// compiler still checks that cb fits its field. A null cb is refused, so a callback can be
// replaced but not removed this way; null user data is accepted.
template <class Cb>
int setCallback(tavu_ssh_session_ctx *ctx, Cb cb, void *userData, Cb tavu_ssh_session_ctx::*cbField,
                void *tavu_ssh_session_ctx::*dataField, uint32_t funcId, const char *okText, const char *failText) {
    tavu_ssh_error_clear();
    if (ctx == nullptr || cb == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", failText);
        tavu_ssh_error_push(funcId, TAVU_SSH_ERR_CFG_INVALID_PARAMS);
        return -1;
    }
    // Both fields are replaced together, so that a new callback is not left with the previous
    // one's user data.
    ctx->*cbField = cb;
    ctx->*dataField = userData;
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", okText);
    return 0;
}

} // namespace

// This replaces a callback taken over from a common context for this session alone; the common
// context keeps its own.
int tavu_ssh_set_server_verify_cb(tavu_ssh_session_ctx *ctx, tavu_ssh_server_verify_cb cb, void *userData) {
    return setCallback(ctx, cb, userData, &tavu_ssh_session_ctx::server_verify_cb,
                       &tavu_ssh_session_ctx::server_verify_data, kFuncServerVerifyCb,
                       "server verification cb set success", "server verification cb set invalid parameters");
}

int tavu_ssh_set_password_cb(tavu_ssh_session_ctx *ctx, tavu_ssh_password_cb cb, void *userData) {
    return setCallback(ctx, cb, userData, &tavu_ssh_session_ctx::password_cb, &tavu_ssh_session_ctx::password_data,
                       kFuncPasswordCb, "password cb set success", "password cb set invalid parameters");
}

int tavu_ssh_set_passphrase_cb(tavu_ssh_session_ctx *ctx, tavu_ssh_passphrase_cb cb, void *userData) {
    return setCallback(ctx, cb, userData, &tavu_ssh_session_ctx::passphrase_cb,
                       &tavu_ssh_session_ctx::passphrase_data, kFuncPassphraseCb, "passphrase cb set success",
                       "passphrase cb set invalid parameters");
}

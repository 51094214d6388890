// User authentication.
#include "ssh/tavu_ssh_auth.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_utility.h"
#include "tavu_sftposal.h"

namespace {

// Carries out the client side of SSH user authentication as a state machine that can be resumed.
// The run function at the end sends a "none" request to learn the server's methods, matches them
// with the client's preferences, then tries password or public key and falls back to the second
// choice on failure. The outer state is kept in minor, the step within a method in method_step.
// Requests are built in wt_data and replies read into rd_data. A pending code travels up to the
// caller with these states unchanged, so the next call repeats the interrupted step.
const uint32_t kFuncPubkey = 166;
const uint32_t kFuncPassword = 167;
const uint32_t kFuncAuth = 168;

const char kService[] = "ssh-connection";
const uint32_t kServerMethodsMax = 10;

// One field of a request, written as an SSH string. It borrows its data, so the owner must outlive
// the writing of the request.
struct Piece {
    const void *data;
    uint32_t len;
};

Piece text(const char *t) { return {t, static_cast<uint32_t>(std::strlen(t))}; }

// The row follows the type of the client's own key, not the host key algorithm negotiated with the
// server. A key that is not RSA is treated as DSS.
const tavu_ssh_hostkey_algo *clientKeyRow(const tavu_ssh_session_ctx *s) {
    return CRYPT_PKEY_type(s->client_pub_key) == CID_RSA ? &tavu_ssh_hostkey_rsa : &tavu_ssh_hostkey_dss;
}

// The size comes in as 64 bits so that a sum of 32-bit lengths cannot wrap; the limit is checked
// before it is narrowed for the allocation.
int ensureWt(tavu_ssh_session_ctx *s, uint64_t need) {
    if (need <= s->wt_data.capacity) return 0;
    if (need > TAVU_SSH_MAX_BUFFER) return -1;
    return tavu_ssh_grow_buffer(&s->wt_data.data, &s->wt_data.capacity, static_cast<uint32_t>(need));
}

// Builds the request of the given kind in Wtbuffdata: 0 or -1.
int build(uint32_t kind, tavu_ssh_session_ctx *s) {
    // The comparisons rely on the order of the kinds: none, password, password change, public-key
    // query, signed public key. A new kind has to fit into that order.
    const char *method = kind == TAVU_SSH_REQ_NONE ? "none"
                         : kind <= TAVU_SSH_REQ_PASSWORD_CHANGE ? "password"
                                                                : "publickey";
    Piece fields[3] = {};
    uint32_t nFields = 0;
    uint8_t *blob = nullptr;
    uint32_t blobLen = 0;
    const tavu_ssh_hostkey_algo *row = nullptr;
    if (kind == TAVU_SSH_REQ_PASSWORD) {
        fields[nFields++] = {s->password.data, s->password.len};
    } else if (kind == TAVU_SSH_REQ_PASSWORD_CHANGE) {
        // The old password goes first and the new one second; the order of the fields here is
        // their order on the wire.
        fields[nFields++] = {s->password.data, s->password.len};
        fields[nFields++] = {s->new_password.data, s->new_password.len};
    } else if (kind >= TAVU_SSH_REQ_PUBKEY_QUERY) {
        if (s->hostkey_row == nullptr || s->client_pub_key == nullptr) return -1;
        row = clientKeyRow(s);
        if (row->encode_pub_blob == nullptr || (blobLen = row->encode_pub_blob(&blob, s->client_pub_key)) == 0 ||
            blob == nullptr)
            return -1;
        fields[nFields++] = text(row->name);
        fields[nFields++] = {blob, blobLen};
    }
    // Type byte, three strings with 4-byte lengths, and one byte for the flag. For user "bob" and
    // password "secret" that is 1 + 7 + 18 + 12 + 1 = 39, and the loop adds 4 + 6, giving 49. A
    // "none" request has no flag and leaves that byte spare.
    uint64_t need = 1 + 4ull + s->user.len + 4 + sizeof kService - 1 + 4 + std::strlen(method) + 1;
    for (uint32_t i = 0; i < nFields; i++) need += 4ull + fields[i].len;
    // The signed request adds the signature blob: room for a 4096-bit RSA
    // signature or a DSA one.
    const uint32_t sigRoom = 4 + 4 + 7 + 4 + 1024;
    // Room for the signature is reserved now, because growing the buffer later could move it and
    // leave p pointing at the old memory.
    if (ensureWt(s, need + (kind == TAVU_SSH_REQ_PUBKEY_SIGNED ? sigRoom : 0)) != 0) {
        tavu_sftp_free(blob);
        return -1;
    }
    uint8_t *p = s->wt_data.data;
    uint32_t pos = 0;
    p[pos++] = 50;
    pos += tavu_ssh_put_string(p + pos, s->user.data, s->user.len);
    pos += tavu_ssh_put_string(p + pos, kService, sizeof kService - 1);
    pos += tavu_ssh_put_string(p + pos, method, static_cast<uint32_t>(std::strlen(method)));
    // The flag is true when a new password or a signature follows, and false for a plain password
    // or a key query. A "none" request ends after the method name.
    if (kind != TAVU_SSH_REQ_NONE) {
        tavu_ssh_put_boolean(p + pos, kind == TAVU_SSH_REQ_PASSWORD_CHANGE || kind == TAVU_SSH_REQ_PUBKEY_SIGNED);
        pos++;
    }
    for (uint32_t i = 0; i < nFields; i++) pos += tavu_ssh_put_string(p + pos, fields[i].data, fields[i].len);
    // The blob can go only now, since the fields written by the loop point into it.
    tavu_sftp_free(blob);
    if (kind == TAVU_SSH_REQ_PUBKEY_SIGNED) {
        // Signed: string session id, then the request from its type byte
        // through the key blob.
        uint8_t *data = nullptr;
        // With a 20-byte session id and a request of 300 bytes this is 4 + 20 + 300 = 324.
        // Including the session id ties the signature to this connection, so it is of no use in
        // another.
        const uint64_t dataLen = 4ull + s->session_id.len + pos;
        if (s->session_id.data == nullptr || s->client_prv_key == nullptr || row->sign == nullptr ||
            tavu_sftp_malloc(&data, static_cast<size_t>(dataLen)) != 0)
            return -1;
        uint32_t off = tavu_ssh_put_string(data, s->session_id.data, s->session_id.len);
        std::memcpy(data + off, p, pos);
        uint8_t *sig = nullptr;
        int sigLen = row->sign(s->client_prv_key, CID_SHA1, data, static_cast<uint32_t>(dataLen), &sig);
        tavu_sftp_free(data);
        // The sign of sigLen is tested before the cast, which would turn a negative value into a
        // huge one. The 4 is the length prefix that put_string writes before the signature.
        if (sigLen <= 0 || sig == nullptr || static_cast<uint64_t>(sigLen) + 4 > s->wt_data.capacity - pos) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "pubkey sign failed");
            tavu_sftp_free(sig);
            return -1;
        }
        pos += tavu_ssh_put_string(p + pos, sig, static_cast<uint32_t>(sigLen));
        tavu_sftp_free(sig);
    }
    s->wt_data.length = pos;
    return 0;
}

// The old length is cleared first, so that an earlier reply is not taken for the new one. Callers
// look at the type only after a result of 0.
int readReply(tavu_ssh_session_ctx *s) {
    s->rd_data.length = 0;
    return tavu_ssh_packet_read(s, &s->rd_data.data, &s->rd_data.capacity, &s->rd_data.length, 0,
                                TAVU_SSH_MSG_USERAUTH_SUCCESS);
}

uint8_t replyType(const tavu_ssh_session_ctx *s) { return s->rd_data.length == 0 ? 0 : s->rd_data.data[0]; }

// Codes that the caller has to receive unchanged, because trying another method on this connection
// makes no sense for them. Other failures become -1 and allow the fallback.
bool stopsHere(int rc) {
    return tavu_ssh_is_pending_code(rc) || tavu_ssh_is_socket_code(rc) ||
           rc == static_cast<int>(TAVU_SSH_ERR_SESSION_DISCONNECTED);
}

// A zeroed 255-byte buffer filled by a callback; null when it fails.
uint8_t *newSecretBuffer() {
    uint8_t *buf = nullptr;
    if (tavu_sftp_calloc(&buf, 1, TAVU_SSH_SECRET_INPUT_MAX) != 0) return nullptr;
    return buf;
}

// Wipes the full buffer size whatever length was used, so it fits only buffers from
// newSecretBuffer. The pointer is passed by reference and becomes null.
void wipeFree(uint8_t *&buf) {
    SEC_cleanse(buf, TAVU_SSH_SECRET_INPUT_MAX);
    tavu_sftp_free(buf);
    buf = nullptr;
}

// Performs one step: 0 means go on with the next step, 1 authenticated, anything else a pending
// code or a failure. method_step advances only after a step has succeeded, so a pending send or
// read is repeated as it was.
int passwordStep(tavu_ssh_session_ctx *s) {
    switch (s->method_step) {
    case TAVU_SSH_PASSWORD_GET: {
        // A password already held by the session is used as it is, without asking the callback.
        if (s->password.data == nullptr) {
            uint8_t *buf = newSecretBuffer();
            if (buf == nullptr) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "not allocated memory for password");
                return -1;
            }
            uint32_t len = 0;
            if (s->password_cb == nullptr) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Password callback is not set");
                wipeFree(buf);
                return -1;
            }
            if (s->password_cb(s->user.data, s->user.len, buf, &len, s->password_data) == -1) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Password callback returned fail");
                wipeFree(buf);
                return -1;
            }
            if (len > TAVU_SSH_SECRET_INPUT_MAX) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Password size is over the limit");
                wipeFree(buf);
                return -1;
            }
            // The session owns the buffer from here on.
            s->password.data = buf;
            s->password.len = len;
        }
        s->method_step = TAVU_SSH_PASSWORD_SEND;
        return 0;
    }
    case TAVU_SSH_PASSWORD_SEND: {
        int rc = tavu_ssh_userauth_build_request(TAVU_SSH_REQ_PASSWORD, s);
        if (rc != 0) return rc;
        s->method_step = TAVU_SSH_PASSWORD_REPLY;
        return 0;
    }
    case TAVU_SSH_PASSWORD_REPLY: {
        int rc = readReply(s);
        if (rc != 0) return rc;
        if (replyType(s) == TAVU_SSH_MSG_USERAUTH_SUCCESS) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Password authentication succeeded");
            return 1;
        }
        // The meaning of message 60 depends on the method in progress: here the server asks for a
        // new password, while under public key it accepts the offered key.
        if (replyType(s) == TAVU_SSH_MSG_USERAUTH_60) {
            s->method_step = TAVU_SSH_PASSWORD_CHANGE;
            return 0;
        }
        return -1;
    }
    case TAVU_SSH_PASSWORD_CHANGE: {
        // While a send is pending the change request is already built, so the user must not be
        // asked for a new password a second time.
        if (s->nb_state != TAVU_SSH_NB_PENDING) {
            if (s->password_change_cb == nullptr) return -1;
            uint8_t *buf = newSecretBuffer();
            if (buf == nullptr) return -1;
            uint32_t len = 0;
            if (s->password_change_cb(buf, &len, s->password_change_data) == -1 || len > TAVU_SSH_SECRET_INPUT_MAX) {
                wipeFree(buf);
                return -1;
            }
            tavu_ssh_bytes_wipe_free(&s->new_password);
            s->new_password.data = buf;
            s->new_password.len = len;
        }
        int rc = tavu_ssh_userauth_build_request(TAVU_SSH_REQ_PASSWORD_CHANGE, s);
        if (rc != 0) return rc;
        // Done after the send because the request needs both passwords. The copy moves ownership
        // to password, and clearing new_password keeps two fields from owning, and later freeing,
        // the same buffer.
        tavu_ssh_bytes_wipe_free(&s->password);
        s->password = s->new_password;
        s->new_password.data = nullptr;
        s->new_password.len = 0;
        s->method_step = TAVU_SSH_PASSWORD_REPLY;
        return 0;
    }
    default:
        return -1;
    }
}

// Offers the key without a signature first and signs only once the server has accepted it, which
// spares the signing for a key it would refuse. Results are as in passwordStep, with -2 added for
// a failure whose error word is already pushed.
int pubkeyStep(tavu_ssh_session_ctx *s) {
    switch (s->method_step) {
    case TAVU_SSH_PUBKEY_CHECK:
        if (s->pub_key_file == nullptr || s->client_pub_key == nullptr) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Keypair is not set");
            tavu_ssh_error_push(kFuncPubkey, TAVU_SSH_ERR_AUTH_NO_PUBKEY);
            return -2;
        }
        s->method_step = TAVU_SSH_PUBKEY_QUERY;
        return 0;
    case TAVU_SSH_PUBKEY_QUERY: {
        int rc = tavu_ssh_userauth_build_request(TAVU_SSH_REQ_PUBKEY_QUERY, s);
        if (rc != 0) return rc;
        s->method_step = TAVU_SSH_PUBKEY_REPLY;
        return 0;
    }
    case TAVU_SSH_PUBKEY_SIGNED: {
        int rc = tavu_ssh_userauth_build_request(TAVU_SSH_REQ_PUBKEY_SIGNED, s);
        if (rc != 0) return rc;
        s->method_step = TAVU_SSH_PUBKEY_REPLY;
        return 0;
    }
    // Both the query and the signed request get their answers here: message 60 leads to the signed
    // request, success ends the method.
    case TAVU_SSH_PUBKEY_REPLY: {
        int rc = readReply(s);
        if (rc != 0) return rc;
        if (replyType(s) == TAVU_SSH_MSG_USERAUTH_60) {
            s->method_step = TAVU_SSH_PUBKEY_SIGNED;
            return 0;
        }
        if (replyType(s) == TAVU_SSH_MSG_USERAUTH_SUCCESS) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Pubkey authentication succeeded");
            return 1;
        }
        return -1;
    }
    default:
        return -1;
    }
}

// Runs a method to its end: 0 authenticated, a pending or socket code, or
// -1 (error word pushed).
int runPassword(tavu_ssh_session_ctx *s) {
    for (;;) {
        const uint32_t at = s->method_step;
        int rc = passwordStep(s);
        if (rc == 0) continue;
        if (rc == 1) return 0;
        // Pending is not a failure: no error word is pushed, and the next call enters the loop at
        // the same step.
        if (tavu_ssh_is_pending_code(rc)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "packet pending-SSH error in password authentication");
            return rc;
        }
        static const struct {
            uint32_t step;
            uint32_t code;
            const char *text;
        } kFail[] = {
            {TAVU_SSH_PASSWORD_GET, TAVU_SSH_ERR_AUTH_NO_PASSWORD, "password authentication failed-No password assigned"},
            {TAVU_SSH_PASSWORD_SEND, TAVU_SSH_ERR_AUTH_SEND_PASSWORD,
             "password authentication failed-initial password failed"},
            {TAVU_SSH_PASSWORD_REPLY, TAVU_SSH_ERR_AUTH_PASSWORD_REPLY,
             "password authentication failed-get reply failed"},
            {TAVU_SSH_PASSWORD_CHANGE, TAVU_SSH_ERR_AUTH_CHANGE_PASSWORD,
             "password authentication failed-change password failed"},
        };
        for (const auto &f : kFail)
            if (f.step == at) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", f.text);
                tavu_ssh_error_push(kFuncPassword, f.code);
            }
        // A socket or disconnect code is passed on so that the run stops; any other failure
        // becomes -1, after which the next method may be tried.
        return stopsHere(rc) ? rc : -1;
    }
}

int runPubkey(tavu_ssh_session_ctx *s) {
    for (;;) {
        const uint32_t at = s->method_step;
        int rc = pubkeyStep(s);
        if (rc == 0) continue;
        if (rc == 1) return 0;
        if (rc == -2) return -1;
        if (tavu_ssh_is_pending_code(rc)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "packet pending-SSH error in pubkey authentication");
            return rc;
        }
        if (at == TAVU_SSH_PUBKEY_QUERY) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Pubkey authentication failed-send blob fail");
            tavu_ssh_error_push(kFuncPubkey, TAVU_SSH_ERR_AUTH_SEND_BLOB);
        } else if (at == TAVU_SSH_PUBKEY_SIGNED) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Pubkey authentication failed-send sign fail");
            tavu_ssh_error_push(kFuncPubkey, TAVU_SSH_ERR_AUTH_SEND_SIGN);
        } else if (at == TAVU_SSH_PUBKEY_REPLY) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Pubkey authentication failed-getreply fail");
            tavu_ssh_error_push(kFuncPubkey, TAVU_SSH_ERR_AUTH_PUBKEY_REPLY);
        }
        return stopsHere(rc) ? rc : -1;
    }
}

// The reply to "none": 0 authenticated, 1 methods chosen, else a failure.
int noneReply(tavu_ssh_session_ctx *s) {
    int rc = readReply(s);
    if (rc != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "read packet fail-Failed to get authentication list");
        if (tavu_ssh_is_pending_code(rc))
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "packet pending-SSH error in authentication");
        else if (tavu_ssh_is_socket_code(rc))
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Socket error in authentication");
        return rc;
    }
    const uint8_t type = replyType(s);
    if (type == TAVU_SSH_MSG_USERAUTH_SUCCESS) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "authentication succeeded-none authentication success");
        return 0;
    }
    if (type != TAVU_SSH_MSG_USERAUTH_FAILURE) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "authentication failed-none authentication fail for SSH context %p",
                 static_cast<const void *>(s));
    tavu_ssh_error_push(kFuncAuth, TAVU_SSH_ERR_AUTH_NONE);
    tavu_ssh_reader r;
    // The reader starts behind the type byte. The length is at least 1 here, since replyType gives
    // 0 for an empty reply and that does not pass as a failure message.
    tavu_ssh_reader_init(&r, s->rd_data.data + 1, s->rd_data.length - 1);
    const uint8_t *raw = nullptr;
    uint32_t rawLen = 0;
    // A copy of the reader fetches the raw list for the log, so r still stands at the start of the
    // list for the real parse.
    tavu_ssh_reader at = r;
    uint32_t ids[kServerMethodsMax] = {};
    uint32_t count = 0;
    if (tavu_ssh_read_string(&at, &raw, &rawLen) != 0 ||
        tavu_ssh_read_name_list(&r, ids, kServerMethodsMax, &count, tavu_ssh_auth_names, TAVU_SSH_AUTH_COUNT) != 0)
        return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Authetication method supported by server %.*s for sesssion context %p",
                 static_cast<int>(rawLen), reinterpret_cast<const char *>(raw), static_cast<const void *>(s));
    if (count == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "authentication failed for session context %p ,no authentication method match with "
                     "authentication supported by server",
                     static_cast<const void *>(s));
        tavu_ssh_error_push(kFuncAuth, TAVU_SSH_ERR_AUTH_TYPES_MISMATCH);
        return -1;
    }
    // The outer loop runs over the client's own list, so its order decides and not the server's:
    // with publickey, password on the client and "password,publickey" from the server, public key
    // is tried first. The listed test keeps a repeated id from taking both of the two places.
    s->method_count = 0;
    for (uint32_t i = 0; i < s->auth.count && i < TAVU_SSH_LIST_MAX && s->method_count < 2; i++) {
        const uint32_t id = s->auth.ids[i];
        bool offered = false;
        for (uint32_t j = 0; j < count; j++) offered = offered || ids[j] == id;
        const uint32_t entry = id == TAVU_SSH_AUTH_PASSWORD ? TAVU_SSH_AUTH_PASSWORD_METHOD : TAVU_SSH_AUTH_PUBKEY_METHOD;
        bool listed = false;
        for (uint32_t k = 0; k < s->method_count; k++) listed = listed || s->method_list[k] == entry;
        if (offered && !listed) s->method_list[s->method_count++] = entry;
    }
    // The server named methods known here, but none that the client's settings allow.
    if (s->method_count == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "authentication failed-no authentication method selected");
        tavu_ssh_error_push(kFuncAuth, TAVU_SSH_ERR_AUTH_TYPES_MISMATCH);
        return -1;
    }
    s->method_index = 0;
    return 1;
}

} // namespace

int tavu_ssh_userauth_build_request(uint32_t kind, tavu_ssh_session_ctx *s) {
    if (kind > TAVU_SSH_REQ_PUBKEY_SIGNED) return -1;
    // A pending request stays in wt_data and is sent again as it stands. Building it anew could
    // change bytes that are already partly sent, and would repeat the signing.
    if (s->nb_state != TAVU_SSH_NB_PENDING && build(kind, s) != 0) return -1;
    int rc = tavu_ssh_packet_write(s, s->wt_data.data, s->wt_data.length);
    if (tavu_ssh_is_pending_code(rc)) {
        s->nb_state = TAVU_SSH_NB_PENDING;
        return rc;
    }
    s->nb_state = 0;
    // The request may hold a password: it leaves no copy behind.
    SEC_cleanse(s->wt_data.data, s->wt_data.length);
    s->wt_data.length = 0;
    return rc;
}

// Returns 0 once authenticated, a pending code to call again, or a failure. The state lives in the
// session, so each call continues where the last one stopped.
int tavu_ssh_userauth_run(tavu_ssh_session_ctx *s) {
    for (;;) {
        switch (s->minor) {
        case TAVU_SSH_AUTH_CHECK_USER:
            if (s->user.data == nullptr || s->user.len == 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Invalid user Name-User name not set");
                return -1;
            }
            s->minor = TAVU_SSH_AUTH_SEND_NONE;
            continue;
        case TAVU_SSH_AUTH_SEND_NONE: {
            int rc = tavu_ssh_userauth_build_request(TAVU_SSH_REQ_NONE, s);
            if (rc != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "sending failed-None authentication not sent");
                return rc;
            }
            s->minor = TAVU_SSH_AUTH_READ_NONE;
            continue;
        }
        case TAVU_SSH_AUTH_READ_NONE: {
            int rc = noneReply(s);
            if (rc == 0) return 0;
            if (rc == 1) {
                s->minor = TAVU_SSH_AUTH_SELECT;
                continue;
            }
            if (rc == -1) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to get authentication list");
            return rc;
        }
        case TAVU_SSH_AUTH_SELECT:
            if (s->method_index >= s->method_count || s->method_index >= 2) return -1;
            // The entries of method_list are themselves values of minor, so the chosen entry
            // becomes the next state. method_step has to be set with it, because it still holds
            // the last step of the method tried before.
            s->minor = s->method_list[s->method_index];
            s->method_step = s->minor == TAVU_SSH_AUTH_PASSWORD_METHOD ? TAVU_SSH_PASSWORD_GET : TAVU_SSH_PUBKEY_CHECK;
            continue;
        case TAVU_SSH_AUTH_PASSWORD_METHOD:
        case TAVU_SSH_AUTH_PUBKEY_METHOD: {
            int rc = s->minor == TAVU_SSH_AUTH_PASSWORD_METHOD ? runPassword(s) : runPubkey(s);
            if (rc == 0) return 0;
            if (tavu_ssh_is_pending_code(rc)) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "packet pending-SSH error in authentication");
                return rc;
            }
            if (stopsHere(rc)) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Socket error in authentication");
                return rc;
            }
            // The test for a count above 0 keeps the unsigned subtraction from wrapping. With two
            // methods, index 0 is below 1 and moves on to the second; index 1 is not, and
            // authentication fails.
            if (s->method_count > 0 && s->method_index < s->method_count - 1) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Authentication method modified");
                s->method_index++;
                s->minor = TAVU_SSH_AUTH_SELECT;
                continue;
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "No alternative method-Authentication failed");
            return -1;
        }
        default:
            return -1;
        }
    }
}

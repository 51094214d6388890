// Reply checks of the SFTP client.
#include "sftp/tavu_sftp_common.h"

#include <cstring>

#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Judges the server's reply standing in the context's receive buffer and moves its useful part
// into the context or the caller's buffer. Each tavu_sftp_process_ function looks at the type byte
// first: the wanted type is parsed, and whatever does not pass gives a negative result. Handles,
// attributes and paths are copied out only after the checks on them have passed, so a malformed
// reply leaves the earlier values in place. The len given must be the number of reply bytes the
// buffer really holds, because every bound is worked out from it.
const uint32_t kFunc = TAVU_SFTP_FUNC_COMMON;
// Lies above every code that has an error of its own, so range tests such as code <=
// TAVU_SSH_FX_CONNECTION_LOST exclude it without a separate check.
const uint32_t kNoCode = 0xFFFFFFFFu;

// Type, request id: the fields every reply but VERSION starts with.
const uint32_t kHeader = 5;

// An empty reply gives 0, which is no SFTP packet type, so it takes the same path as a reply of
// the wrong type and stale buffer contents are not looked at.
uint8_t replyType(const tavu_sftp_ctx *ctx, uint32_t len) { return len >= 1 ? ctx->recv_buffer[0] : 0; }

// The STATUS code, or kNoCode when the reply is too short to hold one.
uint32_t statusCode(const tavu_sftp_ctx *ctx, uint32_t len) {
    // The code fills bytes 5 to 8, so 9 bytes are the least that can hold it; a reply of 8 gives
    // kNoCode.
    return len >= kHeader + 4 ? tavu_ssh_get_uint32(ctx->recv_buffer + kHeader) : kNoCode;
}

void pushBadMessage(const char *what) {
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", what);
}

// A reply of a type the request never gets.
void pushUnexpected() {
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
}

// The canonical path as the status messages show it.
const char *canonical(const tavu_sftp_ctx *ctx) { return ctx->canonical_path; }

// Copies a HANDLE reply's handle into one of the context's handle fields.
int takeHandle(tavu_sftp_ctx *ctx, uint32_t len, uint8_t *field, uint32_t *fieldLen) {
    // The field must have room for TAVU_SFTP_HANDLE_SIZE bytes, whatever the length of the handle.
    // The length test stands first because len - kHeader is unsigned and would wrap for a reply
    // under 5 bytes.
    const uint8_t *handle = nullptr;
    uint32_t n = 0;
    if (len < kHeader || tavu_ssh_get_string(ctx->recv_buffer + kHeader, len - kHeader, &handle, &n) == 0) {
        pushBadMessage("Handle runs past the received packet");
        return -1;
    }
    // The upper bound keeps the copy below inside the field; an empty handle is refused as well.
    if (n == 0 || n > TAVU_SFTP_HANDLE_SIZE) {
        pushBadMessage("Invalid handle length");
        return -1;
    }
    // The whole field is cleared first, so a shorter handle leaves no bytes of the previous one
    // behind it.
    std::memset(field, 0, TAVU_SFTP_HANDLE_SIZE);
    std::memcpy(field, handle, n);
    *fieldLen = n;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get the remote file handle successfully");
    return 0;
}

// The STATUS answering a query (REALPATH, STAT): it always fails; a code
// without a word of its own fails with the generic failure, so that the
// failure never reads as error 0.
void pushQueryStatus(tavu_sftp_ctx *ctx, uint32_t len) {
    // Three cases follow. Code 2 has its own error, which the check pushes, and we are done. Code
    // 11 makes the check fail without pushing, and TAVU_SSH_FX_NO_SUCH_PATH makes it succeed; both
    // go on to the generic failure. A reply without a code was already reported as a bad message,
    // so nothing is added for it.
    uint32_t code = statusCode(ctx, len);
    if (tavu_sftp_check_status(ctx, len, TAVU_SSH_FX_NO_SUCH_PATH) != 0 && code <= TAVU_SSH_FX_CONNECTION_LOST)
        return;
    if (code != kNoCode) tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_FAILURE);
}

} // namespace

void tavu_sftp_push_status_error(uint32_t code) {
    // Codes above the limit push nothing, so a caller that must leave an error behind for them has
    // to push one itself, as pushQueryStatus does.
    if (code <= TAVU_SSH_FX_CONNECTION_LOST) tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BASE + code);
}

int tavu_sftp_check_status(tavu_sftp_ctx *ctx, uint32_t len, uint32_t expected) {
    if (replyType(ctx, len) != TAVU_SSH_FXP_STATUS) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
        return -1;
    }
    // Codes are compared only after the type and the length have passed, so an expected code can
    // never come from a short reply.
    uint32_t code = statusCode(ctx, len);
    if (code == kNoCode) {
        pushBadMessage("Status packet too short");
        return -1;
    }
    if (code == expected) return 0;
    tavu_sftp_push_status_error(code);
    return -1;
}

int tavu_sftp_format_status(char *text, tavu_sftp_ctx *ctx, uint32_t len) {
    // A reply too short for a code still gives a readable line: kNoCode prints as -1 through the
    // signed cast, with the name Unknown.
    uint32_t code = statusCode(ctx, len);
    int n = tavu_ssh_snprintf_bounded(text, TAVU_SFTP_STATUS_TEXT_SIZE,
                                      "SFTP packet received type : TAVU_SSH_FXP_STATUS,Status Code : %d, Status "
                                      "string: %s",
                                      static_cast<int32_t>(code), tavu_sftp_status_name(code));
    if (n < 0) return 0;
    uint32_t used = static_cast<uint32_t>(n);
    // One byte of the text is kept back for the terminator written after the message.
    const uint32_t limit = TAVU_SFTP_STATUS_TEXT_SIZE - 1;
    // The message length stands at byte 9 and its text at byte 13, so 14 bytes are the least with
    // any text to show.
    if (len >= 14 && used < limit) {
        int m = tavu_ssh_snprintf_bounded(text + used, limit - used, ", Reason: ");
        if (m > 0) {
            used += static_cast<uint32_t>(m);
            // The length the server states is held against the bytes received and then against the
            // room left. With len 20 and a stated length of 100, held is 7 and only 7 bytes are
            // copied.
            uint32_t msgLen = tavu_ssh_get_uint32(ctx->recv_buffer + 9);
            uint32_t held = len - 13;
            uint32_t take = msgLen < held ? msgLen : held;
            if (take > limit - used) take = limit - used;
            std::memcpy(text + used, ctx->recv_buffer + 13, take);
            used += take;
            text[used] = '\0';
        }
    }
    return static_cast<int>(used);
}

int tavu_sftp_process_version(tavu_sftp_ctx *ctx, uint32_t len) {
    // VERSION carries no request id, so the number follows the type byte directly, at byte 1.
    // Whatever comes after it is ignored.
    if (replyType(ctx, len) == TAVU_SSH_FXP_VERSION && len >= 5) {
        uint32_t version = tavu_ssh_get_uint32(ctx->recv_buffer + 1);
        // Only an exact match is accepted; a higher version fails just like a lower one.
        if (version == TAVU_SFTP_PROTOCOL_VERSION) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                         "[SFTP CONTEXT :%p]SFTP Version negotiation is successful. Server version is : %d",
                         static_cast<void *>(ctx), static_cast<int32_t>(version));
            return 0;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]SFTP Version negotiation failed. Server version is : %d",
                     static_cast<void *>(ctx), static_cast<int32_t>(version));
    }
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_VERSION);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]Version negotiation failed", static_cast<void *>(ctx));
    return -1;
}

int tavu_sftp_process_realpath(tavu_sftp_ctx *ctx, uint32_t len, char *dest, uint32_t room) {
    uint8_t type = replyType(ctx, len);
    if (type == TAVU_SSH_FXP_NAME) {
        tavu_ssh_reader r;
        tavu_ssh_reader_init(&r, ctx->recv_buffer, len);
        // The reader is moved past type and id by hand. For a reply shorter than these, left
        // becomes 0 instead of wrapping, and the count read below then fails.
        r.pos += kHeader;
        r.left = len >= kHeader ? len - kHeader : 0;
        uint32_t count = 0;
        if (tavu_ssh_read_uint32(&r, &count) != 0) {
            pushBadMessage("Name packet too short");
            return -1;
        }
        if (count != 1) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NAME_COUNT);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Real path reply with %u names", count);
            return -1;
        }
        const uint8_t *name = nullptr;
        uint32_t n = 0;
        if (tavu_ssh_read_string(&r, &name, &n) != 0) {
            pushBadMessage("Name runs past the received packet");
            return -1;
        }
        // Equality is refused too, since the terminator needs a byte: a room of 1024 takes names
        // of up to 1023 bytes.
        if (n >= room) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NAME_TOO_LONG);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Real path of %u bytes does not fit", n);
            return -1;
        }
        // Clearing all of dest also supplies the terminator, as the name in the reply has none.
        std::memset(dest, 0, room);
        if (n != 0) std::memcpy(dest, name, n);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Get the canonical path from the server");
        return 0;
    }
    if (type == TAVU_SSH_FXP_STATUS) {
        char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
        tavu_sftp_format_status(text, ctx, len);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]Status packet recieved.Error String :\n\t\t %s",
                     static_cast<void *>(ctx), text);
        pushQueryStatus(ctx, len);
        return -1;
    }
    pushUnexpected();
    return -1;
}

int tavu_sftp_process_file_handle(tavu_sftp_ctx *ctx, uint32_t len) {
    uint8_t type = replyType(ctx, len);
    if (type == TAVU_SSH_FXP_HANDLE) return takeHandle(ctx, len, ctx->file_handle, &ctx->file_handle_len);
    if (type == TAVU_SSH_FXP_STATUS) {
        // Pushed before the server's own code, so a refused open leaves an error even when that
        // code has none of its own.
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_OPEN_STATUS);
        char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
        tavu_sftp_format_status(text, ctx, len);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "[SFTP CONTEXT :%p]Status packet recieved.Error String :\n\t\t %s, Canonical Path: %.1024s",
                     static_cast<void *>(ctx), text, canonical(ctx));
        // Called for the error it pushes; the result does not matter, since a STATUS is no success
        // here even with code 0. Passing TAVU_SSH_FX_OK as expected would let that code go
        // unreported.
        tavu_sftp_check_status(ctx, len, TAVU_SSH_FX_NO_SUCH_PATH);
        return -1;
    }
    pushUnexpected();
    return -1;
}

int tavu_sftp_process_dir_handle(tavu_sftp_ctx *ctx, uint32_t len) {
    uint8_t type = replyType(ctx, len);
    if (type == TAVU_SSH_FXP_HANDLE) return takeHandle(ctx, len, ctx->dir_handle, &ctx->dir_handle_len);
    if (type == TAVU_SSH_FXP_STATUS) {
        // The state is reset for every STATUS, even one too short to hold a code; a reply of
        // another type leaves it alone.
        ctx->dir_state = TAVU_SFTP_DIR_NONE;
        uint32_t code = statusCode(ctx, len);
        if (code == kNoCode)
            pushBadMessage("Status packet too short");
        else
            tavu_sftp_push_transfer_status(code);
        // Differs from the -1 of an unexpected packet, so the caller can tell a refused directory
        // from a broken exchange.
        return TAVU_SFTP_INPUT_FAILED;
    }
    pushUnexpected();
    return -1;
}

int tavu_sftp_process_attrs(tavu_sftp_ctx *ctx, uint32_t len, int openSequence) {
    uint8_t type = replyType(ctx, len);
    if (type == TAVU_SSH_FXP_ATTRS) {
        // The parser gets only the bytes after type and id, and it checks the whole block before
        // storing anything.
        if (len < kHeader || tavu_sftp_parse_attrs(&ctx->attrs, ctx->recv_buffer + kHeader, len - kHeader) != 0) {
            pushBadMessage("Attributes run past the received packet");
            return -1;
        }
        return 0;
    }
    if (type == TAVU_SSH_FXP_STATUS) {
        char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
        tavu_sftp_format_status(text, ctx, len);
        // The two branches differ only in the wording of the log line; the errors pushed are the
        // same.
        if (openSequence != 0)
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                         "[SFTP CONTEXT :%p]Status packet recieved.Error String :\n\t\t %s, Canonical Path: %.1024s",
                         static_cast<void *>(ctx), text, canonical(ctx));
        else
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                         "[SFTP CONTEXT :%p]Received status message from server. Error String :\n\t\t %s, "
                         "Canonical Path: %.1024s",
                         static_cast<void *>(ctx), text, canonical(ctx));
        pushQueryStatus(ctx, len);
        return -1;
    }
    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
    return -1;
}

int tavu_sftp_process_action_status(tavu_sftp_ctx *ctx, uint32_t len) {
    if (replyType(ctx, len) != TAVU_SSH_FXP_STATUS) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
        return -1;
    }
    // The success case returns before the status text is built, so only failures pay for the
    // formatting.
    if (tavu_sftp_check_status(ctx, len, TAVU_SSH_FX_OK) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Received status ok response");
        return 0;
    }
    char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
    tavu_sftp_format_status(text, ctx, len);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                 "[SFTP CONTEXT :%p]Unsuccessful obtained from status response. Canonical Path: %s, Error String "
                 ":\n\t\t %s",
                 static_cast<void *>(ctx), canonical(ctx), text);
    return -1;
}

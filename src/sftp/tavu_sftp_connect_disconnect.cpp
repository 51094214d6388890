// SFTP connect and disconnect.
#include "sftp/tavu_sftp_connect_disconnect.h"

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "ssh/tavu_ssh_channel_data.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

const uint32_t kFunc = TAVU_SFTP_FUNC_CONNECT;

// Values of ctx->minor_state while a connect runs. They have gaps, and any value not listed here
// ends in the default branch of connectSteps with TAVU_SFTP_ERR_INVALID_STATE.
enum : uint32_t {
    kOpenChannel = 2,
    kSubsystem = 3,
    kSendInit = 4,
    kReadVersion = 5,
    kSendRealpath = 7,
    kReadRealpath = 8,
};

// The %p conversion in the log calls needs a void pointer, so the cast is made in one place.
const void *ctxId(const tavu_sftp_ctx *ctx) { return static_cast<const void *>(ctx); }

// Passes a step's failure through the shared classification; the newest error word must still be
// on the ring when this runs.
int failed(tavu_sftp_ctx *ctx) { return tavu_sftp_classify_error(ctx, -1); }

// Runs the handshake as a resumable sequence: channel, subsystem, INIT and VERSION, then REALPATH.
// minor_state moves on only after a step has returned 0, so when a step ends pending, a repeated
// connect enters at that step and does not redo the finished ones. For example, a VERSION reply
// cut halfway leaves kReadVersion standing, and the next call reads on without sending INIT again.
int connectSteps(tavu_sftp_ctx *ctx) {
    for (;;) {
        uint32_t len = 0;
        switch (ctx->minor_state) {
        case kOpenChannel:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Opening the channel");
            if (tavu_ssh_channel_open(ctx->channel) != 0) return failed(ctx);
            ctx->minor_state = kSubsystem;
            break;
        case kSubsystem:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Opening the subsystem SFTP");
            if (tavu_ssh_channel_subsystem(ctx->channel, TAVU_SSH_SUBSYSTEM_SFTP) != 0) return failed(ctx);
            ctx->minor_state = kSendInit;
            break;
        case kSendInit:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Sending the version negotiation packet");
            if (tavu_sftp_send_init(ctx) != 0) return failed(ctx);
            ctx->minor_state = kReadVersion;
            break;
        case kReadVersion:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Reciving the version negotiation packet");
            // The || keeps the parser from running until a whole reply has been read, because len
            // is set by that read.
            if (tavu_sftp_read_reply(ctx, &len) != 0 || tavu_sftp_process_version(ctx, len) != 0)
                return failed(ctx);
            ctx->minor_state = kSendRealpath;
            break;
        case kSendRealpath:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Sending the real path packet for .");
            // "." asks the server for the absolute path of the directory the session starts in;
            // the answer becomes remote_work_dir.
            if (tavu_sftp_send_realpath(ctx, ".") != 0) return failed(ctx);
            ctx->minor_state = kReadRealpath;
            break;
        case kReadRealpath:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Reciving the real path packet response for .");
            if (tavu_sftp_read_reply(ctx, &len) != 0 ||
                tavu_sftp_process_realpath(ctx, len, ctx->remote_work_dir, TAVU_SFTP_REMOTE_DIR_SIZE) != 0) {
                return failed(ctx);
            }
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Get the real path packet successfully");
            // Left at this step when the local directory cannot be read.
            return tavu_sftp_init_local_work_dir(ctx);
        default:
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Unknown state");
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
            return -1;
        }
    }
}

} // namespace

// Starts a connect from TAVU_SFTP_STATE_NONE or continues one in TAVU_SFTP_STATE_CONNECTING; any
// other state is refused with the context unchanged.
int tavu_sftp_connect(tavu_sftp_ctx *ctx) {
    tavu_ssh_error_clear();
    if (ctx == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Input parameter is not valid");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    if (ctx->state == TAVU_SFTP_STATE_NONE) {
        // The channel is created only on the first call; repeated calls arrive in the connecting
        // state and reuse it. If creation fails, the state is still NONE, so the next call tries
        // to create it again.
        ctx->channel = tavu_ssh_channel_create(ctx->session, 1024, TAVU_SFTP_WRITE_MAX);
        if (ctx->channel == nullptr) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]Channel creation failed", ctxId(ctx));
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_CHANNEL_CREATE);
            return -1;
        }
        ctx->state = TAVU_SFTP_STATE_CONNECTING;
        ctx->minor_state = kOpenChannel;
    } else if (ctx->state != TAVU_SFTP_STATE_CONNECTING) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]SFTP Channel already connected", ctxId(ctx));
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_ALREADY_CONNECTED);
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Processing the Connect request");
    int rc = connectSteps(ctx);
    if (rc != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]SFTP connect has failed", ctxId(ctx));
        return rc;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "[SFTP CONTEXT :%p]SFTP Connect is successful.", ctxId(ctx));
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    return 0;
}

// Closes the channel from the idle state. The disconnecting state is accepted too, so a close that
// ended pending can be repeated by the same call.
int tavu_sftp_disconnect(tavu_sftp_ctx *ctx) {
    tavu_ssh_error_clear();
    if (ctx == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]Input parameter is not valid", ctxId(ctx));
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    if (ctx->state == TAVU_SFTP_STATE_IDLE) {
        ctx->state = TAVU_SFTP_STATE_DISCONNECTING;
    } else if (ctx->state != TAVU_SFTP_STATE_DISCONNECTING) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Wrong command is called");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_WRONG_COMMAND);
        return -1;
    }
    int rc = tavu_ssh_channel_close(ctx->channel);
    // Runs on every attempt, whether or not the close succeeded; rc keeps the close result for the
    // classification below.
    tavu_sftp_zero_statistics(ctx);
    if (tavu_sftp_classify_error(ctx, rc) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "[SFTP CONTEXT :%p]SFTP disconnect failed", ctxId(ctx));
        return -1;
    }
    // The full reset waits for a successful close, since a repeated call still needs ctx->channel
    // and the disconnecting state.
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_FULL);
    return 0;
}

// The frame of the session's file commands (session check, name checks,
// the retry loop, exceptions, the last error left for the caller) and the
// commands that stay on the local side: the local working directory, the
// remote one as the context holds it, the transfer mode and the stop
// request.
#include "api/tavu_sftp_session_commands.h"

#include <new>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_globalctx_wrp_impl.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Null when there is no global context; the callers below then treat every code as having no
// public one.
const SFTP_ErrorTables *errorTables() {
    SFTP_GlobalCtx_Wrp_Impl *g = SFTP_GlobalCtx_Wrp_Impl::getInstance();
    return g != nullptr ? g->getErrorTables() : nullptr;
}

bool hasAny(const char *name, const char *set) {
    if (name == nullptr) return false;
    for (const char *p = name; *p != 0; p++)
        for (const char *c = set; *c != 0; c++)
            if (*p == *c) return true;
    return false;
}

} // namespace

// The wider set also catches brackets: "a[1].txt" has wildcard characters by this test but no
// pattern characters by the two below.
bool tavu_session_has_wildcard_chars(const SFTP_String &name) { return hasAny(name.c_str(), "*?[]"); }
bool tavu_session_has_pattern_chars(const SFTP_String &name) { return hasAny(name.c_str(), "*?"); }
bool tavu_session_has_pattern_chars(const char *name) { return hasAny(name, "*?"); }

// Turns the map's "argument came back" answer into 0, so callers can simply test for nonzero.
// Accepts a full error word as well as a bare reason, since the upper bits are masked off.
uint32_t tavu_session_public_code(uint32_t internal) {
    const SFTP_ErrorTables *t = errorTables();
    if (t == nullptr || internal == 0) return 0;
    uint32_t code = t->mapToPublicError(internal & 0xFFFFu);
    return code == (internal & 0xFFFFu) ? 0 : code;
}

// Tries the main map, then the fallback map, then settles for SFTP_ERR_FAILURE, so a failed
// command isn't reported with code 0.
uint32_t tavu_session_result_code(uint32_t internal) {
    uint32_t code = tavu_session_public_code(internal);
    const SFTP_ErrorTables *t = errorTables();
    if (code == 0 && t != nullptr) code = t->mapToFallbackError(internal & 0xFFFFu);
    return code != 0 ? code : static_cast<uint32_t>(SFTP_ERR_FAILURE);
}

// Replaces the newest words, down to the first with a public code, by a single reason. With from
// 14040 and to 14009, a ring holding 14062 above 14040 loses both and gets 14009. Words older than
// the match stay where they are.
void tavu_session_reduce_ring(uint32_t from, uint32_t to) {
    uint32_t reason = 0;
    for (;;) {
        uint32_t word = tavu_ssh_error_pop();
        if (word == 0) {
            reason = 0;
            break;
        }
        reason = word & 0xFFFFu;
        if (tavu_session_public_code(reason) != 0) break;
    }
    // Set before the comparison with from, so a caller can have this default replaced too.
    if (reason == 0) reason = TAVU_SFTP_ERR_STATUS_FAILURE;
    if (reason == from) reason = to;
    tavu_sftp_api_push_error(reason);
}

// Adds the general failure only when no word has a public code. Pushed regardless, it would be the
// newest word and hide the specific error from a reader that pops newest first.
void tavu_session_ensure_public_error() {
    uint32_t words[TAVU_SSH_ERR_RING_SIZE] = {};
    tavu_ssh_error_get_all(words);
    // The array starts zeroed, so slots without an error are skipped here.
    for (uint32_t w : words)
        if (w != 0 && tavu_session_public_code(w) != 0) return;
    tavu_sftp_api_push_error(TAVU_SFTP_ERR_STATUS_FAILURE);
}

// ---- Frame -----------------------------------------------------------------------

int SFTP_Session_Wrp_Impl::checkSessionEstablished() {
    if (!isLibraryInitialised()) return -1;
    // Empties the ring before the command runs, so what the caller reads afterwards belongs to
    // this command. It must stay ahead of the push below, which would otherwise be erased.
    tavu_ssh_error_clear();
    // Only the idle state passes. A context in any other state gets the same "not connected" error
    // as a missing one.
    if (sftp_ != nullptr && sftp_->state == TAVU_SFTP_STATE_IDLE) return 0;
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Session is not established");
    tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_NOT_CONNECTED);
    return -1;
}

int SFTP_Session_Wrp_Impl::checkSessionAndNameLength(const SFTP_String &name) {
    if (checkSessionEstablished() != 0) return -1;
    // A name of exactly TAVU_SESSION_MAX_NAME characters is accepted. An empty one passes as well;
    // validateFileName is the check that refuses it.
    if (name.length() > static_cast<int>(TAVU_SESSION_MAX_NAME)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "File name is too big. File name length is: %d", name.length());
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    return 0;
}

int SFTP_Session_Wrp_Impl::validateFileName(const SFTP_String &name) {
    if (checkSessionAndNameLength(name) != 0) return -1;
    if (name.length() == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Error in Input Parameter Empty File or Directory name list");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_NAME);
        return -1;
    }
    return 0;
}

void SFTP_Session_Wrp_Impl::cancelMultiCommand() {
    // Nothing of a multi-file command may stay half done once the method
    // that ran it has returned.
    if (sftp_ != nullptr && sftp_->state >= TAVU_SFTP_STATE_MULTI_GET && sftp_->state <= TAVU_SFTP_STATE_CANCEL_MULTI &&
        tavu_sftp_cancel_multiple_command(sftp_) != 0)
        tavu_sftp_reset_context(sftp_, 1);
}

// Meant for the catch path: brings the context back, stops the statistics and then leaves one
// error, chosen by allocation. It returns -1 in every case, so the result can be returned
// directly.
int SFTP_Session_Wrp_Impl::commandException(const char *method, bool allocation) {
    if (sftp_ != nullptr) tavu_sftp_reset_context(sftp_, 1);
    cancelMultiCommand();
    stopStatistics();
    if (allocation) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "API : %s - Fail to allocate memory", method);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "API : %s - EXCEPTION in Library", method);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
    }
    return -1;
}

// Passes rc through unchanged and, on failure, makes sure the caller finds an error that has a
// public code.
int SFTP_Session_Wrp_Impl::finishFailure(int rc) {
    if (rc != 0) tavu_session_ensure_public_error();
    return rc;
}


// ---- Local commands ----------------------------------------------------------------

int SFTP_Session_Wrp_Impl::setLocalWorkingDir(const SFTP_String &path) {
    COMMAND_BEGIN
    if (validateFileName(path) != 0) return -1;
    // Refuses three dots in a row anywhere in the path, such as "/data/.../in"; ".." is let
    // through.
    if (tavu_sftp_strstr(path.c_str(), "...") != nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, TAVU_SESSION_PREFIX "API : setLocalWorkingDir - Invalid path: %s",
                     TAVU_SESSION_PREFIX_ARGS, path.c_str());
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PATH);
        return -1;
    }
    startStatistics();
    // Any nonzero result becomes -1, so callers see just two values.
    int rc = tavu_sftp_set_local_work_dir(sftp_, path.c_str()) == 0 ? 0 : -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 TAVU_SESSION_PREFIX "Setting local working directory as: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, path.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("setLocalWorkingDir")
}

int SFTP_Session_Wrp_Impl::getLocalWorkingDir(SFTP_String &path) {
    COMMAND_BEGIN
    if (checkSessionEstablished() != 0) return -1;
    // The session check above also guarantees that sftp_ is not null here.
    path = SFTP_String(sftp_->local_work_dir);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Getting local working directory finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, 0);
    return 0;
    COMMAND_END("getLocalWorkingDir")
}

int SFTP_Session_Wrp_Impl::getRemoteWorkingDir(SFTP_String &path) {
    COMMAND_BEGIN
    if (checkSessionEstablished() != 0) return -1;
    path = SFTP_String(sftp_->remote_work_dir);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 TAVU_SESSION_PREFIX "Getting remote working directory finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, 0);
    return 0;
    COMMAND_END(" getRemoteWorkingDir")
}

int SFTP_Session_Wrp_Impl::setTransferMode(int mode) {
    SFTP_LockGuard apiGuard(&apiLock_);
    // If the lock can't be taken, the method returns before the session check, so the error ring
    // is left as it was.
    if (apiGuard.acquire() != 0) return -1;
    if (checkSessionEstablished() != 0) return -1;
    if (mode != 0 && mode != 1) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     TAVU_SESSION_PREFIX "API: setTransferMode - Error in Input Parameter. Invalid Transfer Mode: %d",
                     TAVU_SESSION_PREFIX_ARGS, mode);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_TRANSFER_MODE);
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "API: setTransferMode successful. Transfer Mode set: %d",
                 TAVU_SESSION_PREFIX_ARGS, mode);
    return 0;
}

// Takes no lock: it must reach a command running on another thread, and
// touches only the context's stop flag under the context's own lock.
int SFTP_Session_Wrp_Impl::stopCommand() {
    // Unlike the other commands, a refusal here pushes no error and doesn't clear the ring. A
    // return of 0 says that the stop was requested, not that the running command has ended.
    if (!isLibraryInitialised() || sftp_ == nullptr) return -1;
    tavu_sftp_stop_command(sftp_);
    return 0;
}

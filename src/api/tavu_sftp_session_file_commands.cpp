// The session's commands on one remote file or directory: each validates
// its input, repeats the SFTP client's command while a write is pending, and
// logs its outcome.
#include <cstring>
#include <new>
#include <string>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_session_commands.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// The newest word again with its code rewritten.
void rewriteNewest(uint32_t from1, uint32_t to1, uint32_t from2, uint32_t to2) {
    // An empty ring is left empty. The function id in the high 16 bits is kept and only the reason
    // changes. At most one replacement applies, so a code produced by the first pair is not mapped
    // again by the second.
    uint32_t word = tavu_ssh_error_pop();
    if (word == 0) return;
    uint32_t reason = word & 0xFFFFu;
    if (reason == from1) reason = to1;
    else if (reason == from2) reason = to2;
    tavu_ssh_error_push(word >> 16, reason);
}

} // namespace

// The pattern the other commands here follow: COMMAND_BEGIN takes the lock, empties the error ring
// and opens the try block that COMMAND_END closes, so the two must stay paired. Input is checked
// before anything is sent, and REFUSE returns from the method itself.
int SFTP_Session_Wrp_Impl::deleteFile(const SFTP_String &name) {
    COMMAND_BEGIN
    if (validateFileName(name) != 0) return -1;
    // Brackets count as wildcards here, so "a[1].txt" is refused just like "*.txt".
    if (tavu_session_has_wildcard_chars(name))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : deleteFile -Invalid Remote File name: %s, File name contain wildcards",
               TAVU_SESSION_PREFIX_ARGS, name.c_str());
    // Started only after the checks, so a refused name does not touch the statistics.
    startStatistics();
    // The lambda captures by reference, which is sound because the loop finishes before this
    // method returns. A pending write repeats the call with the same name; rc ends up as 0 or -1.
    int rc = tavu_session_core_loop(this, "Delete File", [&] { return tavu_sftp_delete_file(sftp_, name.c_str()); });
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Deleting remote file: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, name.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("deleteFile")
}

// Uses a narrower check than the other commands and makes no wildcard test, so a path such as
// "/data/a[1]" is passed on. The empty path is refused separately, with INVALID_PARAM rather than
// INVALID_NAME.
int SFTP_Session_Wrp_Impl::setRemoteWorkingDir(const SFTP_String &path) {
    COMMAND_BEGIN
    if (checkSessionAndNameLength(path) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, TAVU_SESSION_PREFIX "API : setRemoteWorkingDir - validation failed",
                     TAVU_SESSION_PREFIX_ARGS);
        return -1;
    }
    if (path.length() == 0)
        REFUSE(TAVU_SFTP_API_ERR_INVALID_PARAM,
               TAVU_SESSION_PREFIX "API : setRemoteWorkingDir - Invalid Input - Empty File/Dir name",
               TAVU_SESSION_PREFIX_ARGS);
    startStatistics();
    int rc = tavu_session_core_loop(this, "Set Remote Working Directory",
                      [&] { return tavu_sftp_set_remote_work_dir(sftp_, path.c_str()); });
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 TAVU_SESSION_PREFIX "Setting remote working directory as: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, path.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("setRemoteWorkingDir")
}

// Works like deleteFile, but a failure has its newest error word translated before it is logged
// and passed to finishFailure.
int SFTP_Session_Wrp_Impl::removeDirectory(const SFTP_String &name) {
    COMMAND_BEGIN
    if (validateFileName(name) != 0) return -1;
    if (tavu_session_has_wildcard_chars(name))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : removeDirectory-Invalid Remote Dir name: %s,Dir name contain wildcard",
               TAVU_SESSION_PREFIX_ARGS, name.c_str());
    startStatistics();
    int rc = tavu_session_core_loop(this, "Remove directory", [&] { return tavu_sftp_delete_directory(sftp_, name.c_str()); });
    // A plain file is reported as missing, and the servers' generic
    // failure for a directory with entries as "not empty".
    if (rc != 0)
        rewriteNewest(TAVU_SFTP_ERR_NOT_DIRECTORY, TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, TAVU_SFTP_ERR_STATUS_FAILURE,
                      TAVU_SFTP_API_ERR_DIR_NOT_EMPTY);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Deleting remote directory: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, name.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("removeDirectory")
}

// Creates the path through a single core command, repeated only while a write is pending.
int SFTP_Session_Wrp_Impl::makeDeepDirectory(const SFTP_String &path) {
    COMMAND_BEGIN
    if (validateFileName(path) != 0) return -1;
    if (tavu_session_has_wildcard_chars(path))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : makeDeepDirectory - Invalid Dir name %s,name contain wildcard",
               TAVU_SESSION_PREFIX_ARGS, path.c_str());
    // The command works on its own copy of the path.
    std::string copy(path.c_str(), static_cast<size_t>(path.length()));
    // The copy is made outside the lambda, so a repeated call gets the same buffer and not a fresh
    // one. It is a std::string because data() gives the command a writable, zero-terminated
    // pointer, which the const path cannot.
    startStatistics();
    int rc = tavu_session_core_loop(this, "Make Deep directories", [&] { return tavu_sftp_make_deep_directory(sftp_, copy.data()); });
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Creating deep directory: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, path.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("makeDeepDirectory")
}

// Same checks and flow as deleteFile, with the directory command as the core call.
int SFTP_Session_Wrp_Impl::makeDirectory(const SFTP_String &name) {
    COMMAND_BEGIN
    if (validateFileName(name) != 0) return -1;
    if (tavu_session_has_wildcard_chars(name))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : makeDirectory - Invalid Dir name: %s,Dir name contain wildcard",
               TAVU_SESSION_PREFIX_ARGS, name.c_str());
    startStatistics();
    int rc = tavu_session_core_loop(this, "Make Directory", [&] { return tavu_sftp_make_directory(sftp_, name.c_str()); });
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Creating directory: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, name.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("makeDirectory")
}

// The old name goes through validateFileName, while the new one is checked here for length only: 1
// to 1024 characters pass, 0 and 1025 are refused.
int SFTP_Session_Wrp_Impl::renameFile(const SFTP_String &oldName, const SFTP_String &newName) {
    COMMAND_BEGIN
    if (validateFileName(oldName) != 0) return -1;
    if (newName.length() == 0 || newName.length() > static_cast<int>(TAVU_SESSION_MAX_NAME))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : renameFile - Error in Input - Empty File Name or file name too big.File name "
                                   "length: %d",
               TAVU_SESSION_PREFIX_ARGS, newName.length());
    // Only '*' and '?' are refused, in either name, so unlike in deleteFile a name with brackets
    // such as "a[1].txt" can be renamed. The code pushed is INVALID_PATH, where the other commands
    // push INVALID_NAME.
    if (tavu_session_has_pattern_chars(oldName) || tavu_session_has_pattern_chars(newName))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_PATH,
               TAVU_SESSION_PREFIX "API : renameFile - Error in Input : File name contains wildcard",
               TAVU_SESSION_PREFIX_ARGS);
    startStatistics();
    int rc = tavu_session_core_loop(this, "Rename file",
                      [&] { return tavu_sftp_rename(sftp_, oldName.c_str(), newName.c_str()); });
    // Logged for success and failure alike, with the old name only.
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "API : renameFile - %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, oldName.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("renameFile")
}


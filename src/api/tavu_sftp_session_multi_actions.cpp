// The session's action commands over a list of up to 32 names (delete,
// remove directories, download, upload) and the permission change: each
// hands the names to the SFTP client's multiple-file command, drains the
// status block whenever it fills, and reports the files that failed.
#include <new>
#include <string>
#include <vector>

#include "api/tavu_sftp_api_convert.h"
#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_session_commands.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "api/tavu_sftp_wrapper_util.h"
#include "sftp/tavu_sftp_memblock.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Values 0 to 4 also index the two message tables in actionMethod, where the gap at 3 is filled
// with an empty string. kOpChmod lies past the end of those tables and must not be passed there;
// changeFilePermission has its own path.
enum : int { kOpDeleteFiles = 0, kOpRemoveDirectories = 1, kOpGetFiles = 2, kOpPutFiles = 4, kOpChmod = 5 };

const char *opName(int op) {
    switch (op) {
    case kOpDeleteFiles: return "Delete files";
    case kOpRemoveDirectories: return "Remove Directories";
    case kOpGetFiles: return "Get files";
    case kOpPutFiles: return "Put files";
    default: return "Change File Permission";
    }
}

void resetResults(SFTP_Vector<SFTP_FileResult> &results, uint32_t capacity) {
    results.resize(0);
    results.resize(capacity);
}

} // namespace

// Empties the client's status block into the results and returns the internal code of the last
// failure, or 0 when there was none. Emptying it is also what lets a command go on that stopped
// because the block was full.
uint32_t SFTP_Session_Wrp_Impl::collectStatusResults(int op, SFTP_Vector<SFTP_FileResult> &results) {
    uint32_t last = 0;
    tavu_sftp_status_entry *e;
    while ((e = tavu_sftp_pop_status_entry(sftp_)) != nullptr) {
        // Successful files are dropped here, so a list of ten names with two failures gives two
        // records.
        if (e->code == 0) continue;
        uint32_t internal = e->code;
        // The servers' generic failure for a directory is a directory
        // that is not empty.
        if (op == kOpRemoveDirectories && internal == TAVU_SFTP_ERR_STATUS_FAILURE)
            internal = TAVU_SFTP_API_ERR_DIR_NOT_EMPTY;
        // The ring gets the internal code and the record below the public one. As entries are
        // pushed in the order they are popped, the last failure ends up as the newest word.
        tavu_sftp_api_push_error(internal);
        SFTP_FileResult r;
        r.name = SFTP_String(tavu_sftp_status_entry_path(e));
        r.result = static_cast<int>(tavu_session_result_code(internal));
        results.addElement(r);
        last = internal;
    }
    return last;
}

// Decides what a nonzero return of the client means: 0 tells runMultiFileCommand to call again
// with the same arguments, -1 that the command is over. The word is popped first, so a mere pause
// leaves no error behind in the ring.
int SFTP_Session_Wrp_Impl::checkMultiCommandResult(int op, SFTP_Vector<SFTP_FileResult> &results,
                                                   uint32_t *lastFailure) {
    uint32_t word = tavu_ssh_error_pop();
    uint32_t reason = word & 0xFFFFu;
    // A write that could not finish yet is no failure; the next call carries on with it.
    if (reason == TAVU_SSH_ERR_TIMEOUT_WRITE) return 0;
    if (reason == TAVU_SFTP_ERR_STATUS_BLOCK_FULL) {
        uint32_t last = collectStatusResults(op, results);
        // Only a real failure overwrites the value. If the first block held a failure and the
        // second only successes, the failure of the first is still known at the end.
        if (last != 0) *lastFailure = last;
        return 0;
    }
    if (reason == TAVU_SSH_ERR_TIMEOUT_READ || reason == TAVU_SFTP_ERR_COMMAND_TIMEOUT)
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Command (%s) timed-out for session %p", opName(op),
                     static_cast<const void *>(this));
    // Puts the word back for the caller, in the two halves the push takes: 0x00073039 goes back as
    // function 7 and reason 0x3039. A zero word means that the ring was empty, and nothing is
    // pushed.
    if (word != 0) tavu_ssh_error_push(word >> 16, reason);
    return -1;
}

// Calls the client's command until it succeeds or fails for good, emptying the status block in
// between. names must stay alive and unchanged for the whole run, because the path list points
// into its strings.
int SFTP_Session_Wrp_Impl::runMultiFileCommand(int op, const std::vector<SFTP_String> &names, uint32_t add,
                                               uint32_t remove, SFTP_Vector<SFTP_FileResult> &results) {
    // The copies and the path list keep the same pointers over every call,
    // as the SFTP client requires to go on where it paused.
    const char *const *list = fillPathList(names);
    // fillPathList stops at SFTP_SESSION_PATH_LIST_ENTRIES but this count does not, so callers
    // have to keep the list within that size. actionMethod has validateNameListArg bound it
    // beforehand, and the permission change passes one name.
    uint32_t count = static_cast<uint32_t>(names.size());
    uint32_t lastFailure = 0;
    int rc;
    for (;;) {
        switch (op) {
        case kOpDeleteFiles: rc = tavu_sftp_delete_files(sftp_, list, count); break;
        case kOpRemoveDirectories: rc = tavu_sftp_delete_directories(sftp_, list, count); break;
        case kOpGetFiles: rc = tavu_sftp_get_files(sftp_, list, count); break;
        case kOpPutFiles: rc = tavu_sftp_put_files(sftp_, list, count); break;
        default: rc = tavu_sftp_modify_permission(sftp_, list, add, remove, count); break;
        }
        // Leaves on success or on a final failure. After a pause the same switch case runs again,
        // and the client continues from where it stopped.
        if (rc == 0 || checkMultiCommandResult(op, results, &lastFailure) != 0) break;
    }
    // Successful files leave no result; a failing one drained with an
    // earlier block stays the caller's reason.
    uint32_t last = collectStatusResults(op, results);
    // The client's return value decides, not the number of records collected.
    if (rc == 0) return 0;
    // When the final block held a failure, collectStatusResults has just pushed it. Otherwise the
    // failure of an earlier block is pushed once more, because the word that ended the command now
    // lies above it in the ring.
    if (last == 0 && lastFailure != 0) tavu_sftp_api_push_error(lastFailure);
    cancelMultiCommand();
    return -1;
}

// Common body of the four list commands. op selects the client call and the log texts and has to
// be 0, 1, 2 or 4; method serves only the closing macro. Validation comes before any use of the
// names, and statistics start after it, so that a refused call never starts them.
int SFTP_Session_Wrp_Impl::actionMethod(int op, const char *method, const SFTP_Vector<SFTP_String> &names,
                                        SFTP_Vector<SFTP_FileResult> &results) {
    COMMAND_BEGIN
    resetResults(results, names.getSize());
    if (validateNameListArg(names) != 0) return -1;
    static const char *const kStart[] = {"Deleting multiple Files", "Deleting remote directories",
                                         "Downloading multiple files", "", "Uploading files"};
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "%s", TAVU_SESSION_PREFIX_ARGS, kStart[op]);
    // Holds the strings that the session's path list will point to, and so has to live until
    // runMultiFileCommand has returned.
    std::vector<SFTP_String> copies;
    toStdVector(names, copies);
    startStatistics();
    int rc = runMultiFileCommand(op, copies, 0, 0, results);
    if (rc != 0 && op == kOpPutFiles) tavu_session_reduce_ring(TAVU_SFTP_ERR_FULL_PATH, TAVU_SFTP_ERR_LOCAL_STAT);
    stopStatistics();
    static const char *const kFinish[] = {"Deleting multiple file finished with return value %d ",
                                          "Deleting remote directories finished with return value %d",
                                          "Downloading multiple file finished with return value %d ", "",
                                          "Uploading files finished with return value %d "};
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, kFinish[op], rc);
    return finishFailure(rc);
    COMMAND_END(method)
}

int SFTP_Session_Wrp_Impl::deleteFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) {
    return actionMethod(kOpDeleteFiles, "deleteFiles", names, results);
}

int SFTP_Session_Wrp_Impl::removeDirectory(const SFTP_Vector<SFTP_String> &names,
                                           SFTP_Vector<SFTP_FileResult> &results) {
    return actionMethod(kOpRemoveDirectories, "removeDirectory", names, results);
}

int SFTP_Session_Wrp_Impl::getFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) {
    return actionMethod(kOpGetFiles, "getFiles", names, results);
}

int SFTP_Session_Wrp_Impl::putFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) {
    return actionMethod(kOpPutFiles, "putFiles", names, results);
}

// Checks both numbers before anything is computed from them. When both are wrong, the user class
// is the one reported, as it is tested first.
int SFTP_Session_Wrp_Impl::validatePermissionArgs(int classMask, int permissionBits) {
    // The sign is tested before the cast, since -1 would reach the check as 0xFFFFFFFF. The
    // permission bits below are treated the same way.
    if (classMask < 0 || !validateUserPermission(static_cast<uint32_t>(classMask))) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Error in Input Parameter :: Invalid User Permission");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_USER_PERMISSION);
        return -1;
    }
    if (permissionBits < 0 || !validateFilePermission(static_cast<uint32_t>(permissionBits))) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Error in Input Parameter :: Invalid File Permission");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_FILE_PERMISSION);
        return -1;
    }
    return 0;
}

int SFTP_Session_Wrp_Impl::runChangePermission(const SFTP_String &name, int classMask, int permissionBits,
                                               int changeType, SFTP_Vector<SFTP_FileResult> &results) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Modifying permissions for file(s): %s",
                 TAVU_SESSION_PREFIX_ARGS, name.c_str());
    uint32_t add = 0, remove = 0;
    // Turns the class, the bits and the kind of change into one mask of bits to set and one of
    // bits to clear. The client takes both, so the loop in runMultiFileCommand needs to know
    // nothing of the kind of change.
    computePermissionChange(static_cast<uint32_t>(classMask), static_cast<uint32_t>(permissionBits),
                            static_cast<uint32_t>(changeType), &add, &remove);
    // The braces make a temporary vector that lives until the call has returned, which is as long
    // as the path list needs its string.
    int rc = runMultiFileCommand(kOpChmod, {name}, add, remove, results);
    if (rc == 0) return 0;
    char *causes = ssh_->causes;
    // The buffer belongs to the SSH session and is used again for each failure, so the old text is
    // wiped first.
    tavu_sftp_memset(causes, 0, TAVU_SSH_CAUSES_SIZE);
    int n = tavu_ssh_snprintf_bounded(causes, TAVU_SSH_CAUSES_SIZE,
                                      TAVU_SESSION_PREFIX "Change file permission failed for file(s): %s. Possible "
                                                          "causes:\n",
                                      TAVU_SESSION_PREFIX_ARGS, name.c_str());
    // n is the length of the heading just written and is handed on with the buffer. A negative
    // result becomes 0, because the cast would turn it into a huge length.
    tavu_sftp_build_error_causes(causes, n > 0 ? static_cast<uint32_t>(n) : 0);
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", causes);
    return -1;
}

// Takes one name but runs through the same loop as the list commands. The checks go from the
// change type to the name to the permissions, and the first that fails is the one reported;
// nothing is sent before all have passed.
int SFTP_Session_Wrp_Impl::changeFilePermission(const SFTP_String &name, int classMask, int permissionBits,
                                                int changeType, SFTP_Vector<SFTP_FileResult> &results) {
    COMMAND_BEGIN
    resetResults(results, 10);
    // Only 0, 1 and 2 are accepted, so computePermissionChange gets no other kind of change.
    if (changeType != 0 && changeType != 1 && changeType != 2) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     TAVU_SESSION_PREFIX "API : changeFilePermission - Invalid input - Invalid chmod Type: %d",
                     TAVU_SESSION_PREFIX_ARGS, changeType);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_CHMOD_TYPE);
        return -1;
    }
    if (validateFileName(name) != 0) return -1;
    if (validatePermissionArgs(classMask, permissionBits) != 0) return -1;
    startStatistics();
    int rc = runChangePermission(name, classMask, permissionBits, changeType, results);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("changeFilePermission")
}

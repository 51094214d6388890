// The session's transfers of one file or of a memory buffer: each validates
// its input, repeats the SFTP client's transfer while a write is pending,
// and logs its outcome.
#include <cstring>
#include <new>
#include <string>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_session_commands.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

// Moves one file between the server and the local disk, or between the server and memory, over the
// session's SFTP context. The four public transfers run alike: refuse bad arguments, take the
// statistics baseline, run the client call inside tavu_session_core_loop, log, clear the
// statistics clock and pass the result to finishFailure. Refusals come before startStatistics, so
// a refused call leaves no clock running. The disk transfers pass an empty target name on as null.
// The memory transfers are bounded by SFTP_SESSION_CONTENT_SIZE, and the download goes through the
// session's content_ buffer.
int SFTP_Session_Wrp_Impl::getFile(const SFTP_String &remoteName, SFTP_String localName) {
    COMMAND_BEGIN
    if (validateFileName(remoteName) != 0) return -1;
    if (localName.length() > static_cast<int>(TAVU_SESSION_MAX_NAME))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME, "File name is too big. File name length is: %d", localName.length());
    if (tavu_session_has_wildcard_chars(remoteName))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME, "Invalid File name: %s, File name contain wildcard ",
               remoteName.c_str());
    if (tavu_session_has_pattern_chars(localName))
        REFUSE(TAVU_SSH_ERR_KEY_INVALID_FILE, "Invalid File name, File name contain wildcard ");
    std::string local(localName.c_str(), static_cast<size_t>(localName.length()));
    std::string savedDir;
    bool dirChanged = false;
    if (!local.empty() && (local.back() == '/' || local.back() == '\\')) {
        // A local directory: the file keeps its remote name there.
        std::string dir = local.size() > 1 ? local.substr(0, local.size() - 1) : local;
        // The old directory has to be saved before the next call replaces it; it is put back once
        // the transfer is over. A target of "/tmp/in/" gives the directory "/tmp/in", while a lone
        // "/" is kept whole, since cutting it would leave nothing.
        savedDir = sftp_->local_work_dir;
        if (tavu_sftp_set_local_work_dir(sftp_, dir.c_str()) != 0) {
            tavu_sftp_api_push_error(TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Downloading failed. Reason- setting local dir: %s failed", dir.c_str());
            return -1;
        }
        dirChanged = true;
        // With the name emptied, the lambda below passes a null local name to the client.
        local.clear();
    }
    startStatistics();
    // The lambda can run more than once and captures by reference, so local must keep its value
    // until the loop returns.
    int rc = tavu_session_core_loop(this, "Get File", [&] {
        return tavu_sftp_get_file(sftp_, remoteName.c_str(), local.empty() ? nullptr : local.c_str());
    });
    // Restored whether the transfer worked or not, so that the directory of this one call does not
    // carry over to later ones.
    if (dirChanged) {
        std::strncpy(sftp_->local_work_dir, savedDir.c_str(), sizeof sftp_->local_work_dir - 1);
        // strncpy writes no terminator when the source fills the whole count, so the last byte is
        // set by hand.
        sftp_->local_work_dir[sizeof sftp_->local_work_dir - 1] = 0;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Downloading Remote File: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, remoteName.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("getFile")
}

// The local name must be a real one, but the remote name may be empty: it has just an upper limit
// here and then reaches the client as null.
int SFTP_Session_Wrp_Impl::putFile(const SFTP_String &localName, SFTP_String remoteName) {
    COMMAND_BEGIN
    if (validateFileName(localName) != 0) return -1;
    if (remoteName.length() > static_cast<int>(TAVU_SESSION_MAX_NAME))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : putFile - File name is too big. File name length: %d",
               TAVU_SESSION_PREFIX_ARGS, remoteName.length());
    if (tavu_session_has_wildcard_chars(localName))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : putFile - Invalid Local File name: %s, File name contains wildcard",
               TAVU_SESSION_PREFIX_ARGS, localName.c_str());
    if (tavu_session_has_pattern_chars(remoteName))
        REFUSE(TAVU_SFTP_API_ERR_WILDCARD,
               TAVU_SESSION_PREFIX "API : putFile - Invalid Remote File name: %s, File name contain wildcard",
               TAVU_SESSION_PREFIX_ARGS, remoteName.c_str());
    startStatistics();
    int rc = tavu_session_core_loop(this, "Put File", [&] {
        return tavu_sftp_put_file(sftp_, localName.c_str(), remoteName.length() == 0 ? nullptr : remoteName.c_str());
    });
    // One word for the caller; a local path that could not be made absolute
    // is reported as a file that cannot be opened.
    if (rc != 0) tavu_session_reduce_ring(TAVU_SFTP_ERR_FULL_PATH, TAVU_SFTP_ERR_LOCAL_STAT);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Uploading local file: %s finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, localName.c_str(), rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("putFile")
}

// Checks the name and the result pointer of a download into memory. The caller's pointer must be
// null on entry, so a buffer it already holds is not overwritten and lost.
int SFTP_Session_Wrp_Impl::getFileContentPreCondition(const char *name, char *const *buffer) {
    // A null name counts as length 0, which lets the refusal below log a length without reading
    // through the null pointer.
    size_t len = name != nullptr ? tavu_sftp_strlen(name) : 0;
    if (name == nullptr || buffer == nullptr || *buffer != nullptr || len > TAVU_SESSION_MAX_NAME)
        REFUSE(TAVU_SFTP_API_ERR_INVALID_PARAM,
               "API : getFileContentPreCondition - Error in Input Parameter :: Buffer address:%p .File name length:%d",
               static_cast<const void *>(buffer != nullptr ? *buffer : nullptr), static_cast<int>(len));
    // An empty name gets a different error code from a null one, which the check above has already
    // refused.
    if (len == 0)
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               "API : getFileContentPreCondition - Error in Input Parameter :: Empty File or Directory name list");
    if (tavu_session_has_wildcard_chars(SFTP_String(name)))
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               "API : getFileContentPreCondition - Invalid File name,File name contain wildcard ");
    return 0;
}

int SFTP_Session_Wrp_Impl::getFile_Content(const char *remoteName, char **buffer, uint32_t *length) {
    COMMAND_BEGIN
    if (checkSessionEstablished() != 0) return -1;
    // Checked before any transfer, because the byte count is written through this pointer on
    // success.
    if (length == nullptr)
        REFUSE(TAVU_SFTP_API_ERR_INVALID_PARAM, TAVU_SESSION_PREFIX "API : getFile_Content - Invalid parameter",
               TAVU_SESSION_PREFIX_ARGS);
    if (getFileContentPreCondition(remoteName, buffer) != 0) return -1;
    startStatistics();
    uint32_t got = 0;
    // The file lands in content_ first, so no memory is allocated for the caller until the
    // download has succeeded and its size is known.
    int rc = tavu_session_core_loop(this, "Get File content", [&] {
        return tavu_sftp_get_file_content(sftp_, remoteName, content_, SFTP_SESSION_CONTENT_SIZE, &got);
    });
    if (rc == 0) {
        *length = got;
        char *copy = nullptr;
        // An empty file still gets one byte, so success gives a non-null buffer with length 0. A
        // file of 5 bytes gets exactly 5, with no room for a terminator: the caller must go by
        // length.
        if (tavu_sftp_new(&copy, got == 0 ? 1 : got) != 0 || copy == nullptr) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, TAVU_SESSION_PREFIX "API : getFile_Content - malloc failed",
                         TAVU_SESSION_PREFIX_ARGS);
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
            // The download itself worked, so rc has to be turned into a failure here for the log
            // line and finishFailure.
            rc = -1;
        } else {
            tavu_sftp_memcpy(copy, content_, got);
            *buffer = copy;
        }
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Downloading file finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("getFile_Content")
}

int SFTP_Session_Wrp_Impl::putFile_Content(const char *remoteName, const char *data, uint32_t *length) {
    COMMAND_BEGIN
    if (checkSessionEstablished() != 0) return -1;
    // A length of 0 is refused, so this method cannot create an empty file. The upper limit is the
    // size of content_, the same bound as for a download into memory.
    if (remoteName == nullptr || data == nullptr || length == nullptr || *length == 0 ||
        *length > SFTP_SESSION_CONTENT_SIZE)
        REFUSE(TAVU_SFTP_API_ERR_INVALID_PARAM, TAVU_SESSION_PREFIX "API : putFile_Content - Invalid parameter",
               TAVU_SESSION_PREFIX_ARGS);
    size_t nameLen = tavu_sftp_strlen(remoteName);
    if (nameLen > TAVU_SESSION_MAX_NAME)
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : putFile_Content - File name is too big. File name length: %d",
               TAVU_SESSION_PREFIX_ARGS, static_cast<int>(nameLen));
    if (nameLen == 0)
        REFUSE(TAVU_SFTP_API_ERR_INVALID_NAME,
               TAVU_SESSION_PREFIX "API : putFile_Content - Invalid Input - Empty File or Dirname",
               TAVU_SESSION_PREFIX_ARGS);
    // Read once, so that repeated runs of the lambda send the same number of bytes.
    uint32_t len = *length;
    startStatistics();
    // The bytes go out straight from the caller's memory and not through content_, so data must
    // stay unchanged until the call returns.
    int rc = tavu_session_core_loop(this, "Put file content",
                      [&] { return tavu_sftp_put_file_content(sftp_, remoteName, reinterpret_cast<const uint8_t *>(data), len); });
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Uploading file Content finished with return value %d",
                 TAVU_SESSION_PREFIX_ARGS, rc);
    stopStatistics();
    return finishFailure(rc);
    COMMAND_END("putFile_Content")
}

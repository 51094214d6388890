// Attributes of remote files and directories as listing records: a plain
// file gives one record, a directory one record per entry, and a last
// component with '*' or '?' the matching entries of its directory. The
// directory is read here, step by step, with the SFTP client's OPENDIR,
// READDIR and CLOSE; the step is kept in the session so that a pending
// write resumes it.
#include <new>
#include <string>
#include <vector>

#include "api/tavu_sftp_api_convert.h"
#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_long_listing.h"
#include "api/tavu_sftp_session_commands.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "tavu_sftp_api_errors.h"
#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

const char kListCommand[] = "List remote file/dir";

// The values follow the order of a listing, and listingFailure depends on it: a state above
// kStepHandle means that the server has given a handle that must be closed. The path is Open,
// Handle, then Read and Reply in turn until the end of the directory, then Close and back to Open.
// A new step has to keep this order.
enum : uint32_t {
    kStepOpen = 0,
    kStepHandle = 1,
    kStepRead = 2,
    kStepReply = 3,
    kStepClose = 4,
};
// Kept apart from 0 (a batch of names was read) and -1 (failed or pending), so that
// listRemoteDirectory can go on to the close instead of asking for more names.
enum : int { kEndOfDirectory = -8 };
// Packet types of the SFTP protocol, compared with the first byte of a reply: STATUS and NAME are
// the two answers a READDIR can get.
enum : uint8_t { kStatus = 101, kName = 104 };

void resetResults(SFTP_Vector<SFTP_DirEntry> &results, uint32_t capacity) {
    results.resize(0);
    results.resize(capacity);
}

// The type bits count only when flag 4 says that the server sent permissions; without it the
// answer is false. A mode of 0x41ED (octal 040755) masked with 0xF000 gives 0x4000, a directory.
bool isDirectory(const tavu_sftp_attrs &a) { return (a.flags & 4) != 0 && (a.permissions & 0xF000) == 0x4000; }
// Same test for symbolic links: 0xA1FF (octal 0120777) gives 0xA000.
bool isLink(const tavu_sftp_attrs &a) { return (a.flags & 4) != 0 && (a.permissions & 0xF000) == 0xA000; }

// Reads a big-endian number, so the bytes 00 00 01 02 give 258. Each byte is widened before its
// shift, because a plain uint8_t would become a signed int and a top byte of 0x80 or more would
// overflow it. Four readable bytes are the caller's duty.
uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A string of the reply at *off (length and bytes within len); false when
// it runs past the reply.
bool readString(const uint8_t *buf, uint32_t len, uint32_t *off, const uint8_t **data, uint32_t *n) {
    // Needs *off <= len on entry, otherwise the unsigned difference wraps to a huge value and the
    // test passes. Both this function and the loop that calls it keep that rule.
    if (len - *off < 4) return false;
    uint32_t l = be32(buf + *off);
    // The length is compared with what remains, not added to the offset, since a sum with a length
    // near 0xFFFFFFFF would wrap. With len 20 and *off 9, 11 bytes remain, so after the 4 length
    // bytes a string of at most 7 is accepted. On success *data points into the reply buffer,
    // without a terminating zero, and *off moves past the string; on failure nothing is changed.
    if (l > len - *off - 4) return false;
    *data = buf + *off + 4;
    *n = l;
    *off += 4 + l;
    return true;
}

// Builds the record for a name that failed. The record carries the public result code, while
// callers push the internal reason to the error ring, so the two must not be mixed up.
SFTP_DirEntry failedEntry(const std::string &name, uint32_t internal) {
    SFTP_DirEntry d;
    d.name = SFTP_String(name.data(), name.size());
    d.result = tavu_session_result_code(internal);
    return d;
}

// The newest word's reason, 14042 (generic failure) when the ring is empty.
uint32_t newestReason() {
    // The low 16 bits of a word hold the reason. Popping removes the word, which is why callers
    // push the reason back once they have stored it in a record.
    uint32_t reason = tavu_ssh_error_pop() & 0xFFFFu;
    return reason != 0 ? reason : static_cast<uint32_t>(TAVU_SFTP_ERR_STATUS_FAILURE);
}

} // namespace

// ---- The directory-reading machine --------------------------------------------------

int SFTP_Session_Wrp_Impl::listingFailure(const std::string &directory, const std::string *pattern,
                                          SFTP_Vector<SFTP_DirEntry> &results) {
    // A 0 here means that the step is to be repeated: listingState_ is left alone and the loop in
    // listRemoteDirectory runs the same step again. Anything else ends the listing with a failure
    // record and -1.
    if (checkCommandResult(kListCommand) == 0) return 0;
    tavu_sftp_classify_error(sftp_, -1);
    // Taken before the close below, so that an error from the CLOSE cannot replace the reason the
    // listing failed for.
    uint32_t reason = newestReason();
    // The result of this close is ignored, because the listing has failed already and its reason
    // is the one to report.
    if (listingState_ > kStepHandle) tavu_sftp_close_dir_handle(sftp_);
    listingState_ = kStepOpen;
    std::string name = directory;
    if (pattern != nullptr) {
        if (name.size() > 1 && name.back() != '/') name += '/';
        name += *pattern;
    }
    results.addElement(failedEntry(name, reason));
    tavu_sftp_api_push_error(reason);
    return -1;
}

// Handles one reply to a READDIR. It returns 0 after a batch of names, kEndOfDirectory at the end
// and -1 otherwise. Nothing is added to the results before the reply has been read, so a read that
// has to be repeated creates no duplicates.
int SFTP_Session_Wrp_Impl::readDirectoryReply(const std::string &directory, const std::string *pattern,
                                              SFTP_Vector<SFTP_DirEntry> &results, uint32_t *matches) {
    uint32_t len = 0;
    if (tavu_sftp_read_reply(sftp_, &len) != 0) return -1;
    const uint8_t *buf = sftp_->recv_buffer;
    // Nine bytes are the type (1), the request id (4) and the number at offset 5 (4), which is the
    // status code or the entry count. The check has to come before either is read.
    if (len < 9) {
        tavu_ssh_error_push(TAVU_SFTP_API_FUNC_ID, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
        return -1;
    }
    if (buf[0] == kStatus) {
        uint32_t code = be32(buf + 5);
        // Status 1 is the protocol's end-of-file, the normal end of a directory; every other
        // status here is a failure.
        if (code != 1) {
            tavu_sftp_push_status_error(code);
            // For codes above 7 the generic failure is pushed last, which makes it the newest word
            // in the ring.
            if (code > 7) tavu_ssh_error_push(TAVU_SFTP_API_FUNC_ID, TAVU_SFTP_ERR_STATUS_FAILURE);
            return -1;
        }
        // matches counts over all replies of the listing, so this holds only when no entry of the
        // whole directory fitted the pattern. The function still reports a normal end so that the
        // handle gets closed; remoteAttrOne turns the zero count into -1.
        if (pattern != nullptr && *matches == 0) {
            std::string name = directory;
            if (name.empty() || name.back() != '/') name += '/';
            name += *pattern;
            SFTP_DirEntry d;
            d.name = SFTP_String(name.c_str());
            d.result = SFTP_ERR_LOCAL_NO_WILDCARD_MATCH;
            results.addElement(d);
            tavu_sftp_api_push_error(TAVU_SFTP_ERR_NO_MATCH);
        }
        return kEndOfDirectory;
    }
    if (buf[0] != kName) {
        tavu_ssh_error_push(TAVU_SFTP_API_FUNC_ID, TAVU_SFTP_ERR_UNEXPECTED_PACKET);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Unexpected packet");
        return -1;
    }
    uint32_t count = be32(buf + 5);
    uint32_t off = 9;
    // Every length comes from the server: each entry must lie within the
    // reply, whatever the count says.
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *file = nullptr, *longName = nullptr;
        uint32_t fileLen = 0, longLen = 0;
        if (!readString(buf, len, &off, &file, &fileLen) || !readString(buf, len, &off, &longName, &longLen)) {
            tavu_ssh_error_push(TAVU_SFTP_API_FUNC_ID, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
            return -1;
        }
        // The length of the attributes is checked against the rest of the reply before they are
        // parsed and before off moves. This keeps off <= len, on which the subtractions here and
        // in readString rely.
        uint32_t attrLen = tavu_sftp_attrs_length(buf + off, len - off);
        // Cleared for each entry, so that a field the server left out is zero and not the value of
        // the entry before.
        tavu_sftp_attrs attrs = {};
        if (attrLen == 0 || attrLen > len - off || tavu_sftp_parse_attrs(&attrs, buf + off, len - off) != 0) {
            tavu_ssh_error_push(TAVU_SFTP_API_FUNC_ID, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE);
            return -1;
        }
        off += attrLen;
        std::string fileName(reinterpret_cast<const char *>(file), fileLen);
        if (pattern != nullptr) {
            // A match is reported as 0. Skipping is possible here because off already stands at
            // the next entry.
            if (tavu_sftp_wildcard_match(pattern->c_str(), fileName.c_str()) != 0) continue;
            (*matches)++;
        }
        SFTP_DirEntry d;
        d.name = SFTP_String(fileName.data(), fileName.size());
        convertAttributes(attrs, d.attributes);
        uint8_t code = tavu_listing_type_code(attrs.permissions);
        // When the permissions lead to type '5', the first letter of the server's long name
        // decides instead, such as the 'd' of "drwxr-xr-x". The length test guards the read of
        // that letter.
        if (code == '5' && longLen > 0) code = tavu_listing_type_code_from_letter(static_cast<char>(longName[0]));
        d.attributes.type = code;
        // A NAME reply brings a ready long listing line, which is stored as sent. A plain file in
        // remoteAttrOne has none, so its line is formatted from the attributes.
        tavu_listing_store_long_name(d.attributes, reinterpret_cast<const char *>(longName), longLen);
        results.addElement(d);
    }
    return 0;
}

// Runs the steps from listingState_ on until the handle is closed or a step fails for good. A
// directory whose names fill two replies takes the states 0, 1, 2, 3, 2, 3, 2, 3, 4 and then 0
// again: the third READDIR is the one answered with end-of-file.
int SFTP_Session_Wrp_Impl::listRemoteDirectory(const std::string &directory, const std::string *pattern,
                                               SFTP_Vector<SFTP_DirEntry> &results, uint32_t *matches) {
    for (;;) {
        int rc = 0;
        uint32_t len = 0;
        switch (listingState_) {
        case kStepOpen:
            rc = tavu_sftp_send_opendir(sftp_, directory.c_str());
            // The state moves on only after its step has succeeded, here and in the steps below. A
            // write still pending is therefore resumed by the same call, not followed by the next
            // request.
            if (rc == 0) listingState_ = kStepHandle;
            break;
        case kStepHandle:
            rc = tavu_sftp_read_reply(sftp_, &len);
            if (rc == 0) rc = tavu_sftp_process_dir_handle(sftp_, len);
            if (rc == 0) listingState_ = kStepRead;
            break;
        case kStepRead:
            rc = tavu_sftp_send_readdir(sftp_);
            if (rc == 0) listingState_ = kStepReply;
            break;
        case kStepReply:
            rc = readDirectoryReply(directory, pattern, results, matches);
            if (rc == 0) listingState_ = kStepRead;
            if (rc == kEndOfDirectory) {
                listingState_ = kStepClose;
                // The end of the directory must not reach the failure check below the switch.
                rc = 0;
            }
            break;
        // This is kStepClose, and the only way to return 0: a listing counts as done when its
        // CLOSE has succeeded.
        default:
            rc = tavu_sftp_close_dir_handle(sftp_);
            if (rc == 0) {
                listingState_ = kStepOpen;
                return 0;
            }
            break;
        }
        if (rc != 0 && listingFailure(directory, pattern, results) != 0) return -1;
    }
}

// ---- One name -----------------------------------------------------------------------

int SFTP_Session_Wrp_Impl::isRemoteDirectory(const char *path) {
    // Asks for the attributes of the link's target instead of the link. The setting lives in the
    // client shared by all commands of the session, so it is put back to 0 after the loop whatever
    // the result.
    sftp_->follow_links = 1;
    tavu_sftp_attrs attrs = {};
    int rc;
    while ((rc = tavu_sftp_get_remote_file_attr(sftp_, path, &attrs)) != 0 && checkCommandResult(kListCommand) == 0) {
    }
    sftp_->follow_links = 0;
    // 0 means yes. A failed request also gives -1, so a link whose target is gone is listed as a
    // link and does not fail the name.
    return rc == 0 && isDirectory(attrs) ? 0 : -1;
}

int SFTP_Session_Wrp_Impl::remoteAttrOne(const SFTP_String &name, const std::string *directory,
                                         const std::string *pattern, SFTP_Vector<SFTP_DirEntry> &results) {
    std::string path = pattern != nullptr ? *directory : std::string(name.c_str(), static_cast<size_t>(name.length()));
    // (Not path = ".": g++ 12 at -O2 on 32-bit targets sees a false overlap
    // in that assignment and warns.)
    if (path.empty()) path.push_back('.');
    tavu_sftp_attrs attrs = {};
    int rc;
    // The loop has no body: checkCommandResult returns 0 when the same request is to be called
    // again, and the call itself carries on.
    while ((rc = tavu_sftp_get_remote_file_attr(sftp_, path.c_str(), &attrs)) != 0 &&
           checkCommandResult(kListCommand) == 0) {
    }
    if (rc != 0) {
        uint32_t reason = newestReason();
        // Uses the caller's name and not path, so that the record can be matched with the name
        // that was passed in.
        results.addElement(failedEntry(std::string(name.c_str(), static_cast<size_t>(name.length())), reason));
        tavu_sftp_api_push_error(reason);
        return -1;
    }
    bool directoryToList = isDirectory(attrs);
    // The extra request for the target is made only for a link and only when linkStatus_ is 1.
    // Otherwise a link to a directory gives one record of its own.
    if (!directoryToList && linkStatus_ == 1 && isLink(attrs)) directoryToList = isRemoteDirectory(path.c_str()) == 0;
    if (!directoryToList) {
        SFTP_DirEntry d;
        d.name = name;
        convertAttributes(attrs, d.attributes);
        formatLongListing(TAVU_LISTING_REMOTE, d);
        results.addElement(d);
        return 0;
    }
    listingState_ = kStepOpen;
    uint32_t matches = 0;
    // The canonical path is copied into a string, so the name used for the listing and its failure
    // records stays fixed while the client works.
    rc = listRemoteDirectory(std::string(sftp_->canonical_path), pattern, results, &matches);
    // A directory read to its end without a match returned 0 above, but counts as a failure for a
    // pattern.
    return pattern != nullptr && matches == 0 ? -1 : rc;
}

void SFTP_Session_Wrp_Impl::remoteAttrEntry(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results,
                                            bool *failed) {
    std::string n(name.c_str(), static_cast<size_t>(name.length()));
    if (n.empty()) {
        if (remoteAttrOne(name, nullptr, nullptr, results) != 0) *failed = true;
        return;
    }
    size_t slash = n.rfind('/');
    // The slash stays with the directory, so that "/a*" gives "/" and not an empty name.
    std::string directory = slash == std::string::npos ? "." : n.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? n : n.substr(slash + 1);
    if (tavu_session_has_pattern_chars(directory.c_str())) {
        SFTP_DirEntry d;
        d.name = name;
        d.result = SFTP_ERR_LOCAL_INVALID_PATH;
        results.addElement(d);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PATH);
        *failed = true;
        return;
    }
    int rc = tavu_session_has_pattern_chars(pattern.c_str()) ? remoteAttrOne(name, &directory, &pattern, results)
                                                             : remoteAttrOne(name, nullptr, nullptr, results);
    if (rc != 0) *failed = true;
}

int SFTP_Session_Wrp_Impl::remoteAttrList(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results) {
    std::vector<SFTP_String> list;
    toStdVector(names, list);
    // An empty list stands for the current remote directory.
    if (list.empty()) list.push_back(SFTP_String("."));
    bool failed = false;
    uint32_t remembered = 0;
    // A failed name does not stop the others; each leaves its own records, and the failure shows
    // in the return value at the end.
    for (const SFTP_String &n : list) {
        remoteAttrEntry(n, results, &failed);
        // Only the last name's reason reaches the caller.
        for (uint32_t w; (w = tavu_ssh_error_pop()) != 0;) {
            // Words without a public code are passed over in favour of an older one that has it. A
            // name that leaves no such word does not reset remembered, so the reason of an earlier
            // name is kept.
            if (tavu_session_public_code(w & 0xFFFFu) != 0) {
                remembered = w & 0xFFFFu;
                break;
            }
        }
        // Drops what is left, so that newestReason cannot take an old word for the next name's
        // failure.
        tavu_ssh_error_clear();
    }
    if (!failed) return 0;
    tavu_sftp_api_push_error(remembered != 0 ? remembered : static_cast<uint32_t>(TAVU_SFTP_ERR_STATUS_FAILURE));
    return -1;
}

// ---- The three forms ----------------------------------------------------------------

int SFTP_Session_Wrp_Impl::listForm(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results) {
    // Done before the checks, so a refused call does not hand back the records of an earlier one.
    resetResults(results, names.getSize());
    if (checkSessionEstablished() != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "API: getFileOrDirAttr. Validate pre condition failed.",
                     TAVU_SESSION_PREFIX_ARGS);
        return -1;
    }
    if (validateNameList(names) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Getting multiple remote File/Dir attributes",
                 TAVU_SESSION_PREFIX_ARGS);
    // Refused calls have returned by now, which keeps start and stop of the statistics paired.
    startStatistics();
    int rc = remoteAttrList(names, results);
    stopStatistics();
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "API: getFileOrDirAttr finished with return value %d",
                 TAVU_SESSION_PREFIX_ARGS, rc);
    return finishFailure(rc);
}

int SFTP_Session_Wrp_Impl::getFileOrDirAttr(const SFTP_Vector<SFTP_String> &names,
                                            SFTP_Vector<SFTP_DirEntry> &results, int linkFlag) {
    COMMAND_BEGIN
    if (linkFlag != 0 && linkFlag != 1) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     TAVU_SESSION_PREFIX "API: getFileOrDirAttr. Validate pre condition failed.iLinkStatusFlag value "
                                         "is: %d. iLinkStatusFlag should be between SFTP_OPEN_SOFT_LINK_DIR or "
                                         "SFTP_LIST_SOFT_LINK",
                     TAVU_SESSION_PREFIX_ARGS, linkFlag);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    // The flag lives only for this call; the lock is held throughout, so no
    // other listing of the session sees it.
    linkStatus_ = static_cast<uint32_t>(linkFlag);
    int rc;
    // Building strings and records can throw. Without the reset in the handler linkStatus_ could
    // stay 1, and the overloads that take no flag would then open links to directories.
    try {
        rc = listForm(names, results);
    } catch (...) {
        linkStatus_ = 0;
        throw;
    }
    linkStatus_ = 0;
    return rc;
    COMMAND_END("getFileOrDirAttr")
}

// Sets no flag and relies on linkStatus_ being 0 between calls, so links are listed as links.
int SFTP_Session_Wrp_Impl::getFileOrDirAttr(const SFTP_Vector<SFTP_String> &names,
                                            SFTP_Vector<SFTP_DirEntry> &results) {
    COMMAND_BEGIN
    return listForm(names, results);
    COMMAND_END("getFileOrDirAttr")
}

// The form for one name is stricter than the list forms: an empty name is refused instead of
// standing for ".", and wildcards are refused as well.
int SFTP_Session_Wrp_Impl::getFileOrDirAttr(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results) {
    COMMAND_BEGIN
    resetResults(results, 10);
    if (name.length() == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     TAVU_SESSION_PREFIX "API : getFileOrDirAttr Invalid Remote File name, File name is NULL",
                     TAVU_SESSION_PREFIX_ARGS);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_NAME);
        return -1;
    }
    if (checkSessionAndNameLength(name) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, TAVU_SESSION_PREFIX "API : getFileOrDirAttr - validation failed",
                     TAVU_SESSION_PREFIX_ARGS);
        return -1;
    }
    // remoteAttrOne is called without a pattern below, so a '*' would be sent to the server as
    // part of the path and not expanded.
    if (tavu_session_has_wildcard_chars(name)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     TAVU_SESSION_PREFIX "API : getFileOrDirAttr Invalid Remote File/Dir name: %s, Contain wildcard",
                     TAVU_SESSION_PREFIX_ARGS, name.c_str());
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_NAME);
        return -1;
    }
    startStatistics();
    int rc = remoteAttrOne(name, nullptr, nullptr, results);
    stopStatistics();
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 TAVU_SESSION_PREFIX "Getting remote File/Dir: %s attributes finished with return value %d",
                 TAVU_SESSION_PREFIX_ARGS, name.c_str(), rc);
    return finishFailure(rc);
    COMMAND_END("getFileOrDirAttr")
}

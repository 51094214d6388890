// The session's commands over several names: the attributes of local files
// and directories, and the shared handling of the name list, the path list
// and the two result blocks.
#include <new>
#include <string>
#include <vector>

#include "api/tavu_sftp_api_convert.h"
#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_long_listing.h"
#include "api/tavu_sftp_session_commands.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "sftp/tavu_sftp_memblock.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Returns the copies by value. Passed straight to runLocalListing, they live until that call has
// returned, which the path list requires.
std::vector<SFTP_String> copies(const SFTP_Vector<SFTP_String> &names) {
    std::vector<SFTP_String> out;
    toStdVector(names, out);
    return out;
}

void resetResults(SFTP_Vector<SFTP_DirEntry> &results, uint32_t capacity) {
    results.resize(0);
    results.resize(capacity);
}

} // namespace


// ---- Name lists ---------------------------------------------------------------------

int SFTP_Session_Wrp_Impl::validateNameList(const SFTP_Vector<SFTP_String> &names) {
    if (names.getSize() > TAVU_SESSION_MAX_NAMES) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Vector is too big");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    SFTP_String name;
    for (uint32_t i = 0; i < names.getSize(); i++) {
        names.getElement(name, i);
        // A name of exactly TAVU_SESSION_MAX_NAME characters is still accepted.
        if (name.length() > static_cast<int>(TAVU_SESSION_MAX_NAME)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "File name is too big");
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
            return -1;
        }
    }
    return 0;
}

// Adds the session check and the ban on empty lists to validateNameList. The order decides which
// error is reported: without a session, an empty list is not mentioned.
int SFTP_Session_Wrp_Impl::validateNameListArg(const SFTP_Vector<SFTP_String> &names) {
    if (checkSessionEstablished() != 0) return -1;
    if (names.getSize() == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, " Error in Input Parameter :: Empty File or Directory name list");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EMPTY_LIST);
        return -1;
    }
    return validateNameList(names);
}

// Writes the addresses of the strings into the session's own array, so the list has the same
// address on every call and a paused command can find it again. The strings are borrowed: names
// must outlive the use of the list, and the next call overwrites it. Slots past the last name keep
// old pointers, so the list is valid only together with its count.
const char *const *SFTP_Session_Wrp_Impl::fillPathList(const std::vector<SFTP_String> &names) {
    const char **list = reinterpret_cast<const char **>(pathList_);
    for (size_t i = 0; i < names.size() && i < SFTP_SESSION_PATH_LIST_ENTRIES; i++) list[i] = names[i].c_str();
    return list;
}

// ---- Attribute entries --------------------------------------------------------------

void SFTP_Session_Wrp_Impl::collectAttrResults(int form, SFTP_Vector<SFTP_DirEntry> &results) {
    tavu_sftp_attr_entry *e;
    while ((e = tavu_sftp_pop_attr_entry(sftp_)) != nullptr) {
        SFTP_DirEntry d;
        d.name = SFTP_String(tavu_sftp_attr_entry_path(e));
        // A pattern without a match is reported to the caller with the public code of
        // TAVU_SFTP_ERR_FULL_PATH, not with one of its own.
        if (e->code == TAVU_SFTP_ERR_NO_MATCH)
            d.result = tavu_session_result_code(TAVU_SFTP_ERR_FULL_PATH);
        else
            d.result = e->code == 0 ? 0 : tavu_session_result_code(e->code);
        // Attributes are converted for successful entries only, so a failed one carries just its
        // name and result. The long listing is made from the record and has to come after the
        // conversion.
        if (e->code == 0) {
            convertAttributes(e->attrs, d.attributes);
            formatLongListing(form, d);
        }
        results.addElement(d);
    }
}

// Tells a full block, which is emptied and answered with 0 to go on, from a real failure, whose
// word is put back in the ring for the caller. The write timeout that checkMultiCommandResult
// accepts has no case here.
int SFTP_Session_Wrp_Impl::checkListingResult(SFTP_Vector<SFTP_DirEntry> &results) {
    uint32_t word = tavu_ssh_error_pop();
    if ((word & 0xFFFFu) == TAVU_SFTP_ERR_ATTR_BLOCK_FULL) {
        collectAttrResults(TAVU_LISTING_LOCAL, results);
        return 0;
    }
    if (word != 0) tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
    return -1;
}

int SFTP_Session_Wrp_Impl::runLocalListing(const std::vector<SFTP_String> &names,
                                           SFTP_Vector<SFTP_DirEntry> &results) {
    const char *const *list = fillPathList(names);
    uint32_t count = static_cast<uint32_t>(names.size());
    int rc;
    // Each time the block fills, the client returns nonzero, checkListingResult empties it, and
    // the same list is passed again so that the client goes on with the next entry.
    while ((rc = tavu_sftp_list_local_files(sftp_, list, count)) != 0 && checkListingResult(results) == 0) {
    }
    // Takes the entries added since the block was last emptied. It runs after a failure as well,
    // so that the records of names that failed are not lost.
    collectAttrResults(TAVU_LISTING_LOCAL, results);
    return rc == 0 ? 0 : -1;
}

// Looks at the name first: a directory is handed to the listing, anything else gives a single
// record under the name the caller used.
int SFTP_Session_Wrp_Impl::getLocalAttrOne(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results) {
    if (name.length() == 0) return runLocalListing({name}, results);
    tavu_sftp_attrs attrs = {};
    if (tavu_sftp_get_local_file_attr(sftp_, name.c_str(), &attrs) != 0) {
        uint32_t reason = tavu_ssh_error_pop() & 0xFFFFu;
        // An empty ring gives 0, which in a record would read as success, so the generic failure
        // takes its place.
        if (reason == 0) reason = TAVU_SFTP_ERR_STATUS_FAILURE;
        SFTP_DirEntry d;
        d.name = name;
        d.result = tavu_session_result_code(reason);
        results.addElement(d);
        // The word was popped to fill the record and is pushed again for the caller.
        tavu_sftp_api_push_error(reason);
        return -1;
    }
    // A mode of 0x81A4 (octal 100644) masks to 0x8000 and gives one record; 0x41ED masks to 0x4000
    // and goes on to the listing.
    if ((attrs.permissions & 0xF000) != 0x4000) {
        SFTP_DirEntry d;
        d.name = name;
        convertAttributes(attrs, d.attributes);
        formatLongListing(TAVU_LISTING_LOCAL, d);
        results.addElement(d);
        return 0;
    }
    return runLocalListing({name}, results);
}

int SFTP_Session_Wrp_Impl::getLocalFileOrDirAttr(const SFTP_Vector<SFTP_String> &names,
                                                 SFTP_Vector<SFTP_DirEntry> &results) {
    COMMAND_BEGIN
    resetResults(results, names.getSize());
    if (checkSessionEstablished() != 0) return -1;
    if (validateNameList(names) != 0) return -1;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, TAVU_SESSION_PREFIX "Getting muiltiple local File/Dir  attributes",
                 TAVU_SESSION_PREFIX_ARGS);
    startStatistics();
    int rc;
    // An empty list is allowed here and means the current local directory.
    if (names.getSize() > 0) {
        rc = runLocalListing(copies(names), results);
        if (rc != 0) tavu_session_reduce_ring(TAVU_SFTP_ERR_NO_MATCH, TAVU_SFTP_ERR_FULL_PATH);
    } else {
        rc = runLocalListing({SFTP_String(".")}, results);
    }
    stopStatistics();
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 TAVU_SESSION_PREFIX "Getting multiple local File/Dir  attributes finished with return value %d",
                 TAVU_SESSION_PREFIX_ARGS, rc);
    return finishFailure(rc);
    COMMAND_END("getLocalFileOrDirAttr")
}

// Takes exactly one plain name. An empty name and wildcards are refused, two tests that the list
// overload does not make.
int SFTP_Session_Wrp_Impl::getLocalFileOrDirAttr(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results) {
    COMMAND_BEGIN
    resetResults(results, 10);
    if (name.length() == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     TAVU_SESSION_PREFIX "API :getLocalFileOrDirAttr -Invalid File name,File name is NULL",
                     TAVU_SESSION_PREFIX_ARGS);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_NAME);
        return -1;
    }
    // Must follow the test for an empty name, which has its own error code and message.
    if (checkSessionAndNameLength(name) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, TAVU_SESSION_PREFIX "API :getLocalFileOrDirAttr - validation failed",
                     TAVU_SESSION_PREFIX_ARGS);
        return -1;
    }
    if (tavu_session_has_wildcard_chars(name)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     TAVU_SESSION_PREFIX "API : getLocalFileOrDirAttr: Invalid Local File/Dir name: %s, Contain wildcard",
                     TAVU_SESSION_PREFIX_ARGS, name.c_str());
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_NAME);
        return -1;
    }
    // Started only after all checks, as every return above would otherwise leave the statistics
    // running.
    startStatistics();
    int rc = getLocalAttrOne(name, results);
    stopStatistics();
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 TAVU_SESSION_PREFIX "Getting local file/dir: %s attributes finished with return value %d ",
                 TAVU_SESSION_PREFIX_ARGS, name.c_str(), rc);
    return finishFailure(rc);
    COMMAND_END("getLocalFileOrDirAttr")
}

// The session object: construction, settings, getters and release. Connect
// and disconnect are in tavu_sftp_session_connect.cpp.
#include "api/tavu_sftp_session_wrp_impl.h"

#include <cstring>
#include <new>

#include "api/tavu_sftp_api_convert.h"
#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_globalctx_wrp_impl.h"
#include "api/tavu_sftp_wrapper_util.h"
#include "api/tavu_sftp_secret.h"
#include "sftp/tavu_sftp_memblock.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_packet_log.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

// Builds a client session, keeps its settings and tears it down again. A setting is held as a
// member in its public form for the getters, and where the SSH client needs it, also written into
// ssh_ in the client's form. initSession must succeed before the setters are used, since they
// write through ssh_ and sftp_. Public calls hold apiLock_; serverLock_ and statsLock_ are taken
// inside it or alone, which lets the server address and the statistics be read while another call
// holds apiLock_. Failures are returned as -1 or an empty value, and exceptions caught in the
// setters do not reach the caller.
#define SESSION_LOG(level, ...) TAVU_SSH_LOG(level, __VA_ARGS__)
// The two %p here are filled by PREFIX_ARGS, so the pair must be used together, with PREFIX_ARGS
// ahead of a message's other arguments.
#define PREFIX "[SFTP SESSION OBJECT: %p,SFTP CONTEXT: %p]"
#define PREFIX_ARGS static_cast<const void *>(this), static_cast<const void *>(sftp_)

// The frame of every method but stopCommand: the API lock, the library
// initialised, the calling thread's error ring emptied.
#define SESSION_ENTER(failValue)                                                                                       \
    SFTP_LockGuard apiGuard(&apiLock_);                                                                                \
    if (apiGuard.acquire() != 0 || !isLibraryInitialised()) return failValue;                                         \
    tavu_ssh_error_clear()

// A row pairs the public number with the SSH client's id. The row count is repeated as a literal
// where the table is used, in applyCipherList, so a new row means changing both.
const SFTP_AlgorithmMap SFTP_CIPHER_MAP[5] = {
    {SFTP_CIPHER_AES128_CBC, TAVU_SSH_CIPHER_AES128_CBC}, {SFTP_CIPHER_AES192_CBC, TAVU_SSH_CIPHER_AES192_CBC},
    {SFTP_CIPHER_AES256_CBC, TAVU_SSH_CIPHER_AES256_CBC}, {SFTP_CIPHER_3DES_CBC, TAVU_SSH_CIPHER_3DES_CBC},
    {SFTP_CIPHER_ARCFOUR, TAVU_SSH_CIPHER_ARCFOUR},
};
// applyMacList passes the row count 4 as a literal.
const SFTP_AlgorithmMap SFTP_MAC_MAP[4] = {
    {SFTP_MAC_HMAC_SHA1, TAVU_SSH_MAC_HMAC_SHA1},
    {SFTP_MAC_HMAC_SHA1_96, TAVU_SSH_MAC_HMAC_SHA1_96},
    {SFTP_MAC_HMAC_MD5, TAVU_SSH_MAC_HMAC_MD5},
    {SFTP_MAC_HMAC_MD5_96, TAVU_SSH_MAC_HMAC_MD5_96},
};
// applyKexList passes the row count 3 as a literal.
const SFTP_AlgorithmMap SFTP_KEX_MAP[3] = {
    {SFTP_KEX_DH_GROUP1_SHA1, TAVU_SSH_KEX_DH_GROUP1_SHA1},
    {SFTP_KEX_DH_GROUP14_SHA1, TAVU_SSH_KEX_DH_GROUP14_SHA1},
    {SFTP_KEX_DH_GROUP_EXCHANGE_SHA1, TAVU_SSH_KEX_DH_GEX_SHA1},
};
// applyAuthList passes the row count 2 as a literal.
const SFTP_AlgorithmMap SFTP_AUTH_MAP[2] = {
    {SFTP_AUTH_PASSWORD, TAVU_SSH_AUTH_PASSWORD},
    {SFTP_AUTH_PUBLICKEY, TAVU_SSH_AUTH_PUBLICKEY},
};

// Translates public numbers into SSH ids in the order of list, not of the table. A number without
// a row is dropped silently, a repeated number is written twice, and ids beyond room are left out.
// With the cipher table, a list of 3DES, an unknown number and AES128 gives 3DES, AES128 and a
// count of 2.
void mapAlgorithmList(const std::vector<int> &list, const SFTP_AlgorithmMap *rows, uint32_t rowCount, uint32_t *out,
                      uint32_t room, uint32_t *count) {
    uint32_t n = 0;
    for (int v : list)
        for (uint32_t r = 0; r < rowCount; r++)
            if (rows[r].publicNumber == v && n < room) out[n++] = rows[r].sshId;
    *count = n;
}

namespace {

// Replaces the ids in dst from the start and sets the new count; ids past that count may be left
// from a longer list and no longer matter.
void writeList(tavu_ssh_algo_list *dst, const std::vector<int> &list, const SFTP_AlgorithmMap *rows,
               uint32_t rowCount) {
    mapAlgorithmList(list, rows, rowCount, dst->ids, TAVU_SSH_LIST_MAX, &dst->count);
}

std::vector<int> toStd(const SFTP_Vector<int> &v) {
    std::vector<int> out;
    toStdVector(v, out);
    return out;
}

// A zeroed copy of len bytes (at least one byte allocated) into *b; the
// length stays len, so an empty text is sent as an empty string. 0 / -1.
int storeBytes(tavu_ssh_bytes *b, const char *data, uint32_t len) {
    // The earlier value goes first, so after a failed allocation it is already gone.
    tavu_ssh_bytes_wipe_free(b);
    uint8_t *copy = nullptr;
    if (tavu_sftp_calloc(&copy, len == 0 ? 1 : len, 1) != 0 || copy == nullptr) return -1;
    std::memcpy(copy, data, len);
    // The field takes ownership of the copy; a later storeBytes on the same field releases it.
    b->data = copy;
    b->len = len;
    return 0;
}

} // namespace

// Sets the defaults and creates the locks, but no contexts or buffers: those can fail, and
// initSession can report that with a return value. Starting the pointers at null lets
// releaseContexts and the destructor run on a session that was set up partly or not at all. The
// order of the default lists counts, since it is kept when they are mapped to SSH ids.
SFTP_Session_Wrp_Impl::SFTP_Session_Wrp_Impl()
    : serverPort_(0), authList_{SFTP_AUTH_PUBLICKEY, SFTP_AUTH_PASSWORD},
      macList_{SFTP_MAC_HMAC_SHA1, SFTP_MAC_HMAC_SHA1_96, SFTP_MAC_HMAC_MD5, SFTP_MAC_HMAC_MD5_96},
      kexList_{SFTP_KEX_DH_GROUP1_SHA1, SFTP_KEX_DH_GROUP14_SHA1, SFTP_KEX_DH_GROUP_EXCHANGE_SHA1},
      cipherList_{SFTP_CIPHER_3DES_CBC, SFTP_CIPHER_AES128_CBC, SFTP_CIPHER_AES192_CBC, SFTP_CIPHER_AES256_CBC,
                  SFTP_CIPHER_ARCFOUR},
      bindAddr_("0.0.0.0"), sessionId_(0), compression_(0), linkStatus_(0), global_(nullptr), ssh_(nullptr),
      sftp_(nullptr), content_(nullptr), attrBlock_(nullptr), statusBlock_(nullptr), pathList_(nullptr),
      socket_(TAVU_INVALID_SOCKET), listingState_(0), passwordSet_(0), rsaOnly_(0),
      lastVerifyResult_(SFTP_SESSION_VERIFY_NOT_ASKED), callBacks_(nullptr),
      connectTimeout_(SFTP_SESSION_DEFAULT_CONNECT_TIMEOUT), resumeCallBack_(nullptr) {
    apiLock_.create();
    statsLock_.create();
    serverLock_.create();
}

// Creates the parts in order of dependence: the SSH context, the SFTP context on top of it, the
// buffers, the default algorithm lists, and last the entry in the global registry. A failure on
// the way releases what exists and returns -1.
int SFTP_Session_Wrp_Impl::initSession() {
    ssh_ = tavu_ssh_get_session_context(nullptr);
    if (ssh_ == nullptr) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : initSession - Creation of session context failed");
        releaseContexts();
        return -1;
    }
    sftp_ = tavu_sftp_create_context(ssh_);
    if (sftp_ == nullptr) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : initSession - Creation of sftp context failed");
        releaseContexts();
        return -1;
    }
    // One row per buffer lets a single loop allocate them with the same failure handling,
    // differing only in size and log text.
    struct Block {
        uint8_t **p;
        size_t size;
        const char *text;
    } blocks[] = {
        {&content_, SFTP_SESSION_CONTENT_SIZE, "API : initSession - Memory allocation failed for file content"},
        {&attrBlock_, size_t{SFTP_SESSION_BLOCK_ENTRIES} * tavu_sftp_attr_entry_size(SFTP_SESSION_BLOCK_PATH_SIZE),
         "API:initSession-Memory allocation failed for attribute memory block"},
        {&statusBlock_,
         size_t{SFTP_SESSION_BLOCK_ENTRIES} * tavu_sftp_status_entry_size(SFTP_SESSION_BLOCK_PATH_SIZE),
         "API : initSession -Memory allocation failed for status memory block"},
        // 32 pointers of this build's size.
        {&pathList_, SFTP_SESSION_PATH_LIST_ENTRIES * sizeof(const char *),
         "API : initSession - Memory allocation failed for pathlist"},
    };
    // If a row fails, the pointers of the rows after it are still null from the constructor, so
    // releaseContexts does not meet an unset pointer.
    for (const Block &b : blocks) {
        if (tavu_sftp_calloc(b.p, 1, b.size) != 0 || *b.p == nullptr) {
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
            SESSION_LOG(TAVU_SSH_LOG_ERROR, "%s", b.text);
            releaseContexts();
            return -1;
        }
    }
    global_ = SFTP_GlobalCtx_Wrp_Impl::getInstance();
    // The entry counts and path size must match those used to compute the block sizes above, or
    // the client would write past the blocks. The session still owns the memory and frees it in
    // releaseContexts.
    tavu_sftp_set_memory_blocks(sftp_, attrBlock_, statusBlock_, SFTP_SESSION_BLOCK_ENTRIES,
                                SFTP_SESSION_BLOCK_ENTRIES, SFTP_SESSION_BLOCK_PATH_SIZE);
    // Matches the starting value 0 of compression_, so getCompression and the SSH context agree
    // from the beginning.
    setCompressionLists(TAVU_SSH_COMP_NONE);
    // The public defaults replace the SSH client's own preferences; they
    // name no "none" cipher or MAC, so a new session never offers one.
    applyAuthList();
    applyCipherList();
    applyMacList();
    applyKexList();
    // Registered only now, so a session that failed to initialise cannot be found through the
    // registry. Without a global context the id stays 0, the value getSessionId also gives for no
    // session.
    sessionId_ = global_ != nullptr ? global_->registerSession(this) : 0;
    socket_ = TAVU_INVALID_SOCKET;
    SESSION_LOG(TAVU_SSH_LOG_INFO, "SFTP Session: %p is initialized successfully with SSH context %p ,SFTP context %p",
                static_cast<const void *>(this), static_cast<const void *>(ssh_), static_cast<const void *>(sftp_));
    return 0;
}

// Takes the session out of the registry first, so it can no longer be looked up while its parts go
// away. The socket is closed before the contexts are freed, and the locks are destroyed last.
SFTP_Session_Wrp_Impl::~SFTP_Session_Wrp_Impl() {
    // A session older than the last shutdown holds an id that a newer
    // session may have been given since: only its own entry goes.
    if (global_ != nullptr && SFTP_GlobalCtx_Wrp_Impl::getInstance() == global_) {
        SFTP_Session_Wrp_Impl *registered = nullptr;
        // The result need not be checked: if nothing is found, registered stays null and cannot
        // equal this.
        global_->findSession(sessionId_, &registered);
        if (registered == this) global_->unregisterSession(sessionId_);
    }
    closeSocket();
    releaseContexts();
    // The texts are wiped here because the members' memory is released right after this body ends.
    wipeSecretText(password_);
    wipeSecretText(keyFile_);
    wipeSecretText(passphrase_);
    wipeSecretText(userName_);
    wipeSecretText(verifiedKeyFile_);
    // The callback objects belong to the caller, so the pointers are dropped and nothing is
    // deleted.
    callBacks_ = nullptr;
    resumeCallBack_ = nullptr;
    global_ = nullptr;
    apiLock_.destroy();
    statsLock_.destroy();
    serverLock_.destroy();
}

// Serves both a failed initSession and the destructor, and so can run twice on one session.
// Setting the pointers to null is what keeps the second run from freeing anything again.
void SFTP_Session_Wrp_Impl::releaseContexts() {
    // The buffer can still hold the last file downloaded into memory, so it is cleared before it
    // is freed.
    if (content_ != nullptr) SEC_cleanse(content_, SFTP_SESSION_CONTENT_SIZE);
    tavu_sftp_free(content_);
    content_ = nullptr;
    // The SFTP context was created on the SSH context and has to go before it.
    if (sftp_ != nullptr) tavu_sftp_free_context(&sftp_);
    if (ssh_ != nullptr) tavu_ssh_free_session_context(&ssh_);
    sftp_ = nullptr;
    ssh_ = nullptr;
    // The attribute and status blocks were lent to the SFTP context, so they are freed only after
    // that context is gone.
    tavu_sftp_free(pathList_);
    tavu_sftp_free(attrBlock_);
    tavu_sftp_free(statusBlock_);
    pathList_ = attrBlock_ = statusBlock_ = nullptr;
    tavu_ssh_error_free(0);
}

// ---- Algorithm lists ---------------------------------------------------------

void SFTP_Session_Wrp_Impl::applyAuthList() { writeList(&ssh_->auth, authList_, SFTP_AUTH_MAP, 2); }

// The SSH protocol negotiates the two directions separately. Both get the same list here, so the
// public setting has no direction.
void SFTP_Session_Wrp_Impl::applyCipherList() {
    writeList(&ssh_->cipher_c2s, cipherList_, SFTP_CIPHER_MAP, 5);
    writeList(&ssh_->cipher_s2c, cipherList_, SFTP_CIPHER_MAP, 5);
}

// Both directions get the same list, as with the ciphers.
void SFTP_Session_Wrp_Impl::applyMacList() {
    writeList(&ssh_->mac_c2s, macList_, SFTP_MAC_MAP, 4);
    writeList(&ssh_->mac_s2c, macList_, SFTP_MAC_MAP, 4);
}

void SFTP_Session_Wrp_Impl::applyKexList() { writeList(&ssh_->kex, kexList_, SFTP_KEX_MAP, 3); }

// Offers exactly one method in both directions, so there is no second choice to fall back on in
// the negotiation.
void SFTP_Session_Wrp_Impl::setCompressionLists(uint32_t sshId) {
    ssh_->comp_c2s.ids[0] = sshId;
    ssh_->comp_c2s.count = 1;
    ssh_->comp_s2c.ids[0] = sshId;
    ssh_->comp_s2c.count = 1;
}

// ---- Settings ------------------------------------------------------------------

int SFTP_Session_Wrp_Impl::setUserNameInSshContext(const SFTP_String &serverIP, uint32_t port,
                                                   const SFTP_String &userName) {
    tavu_ssh_bytes_wipe_free(&ssh_->user);
    // serverLock_ guards the address and port that getServerIPLocked and getServerPortLocked read.
    // The caller setServerDetails already holds apiLock_, so the order is apiLock_ first, then
    // serverLock_.
    SFTP_LockGuard guard(&serverLock_);
    if (guard.acquire() != 0) return -1;
    uint8_t *copy = nullptr;
    uint32_t len = static_cast<uint32_t>(userName.length());
    if (tavu_sftp_malloc(&copy, len) != 0 || copy == nullptr) {
        SESSION_LOG(TAVU_SSH_LOG_FATAL, "username set malloc failed");
        return -1;
    }
    // Copied without a terminator: the SSH context carries the length beside the bytes.
    std::memcpy(copy, userName.c_str(), len);
    ssh_->user.data = copy;
    ssh_->user.len = len;
    // The members change after the allocation has succeeded, so a failure above leaves the stored
    // address, port and user name as they were.
    serverPort_ = port;
    userName_ = userName;
    serverIP_ = serverIP;
    return 0;
}

int SFTP_Session_Wrp_Impl::setServerDetails(const SFTP_String &serverIP, int port, const SFTP_String &userName) {
    SESSION_ENTER(-1);
    try {
        // All three values are checked before anything is stored, so one bad value leaves the
        // earlier details in force.
        if (!validatePort(port) || !validateServerIP(serverIP) || !validateUserName(userName)) {
            // The port is logged as unsigned, so a refused -1 appears as 4294967295.
            SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : setServerDetails - Invalid Input- ServerIP: %s, Port: %u",
                        PREFIX_ARGS, serverIP.c_str(), static_cast<unsigned>(port));
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
            return -1;
        }
        // The cast to unsigned comes after validatePort has accepted the signed value.
        int rc = setUserNameInSshContext(serverIP, static_cast<uint32_t>(port), userName);
        SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setServerDetails returned with return value: %d. ServerIP: %s, Port: %u",
                    PREFIX_ARGS, rc, serverIP.c_str(), static_cast<unsigned>(port));
        return rc;
    } catch (const std::bad_alloc &) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : setServerDetails - Fail to allocate memory");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
    } catch (...) {
        // An unexpected exception also resets the SFTP context, which a failed allocation does
        // not.
        tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_IDLE);
        SESSION_LOG(TAVU_SSH_LOG_FATAL, "API : setServerDetails - EXCEPTION in Library");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
    }
    return -1;
}

// The list setters share one shape: check, store, write into the SSH context.
#define LIST_SETTER(method, validator, member, apply, okText, badText)                                                 \
    int SFTP_Session_Wrp_Impl::method(const SFTP_Vector<int> &list) {                                                  \
        SESSION_ENTER(-1);                                                                                             \
        try {                                                                                                          \
            std::vector<int> values = toStd(list);                                                                     \
            if (!validator(values)) {                                                                                  \
                SESSION_LOG(TAVU_SSH_LOG_ERROR, badText, PREFIX_ARGS);                                                 \
                tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);                                             \
                return -1;                                                                                             \
            }                                                                                                          \
            member = values;                                                                                           \
            apply();                                                                                                   \
            SESSION_LOG(TAVU_SSH_LOG_INFO, okText, PREFIX_ARGS);                                                       \
            return 0;                                                                                                  \
        } catch (const std::bad_alloc &) {                                                                             \
            SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : " #method " - Fail to allocate memory");                            \
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);                                                         \
        } catch (...) {                                                                                                \
            tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_IDLE);                                                      \
            SESSION_LOG(TAVU_SSH_LOG_FATAL, "API : " #method " - EXCEPTION in Library");                               \
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);                                                     \
        }                                                                                                              \
        return -1;                                                                                                     \
    }

// These four lines expand to whole methods. A list is checked in full before it is stored, so a
// refused one leaves the old setting in place. The member serves the getter and the apply method
// copies it into the SSH context, so both must be written. The texts have to be string literals
// with exactly the two %p of PREFIX, as they are used as format strings with PREFIX_ARGS alone. In
// SSH the order of a client's list is its order of preference.
LIST_SETTER(setAuthType, validateAuthTypeList, authList_, applyAuthList, PREFIX "API : setAuthType successful",
            PREFIX "API : setAuthType - Invalid Input - Invalid Authentication Type")
LIST_SETTER(setCipher, validateCipherList, cipherList_, applyCipherList, PREFIX "API : setCipher successful",
            PREFIX "API : setCipher - Error in Input Parameter - Invalid Cipher")
LIST_SETTER(setMAC, validateMacList, macList_, applyMacList, PREFIX "API : setMAC successful",
            PREFIX " API : setMAC - Error in Input Parameter - Invalid MAC")
LIST_SETTER(setKeyExchange, validateKexList, kexList_, applyKexList, PREFIX "API : setKeyExchange successful",
            PREFIX "API : setKeyExchange - Invalid Input - Invalid Key Exchange Alg")

int SFTP_Session_Wrp_Impl::setCompression(int level) {
    SESSION_ENTER(-1);
    if (!validateCompressionLevel(level)) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : setCompression -Error in Input Parameter -Invalid Compression",
                    PREFIX_ARGS);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    // Level 0 switches compression off and leaves comp_level alone. Any other accepted level
    // offers zlib and stores the level.
    if (level == 0) {
        setCompressionLists(TAVU_SSH_COMP_NONE);
    } else {
        setCompressionLists(TAVU_SSH_COMP_ZLIB);
        ssh_->comp_level = static_cast<uint32_t>(level);
    }
    // The public level is kept for getCompression, since the lists in ssh_ tell only whether zlib
    // is offered.
    compression_ = static_cast<uint32_t>(level);
    SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setCompression successful. Compression value set: %d", PREFIX_ARGS,
                level);
    return 0;
}

// Common body of setPrivateKey and setRSAPrivateKey; method supplies the name for the log.
// Passphrase refers to the setter's own by-value parameter, which is why it may be wiped here.
int SFTP_Session_Wrp_Impl::setKeyCommon(const char *method, const SFTP_String &keyFile, SFTP_String &passphrase,
                                        bool rsaOnly) {
    // Must stand before SESSION_ENTER, which can return early, so that the passphrase is wiped on
    // that path too.
    SFTP_WipeOnExit wipe{passphrase};
    SESSION_ENTER(-1);
    try {
        // The length is tested first, so an empty or overlong path is refused without trying to
        // open it.
        bool fileOk = keyFile.length() >= 1 && keyFile.length() <= static_cast<int>(SFTP_GLOBALCTX_PATH_MAX) &&
                      checkFileOpens(keyFile);
        if (!fileOk || !validatePassphrase(passphrase)) {
            SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : %s - Error in Input Parameter", PREFIX_ARGS, method);
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
            return -1;
        }
        // The key is tried only when a passphrase is given. With an empty one, neither the match
        // nor the RSA type is tested here, though rsaOnly_ still records what was asked for.
        if (passphrase.length() > 0 && !checkKeyWithPassphrase(keyFile, passphrase, !rsaOnly)) {
            if (rsaOnly)
                SESSION_LOG(TAVU_SSH_LOG_ERROR,
                            PREFIX "API : setRSAPrivateKey - Error in Input Parameter -Private Key and Passphrase are "
                                   "not matching  or Private Key type is not RSA",
                            PREFIX_ARGS);
            else
                SESSION_LOG(TAVU_SSH_LOG_ERROR,
                            PREFIX "API : setPrivateKey - Error in Input Parameter - Private Key and Passphrase are not "
                                   "matching ",
                            PREFIX_ARGS);
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
            return -1;
        }
        // Both copies are made before the old values are wiped, because making them can throw. If
        // it does, the earlier key and passphrase stay in place.
        SFTP_String newKey(keyFile);
        SFTP_String newPass(passphrase.c_str(), static_cast<size_t>(passphrase.length()));
        wipeSecretText(keyFile_);
        wipeSecretText(passphrase_);
        keyFile_ = newKey;
        passphrase_ = newPass;
        // The temporaries are wiped as well, so that they leave no further copy of the passphrase
        // behind when they are destroyed.
        wipeSecretText(newKey);
        wipeSecretText(newPass);
        rsaOnly_ = rsaOnly ? 1 : 0;
        SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : %s successful", PREFIX_ARGS, method);
        return 0;
    } catch (const std::bad_alloc &) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : %s - Fail to allocate memory", method);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
    } catch (...) {
        tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_IDLE);
        SESSION_LOG(TAVU_SSH_LOG_FATAL, "API : %s - EXCEPTION in Library", method);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
    }
    return -1;
}

// Passes false for rsaOnly, which reaches checkKeyWithPassphrase inverted, as true.
int SFTP_Session_Wrp_Impl::setPrivateKey(const SFTP_String &keyFile, SFTP_String passphrase) {
    return setKeyCommon("setPrivateKey", keyFile, passphrase, false);
}

// The same path as setPrivateKey, but with rsaOnly set, so the key check gets false and the log
// names the RSA type as a possible cause.
int SFTP_Session_Wrp_Impl::setRSAPrivateKey(const SFTP_String &keyFile, SFTP_String passphrase) {
    return setKeyCommon("setRSAPrivateKey", keyFile, passphrase, true);
}

// Keeps the password twice: as bytes in the SSH context and as password_ in the session. The
// password itself is not written to the log.
int SFTP_Session_Wrp_Impl::setPassword(const SFTP_String &password) {
    SESSION_ENTER(-1);
    try {
        if (!validatePassword(password)) {
            SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : setPassword - Invalid Password", PREFIX_ARGS);
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
            return -1;
        }
        // Done first because it can fail by return value; password_ and passwordSet_ change only
        // after it has worked.
        if (storeBytes(&ssh_->password, password.c_str(), static_cast<uint32_t>(password.length())) != 0) {
            SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : setPassword - memory allocation-calloc failed", PREFIX_ARGS);
            return -1;
        }
        wipeSecretText(password_);
        password_ = password;
        // A separate flag, so whether a password was set does not have to be read from its length.
        passwordSet_ = 1;
        SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setPassword successful", PREFIX_ARGS);
        return 0;
    } catch (const std::bad_alloc &) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : setPassword - Fail to allocate memory");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
    } catch (...) {
        tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_IDLE);
        SESSION_LOG(TAVU_SSH_LOG_FATAL, "API : setPassword - EXCEPTION in Library");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
    }
    return -1;
}

// Keeps the pointer and not a copy, so the object must live until it is replaced or the session is
// destroyed. Null is refused, so callbacks cannot be removed this way, only exchanged.
int SFTP_Session_Wrp_Impl::setCallBacks(SFTP_SessionCallBacks *callBacks) {
    SESSION_ENTER(-1);
    if (callBacks == nullptr) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : setCallBacks - Invalid Input - Invalid Callback Ref", PREFIX_ARGS);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    callBacks_ = callBacks;
    SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setCallBacks successful", PREFIX_ARGS);
    return 0;
}

// Follows the same rules as setCallBacks: the caller keeps ownership, and null is refused and
// leaves the earlier pointer set.
int SFTP_Session_Wrp_Impl::setResumeCallBack(SFTP_ResumeCallBack *resumeCallBack) {
    SESSION_ENTER(-1);
    if (resumeCallBack == nullptr) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : setResumeCallBack - Invalid Input - Invalid Callback Ref");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    resumeCallBack_ = resumeCallBack;
    SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setResumeCallBack successful. User callback set: %p", PREFIX_ARGS,
                static_cast<const void *>(resumeCallBack));
    return 0;
}

int SFTP_Session_Wrp_Impl::setBindAddr(const SFTP_String &localIP) {
    SESSION_ENTER(-1);
    try {
        SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setBindAddr setting bind Address as: %s", PREFIX_ARGS,
                    localIP.c_str());
        if (!validateBindAddr(localIP)) {
            SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : setBindAddr - Invalid Input - Invalid Local IP Address: %s",
                        PREFIX_ARGS, localIP.c_str());
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
            return -1;
        }
        bindAddr_ = localIP;
        SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setBindAddr successful. Bind Address set: %s", PREFIX_ARGS,
                    localIP.c_str());
        return 0;
    } catch (const std::bad_alloc &) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : setBindAddr - Fail to allocate memory");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
    } catch (...) {
        tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_IDLE);
        SESSION_LOG(TAVU_SSH_LOG_FATAL, "API : setBindAddr - EXCEPTION in Library");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
    }
    return -1;
}

int SFTP_Session_Wrp_Impl::setSocketConnectTimeout(int seconds) {
    SESSION_ENTER(-1);
    // Both limits are accepted: 5 and 300 pass, 4 and 301 are refused and leave the earlier
    // timeout in force.
    if (seconds < 5 || seconds > 300) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "Invalid socket connection timeout: %u", static_cast<unsigned>(seconds));
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    connectTimeout_ = static_cast<uint32_t>(seconds);
    return 0;
}

// Gives the timeout through a pointer, so the return value is free to report failure. On failure
// nothing is written.
int SFTP_Session_Wrp_Impl::getSocketConnectTimeout(uint32_t *seconds) {
    SESSION_ENTER(-1);
    if (seconds == nullptr) {
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    *seconds = connectTimeout_;
    return 0;
}

int SFTP_Session_Wrp_Impl::setSftpPacketLog(uint32_t on) {
    SESSION_ENTER(-1);
    // The argument is an on/off switch; as it is unsigned, testing for more than 1 covers all bad
    // values.
    if (on > 1) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : setSftpPacketLog - Invalid Input %u", PREFIX_ARGS, on);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_PARAM);
        return -1;
    }
    int rc = tavu_set_sftp_packet_log(sftp_, on);
    if (rc == 0)
        SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setSftpPacketLog is successful with value %u ", PREFIX_ARGS, on);
    return rc == 0 ? 0 : -1;
}

// Unlike the setters of callback objects, this one does not refuse null itself: the pointer and
// userData go on to the client, whose result decides.
int SFTP_Session_Wrp_Impl::setSftpPacketLog(tavu_sftp_packet_log_cb callBack, void *userData) {
    SESSION_ENTER(-1);
    int rc = tavu_set_sftp_packet_callback(sftp_, callBack, userData);
    if (rc == 0)
        SESSION_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : setSftpPacketLog successful. SFTP packet callback set: %p",
                    PREFIX_ARGS, reinterpret_cast<const void *>(callBack));
    return rc == 0 ? 0 : -1;
}

// ---- Getters ---------------------------------------------------------------------

int SFTP_Session_Wrp_Impl::getSessionId() {
    SESSION_ENTER(0);
    // The id is given out only while the SFTP state is idle. In any other state the answer is 0,
    // although initSession may already have registered the session under an id.
    return sftp_ != nullptr && sftp_->state == TAVU_SFTP_STATE_IDLE ? static_cast<int>(sessionId_) : 0;
}

// Takes serverLock_ itself, so the caller must not hold it. It does not need apiLock_.
SFTP_String SFTP_Session_Wrp_Impl::getServerIPLocked() {
    SFTP_LockGuard guard(&serverLock_);
    if (guard.acquire() != 0) return SFTP_String();
    // The return value is built before the guard is destroyed, so the text is read while the lock
    // is still held.
    return serverIP_;
}

uint32_t SFTP_Session_Wrp_Impl::getServerPortLocked() {
    SFTP_LockGuard guard(&serverLock_);
    // A port of 0 stands for failure here, and is also the value before setServerDetails has
    // succeeded.
    if (guard.acquire() != 0) return 0;
    return serverPort_;
}

// The getters that build texts or lists give the empty value when that
// fails, as when the library is not initialised.
#define GETTER_TRY(method, expr, emptyValue)                                                                           \
    try {                                                                                                              \
        return expr;                                                                                                   \
    } catch (const std::bad_alloc &) {                                                                                 \
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : " #method " - Fail to allocate memory");                                \
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);                                                             \
    } catch (...) {                                                                                                    \
        SESSION_LOG(TAVU_SSH_LOG_FATAL, "API : " #method " - EXCEPTION in Library");                                   \
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);                                                         \
    }                                                                                                                  \
    return emptyValue

// Takes apiLock_ and then serverLock_, the same order as setServerDetails. The opposite order
// elsewhere could leave two threads waiting for each other.
SFTP_String SFTP_Session_Wrp_Impl::getServerIP() {
    SESSION_ENTER(SFTP_String());
    GETTER_TRY(getServerIP, getServerIPLocked(), SFTP_String());
}

int SFTP_Session_Wrp_Impl::getServerPort() {
    SESSION_ENTER(0);
    return static_cast<int>(getServerPortLocked());
}

// Reads userName_ under apiLock_ alone, which suffices because setServerDetails holds that lock
// while it is changed.
SFTP_String SFTP_Session_Wrp_Impl::getUserName() {
    SESSION_ENTER(SFTP_String());
    GETTER_TRY(getUserName, userName_, SFTP_String());
}

// Gives the session's own key file if one is set, else the one held by the global context.
SFTP_String SFTP_Session_Wrp_Impl::getPrivateKey() {
    SESSION_ENTER(SFTP_String());
    try {
        // Without a global context there is nothing to fall back on, so keyFile_ is returned even
        // when it is empty.
        if (keyFile_.length() > 0 || global_ == nullptr) return keyFile_;
        SFTP_String file, pass;
        global_->getGlobalClientPvtKeyFile(&file, &pass);
        // The global call hands out the passphrase together with the file name; it is not needed
        // here and is wiped at once.
        wipeSecretText(pass);
        return file;
    } catch (const std::bad_alloc &) {
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "API : getPrivateKey - Fail to allocate memory");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
    } catch (...) {
        SESSION_LOG(TAVU_SSH_LOG_FATAL, "API : getPrivateKey - EXCEPTION in Library");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
    }
    return SFTP_String();
}

// Builds a separate public list, so a caller that changes the result does not change the session's
// setting.
SFTP_Vector<int> SFTP_Session_Wrp_Impl::publicList(const std::vector<int> &list) {
    SFTP_Vector<int> out;
    fromStdVector(list, out);
    return out;
}

// Reads the member and not the SSH context, so the caller gets back the public numbers as they
// were set. The three list getters below work the same way.
SFTP_Vector<int> SFTP_Session_Wrp_Impl::getAuthType() {
    SESSION_ENTER(SFTP_Vector<int>());
    GETTER_TRY(getAuthType, publicList(authList_), SFTP_Vector<int>());
}

SFTP_Vector<int> SFTP_Session_Wrp_Impl::getCipher() {
    SESSION_ENTER(SFTP_Vector<int>());
    GETTER_TRY(getCipher, publicList(cipherList_), SFTP_Vector<int>());
}

SFTP_Vector<int> SFTP_Session_Wrp_Impl::getMAC() {
    SESSION_ENTER(SFTP_Vector<int>());
    GETTER_TRY(getMAC, publicList(macList_), SFTP_Vector<int>());
}

SFTP_Vector<int> SFTP_Session_Wrp_Impl::getKeyExchange() {
    SESSION_ENTER(SFTP_Vector<int>());
    GETTER_TRY(getKeyExchange, publicList(kexList_), SFTP_Vector<int>());
}

// Written without SESSION_ENTER because that macro has one failure value, and two are needed here:
// -1 if the lock cannot be taken, 0 if the library is not initialised.
int SFTP_Session_Wrp_Impl::getCompression() {
    SFTP_LockGuard apiGuard(&apiLock_);
    if (apiGuard.acquire() != 0) return -1;
    if (!isLibraryInitialised()) return 0;
    tavu_ssh_error_clear();
    return static_cast<int>(compression_);
}

SFTP_String SFTP_Session_Wrp_Impl::getBindAddr() {
    SESSION_ENTER(SFTP_String());
    GETTER_TRY(getBindAddr, bindAddr_, SFTP_String());
}

// ---- Statistics snapshot ------------------------------------------------------------

void SFTP_Session_Wrp_Impl::startStatistics() {
    SFTP_LockGuard guard(&statsLock_);
    if (guard.acquire() != 0) return;
    // Zeroed first, so a session without an SFTP context gets a baseline of 0.
    tavu_sftp_statistics counts = {};
    if (sftp_ != nullptr) tavu_sftp_get_statistics(sftp_, &counts);
    // The counters keep their low 32 bits. An unsigned difference of two such values survives one
    // wrap: from 4294967290 to 10 gives 16.
    stats_.startReceived = static_cast<uint32_t>(counts.bytes_received);
    stats_.startSent = static_cast<uint32_t>(counts.bytes_sent);
    long now = tavu_sftp_clock();
    // A negative clock value means failure. It is logged and startClock keeps its earlier value,
    // but the command itself goes on.
    if (now < 0)
        SESSION_LOG(TAVU_SSH_LOG_ERROR, "tavu_clock failed");
    else
        stats_.startClock = static_cast<uint32_t>(now);
}

void SFTP_Session_Wrp_Impl::stopStatistics() {
    SFTP_LockGuard guard(&statsLock_);
    if (guard.acquire() != 0) return;
    // Only the start time is cleared. The byte counts stay, so a snapshot taken after the command
    // still carries them, with startClock at 0.
    stats_.startClock = 0;
}

// Takes statsLock_ and not apiLock_, so it does not have to wait for a running command to end.
int SFTP_Session_Wrp_Impl::takeStatisticsSnapshot(SFTP_StatisticsSnapshot *out) {
    SFTP_LockGuard guard(&statsLock_);
    if (guard.acquire() != 0) return -1;
    // The counters are read under the SFTP client's own lock: a transfer on
    // another thread goes on adding to them.
    tavu_sftp_statistics counts = {};
    if (sftp_ != nullptr) tavu_sftp_get_statistics(sftp_, &counts);
    long now = tavu_sftp_clock();
    // Leaves before stats_ or the caller's structure is touched, so a failed snapshot changes
    // neither.
    if (now < 0) return -1;
    stats_.latestReceived = static_cast<uint32_t>(counts.bytes_received);
    stats_.latestSent = static_cast<uint32_t>(counts.bytes_sent);
    stats_.latestClock = static_cast<uint32_t>(now);
    *out = stats_;
    return 0;
}

// Keeps the outcome of the last server check with its key file, replacing the pair before it.
// Until the first call the result is SFTP_SESSION_VERIFY_NOT_ASKED, set in the constructor. It
// takes no lock of its own.
void SFTP_Session_Wrp_Impl::recordServerVerify(int32_t result, const SFTP_String &keyFile) {
    lastVerifyResult_ = result;
    verifiedKeyFile_ = keyFile;
}


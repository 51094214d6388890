// The global context: settings, default client key, log file and rotation,
// known server keys, session registry and the public error tables.
#include "api/tavu_sftp_globalctx_wrp_impl.h"

#include <cstring>
#include <new>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_wrapper_util.h"
#include "crypto/common/sec_common.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_error_codes.h"
#include "ssh/tavu_ssh_log.h"

// Keeps one process-wide object holding the library's settings, known server keys and live
// sessions. Setters and the public key methods enter through GC_ENTER, which holds the process
// lock until they return and refuses an uninitialised library; they check input, push one reason
// code and log on refusal, then change state under lock_. The order is process lock first, lock_
// second. Getters and the session registry take lock_ alone. The log path has a separate copy
// under rotationLock_, so rotating a full log needs neither of the other locks.
#define GC_LOG_FATAL(...) TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, __VA_ARGS__)
#define GC_LOG_ERROR(...) TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, __VA_ARGS__)
#define GC_LOG_INFO(...) TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, __VA_ARGS__)
#define GC_LOG_DEBUG(...) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, __VA_ARGS__)

namespace {

// Null before createInstance and again after destroyInstance. Code that reaches the context
// through getInstance, such as logFileFullCB_Wrp, has to handle null.
SFTP_GlobalCtx_Wrp_Impl *g_instance = nullptr;

// The global context's methods clear the ring only just before they push,
// so that it then holds only this call's word.
void pushFresh(uint32_t reason) {
    tavu_ssh_error_clear();
    tavu_sftp_api_push_error(reason);
}

// Called from the catch blocks of the methods below, which turn exceptions into a failure result
// plus a ring entry and a log line, so nothing is thrown to the caller from inside their try
// blocks. pushException does the same for every other exception type.
void pushAllocFailure(const char *method) {
    pushFresh(TAVU_SFTP_API_ERR_ALLOC);
    GC_LOG_ERROR("API : %s - Fail to allocate memory", method);
}

void pushException(const char *method) {
    pushFresh(TAVU_SFTP_API_ERR_EXCEPTION);
    GC_LOG_FATAL("API : %s - EXCEPTION in Library", method);
}

// The length is passed explicitly, so a zero byte inside the text is kept instead of ending the
// copy.
std::string toStd(const SFTP_String &s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

// Folds only the letters A to Z, whatever the locale: 'K' becomes 'k', while bytes from 0x80 up
// are compared as they stand. The mismatch test comes before the end test, so when one text is a
// prefix of the other its terminator differs from the next byte and the loop stops there without
// reading further.
bool equalIgnoringCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

// Wipes a caller's passphrase copy on every way out of a method.
struct WipeOnExit {
    // A reference, not a copy: declare the guard after the string it wipes, so that its destructor
    // runs while the string still exists.
    SFTP_String &text;
    ~WipeOnExit() {
        SEC_cleanse(text.data(), static_cast<uint32_t>(text.length()));
        text.wipe();
    }
};

// Room for the absolute form of a path in copyServerKeyFile. A relative name grows by the working
// directory, and a result that does not fit makes the export fail rather than being cut.
enum : size_t { ABS_PATH_ROOM = 4096 };

} // namespace

// The values here are the ones resetSettings restores, so a default changed in one place has to
// change in the other.
SFTP_GlobalCtx_Wrp_Impl::SFTP_GlobalCtx_Wrp_Impl()
    : rekeyInterval_(0), rekeySize_(0), connectionTimeout_(SFTP_GLOBALCTX_DEFAULT_TIMEOUT), lastSessionId_(0),
      keepAlive_(1) {
    // An empty rotation path means that no log file has been set, and rotateLogFile then refuses
    // to act.
    rotationPath_[0] = '\0';
    lock_.create();
    rotationLock_.create();
}

// The key file name and passphrase are overwritten before the member destructors release their
// storage. Clearing sessions_ drops only the pointers; the sessions themselves are not deleted
// here.
SFTP_GlobalCtx_Wrp_Impl::~SFTP_GlobalCtx_Wrp_Impl() {
    wipeText(clientKeyFile_);
    wipeText(passphrase_);
    serverKeys_.clear();
    sessions_.clear();
    errorTables_.clear();
    // Unhooks the caller's log callback, so the logger keeps no pointer to it after the context is
    // gone.
    tavu_ssh_log_set_callback(nullptr);
}

void SFTP_GlobalCtx_Wrp_Impl::wipeText(SFTP_String &text) {
    SEC_cleanse(text.data(), static_cast<uint32_t>(text.length()));
    text.wipe();
}

SFTP_GlobalCtx_Wrp_Impl *SFTP_GlobalCtx_Wrp_Impl::getInstance() { return g_instance; }

// Returns the existing object when there is one, so repeated calls give the same pointer. A failed
// allocation or a throwing constructor gives null, never an exception.
SFTP_GlobalCtx_Wrp_Impl *SFTP_GlobalCtx_Wrp_Impl::createInstance() {
    if (g_instance != nullptr) return g_instance;
    SFTP_GlobalCtx_Wrp_Impl *p = nullptr;
    if (tavu_sftp_malloc(&p, sizeof(SFTP_GlobalCtx_Wrp_Impl)) != 0 || p == nullptr) return nullptr;
    try {
        // Placement new on memory from tavu_sftp_malloc: the object must be ended by an explicit
        // destructor call and tavu_sftp_free, as destroyInstance does, and never by delete.
        g_instance = new (p) SFTP_GlobalCtx_Wrp_Impl();
    } catch (...) {
        tavu_sftp_free(p);
        g_instance = nullptr;
    }
    return g_instance;
}

void SFTP_GlobalCtx_Wrp_Impl::destroyInstance() {
    if (g_instance == nullptr) return;
    SFTP_GlobalCtx_Wrp_Impl *p = g_instance;
    // Cleared before the destructor runs, so that a getInstance call made during the teardown gets
    // null instead of a half-destroyed object.
    g_instance = nullptr;
    p->~SFTP_GlobalCtx_Wrp_Impl();
    tavu_sftp_free(p);
}

// ---- Settings -------------------------------------------------------------

#define GC_ENTER(failValue)                                                                                            \
    SFTP_LockGuard processGuard(SFTP_getProcessLock());                                                               \
    if (processGuard.acquire() != 0 || !isLibraryInitialised()) return failValue

// Stores one checked setting under the object's lock; the texts name the
// value as the caller gave it.
int SFTP_GlobalCtx_Wrp_Impl::storeSetting(uint32_t *field, uint32_t value, bool valid, const char *okText,
                                          const char *badText) {
    // The caller has already worked out valid from the value alone, so lock_ covers just the store
    // and the log line. Both texts are used as format strings with value as the single argument,
    // so each must hold exactly one %u.
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return -1;
    if (!valid) {
        pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
        GC_LOG_ERROR(badText, value);
        return -1;
    }
    *field = value;
    // Logged while lock_ is still held. A log rotation started from this call must therefore not
    // take lock_, which is why rotateLogFile uses rotationLock_ only.
    GC_LOG_INFO(okText, value);
    return 0;
}

int SFTP_GlobalCtx_Wrp_Impl::setRekeyInterval(uint32_t minutes) {
    GC_ENTER(-1);
    // Accepts 0, which is also the initial value, or 30 to 60 with both ends included: 29 and 61
    // are refused and the earlier setting stays.
    return storeSetting(&rekeyInterval_, minutes, minutes == 0 || (minutes >= 30 && minutes <= 60),
                        "API : setRekeyInterval successful. ReyKeyInterval: %u",
                        "API : setRekeyInterval - Invalid Input - ReKey Interval: %u");
}

int SFTP_GlobalCtx_Wrp_Impl::setRekeySize(uint32_t megabytes) {
    GC_ENTER(-1);
    // Accepts 0, the initial value, or 512 to 1024 inclusive, so 511 is refused.
    return storeSetting(&rekeySize_, megabytes, megabytes == 0 || (megabytes >= 512 && megabytes <= 1024),
                        "API : setRekeySize successful. ReKeySize: %u",
                        "API : setRekeySize - Invalid Input - ReKey Size: %u");
}

int SFTP_GlobalCtx_Wrp_Impl::setConnectionTimeout(uint32_t seconds) {
    GC_ENTER(-1);
    // Unlike the two rekey settings, 0 is not accepted here: the range is 25 to 120 inclusive.
    return storeSetting(&connectionTimeout_, seconds, seconds >= 25 && seconds <= 120,
                        "API : setConnectionTimeout successful. Connection Timeout set: %u",
                        "API : setConnectionTimeout - Invalid Input - Connection Timeout: %u");
}

int SFTP_GlobalCtx_Wrp_Impl::setIgnoreTimer(uint32_t seconds) {
    GC_ENTER(-1);
    if (seconds != 0 && (seconds < 5 || seconds > 120)) {
        pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
        GC_LOG_ERROR("API : setIgnoreTimer - Invalid Input- Ignore Time: %u", seconds);
        return -1;
    }
    return 0;
}

int SFTP_GlobalCtx_Wrp_Impl::setKeepAlive(uint8_t flag) {
    GC_ENTER(-1);
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return -1;
    // Stored as given, with no range check, so getKeepAlive hands back the very byte the caller
    // passed.
    keepAlive_ = flag;
    return 0;
}

int SFTP_GlobalCtx_Wrp_Impl::setGlobalClientPvtKeyFile(const SFTP_String &keyFile, SFTP_String passphrase) {
    // Declared ahead of GC_ENTER so that the passphrase is wiped even when the macro returns early
    // because the lock failed or the library is not initialised.
    WipeOnExit wipePassphrase{passphrase};
    GC_ENTER(-1);
    try {
        // Emptied before the checks as well, so that entries from earlier calls do not outlive a
        // successful call.
        tavu_ssh_error_clear();
        int len = keyFile.length();
        if (len < 1 || len > static_cast<int>(SFTP_GLOBALCTX_PATH_MAX)) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            GC_LOG_ERROR("API : setGlobalClientPvtKeyFile - Invalid File name length: %d", len);
            return -1;
        }
        // With a passphrase, the key file and passphrase must match. With an empty one, only
        // whether the file opens is checked. Both checks run before lock_ is taken, so readers of
        // the settings do not wait for file access.
        if (passphrase.length() != 0) {
            if (!checkKeyWithPassphrase(keyFile, passphrase, true)) {
                pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
                GC_LOG_ERROR("API : setGlobalClientPvtKeyFile - Error in Input Parameter - Private Key and "
                             "Passphrase are not matching ");
                return -1;
            }
        } else if (!checkFileOpens(keyFile)) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            GC_LOG_ERROR("API : setGlobalClientPvtKeyFile - Invalid Private Key");
            return -1;
        }
        // Copies made before the stored ones are wiped, so that a failed
        // allocation leaves the earlier key in place.
        SFTP_String newKey(keyFile);
        // The guards below wipe both temporaries on every exit. They are destroyed after the lock
        // guard, since locals go in reverse order, so the wiping happens once lock_ is released.
        SFTP_String newPass(passphrase);
        WipeOnExit wipeNewKey{newKey};
        WipeOnExit wipeNewPass{newPass};
        SFTP_LockGuard guard(&lock_);
        if (guard.acquire() != 0) return -1;
        // Name and passphrase are replaced within one hold of lock_, so getGlobalClientPvtKeyFile
        // cannot return the new name with the old passphrase.
        wipeText(clientKeyFile_);
        clientKeyFile_ = newKey;
        wipeText(passphrase_);
        passphrase_ = newPass;
        return 0;
    } catch (const std::bad_alloc &) {
        pushAllocFailure("setGlobalClientPvtKeyFile");
    } catch (...) {
        pushException("setGlobalClientPvtKeyFile");
    }
    return -1;
}

int SFTP_GlobalCtx_Wrp_Impl::setLogFile(const SFTP_String &path) {
    GC_ENTER(-1);
    return setLogFileCommon(path, SFTP_GLOBALCTX_LOG_DEFAULT_MB);
}

int SFTP_GlobalCtx_Wrp_Impl::setLogFileWithSize(const SFTP_String &path, uint32_t megabytes) {
    GC_ENTER(-1);
    // The size is judged only while no log is set. With a log already in place, a size of 5 goes
    // on to setLogFileCommon and gets the log code; without one it gets the invalid input code.
    if (logPath_.length() == 0 && megabytes != 1 && megabytes != 2) {
        pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
        return -1;
    }
    return setLogFileCommon(path, megabytes);
}

// Called under the process lock, which alone guards the log path.
int SFTP_GlobalCtx_Wrp_Impl::setLogFileCommon(const SFTP_String &path, uint32_t megabytes) {
    try {
        // A log path can be set once. A second call is refused until resetSettings empties
        // logPath_.
        if (logPath_.length() != 0) {
            pushFresh(TAVU_SFTP_API_ERR_LOG);
            return -1;
        }
        size_t len = static_cast<size_t>(path.length());
        // An embedded zero byte would make the file opened differ from the
        // path rotated.
        if (len < 1 || len > SFTP_GLOBALCTX_PATH_MAX || std::strlen(path.c_str()) != len) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            return -1;
        }
        // Copied before the file is opened, so running out of memory at this point leaves the
        // logger untouched.
        SFTP_String stored(path);
        if (tavu_ssh_log_set_file(path.c_str()) != 0) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            return -1;
        }
        {
            SFTP_LockGuard guard(&rotationLock_);
            // Copies len + 1 bytes to take the terminating zero along. The length check above
            // keeps this within SFTP_GLOBALCTX_PATH_MAX + 1 bytes, the amount rotateLogFile reads
            // back.
            if (guard.acquire() == 0) std::memcpy(rotationPath_, path.c_str(), len + 1);
        }
        logPath_ = stored;
        tavu_ssh_log_set_max_size(megabytes);
        return 0;
    } catch (const std::bad_alloc &) {
        pushFresh(TAVU_SFTP_API_ERR_ALLOC);
    } catch (...) {
        pushFresh(TAVU_SFTP_API_ERR_EXCEPTION);
    }
    return -1;
}

int SFTP_GlobalCtx_Wrp_Impl::setUnusedOption(uint32_t) { return 0; }

int SFTP_GlobalCtx_Wrp_Impl::setLogLevel(uint32_t level) {
    GC_ENTER(-1);
    return tavu_ssh_log_set_level(level) == 0 ? 0 : -1;
}

int SFTP_GlobalCtx_Wrp_Impl::getLogLevel(uint32_t *level) {
    // Written out instead of using GC_ENTER because the level can be read before the library is
    // initialised; only the lock and a non-null pointer are required.
    SFTP_LockGuard processGuard(SFTP_getProcessLock());
    if (processGuard.acquire() != 0 || level == nullptr) return -1;
    *level = tavu_ssh_log_get_level();
    return 0;
}

int SFTP_GlobalCtx_Wrp_Impl::setLogCallback(tavu_ssh_log_cb cb) {
    GC_ENTER(-1);
    return tavu_ssh_log_set_callback(cb) == 0 ? 0 : -1;
}

uint32_t SFTP_GlobalCtx_Wrp_Impl::getRekeyInterval() {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return 0;
    return rekeyInterval_;
}

uint32_t SFTP_GlobalCtx_Wrp_Impl::getRekeySize() {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return 0;
    return rekeySize_;
}

uint8_t SFTP_GlobalCtx_Wrp_Impl::getKeepAlive() {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return 0;
    return keepAlive_;
}

uint32_t SFTP_GlobalCtx_Wrp_Impl::getConnectionTimeout() {
    SFTP_LockGuard guard(&lock_);
    // A failed lock gives the default, since 0 lies outside the range that setConnectionTimeout
    // accepts.
    if (guard.acquire() != 0) return SFTP_GLOBALCTX_DEFAULT_TIMEOUT;
    return connectionTimeout_;
}

int SFTP_GlobalCtx_Wrp_Impl::getGlobalClientPvtKeyFile(SFTP_String *keyFile, SFTP_String *passphrase) {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return -1;
    // Either pointer may be null when the caller wants just one of the two values.
    if (keyFile != nullptr) *keyFile = clientKeyFile_;
    if (passphrase != nullptr) *passphrase = passphrase_;
    return 0;
}

// Returns the object to its state after construction without destroying it. logPath_ is read
// elsewhere under the process lock, not lock_, so the caller needs to hold the process lock here.
void SFTP_GlobalCtx_Wrp_Impl::resetSettings() {
    SFTP_LockGuard guard(&lock_);
    guard.acquire();
    sessions_.clear();
    serverKeys_.clear();
    wipeText(clientKeyFile_);
    wipeText(passphrase_);
    logPath_ = SFTP_String();
    rekeyInterval_ = 0;
    rekeySize_ = 0;
    // Numbering starts over, so the next registered session gets id 1. The registry was emptied
    // above, so that id cannot collide with an old entry.
    lastSessionId_ = 0;
    connectionTimeout_ = SFTP_GLOBALCTX_DEFAULT_TIMEOUT;
    keepAlive_ = 1;
    // Taken while lock_ is held. No code here takes lock_ while holding rotationLock_, and that
    // order has to stay so to avoid a deadlock.
    SFTP_LockGuard rotationGuard(&rotationLock_);
    rotationGuard.acquire();
    rotationPath_[0] = '\0';
}

void SFTP_GlobalCtx_Wrp_Impl::loadErrorTables() { errorTables_.load(); }
void SFTP_GlobalCtx_Wrp_Impl::clearErrorTables() { errorTables_.clear(); }

// ---- Log rotation -----------------------------------------------------------

int SFTP_GlobalCtx_Wrp_Impl::rotateLogFile(TAVU_FILE **file) {
    // On a return before the close below, the caller's stream is still open and unchanged. After
    // that point *file is either the fresh log or null.
    if (file == nullptr) return -1;
    char path[SFTP_GLOBALCTX_PATH_MAX + 1];
    {
        // Held just for the copy, so the renaming and reopening work on a private path and block
        // nobody. The whole buffer is copied, whatever the length of the text.
        SFTP_LockGuard guard(&rotationLock_);
        if (guard.acquire() != 0) return -1;
        std::memcpy(path, rotationPath_, sizeof(path));
    }
    // Without a stored path there is nothing to name the generations after:
    // leave the file as it is rather than shuffle files of the working folder.
    if (path[0] == '\0') return -1;

    // Closed before the renames because Windows generally refuses to rename an open file. The
    // result is ignored and the pointer cleared, as tavu_sftp_fclose releases the handle even when
    // it fails.
    if (*file != nullptr) tavu_sftp_fclose(*file);
    *file = nullptr;

    // The last backslash marks the end of the folder part, and a slash is looked for only when
    // there is none. dirLen includes the separator: "logs/app.log" gives 5 and the name "app.log".
    // A bare file name gives 0.
    const char *sep = std::strrchr(path, '\\');
    if (sep == nullptr) sep = std::strrchr(path, '/');
    size_t dirLen = sep == nullptr ? 0 : static_cast<size_t>(sep - path) + 1;
    const char *name = path + dirLen;
    size_t nameLen = std::strlen(name);

    // Generation g is D, the digit g, N.
    char gen[5][SFTP_GLOBALCTX_PATH_MAX + 2];
    // Builds the names of the four older logs: "logs/app.log" gives "logs/1app.log" up to
    // "logs/4app.log", where 1 is the newest. The digit adds one character, hence buffers one byte
    // longer than path. Index 0 is not used, so that the index equals the digit.
    for (int g = 1; g <= 4; ++g) {
        std::memcpy(gen[g], path, dirLen);
        gen[g][dirLen] = static_cast<char>('0' + g);
        std::memcpy(gen[g] + dirLen + 1, name, nameLen + 1);
    }
    // The oldest log goes first, then 3 becomes 4, 2 becomes 3 and 1 becomes 2, so each target
    // name is free before its rename; the opposite order would overwrite logs. Failures are
    // ignored because early rotations have no older files yet.
    tavu_sftp_file_remove(gen[4]);
    for (int g = 3; g >= 1; --g) tavu_sftp_file_rename(gen[g], gen[g + 1]);
    tavu_sftp_file_rename(path, gen[1]);

    // The mode truncates, so logging restarts with an empty file even if the rename of the current
    // log failed.
    return tavu_sftp_fopen(file, path, "wtn+") == 0 ? 0 : -1;
}

// Plain function form of rotateLogFile, for use where a function pointer is needed. The size count
// is set to 0 only when a new file was opened; on failure it keeps its value.
int logFileFullCB_Wrp(TAVU_FILE **file, int32_t *size) {
    SFTP_GlobalCtx_Wrp_Impl *ctx = SFTP_GlobalCtx_Wrp_Impl::getInstance();
    if (ctx == nullptr) return -1;
    int rc = ctx->rotateLogFile(file);
    if (rc == 0 && size != nullptr) *size = 0;
    return rc;
}

// ---- Known server keys ------------------------------------------------------

namespace {

bool validServer(const SFTP_String &serverIP, uint32_t port) {
    // Ports beyond an int are refused as they stand.
    return validateServerIP(serverIP) && port <= 65535 && validatePort(static_cast<int>(port));
}

} // namespace

int SFTP_GlobalCtx_Wrp_Impl::addServerKey(const SFTP_String &serverIP, uint32_t port, const SFTP_String &keyFile) {
    GC_ENTER(-1);
    try {
        // Tested from cheap to costly: the file is opened only once the server, port and name
        // length have passed.
        if (!validServer(serverIP, port) || keyFile.length() > static_cast<int>(SFTP_GLOBALCTX_PATH_MAX) ||
            !checkFileOpens(keyFile)) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            GC_LOG_ERROR("API : addServerKey - Invalid Input. Server IP: %s, Portid: %u, Server Key file name "
                         "length: %u",
                         serverIP.c_str(), port, static_cast<unsigned>(keyFile.length()));
            return -1;
        }
        // Stores the name of the key file, not its contents. A later export reads whatever the
        // file holds at that time.
        addSrvKey(toStd(serverIP), port, toStd(keyFile));
        GC_LOG_INFO("API : addServerKey successful: Server IP: %s, Portid: %u, Server Key file name: %s",
                    serverIP.c_str(), port, keyFile.c_str());
        return 0;
    } catch (const std::bad_alloc &) {
        pushAllocFailure("addServerKey");
    } catch (...) {
        pushException("addServerKey");
    }
    return -1;
}

int SFTP_GlobalCtx_Wrp_Impl::exportServerKey(const SFTP_String &serverIP, uint32_t port,
                                             const SFTP_String &destFile) {
    GC_ENTER(-1);
    try {
        if (!validServer(serverIP, port) || destFile.length() > static_cast<int>(SFTP_GLOBALCTX_PATH_MAX)) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            GC_LOG_ERROR("API : exportServerKey - Invalid Input. Server IP: %s, Portid: %u, Server Key file name "
                         "length: %u",
                         serverIP.c_str(), port, static_cast<unsigned>(destFile.length()));
            return -1;
        }
        std::string source;
        if (findServerKey(toStd(serverIP), port, &source) != 0) {
            pushFresh(TAVU_SFTP_API_ERR_KEY_NOT_FOUND);
            GC_LOG_ERROR("API : exportServerKey Failed : Key is not found. ServerIP: %s, PortNo: %u",
                         serverIP.c_str(), port);
            return -1;
        }
        // Nothing is pushed here, because pushFresh would clear the more exact code that
        // copyServerKeyFile may have left on the ring.
        if (copyServerKeyFile(source, toStd(destFile)) != 0) {
            GC_LOG_ERROR("API : exportServerKey Failed - Fail to copy data into file. ServerIP: %s, PortNo: %u",
                         serverIP.c_str(), port);
            return -1;
        }
        GC_LOG_INFO("API : exportServerKey successful: Server IP: %s, Portid: %u, Server Key file name: %s",
                    serverIP.c_str(), port, destFile.c_str());
        return 0;
    } catch (const std::bad_alloc &) {
        pushAllocFailure("exportServerKey");
    } catch (...) {
        pushException("exportServerKey");
    }
    return -1;
}

int SFTP_GlobalCtx_Wrp_Impl::deleteServerKey(const SFTP_String &serverIP, uint32_t port) {
    GC_ENTER(-1);
    try {
        if (!validServer(serverIP, port)) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            GC_LOG_ERROR("API : deleteServerKey. Invalid Input - Server IP: %s, Portid: %u", serverIP.c_str(), port);
            return -1;
        }
        if (deleteSrvKey(toStd(serverIP), port) != 0) {
            pushFresh(TAVU_SFTP_API_ERR_KEY_NOT_FOUND);
            GC_LOG_ERROR("API : deleteServerKey Failed - Key is not found");
            return -1;
        }
        GC_LOG_INFO("API : deleteServerKey successful. Server IP: %s, Portid: %u", serverIP.c_str(), port);
        return 0;
    } catch (const std::bad_alloc &) {
        pushAllocFailure("deleteServerKey");
    } catch (...) {
        pushException("deleteServerKey");
    }
    return -1;
}

SFTP_String SFTP_GlobalCtx_Wrp_Impl::getServerKey(const SFTP_String &serverIP, uint32_t port) {
    // An empty string is the failure result throughout this method; for a bad server or an unknown
    // key the ring tells which it was.
    GC_ENTER(SFTP_String());
    try {
        if (!validServer(serverIP, port)) {
            pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
            GC_LOG_ERROR("API : getServerKey - Invalid Input - Server IP is %s, Portid is %u", serverIP.c_str(),
                         port);
            return SFTP_String();
        }
        std::string keyFile;
        if (findServerKey(toStd(serverIP), port, &keyFile) != 0) {
            pushFresh(TAVU_SFTP_API_ERR_KEY_NOT_FOUND);
            GC_LOG_ERROR("API : getServerKey Failed - Key is not found. ServerIP: %s, PortNo: %u", serverIP.c_str(),
                         port);
            return SFTP_String();
        }
        // Returns the name of the key file as it was given to addServerKey, not the key itself.
        return SFTP_String(keyFile.data(), keyFile.size());
    } catch (const std::bad_alloc &) {
        pushAllocFailure("getServerKey");
    } catch (...) {
        pushException("getServerKey");
    }
    return SFTP_String();
}

void SFTP_GlobalCtx_Wrp_Impl::addSrvKey(const std::string &serverIP, uint32_t port, const std::string &keyFile) {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return;
    // There is at most one entry for each pair of address text and port, so adding a known pair
    // replaces its file name in place. The address is compared as exact text.
    for (SFTP_ServerKeyEntry &e : serverKeys_) {
        if (e.port == port && e.serverIP == serverIP) {
            e.keyFile = keyFile;
            GC_LOG_INFO("API : addSrvKey - Server Key updated related to ServerIP: %s or PortNo: %u",
                        serverIP.c_str(), port);
            return;
        }
    }
    serverKeys_.push_back(SFTP_ServerKeyEntry{serverIP, port, keyFile});
    GC_LOG_INFO("API : addSrvKey - added Server key related to ServerIP: %s and PortNo: %u", serverIP.c_str(), port);
}

int SFTP_GlobalCtx_Wrp_Impl::findServerKey(const std::string &serverIP, uint32_t port, std::string *keyFile) {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return -1;
    for (const SFTP_ServerKeyEntry &e : serverKeys_) {
        if (e.port == port && e.serverIP == serverIP) {
            // With a null keyFile the call just tests whether the pair is known.
            if (keyFile != nullptr) *keyFile = e.keyFile;
            return 0;
        }
    }
    return -1;
}

int SFTP_GlobalCtx_Wrp_Impl::deleteSrvKey(const std::string &serverIP, uint32_t port) {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return -1;
    for (auto it = serverKeys_.begin(); it != serverKeys_.end(); ++it) {
        if (it->port == port && it->serverIP == serverIP) {
            // Erasing invalidates the iterator, so the method returns at once. There is no second
            // match to look for, since addSrvKey keeps the pairs unique.
            serverKeys_.erase(it);
            GC_LOG_INFO("API : deleteSrvKey successful - Server key related to ServerIP: %s and PortNo: %u have been "
                        "deleted",
                        serverIP.c_str(), port);
            return 0;
        }
    }
    GC_LOG_ERROR("API : deleteSrvKey Failed - Server key doesn't found in session");
    return -1;
}

int SFTP_GlobalCtx_Wrp_Impl::copyServerKeyFile(const std::string &source, const std::string &dest) {
    char absSource[ABS_PATH_ROOM];
    char absDest[ABS_PATH_ROOM];
    if (tavu_sftp_fullpath(absSource, source.c_str(), sizeof(absSource)) != 0 ||
        tavu_sftp_fullpath(absDest, dest.c_str(), sizeof(absDest)) != 0)
        return -1;
    // Opening the destination truncates it, so copying a file onto itself would destroy the key.
    // Case is ignored because some file systems treat "Key.pub" and "key.pub" as one file; such a
    // pair is refused on every platform.
    if (equalIgnoringCase(absSource, absDest)) {
        pushFresh(TAVU_SFTP_API_ERR_KEY_EXISTS);
        return -1;
    }
    // A missing file gives -1 and fails the same test as one that is too large. The limit also
    // bounds the buffer, as the whole file is read in one piece.
    int64_t length = tavu_sftp_filelength(source.c_str());
    if (length < 0 || length > static_cast<int64_t>(SFTP_GLOBALCTX_KEY_EXPORT_MAX)) {
        GC_LOG_ERROR("session server pub key export size of source file not valid");
        pushFresh(TAVU_SFTP_API_ERR_INVALID_NAME);
        return -1;
    }
    size_t len = static_cast<size_t>(length);
    uint8_t *buf = nullptr;
    // An empty source still asks for one byte, so that null can only mean failure. The copy then
    // moves 0 bytes and makes an empty destination.
    if (tavu_sftp_malloc(&buf, len == 0 ? 1 : len) != 0 || buf == nullptr) {
        GC_LOG_ERROR("Malloc failed");
        pushFresh(TAVU_SSH_ERR_MALLOC);
        return -1;
    }
    TAVU_FILE *in = nullptr;
    if (tavu_sftp_fopen(&in, source.c_str(), "rb") != 0) {
        GC_LOG_ERROR("session server pub key export source file open failed");
        pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
        tavu_sftp_free(buf);
        return -1;
    }
    // A short count is an error, which covers a file that shrank after its length was taken. The
    // destination has not been opened yet, so a failed read leaves an existing one intact.
    if (tavu_sftp_fread(buf, len, in) != len) {
        GC_LOG_ERROR("session server pub key export source file read failed");
        pushFresh(TAVU_SSH_ERR_FILE_READ);
        if (tavu_sftp_fclose(in) != 0) GC_LOG_FATAL("File close failed");
        tavu_sftp_free(buf);
        return -1;
    }
    if (tavu_sftp_fclose(in) != 0) {
        GC_LOG_FATAL("session server pub key export source file close failed");
        tavu_sftp_free(buf);
        return -1;
    }
    TAVU_FILE *out = nullptr;
    if (tavu_sftp_fopen(&out, dest.c_str(), "wb") != 0) {
        GC_LOG_ERROR("session server pub key export destination file open failed");
        pushFresh(TAVU_SFTP_API_ERR_INVALID_INPUT);
        tavu_sftp_free(buf);
        return -1;
    }
    size_t written = tavu_sftp_fwrite(buf, len, out);
    // Freed before the result is checked, so the exits below have only the output stream to close.
    tavu_sftp_free(buf);
    if (written != len) {
        GC_LOG_ERROR("session server pub key export destination file write failed.fwrite return %d bytes, actual "
                     "data is %d bytes,.errno %d",
                     static_cast<int>(written), static_cast<int>(len), tavu_sftp_get_errno());
        pushFresh(TAVU_SSH_ERR_FILE_WRITE);
        if (tavu_sftp_fclose(out) != 0) GC_LOG_FATAL("File close failed");
        return -1;
    }
    // The close flushes the last bytes: a copy that did not reach the disk
    // is not reported as made.
    if (tavu_sftp_fclose(out) != 0) {
        GC_LOG_FATAL("File close failed");
        pushFresh(TAVU_SSH_ERR_FILE_WRITE);
        return -1;
    }
    GC_LOG_DEBUG("session server pub key export file is copied successfully");
    return 0;
}

// ---- Session registry -------------------------------------------------------

uint32_t SFTP_GlobalCtx_Wrp_Impl::registerSession(SFTP_Session_Wrp_Impl *session) {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return 0;
    // Ids start at 1, which leaves 0 as the failure result. The counter advances only after the
    // insertion, so an insertion that throws uses up no id.
    uint32_t id = lastSessionId_ + 1;
    sessions_[id] = session;
    lastSessionId_ = id;
    return id;
}

void SFTP_GlobalCtx_Wrp_Impl::unregisterSession(uint32_t id) {
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return;
    // Erasing an id that is not registered does nothing, so a repeated call does no harm.
    sessions_.erase(id);
}

void SFTP_GlobalCtx_Wrp_Impl::findSession(uint32_t id, SFTP_Session_Wrp_Impl **session) {
    // The result is set to null before the lock is tried, so a failed lock and an unknown id look
    // alike to the caller. The lock covers the lookup only; the caller must make sure the session
    // lives as long as the pointer is used.
    if (session == nullptr) return;
    *session = nullptr;
    SFTP_LockGuard guard(&lock_);
    if (guard.acquire() != 0) return;
    auto it = sessions_.find(id);
    if (it != sessions_.end()) *session = it->second;
}

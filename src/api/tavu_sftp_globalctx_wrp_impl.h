// The one global context of the process: connection defaults every new
// session takes over, the default client key, the known server keys, the
// session registry, the log file and its rotation, and the public error
// tables. Lock order: the process lock, then the object's own lock; the
// private getters take only the object's lock.
#ifndef TAVU_SFTP_GLOBALCTX_WRP_IMPL_H
#define TAVU_SFTP_GLOBALCTX_WRP_IMPL_H

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "api/tavu_sftp_lock.h"
#include "api/tavu_sftp_public_errors.h"
#include "tavu_sftp_globalctx_wrp.h"
#include "tavu_sftp_strings.h"
#include "tavu_sftposal.h"

class SFTP_Session_Wrp_Impl;

struct SFTP_ServerKeyEntry {
    std::string serverIP; // the address text as given, compared byte for byte
    uint32_t port;
    std::string keyFile;
};

enum : uint32_t {
    SFTP_GLOBALCTX_PATH_MAX = 1024,          // key files, log path, export destination
    SFTP_GLOBALCTX_KEY_EXPORT_MAX = 1u << 20, // bytes of a server key file copied
    SFTP_GLOBALCTX_DEFAULT_TIMEOUT = 120,
    SFTP_GLOBALCTX_LOG_DEFAULT_MB = 2,
};

class SFTP_GlobalCtx_Wrp_Impl : public SFTP_GlobalCtx_Wrp {
  public:
    SFTP_GlobalCtx_Wrp_Impl();
    ~SFTP_GlobalCtx_Wrp_Impl() override;
    SFTP_GlobalCtx_Wrp_Impl(const SFTP_GlobalCtx_Wrp_Impl &) = delete;
    SFTP_GlobalCtx_Wrp_Impl &operator=(const SFTP_GlobalCtx_Wrp_Impl &) = delete;

    // The instance of the process (NULL before createInstance or when its
    // creation failed). Called under the process lock.
    static SFTP_GlobalCtx_Wrp_Impl *getInstance();
    static SFTP_GlobalCtx_Wrp_Impl *createInstance();
    static void destroyInstance();

    int setRekeyInterval(uint32_t minutes) override;
    int setRekeySize(uint32_t megabytes) override;
    int setConnectionTimeout(uint32_t seconds) override;
    int setIgnoreTimer(uint32_t seconds) override;
    int setKeepAlive(uint8_t flag) override;
    int setGlobalClientPvtKeyFile(const SFTP_String &keyFile, SFTP_String passphrase) override;
    int addServerKey(const SFTP_String &serverIP, uint32_t port, const SFTP_String &keyFile) override;
    int exportServerKey(const SFTP_String &serverIP, uint32_t port, const SFTP_String &destFile) override;
    int deleteServerKey(const SFTP_String &serverIP, uint32_t port) override;
    SFTP_String getServerKey(const SFTP_String &serverIP, uint32_t port) override;
    int setLogFile(const SFTP_String &path) override;
    int setUnusedOption(uint32_t value) override;
    int setLogLevel(uint32_t level) override;
    int getLogLevel(uint32_t *level) override;
    int setLogFileWithSize(const SFTP_String &path, uint32_t megabytes) override;
    int setLogCallback(tavu_ssh_log_cb cb) override;

    // For the sessions, each under the object's lock only.
    uint32_t getRekeyInterval();
    uint32_t getRekeySize();
    uint8_t getKeepAlive();          // 0 when the lock fails
    uint32_t getConnectionTimeout(); // 120 when the lock fails
    // Copies the default key file name and passphrase; -1 when the lock fails.
    int getGlobalClientPvtKeyFile(SFTP_String *keyFile, SFTP_String *passphrase);

    // Known server keys.
    void addSrvKey(const std::string &serverIP, uint32_t port, const std::string &keyFile);
    int findServerKey(const std::string &serverIP, uint32_t port, std::string *keyFile);
    int deleteSrvKey(const std::string &serverIP, uint32_t port);
    // Copies one file to another (not onto itself, at most 1 MiB): 0 / -1.
    int copyServerKeyFile(const std::string &source, const std::string &dest);

    // Session registry: ids 1, 2, ... per initialisation; 0 when the lock fails.
    uint32_t registerSession(SFTP_Session_Wrp_Impl *session);
    void unregisterSession(uint32_t id);
    void findSession(uint32_t id, SFTP_Session_Wrp_Impl **session);

    // Back to the defaults: registry and known keys emptied, key file name
    // and passphrase wiped, log path cleared. Log level and callback stay.
    void resetSettings();

    // Moves the log file to generation 1 (up to 4 kept, as digit + name
    // beside it) and opens a fresh file into *file: 0 or -1. Runs inside the
    // log's "Log" lock.
    int rotateLogFile(TAVU_FILE **file);

    // The public error tables.
    void loadErrorTables();
    void clearErrorTables();
    const SFTP_ErrorTables *getErrorTables() const { return &errorTables_; }

  private:
    int setLogFileCommon(const SFTP_String &path, uint32_t megabytes);
    int storeSetting(uint32_t *field, uint32_t value, bool valid, const char *okText, const char *badText);
    static void wipeText(SFTP_String &text);

    uint32_t rekeyInterval_;
    uint32_t rekeySize_;
    uint32_t connectionTimeout_;
    uint32_t lastSessionId_;
    uint8_t keepAlive_;
    SFTP_String clientKeyFile_;
    SFTP_String passphrase_;
    SFTP_String logPath_;
    std::list<SFTP_ServerKeyEntry> serverKeys_;
    SFTP_Lock lock_;
    std::map<uint32_t, SFTP_Session_Wrp_Impl *> sessions_;
    SFTP_ErrorTables errorTables_;

    // The rotation's copy of the log path, guarded by a leaf lock of its own
    // so that a rotation on a logging thread never races a setter.
    SFTP_Lock rotationLock_;
    char rotationPath_[SFTP_GLOBALCTX_PATH_MAX + 1];
};

// The log's size-exceeded callback: rotates the log file through the global
// context; on success the running size starts again at 0.
int logFileFullCB_Wrp(TAVU_FILE **file, int32_t *size);

#endif

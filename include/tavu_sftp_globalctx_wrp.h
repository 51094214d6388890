// The process-wide global context as the caller sees it: defaults that every
// new session takes over, the known server keys and the log. Reached through
// SFTP_getGlobalCTX; results are 0 for success and -1 for failure, and the
// reason is read with SFTP_getLastError.
#ifndef TAVU_SFTP_GLOBALCTX_WRP_H
#define TAVU_SFTP_GLOBALCTX_WRP_H

#include <cstdint>

#include "tavu_sftp_strings.h"

// Receives every enabled log message instead of the log file: the level, the
// text without header, its length without the ending line feed, the base name
// of the source file (NULL when none) and the line. It must not log.
typedef void (*tavu_ssh_log_cb)(uint32_t level, const char *text, uint32_t length, const char *file, int line);

class SFTP_GlobalCtx_Wrp {
  public:
    // Minutes between rekeys: 0 (none) or 30..60.
    virtual int setRekeyInterval(uint32_t minutes) = 0;
    // Megabytes between rekeys: 0 (none) or 512..1024.
    virtual int setRekeySize(uint32_t megabytes) = 0;
    // Seconds a session waits for each server reply: 25..120.
    virtual int setConnectionTimeout(uint32_t seconds) = 0;
    // Accepts 0 or 5..120 and stores nothing.
    virtual int setIgnoreTimer(uint32_t seconds) = 0;
    // Non-zero: every session's socket gets keep-alive.
    virtual int setKeepAlive(uint8_t flag) = 0;
    // Default private key of all sessions; with a passphrase the key must
    // load with it, without one the file must open.
    virtual int setGlobalClientPvtKeyFile(const SFTP_String &keyFile, SFTP_String passphrase) = 0;
    // Ties a server (IPv4 address text, port) to the file of its public key.
    virtual int addServerKey(const SFTP_String &serverIP, uint32_t port, const SFTP_String &keyFile) = 0;
    // Copies that server's key file (at most 1 MiB) to another file.
    virtual int exportServerKey(const SFTP_String &serverIP, uint32_t port, const SFTP_String &destFile) = 0;
    virtual int deleteServerKey(const SFTP_String &serverIP, uint32_t port) = 0;
    // The key file of that server, or the empty text.
    virtual SFTP_String getServerKey(const SFTP_String &serverIP, uint32_t port) = 0;
    // The log file, once per initialisation; it rotates at 2 megabytes.
    virtual int setLogFile(const SFTP_String &path) = 0;
    // Does nothing; always 0.
    virtual int setUnusedOption(uint32_t value) = 0;
    // 0..4.
    virtual int setLogLevel(uint32_t level) = 0;
    virtual int getLogLevel(uint32_t *level) = 0;
    // As setLogFile, rotating at 1 or 2 megabytes.
    virtual int setLogFileWithSize(const SFTP_String &path, uint32_t megabytes) = 0;
    virtual ~SFTP_GlobalCtx_Wrp() {}
    // NULL removes the callback.
    virtual int setLogCallback(tavu_ssh_log_cb cb) = 0;
};

#endif

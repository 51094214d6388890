// A session: one SFTP connection to one server, made by SFTP_getNewSession
// and freed by SFTP_freeSession. Every method but stopCommand takes the
// session's lock, so a session may be shared by threads; the callbacks run on
// the thread that called the method, inside that lock, and must not call the
// same session (stopCommand apart).
//
// Results: 0 for success and -1 for failure unless said otherwise; the
// reason of a failure is read with SFTP_getLastError on the same thread.
// While the library is not initialised every method fails (nothing to read
// with SFTP_getLastError then); getters give an empty text, an empty list or
// 0. Bad input gives 0x4a0014 (Invalid Input Parameter) unless said otherwise.
#ifndef TAVU_SFTP_SESSION_WRP_H
#define TAVU_SFTP_SESSION_WRP_H

#include <cstdint>

#include "tavu_sftp_api_types.h"
#include "tavu_sftp_strings.h"

// Receives the description of each SFTP packet while the packet log is on
// (direction 0 received, 1 sent); the text is valid during the call only.
typedef int (*tavu_sftp_packet_log_cb)(uint32_t packetType, uint32_t direction, const char *text, uint32_t length,
                                       void *userData);

// Implemented by the application; the library never destroys it.
class SFTP_SessionCallBacks {
  public:
    // The password for the user: write it into password and return anything
    // but -1; -1 refuses. Asked only when no password was set. At most 255
    // bytes are used; a longer answer is dropped.
    virtual int32_t passwordCallBack(SFTP_String serverIP, uint32_t serverPort, SFTP_String userName,
                                     SFTP_String &password) = 0;
    // The passphrase of a private key file (comment empty when the file has
    // none): write it and return 0; -1 refuses.
    virtual int32_t passphraseCallBack(SFTP_String keyFile, SFTP_String keyComment, SFTP_String &passphrase) = 0;
    // A download finds its local file present: true overwrites it. The first
    // argument is always 0.
    virtual bool fileOverwriteCallBack(uint32_t unused, SFTP_String localFile) = 0;
    // The server's host key is not the one known for it: 0 accepts it for
    // this connection, 1 accepts it and saves it into the file named in
    // keyFile (which the library then knows for this server), anything else
    // refuses it (the connect fails with 0x400014).
    virtual int32_t serverVerifyCallBack(const uint8_t *fingerprint, uint32_t fingerprintLength,
                                         SFTP_String hostKeyBase64, SFTP_String &keyFile) = 0;
    virtual ~SFTP_SessionCallBacks() {}
};

// Implemented by the application; the library never destroys it.
class SFTP_ResumeCallBack {
  public:
    // direction 0: a download finds the local file present; 1: an upload
    // finds the remote file present. true appends from the existing size.
    virtual bool fileResumeCallBack(uint32_t direction, SFTP_String firstName, SFTP_String secondName) = 0;
    virtual ~SFTP_ResumeCallBack() {}
};

class SFTP_Session_Wrp {
  public:
    // ---- Settings (read at connect; none needs the session disconnected) ----
    // A dotted IPv4 address (no leading zeros), port 1..65535, user name of
    // 1..255 characters. Nothing changes on bad input.
    virtual int setServerDetails(const SFTP_String &serverIP, int port, const SFTP_String &userName) = 0;
    // 1 or 2 of SFTP_AUTH_PASSWORD, SFTP_AUTH_PUBLICKEY, in preference order,
    // none twice. Default: publickey, password.
    virtual int setAuthType(const SFTP_Vector<int> &authTypes) = 0;
    // This session's private key (OpenSSH PEM, SSH COM or PuTTY file, key
    // file name up to 1024 characters, readable). With a passphrase the key
    // must load with it; without one it is asked through the passphrase
    // callback at connect when needed. The passphrase is wiped.
    virtual int setPrivateKey(const SFTP_String &keyFile, SFTP_String passphrase) = 0;
    // As setPrivateKey, for an RSA key only.
    virtual int setRSAPrivateKey(const SFTP_String &keyFile, SFTP_String passphrase) = 0;
    // Up to 255 printable ASCII characters; the empty password is sent as
    // an empty string.
    virtual int setPassword(const SFTP_String &password) = 0;
    // 1..5 of the SFTP_CIPHER_ numbers, none twice, in preference order.
    virtual int setCipher(const SFTP_Vector<int> &ciphers) = 0;
    // 1..4 of the SFTP_MAC_ numbers, none twice.
    virtual int setMAC(const SFTP_Vector<int> &macs) = 0;
    // 0 none, 1..9 zlib with that level.
    virtual int setCompression(int level) = 0;
    // 1..3 of the SFTP_KEX_ numbers, none twice.
    virtual int setKeyExchange(const SFTP_Vector<int> &kex) = 0;
    // Not NULL. The object must live as long as the session uses it.
    virtual int setCallBacks(SFTP_SessionCallBacks *callBacks) = 0;
    // The local IPv4 address bound before connecting ("0.0.0.0" default).
    virtual int setBindAddr(const SFTP_String &localIP) = 0;

    // ---- Connection ----
    // TCP, SSH and SFTP connection to the server set above. Failures:
    // 0x4a0015 already connected; 0x400021 TCP connect failed (also a port
    // or address not set); 0x40000d authentication failed; 0x400014 host key
    // refused by the callback; 0x400023 host key unknown and no callbacks
    // set; 0x64001e no reply within the global connection time-out; others
    // from the SSH and SFTP layers.
    virtual int connect() = 0;
    // Closes the SFTP channel, the SSH connection and the socket. 0, or -1
    // when the connection was already broken (SFTP_getLastError then tells
    // 0x400013); the session can be connected again either way.
    virtual int disconnect() = 0;

    // ---- Getters ----
    // The id for SFTP_Statistics_Wrp while connected and idle; else 0.
    virtual int getSessionId() = 0;
    virtual SFTP_String getServerIP() = 0;
    virtual int getServerPort() = 0;
    virtual SFTP_String getUserName() = 0;
    virtual SFTP_Vector<int> getAuthType() = 0;
    // This session's key file, or the global context's default.
    virtual SFTP_String getPrivateKey() = 0;
    virtual SFTP_Vector<int> getCipher() = 0;
    virtual SFTP_Vector<int> getMAC() = 0;
    // The level; -1 when the session's lock fails.
    virtual int getCompression() = 0;
    virtual SFTP_Vector<int> getKeyExchange() = 0;
    virtual SFTP_String getBindAddr() = 0;

    // ---- File commands (need a connected session: 0x4a000e otherwise) ----
    // Attributes of local files or directories (a directory: its entries).
    virtual int getLocalFileOrDirAttr(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results) = 0;
    virtual int getLocalFileOrDirAttr(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results) = 0;
    virtual int setLocalWorkingDir(const SFTP_String &path) = 0;
    virtual int getLocalWorkingDir(SFTP_String &path) = 0;
    // Attributes of remote files or directories (a directory: its entries,
    // each with the server's long-listing line); '*' and '?' in the last
    // component of a listed name select entries of its directory. linkFlag 1
    // lists a link to a directory as that directory, 0 reports the link
    // itself (as the other two forms do); any other value is refused.
    // Results hold a record per name or entry, with 0 or its public code.
    virtual int getFileOrDirAttr(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results,
                                 int linkFlag) = 0;
    virtual int getFileOrDirAttr(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results) = 0;
    virtual int getFileOrDirAttr(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results) = 0;
    virtual int deleteFile(const SFTP_String &name) = 0;
    // Up to 32 names, wildcards '*' and '?' in the last component; results
    // hold the names that failed.
    virtual int deleteFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) = 0;
    virtual int setRemoteWorkingDir(const SFTP_String &path) = 0;
    virtual int getRemoteWorkingDir(SFTP_String &path) = 0;
    virtual int removeDirectory(const SFTP_String &name) = 0;
    virtual int removeDirectory(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) = 0;
    // Creates every missing directory of the path.
    virtual int makeDeepDirectory(const SFTP_String &path) = 0;
    virtual int makeDirectory(const SFTP_String &name) = 0;
    // Downloads remoteName. An empty localName keeps the remote base name in
    // the local working directory; a localName ending in '/' names an
    // existing local directory that gets the file under its remote base name
    // (a directory named without the '/' fails with 0x18).
    virtual int getFile(const SFTP_String &remoteName, SFTP_String localName) = 0;
    virtual int getFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) = 0;
    // Class mask (07, 070, 077, 0700, 0707, 0770, 0777) picks the classes;
    // permission bits (0, 0111, 0222, ... 0777) give the same rwx for each
    // class; change type 0 sets the picked classes to those bits, 1 adds
    // them, 2 removes them (mask 0700, bits 0777, type 0: the owner gets
    // rwx, group and others stay as they were).
    virtual int changeFilePermission(const SFTP_String &name, int classMask, int permissionBits, int changeType,
                                     SFTP_Vector<SFTP_FileResult> &results) = 0;
    // Uploads localName. An empty remoteName keeps the local base name in
    // the remote working directory; a '/' ending remoteName is dropped, so
    // remoteName always names the file itself, never a directory for it.
    virtual int putFile(const SFTP_String &localName, SFTP_String remoteName) = 0;
    virtual int putFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) = 0;
    virtual int renameFile(const SFTP_String &oldName, const SFTP_String &newName) = 0;
    // 0 or 1; nothing is stored.
    virtual int setTransferMode(int mode) = 0;
    // Asks the command running on another thread to stop; takes no lock.
    virtual int stopCommand() = 0;
    // Downloads a remote file of up to 102,400 bytes into a new block:
    // *buffer must be NULL on entry (else 0x4a0014); on success *buffer holds
    // the block (1 byte for an empty file) and *length the byte count. The
    // caller owns the block and releases it with tavu_sftp_free
    // (tavu_sftposal.h).
    virtual int getFile_Content(const char *remoteName, char **buffer, uint32_t *length) = 0;
    // Uploads *length bytes of data into the remote file.
    virtual int putFile_Content(const char *remoteName, const char *data, uint32_t *length) = 0;

    // ---- More settings ----
    // Seconds the TCP connect may take: 5..300 (default 60).
    virtual int setSocketConnectTimeout(int seconds) = 0;
    virtual int getSocketConnectTimeout(uint32_t *seconds) = 0;
    virtual ~SFTP_Session_Wrp() {}
    // Not NULL. The object must live as long as the session uses it.
    virtual int setResumeCallBack(SFTP_ResumeCallBack *resumeCallBack) = 0;
    // 0 off, 1 on: the SFTP packets are described in the library log.
    virtual int setSftpPacketLog(uint32_t on) = 0;
    // The packet descriptions go to the callback (NULL removes it).
    virtual int setSftpPacketLog(tavu_sftp_packet_log_cb callBack, void *userData) = 0;
};

#endif

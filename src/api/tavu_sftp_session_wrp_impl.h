// The session object: one SSH session context and one SFTP context with the
// buffers and result blocks lent to them, the socket, the settings with
// their checks and their maps onto the SSH client's algorithm identifiers,
// connect and disconnect, and the statistics snapshot. The file, multi-file
// and listing commands sit on the same object.
#ifndef TAVU_SFTP_SESSION_WRP_IMPL_H
#define TAVU_SFTP_SESSION_WRP_IMPL_H

#include <cstdint>
#include <string>
#include <vector>

#include "api/tavu_sftp_lock.h"
#include "sftp/tavu_sftp_context.h"
#include "ssh/tavu_ssh_session_context.h"
#include "tavu_sftp_session_wrp.h"

// Keeps everything one SFTP session needs behind the public SFTP_Session_Wrp interface: settings,
// the SSH and SFTP contexts, their buffers, the socket and the byte counters. The public overrides
// are the entry points, and the private methods are steps of connecting, disconnecting and running
// commands on the same shared fields. The constructor cannot return a failure, so initSession has
// to run and give 0 before the object is used. Statistics readers come in without the API lock,
// which is why the counters and the server details have locks of their own.
class SFTP_GlobalCtx_Wrp_Impl;

// A public algorithm number and the SSH client's identifier for it.
struct SFTP_AlgorithmMap {
    // Has the element type of the settings lists, so list entries compare with it directly.
    int publicNumber;
    // Several rows may carry the same public number; one list entry then yields more than one
    // identifier, so an output array sized by the list length alone can be too short.
    uint32_t sshId;
};

// The bounds 5, 4, 3 and 2 of these tables equal the longest lists that validateCipherList,
// validateMacList, validateKexList and validateAuthTypeList accept. Each bound must match the one
// at the table's definition.
extern const SFTP_AlgorithmMap SFTP_CIPHER_MAP[5];
extern const SFTP_AlgorithmMap SFTP_MAC_MAP[4];
extern const SFTP_AlgorithmMap SFTP_KEX_MAP[3];
extern const SFTP_AlgorithmMap SFTP_AUTH_MAP[2];

// For each public number in list order, the identifiers of its rows;
// numbers without a row are skipped. At most room identifiers are written.
void mapAlgorithmList(const std::vector<int> &list, const SFTP_AlgorithmMap *rows, uint32_t rowCount,
                      uint32_t *out, uint32_t room, uint32_t *count);

// What the password adapter needs of its session.
struct SFTP_PasswordCbContext {
    uint32_t serverPort = 0;
    SFTP_String serverIP;
    // A plain pointer that this struct does not free; the object behind it must live as long as
    // the pointer can be used.
    SFTP_SessionCallBacks *callBacks = nullptr;
};

// The statistics snapshot; the start clock is 0 while no command runs.
struct SFTP_StatisticsSnapshot {
    // The counters are 32-bit words that may wrap, so only their difference modulo 2^32 means
    // anything: a start of 4294967000 and a latest value of 704 stand for 1000 bytes.
    uint32_t startReceived = 0;
    uint32_t startSent = 0;
    // In seconds, as computeRates divides by the clock difference directly. Since 0 marks the idle
    // state, computeRates gives zero rates for it whatever the other words hold.
    uint32_t startClock = 0;
    // The latest words are also the totals that getConnStatistics hands out, so they have to stay
    // meaningful when no command runs.
    uint32_t latestReceived = 0;
    uint32_t latestSent = 0;
    uint32_t latestClock = 0;
};

// The fixed unsigned type lets these values be compared with uint32_t counts and sizes without a
// sign conversion.
enum : uint32_t {
    // 100 * 1024 bytes.
    SFTP_SESSION_CONTENT_SIZE = 102400,
    SFTP_SESSION_BLOCK_ENTRIES = 100,
    SFTP_SESSION_BLOCK_PATH_SIZE = 4096,
    SFTP_SESSION_PATH_LIST_ENTRIES = 32, // names of a multi-file command
    // In seconds, the unit of setSocketConnectTimeout.
    SFTP_SESSION_DEFAULT_CONNECT_TIMEOUT = 60,
    SFTP_SESSION_VERIFY_NOT_ASKED = 2,
};

class SFTP_Session_Wrp_Impl : public SFTP_Session_Wrp {
  public:
    SFTP_Session_Wrp_Impl();
    // Overrides a virtual destructor, so deleting the session through a base class pointer also
    // destroys the members declared here.
    ~SFTP_Session_Wrp_Impl() override;
    // Copying is ruled out because the object holds raw context and buffer pointers, a socket and
    // locks; a memberwise copy would leave two sessions with the same pointers and socket.
    SFTP_Session_Wrp_Impl(const SFTP_Session_Wrp_Impl &) = delete;
    SFTP_Session_Wrp_Impl &operator=(const SFTP_Session_Wrp_Impl &) = delete;

    // Makes the contexts, buffers and blocks, writes the default lists into
    // the SSH context and registers the session: 0 / -1 (all released).
    int initSession();

    // The port arrives signed but serverPort_ is unsigned, so a negative number has to be refused
    // before it is stored; validatePort accepts 1 to 65535.
    int setServerDetails(const SFTP_String &serverIP, int port, const SFTP_String &userName) override;
    int setAuthType(const SFTP_Vector<int> &authTypes) override;
    int setPrivateKey(const SFTP_String &keyFile, SFTP_String passphrase) override;
    int setRSAPrivateKey(const SFTP_String &keyFile, SFTP_String passphrase) override;
    int setPassword(const SFTP_String &password) override;
    int setCipher(const SFTP_Vector<int> &ciphers) override;
    int setMAC(const SFTP_Vector<int> &macs) override;
    int setCompression(int level) override;
    int setKeyExchange(const SFTP_Vector<int> &kex) override;
    int setCallBacks(SFTP_SessionCallBacks *callBacks) override;
    int setBindAddr(const SFTP_String &localIP) override;
    int connect() override;
    int disconnect() override;
    // The field is unsigned and so is the id that getConnStatistics takes; an id above 2147483647
    // comes out negative here and turns back into the same id when converted to uint32_t.
    int getSessionId() override;
    SFTP_String getServerIP() override;
    int getServerPort() override;
    SFTP_String getUserName() override;
    SFTP_Vector<int> getAuthType() override;
    SFTP_String getPrivateKey() override;
    SFTP_Vector<int> getCipher() override;
    SFTP_Vector<int> getMAC() override;
    int getCompression() override;
    SFTP_Vector<int> getKeyExchange() override;
    SFTP_String getBindAddr() override;
    int getLocalFileOrDirAttr(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results) override;
    int getLocalFileOrDirAttr(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results) override;
    int setLocalWorkingDir(const SFTP_String &path) override;
    int getLocalWorkingDir(SFTP_String &path) override;
    int getFileOrDirAttr(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results,
                         int linkFlag) override;
    int getFileOrDirAttr(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results) override;
    int getFileOrDirAttr(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results) override;
    int deleteFile(const SFTP_String &name) override;
    int deleteFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) override;
    int setRemoteWorkingDir(const SFTP_String &path) override;
    int getRemoteWorkingDir(SFTP_String &path) override;
    int removeDirectory(const SFTP_String &name) override;
    int removeDirectory(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) override;
    int makeDeepDirectory(const SFTP_String &path) override;
    int makeDirectory(const SFTP_String &name) override;
    int getFile(const SFTP_String &remoteName, SFTP_String localName) override;
    int getFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) override;
    int changeFilePermission(const SFTP_String &name, int classMask, int permissionBits, int changeType,
                             SFTP_Vector<SFTP_FileResult> &results) override;
    int putFile(const SFTP_String &localName, SFTP_String remoteName) override;
    int putFiles(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_FileResult> &results) override;
    int renameFile(const SFTP_String &oldName, const SFTP_String &newName) override;
    int setTransferMode(int mode) override;
    int stopCommand() override;
    int getFile_Content(const char *remoteName, char **buffer, uint32_t *length) override;
    int putFile_Content(const char *remoteName, const char *data, uint32_t *length) override;
    int setSocketConnectTimeout(int seconds) override;
    int getSocketConnectTimeout(uint32_t *seconds) override;
    int setResumeCallBack(SFTP_ResumeCallBack *resumeCallBack) override;
    int setSftpPacketLog(uint32_t on) override;
    int setSftpPacketLog(tavu_sftp_packet_log_cb callBack, void *userData) override;

    // For the statistics object (under the process lock, without the API
    // lock): the server through the server-details lock (empty text or 0
    // when it fails), and the snapshot through the statistics lock: 0 / -1.
    SFTP_String getServerIPLocked();
    uint32_t getServerPortLocked();
    // Copies the words into the caller's struct, so computeRates works on numbers that no longer
    // change once the lock is released. getConnStatistics reports a -1 from here as invalid input.
    int takeStatisticsSnapshot(SFTP_StatisticsSnapshot *out);

    // For the command methods: the snapshot at the start and end of each
    // file command; 0 (call the core again: a write timed out) or -1 after a
    // failed core call.
    void startStatistics();
    // Has to be reached on every way out of a file command: a start clock left nonzero makes
    // computeRates go on giving a rate for a command that has ended.
    void stopStatistics();
    // Here 0 does not mean that the command succeeded but that it must go on, so the caller needs
    // a loop around the core call.
    int checkCommandResult(const char *commandName);

    // For the server-verify adapter.
    SFTP_SessionCallBacks *callBacks() const { return callBacks_; }
    void recordServerVerify(int32_t result, const SFTP_String &keyFile);

    // Lends the pointer without taking a lock or passing ownership. The const covers only the
    // session's field; the context itself can still be changed through the result.
    tavu_sftp_ctx *sftpContext() const { return sftp_; }
    tavu_ssh_session_ctx *sshContext() const { return ssh_; }
    // Points into the session, so it must not be used after the session is destroyed.
    SFTP_Lock *apiLock() { return &apiLock_; }

  private:
    int setUserNameInSshContext(const SFTP_String &serverIP, uint32_t port, const SFTP_String &userName);
    // The passphrase is a non-const reference and may be altered here; the public key setters take
    // theirs by value, so such a change stays in their own parameter.
    int setKeyCommon(const char *method, const SFTP_String &keyFile, SFTP_String &passphrase, bool rsaOnly);
    // Takes no list and returns nothing, so authList_ has to hold the new values before the call.
    // The three methods below have the same shape for their own lists.
    void applyAuthList();
    void applyCipherList();
    void applyMacList();
    void applyKexList();
    void setCompressionLists(uint32_t sshId);
    // The fields are std::vector while the public getters return SFTP_Vector; this bridges the
    // two.
    SFTP_Vector<int> publicList(const std::vector<int> &list);

    // Connect and disconnect.
    void applyGlobalSettings();
    void loadServerKey(const char *keyFile);
    void releaseServerKey();
    void registerCallBacks();
    void loadClientKeyPair();
    void loadClientRsaKey();
    void loadKeyPairFromFile(const SFTP_String &keyFile, const SFTP_String &primary, const SFTP_String &secondary);
    void loadRsaKeyFromFile(const SFTP_String &keyFile);
    int askPassphrase(const SFTP_String &keyFile, int format, SFTP_String *passphrase);
    int runSshConnect();
    // SFTP runs inside an SSH connection, so this step can only follow a successful runSshConnect.
    int runSftpConnect();
    // Belongs before runSshDisconnect, because SFTP messages need the SSH connection to travel
    // through.
    int runSftpDisconnect();
    int runSshDisconnect();
    void rewriteConnectError();
    void closeSocket();
    void resetAfterFailedConnect();
    void releaseContexts();
    bool wantsPublicKey() const;

    // File, multi-file and listing commands (tavu_sftp_session_file_commands.cpp,
    // tavu_sftp_session_multi_commands.cpp, tavu_sftp_session_listing.cpp).
    int checkSessionEstablished();
    int checkSessionAndNameLength(const SFTP_String &name);
    int validateFileName(const SFTP_String &name);
    int commandException(const char *method, bool allocation);
    void cancelMultiCommand();
    int finishFailure(int rc);
    // The slot behind buffer can be read but not set here, as the pointer in it is const.
    int getFileContentPreCondition(const char *name, char *const *buffer);
    int validateNameList(const SFTP_Vector<SFTP_String> &names);
    int validateNameListArg(const SFTP_Vector<SFTP_String> &names);
    // The result is a plain array of text pointers, so the strings in copies must stay alive and
    // unchanged until the core call that reads the array has returned.
    const char *const *fillPathList(const std::vector<SFTP_String> &copies);
    int runMultiFileCommand(int op, const std::vector<SFTP_String> &names, uint32_t add, uint32_t remove,
                            SFTP_Vector<SFTP_FileResult> &results);
    int checkMultiCommandResult(int op, SFTP_Vector<SFTP_FileResult> &results, uint32_t *lastFailure);
    uint32_t collectStatusResults(int op, SFTP_Vector<SFTP_FileResult> &results);
    // The arguments are signed, but validateUserPermission and validateFilePermission take
    // unsigned values; there -1 becomes 4294967295, which both refuse.
    int validatePermissionArgs(int classMask, int permissionBits);
    int runChangePermission(const SFTP_String &name, int classMask, int permissionBits, int changeType,
                            SFTP_Vector<SFTP_FileResult> &results);
    int runLocalListing(const std::vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results);
    int checkListingResult(SFTP_Vector<SFTP_DirEntry> &results);
    void collectAttrResults(int form, SFTP_Vector<SFTP_DirEntry> &results);
    int getLocalAttrOne(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results);
    int actionMethod(int op, const char *method, const SFTP_Vector<SFTP_String> &names,
                     SFTP_Vector<SFTP_FileResult> &results);
    int listForm(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results);
    int remoteAttrList(const SFTP_Vector<SFTP_String> &names, SFTP_Vector<SFTP_DirEntry> &results);
    void remoteAttrEntry(const SFTP_String &name, SFTP_Vector<SFTP_DirEntry> &results, bool *failed);
    // directory and pattern are pointers rather than references, so either can be absent.
    int remoteAttrOne(const SFTP_String &name, const std::string *directory, const std::string *pattern,
                      SFTP_Vector<SFTP_DirEntry> &results);
    int isRemoteDirectory(const char *path);
    int listRemoteDirectory(const std::string &directory, const std::string *pattern,
                            SFTP_Vector<SFTP_DirEntry> &results, uint32_t *matches);
    int readDirectoryReply(const std::string &directory, const std::string *pattern,
                           SFTP_Vector<SFTP_DirEntry> &results, uint32_t *matches);
    int listingFailure(const std::string &directory, const std::string *pattern, SFTP_Vector<SFTP_DirEntry> &results);

    // The statistics object reads this and serverPort_ without the API lock, so writers have to
    // hold serverLock_.
    SFTP_String serverIP_;
    uint32_t serverPort_;
    SFTP_String userName_;
    SFTP_String password_;
    SFTP_String keyFile_;
    SFTP_String passphrase_;
    std::vector<int> authList_;
    std::vector<int> macList_;
    std::vector<int> kexList_;
    // The lists keep public numbers, which the getters can return as they are. Order matters:
    // mapAlgorithmList preserves it, and SSH picks the first cipher of the client's list that the
    // server also offers.
    std::vector<int> cipherList_;
    SFTP_String bindAddr_;
    // The key under which the global context finds this session for getConnStatistics.
    uint32_t sessionId_;
    uint32_t compression_;
    uint32_t linkStatus_;
    SFTP_GlobalCtx_Wrp_Impl *global_;
    tavu_ssh_session_ctx *ssh_;
    tavu_sftp_ctx *sftp_;
    // The raw block pointers carry no length, so writers must respect the size constants above.
    // The blocks are lent to the contexts and must outlive their use there.
    uint8_t *content_;
    uint8_t *attrBlock_;
    uint8_t *statusBlock_;
    uint8_t *pathList_;
    SFTP_StatisticsSnapshot stats_;
    SFTP_PasswordCbContext passwordCb_;
    // TAVU_INVALID_SOCKET is the value for no socket; 0 can be a real descriptor on POSIX systems.
    TAVU_SOCKET socket_;
    SFTP_Lock apiLock_;
    // getConnStatistics holds the process lock when it asks for this lock and for serverLock_.
    // Code holding either of them must not then wait for the process lock, or two threads can
    // block each other.
    SFTP_Lock statsLock_;
    SFTP_Lock serverLock_;
    uint32_t listingState_;
    // checkSecretText accepts an empty password, so an empty password_ alone cannot tell a
    // password that was set from one that was not.
    uint8_t passwordSet_;
    uint8_t rsaOnly_;
    int32_t lastVerifyResult_;
    SFTP_String verifiedKeyFile_;
    SFTP_SessionCallBacks *callBacks_;
    uint32_t connectTimeout_;
    SFTP_ResumeCallBack *resumeCallBack_;
};

#endif

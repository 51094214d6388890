// Session connect and disconnect: the TCP socket, the library-wide settings
// and the known server key handed to the SSH context, the callback adapters,
// the client key, the SSH and SFTP connects driven to completion, and the
// retry rule every session command applies after a failed core call.
#include <cstring>
#include <new>
#include <string>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_globalctx_wrp_impl.h"
#include "api/tavu_sftp_session_callbacks.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "api/tavu_sftp_wrapper_util.h"
#include "api/tavu_sftp_secret.h"
#include "sftp/tavu_sftp_connect_disconnect.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_load_pvt_key.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_session_context_keys.h"

// Both macros read `this` and the member `sftp_`, so they compile only inside members of
// SFTP_Session_Wrp_Impl; connectTcp is a free function and logs without them. PREFIX must lead the
// format string, because its two %p consume the first two arguments.
#define PREFIX "[SFTP SESSION OBJECT: %p,SFTP CONTEXT: %p]"
#define PREFIX_ARGS static_cast<const void *>(this), static_cast<const void *>(sftp_)

namespace {

// Reason code sent in the SSH disconnect message; 11 is the protocol's "by application" reason.
enum : uint32_t { kDisconnectByApplication = 11 };

// An error word holds the reason in its low 16 bits and the function id in the high 16: 0x00120004
// splits into reason 0x0004 here and id 0x0012 by `word >> 16`. Code that pushes a word back must
// split it the same way.
uint32_t reasonOf(uint32_t word) { return word & 0xFFFFu; }

// A copy of the passphrase bytes the key setters take (they want a
// writable length).
uint32_t lengthOf(const SFTP_String &s) { return static_cast<uint32_t>(s.length()); }

// The pointer belongs to the string, so the string must outlive the call it is passed to and stay
// unchanged meanwhile.
const uint8_t *bytesOf(const SFTP_String &s) { return reinterpret_cast<const uint8_t *>(s.c_str()); }

// The two public-key companions of a private key file K: K with its last
// four characters replaced by ".pub" (K itself when it is that short), and
// K followed by ".pub".
SFTP_String primaryCompanion(const SFTP_String &k) {
    // "server.key" has 10 characters, keeps the first 6 and becomes "server.pub". A name without a
    // three-letter extension loses part of its stem: "id_rsa" becomes "id.pub", which is why
    // callers also try secondaryCompanion. The length test keeps n - 4 from wrapping around for
    // short names.
    size_t n = static_cast<size_t>(k.length());
    if (n <= 4) return k;
    std::string s(k.c_str(), n - 4);
    s += ".pub";
    return SFTP_String(s.c_str(), s.size());
}

// Covers key files without an extension: "id_rsa" gives "id_rsa.pub", while "server.key" gives
// "server.key.pub".
SFTP_String secondaryCompanion(const SFTP_String &k) {
    std::string s(k.c_str(), static_cast<size_t>(k.length()));
    s += ".pub";
    return SFTP_String(s.c_str(), s.size());
}

} // namespace

// ---- TCP -------------------------------------------------------------------------

// The socket, or TAVU_INVALID_SOCKET. Both addresses are read as the input
// checks read them: four plain decimal numbers.
static TAVU_SOCKET connectTcp(const SFTP_String &bindAddr, const SFTP_String &serverIP, uint32_t port,
                              int seconds) {
    // Refused before a socket exists, so there is nothing to close on this path. The later failure
    // paths each close the socket before returning, and on success the caller takes it over.
    if (serverIP.length() == 0 || port == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid server IP address or Port Number");
        return TAVU_INVALID_SOCKET;
    }
    TAVU_SOCKET s = createSocket();
    if (s == TAVU_INVALID_SOCKET) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Socket creation failed with error code %d", tavu_sftp_sock_last_error());
        return TAVU_INVALID_SOCKET;
    }
    TAVU_SOCKADDR_IN local = {};
    local.family = TAVU_AF_INET;
    local.addr = tavu_sftp_inet_addr(bindAddr.c_str());
    // Port 0 lets the system pick a free local port; only the local address is fixed by the bind.
    local.port = 0;
    if (bindSocket(s, &local, sizeof local) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Bind failed with error code %d", tavu_sftp_sock_last_error());
        tavu_sftp_sockclose(s);
        return TAVU_INVALID_SOCKET;
    }
    TAVU_SOCKADDR_IN remote = {};
    remote.family = TAVU_AF_INET;
    remote.addr = tavu_sftp_inet_addr(serverIP.c_str());
    // The port goes into the address in network byte order: 22 is stored as the bytes 00 16.
    remote.port = tavu_sftp_htons(static_cast<uint16_t>(port));
    // tavu_sftp_inet_addr's result 0xFFFFFFFF is treated as an unusable address. It is tested
    // first, so no connection is attempted with it.
    if (remote.addr == 0xFFFFFFFFu || connectSocket(s, &remote, sizeof remote, seconds) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Socket connection failed with error code %d", tavu_sftp_sock_last_error());
        tavu_sftp_sockclose(s);
        return TAVU_INVALID_SOCKET;
    }
    return s;
}

// The handle is kept twice, in socket_ and in ssh_->socket, and both are invalidated here so that
// neither can reach a closed handle. Calling it again is harmless, since the close is skipped once
// socket_ is invalid.
void SFTP_Session_Wrp_Impl::closeSocket() {
    // 0 is a socket like any other.
    if (socket_ != TAVU_INVALID_SOCKET) tavu_sftp_sockclose(socket_);
    socket_ = TAVU_INVALID_SOCKET;
    if (ssh_ != nullptr) ssh_->socket = TAVU_INVALID_SOCKET;
}

// ---- The retry rule ------------------------------------------------------------------

int SFTP_Session_Wrp_Impl::checkCommandResult(const char *commandName) {
    // Takes the newest error word off the ring to decide whether the caller's loop goes round
    // again: 0 means repeat the same call, -1 means stop. A pending write is the one repeatable
    // case, and its word stays off the ring because the operation is still under way.
    uint32_t word = tavu_ssh_error_pop();
    uint32_t reason = reasonOf(word);
    if (reason == TAVU_SSH_ERR_TIMEOUT_WRITE) return 0;
    if (reason == TAVU_SSH_ERR_TIMEOUT_READ || reason == TAVU_SFTP_ERR_COMMAND_TIMEOUT)
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Command (%s) timed-out for session %p", commandName,
                     static_cast<const void *>(this));
    // A final failure goes back on the ring unchanged, so later code such as rewriteConnectError
    // can still read it. With an empty ring there is nothing to restore, but the result is still
    // -1, which keeps a failure without a reason from looping forever.
    if (word != 0) tavu_ssh_error_push(word >> 16, reason);
    return -1;
}

// Repeats the same connect call while checkCommandResult reports a pending write. The loop ends on
// success or on the first other failure, read timeouts included, and that failure's word is then
// back on the ring.
int SFTP_Session_Wrp_Impl::runSshConnect() {
    int rc;
    while ((rc = tavu_ssh_session_connect(ssh_)) != 0 && checkCommandResult("Ssh connection") == 0) {
    }
    return rc;
}

int SFTP_Session_Wrp_Impl::runSftpConnect() {
    int rc;
    while ((rc = tavu_sftp_connect(sftp_)) != 0 && checkCommandResult("Sftp connection") == 0) {
    }
    return rc;
}

// Follows the same retry rule as the connects. The log line reduces the result to 0 or -1, while
// the caller gets the core's own value.
int SFTP_Session_Wrp_Impl::runSftpDisconnect() {
    int rc;
    while ((rc = tavu_sftp_disconnect(sftp_)) != 0 && checkCommandResult("Sftp disconnect") == 0) {
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Sftp disconnect return with error code = %d ", rc == 0 ? 0 : -1);
    return rc;
}

int SFTP_Session_Wrp_Impl::runSshDisconnect() {
    // The disconnect call takes two texts; both are passed with length 0, and the one-byte array
    // only supplies a non-null pointer.
    static const uint8_t kEmpty[1] = {0};
    int rc;
    while ((rc = tavu_ssh_session_disconnect(ssh_, kDisconnectByApplication, kEmpty, 0, kEmpty, 0)) != 0 &&
           checkCommandResult("Ssh disconnect") == 0) {
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "SSH disconnect return with error code = %d ", rc == 0 ? 0 : -1);
    return rc;
}

// ---- Connect steps ---------------------------------------------------------------------

void SFTP_Session_Wrp_Impl::applyGlobalSettings() {
    // Without a global context the SSH context keeps the values it already has.
    if (global_ == nullptr) return;
    // The global settings are scaled to the units the SSH context holds: a timeout of 30 becomes
    // 30000, a rekey size of 1 becomes 1048576 (1 << 20), and a rekey interval of 10 becomes 600.
    ssh_->response_timeout = global_->getConnectionTimeout() * 1000u;
    ssh_->rekey_size = global_->getRekeySize() << 20;
    ssh_->rekey_interval = global_->getRekeyInterval() * 60u;
}

// Frees the known server key and its file name and nulls both pointers, so it can be called
// repeatedly, also when no key was loaded. connect calls it as soon as the SSH connect ends,
// whatever the result.
void SFTP_Session_Wrp_Impl::releaseServerKey() {
    tavu_sftp_free(ssh_->server_key_file);
    ssh_->server_key_file = nullptr;
    if (ssh_->server_key != nullptr) CRYPT_PKEY_free(ssh_->server_key);
    ssh_->server_key = nullptr;
}

// Puts the known key and a copy of its file name into the SSH context, which then holds both until
// releaseServerKey. The new key is loaded before the old one is released, so a file that cannot be
// loaded leaves the context as it was. The connect goes on in either case.
void SFTP_Session_Wrp_Impl::loadServerKey(const char *keyFile) {
    SEC_PKEY_S *key = tavu_load_pub_key(keyFile);
    if (key == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "session server pub key load invalid");
        return;
    }
    releaseServerKey();
    // n + 1 covers the terminating zero, which the memcpy below copies along with the name.
    size_t n = std::strlen(keyFile);
    char *copy = nullptr;
    if (tavu_sftp_malloc(&copy, n + 1) != 0 || copy == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "server key set malloc for server pub key");
        tavu_sftp_api_push_error(TAVU_SSH_ERR_MALLOC);
        // The key has not been handed to the context yet, so it must be freed here; the context is
        // left without a server key.
        CRYPT_PKEY_free(key);
        return;
    }
    std::memcpy(copy, keyFile, n + 1);
    ssh_->server_key_file = copy;
    ssh_->server_key = key;
}

// Runs on each connect, before the SSH connect, because the server address and the callback
// objects are copied or passed on as they stand now. The SSH context receives pointers to this
// session and to its member passwordCb_, so both must stay in place while it may call back.
void SFTP_Session_Wrp_Impl::registerCallBacks() {
    passwordCb_.serverPort = serverPort_;
    passwordCb_.serverIP = serverIP_;
    passwordCb_.callBacks = callBacks_;
    tavu_ssh_set_server_verify_cb(ssh_, serverVerifyCB_Wrp, this);
    tavu_ssh_set_password_cb(ssh_, passwordCB_Wrp, &passwordCb_);
    // A NULL callbacks object leaves no passphrase callback: the SSH client
    // keeps a registration only with user data.
    if (callBacks_ != nullptr) tavu_ssh_set_passphrase_cb(ssh_, passphraseCB_Wrp, callBacks_);
    else ssh_->passphrase_cb = nullptr;
    tavu_sftp_set_file_overwrite_callback(sftp_, fileOverwriteCB_Wrp, callBacks_);
    tavu_sftp_set_file_resume_callback(sftp_, fileResumeCB_Wrp, resumeCallBack_);
}

// False for an empty list as well. Both client key loaders check this first, so without public key
// authentication no key file is opened and no passphrase is asked for.
bool SFTP_Session_Wrp_Impl::wantsPublicKey() const {
    for (int a : authList_)
        if (a == SFTP_AUTH_PUBLICKEY) return true;
    return false;
}

// The passphrase for a key file from the caller's callback: 0 and the text,
// or -1. format 2 (SSH COM) files carry a comment shown with the question.
int SFTP_Session_Wrp_Impl::askPassphrase(const SFTP_String &keyFile, int format, SFTP_String *passphrase) {
    SFTP_String comment;
    if (format == 2) {
        TAVU_FILE *f = nullptr;
        if (tavu_sftp_fopen(&f, keyFile.c_str(), "r") != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "key pair set pvt key file open failed");
            tavu_sftp_api_push_error(TAVU_SSH_ERR_FILE_OPEN);
            return -1;
        }
        // The returned text is owned here: it is copied into the SFTP_String and then freed. The
        // file is closed before the null check, so the failure path does not leave it open.
        char *text = tavu_get_ssh_com_key_comment(f);
        if (tavu_sftp_fclose(f) != 0) TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "File close failed");
        if (text == nullptr) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "key pair set pvt key load comment failed");
            return -1;
        }
        comment = SFTP_String(text);
        tavu_sftp_free(text);
    }
    // Without a callbacks object nobody can be asked, so the key stays unloaded. Any nonzero
    // answer from the callback is reduced to -1.
    if (callBacks_ == nullptr) return -1;
    return callBacks_->passphraseCallBack(keyFile, comment, *passphrase) == 0 ? 0 : -1;
}

// Used when no passphrase is set. Format 0 goes to the PuTTY loader alone. Other formats are tried
// with a zero-length passphrase and each public companion, and only when both fail is the user
// asked, so an unencrypted key raises no question. The answer is then tried with the same two
// companions.
void SFTP_Session_Wrp_Impl::loadKeyPairFromFile(const SFTP_String &k, const SFTP_String &p1, const SFTP_String &p2) {
    int format = static_cast<int>(tavu_get_pvt_key_format(k.c_str()));
    uint8_t empty[1] = {0};
    uint32_t zero = 0;
    if (format == 0) {
        if (tavu_ssh_set_putty_key(ssh_, k.c_str(), empty, &zero) == 0) return;
        // The length is passed by pointer and may have been changed by the call, so it is set
        // again before each further attempt. The second attempt passes a null passphrase pointer
        // instead of an empty buffer.
        zero = 0;
        tavu_ssh_set_putty_key(ssh_, k.c_str(), nullptr, &zero);
        return;
    }
    if (tavu_ssh_set_key_pair(ssh_, k.c_str(), p1.c_str(), empty, &zero) == 0) return;
    zero = 0;
    if (tavu_ssh_set_key_pair(ssh_, k.c_str(), p2.c_str(), empty, &zero) == 0) return;
    SFTP_String pass;
    // Wipes the passphrase on each way out of the function, including the early returns below and
    // an exception.
    SFTP_WipeOnExit wipe{pass};
    if (askPassphrase(k, format, &pass) != 0) return;
    uint32_t len = lengthOf(pass);
    if (tavu_ssh_set_key_pair(ssh_, k.c_str(), p1.c_str(), bytesOf(pass), &len) == 0) return;
    len = lengthOf(pass);
    tavu_ssh_set_key_pair(ssh_, k.c_str(), p2.c_str(), bytesOf(pass), &len);
}

// Same steps as loadKeyPairFromFile, but the RSA loader takes the private key file alone, so there
// are no companions and each passphrase is tried once.
void SFTP_Session_Wrp_Impl::loadRsaKeyFromFile(const SFTP_String &k) {
    int format = static_cast<int>(tavu_get_pvt_key_format(k.c_str()));
    uint8_t empty[1] = {0};
    uint32_t zero = 0;
    if (format == 0) {
        if (tavu_ssh_set_putty_key(ssh_, k.c_str(), empty, &zero) == 0) return;
        zero = 0;
        tavu_ssh_set_putty_key(ssh_, k.c_str(), nullptr, &zero);
        return;
    }
    if (session_client_rsa_private_key(ssh_, k.c_str(), empty, &zero) == 0) return;
    SFTP_String pass;
    SFTP_WipeOnExit wipe{pass};
    if (askPassphrase(k, format, &pass) != 0) return;
    uint32_t len = lengthOf(pass);
    session_client_rsa_private_key(ssh_, k.c_str(), bytesOf(pass), &len);
}

// Chooses the key and passphrase for this connect and loads them into the SSH context. It returns
// nothing: when no attempt succeeds the connect still goes ahead, and authentication decides the
// outcome.
void SFTP_Session_Wrp_Impl::loadClientKeyPair() {
    if (!wantsPublicKey()) return;
    SFTP_String k = keyFile_;
    SFTP_String pass = passphrase_;
    SFTP_WipeOnExit wipeKey{k};
    SFTP_WipeOnExit wipePass{pass};
    // The session's own key file wins. The global key is fetched only when the session has none,
    // and its passphrase then replaces the session's, so a key is not paired with the other's
    // passphrase.
    if (k.length() == 0 && global_ != nullptr) global_->getGlobalClientPvtKeyFile(&k, &pass);
    if (k.length() == 0) return;
    SFTP_String p1 = primaryCompanion(k);
    SFTP_String p2 = secondaryCompanion(k);
    if (pass.length() == 0) {
        loadKeyPairFromFile(k, p1, p2);
        return;
    }
    uint32_t len = lengthOf(pass);
    if (tavu_ssh_set_key_pair(ssh_, k.c_str(), p1.c_str(), bytesOf(pass), &len) == 0) return;
    len = lengthOf(pass);
    if (tavu_ssh_set_key_pair(ssh_, k.c_str(), p2.c_str(), bytesOf(pass), &len) == 0) return;
    len = lengthOf(pass);
    // With a known passphrase the key format is not examined first. The PuTTY loader is simply the
    // last attempt, after both companions have failed.
    tavu_ssh_set_putty_key(ssh_, k.c_str(), bytesOf(pass), &len);
}

// Counterpart of loadClientKeyPair that connect picks when rsaOnly_ is set. It works from the
// session's own key file and returns without loading anything when that name is empty.
void SFTP_Session_Wrp_Impl::loadClientRsaKey() {
    if (!wantsPublicKey()) return;
    SFTP_String k = keyFile_;
    SFTP_String pass = passphrase_;
    SFTP_WipeOnExit wipeKey{k};
    SFTP_WipeOnExit wipePass{pass};
    if (k.length() == 0) return;
    if (pass.length() == 0) {
        loadRsaKeyFromFile(k);
        return;
    }
    uint32_t len = lengthOf(pass);
    if (session_client_rsa_private_key(ssh_, k.c_str(), bytesOf(pass), &len) == 0) return;
    len = lengthOf(pass);
    tavu_ssh_set_putty_key(ssh_, k.c_str(), bytesOf(pass), &len);
}

// Replaces the top of the error ring with the word that explains a failed connect. General words
// are popped until a more specific one appears: with CONN_KEX above AUTH_SERVER_KEY_REJECTED, the
// first is dropped and the second decides. If the decision needed a callback and no callbacks
// object was set, NO_CALLBACKS is reported instead.
void SFTP_Session_Wrp_Impl::rewriteConnectError() {
    uint32_t w;
    do {
        w = tavu_ssh_error_pop();
    } while (w != 0 && (reasonOf(w) == TAVU_SSH_ERR_SESSION_DISCONNECTED || reasonOf(w) == TAVU_SSH_ERR_CONN_KEX ||
                        reasonOf(w) == TAVU_SSH_ERR_KEX_DH_SECRET));
    if (w == 0) return;
    uint32_t reason = reasonOf(w);
    if (reason == TAVU_SSH_ERR_AUTH_SERVER_KEY_REJECTED && callBacks_ == nullptr) {
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_NO_CALLBACKS);
        return;
    }
    if (reason == TAVU_SSH_ERR_CONN_USERAUTH) {
        // A user authentication failure is explained by the word beneath it, so that one is popped
        // too. If it does not lead to NO_CALLBACKS it is pushed back first and w after it, which
        // restores the original order.
        uint32_t v = tavu_ssh_error_pop();
        uint32_t vr = reasonOf(v);
        if ((vr == TAVU_SSH_ERR_AUTH_NO_PUBKEY || vr == TAVU_SSH_ERR_AUTH_NO_PASSWORD) && callBacks_ == nullptr) {
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_NO_CALLBACKS);
            return;
        }
        if (v != 0) tavu_ssh_error_push(v >> 16, vr);
    }
    tavu_ssh_error_push(w >> 16, reason);
}

// After a failed connect nothing of the attempt may carry into the next
// one: the SSH context starts again from the identification exchange.
void SFTP_Session_Wrp_Impl::resetAfterFailedConnect() {
    // The socket goes first, so the context is reset with its handle already invalid. disconnect
    // uses this too, which leaves the session ready for a new connect.
    closeSocket();
    tavu_ssh_session_reset(ssh_);
}

// ---- connect and disconnect ------------------------------------------------------------

int SFTP_Session_Wrp_Impl::connect() {
    SFTP_LockGuard apiGuard(&apiLock_);
    if (apiGuard.acquire() != 0 || !isLibraryInitialised()) return -1;
    tavu_ssh_error_clear();
    try {
        // Checked before anything is changed, so a second connect on a live session fails without
        // disturbing the existing connection.
        if (sftp_->state != TAVU_SFTP_STATE_NONE) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, PREFIX "SFTP Connection is already established", PREFIX_ARGS);
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALREADY_CONNECTED);
            return -1;
        }
        // A verdict of an earlier connect, maybe for another server, is never
        // applied to this one.
        lastVerifyResult_ = SFTP_SESSION_VERIFY_NOT_ASKED;
        wipeSecretText(verifiedKeyFile_);
        // Leftovers of an earlier SSH connection are cleared before the new socket is stored in
        // the context below.
        if (ssh_->major != TAVU_SSH_STATE_IDLE) tavu_ssh_session_reset(ssh_);

        TAVU_SOCKET s = connectTcp(bindAddr_, serverIP_, serverPort_, static_cast<int>(connectTimeout_));
        if (s == TAVU_INVALID_SOCKET) {
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_CONNECT);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                         PREFIX "TCP Connection to peer has failed to Server = %s ,Port = %d, BindIP = %s", PREFIX_ARGS,
                         serverIP_.c_str(), static_cast<int>(serverPort_), bindAddr_.c_str());
            return -1;
        }
        // Keep-alive defaults to 1 when there is no global context.
        setKeepAliveOption(s, global_ != nullptr ? global_->getKeepAlive() : 1);
        // From here the session owns the socket, and closeSocket is what releases it on the
        // failure paths below.
        ssh_->socket = s;
        socket_ = s;
        applyGlobalSettings();

        std::string known;
        if (global_ != nullptr &&
            global_->findServerKey(std::string(serverIP_.c_str(), static_cast<size_t>(serverIP_.length())),
                                   serverPort_, &known) == 0)
            loadServerKey(known.c_str());
        registerCallBacks();
        if (rsaOnly_ != 0) loadClientRsaKey();
        else loadClientKeyPair();
        // A password still held in the SSH context is wiped when the session has none set, so it
        // cannot be used for this connect.
        if (passwordSet_ == 0 && ssh_->password.data != nullptr) tavu_ssh_bytes_wipe_free(&ssh_->password);

        int rc = runSshConnect();
        releaseServerKey();
        if (rc != 0) {
            rewriteConnectError();
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                         PREFIX "SSH Connection to peer has failed to Server = %s ,Port = %d, BindIP = %s", PREFIX_ARGS,
                         serverIP_.c_str(), static_cast<int>(serverPort_), bindAddr_.c_str());
            resetAfterFailedConnect();
            return -1;
        }
        // A key file is added to the global context only after the SSH connect succeeded with
        // verdict 1 and a file name. Opening the file first checks that it can be read; if it
        // cannot, the key is not added and the connect carries on.
        if (lastVerifyResult_ == 1 && verifiedKeyFile_.length() > 0) {
            TAVU_FILE *f = nullptr;
            if (tavu_sftp_fopen(&f, verifiedKeyFile_.c_str(), "r") == 0) {
                if (global_ != nullptr) {
                    SFTP_GlobalCtx_Wrp *iface = global_;
                    iface->addServerKey(serverIP_, serverPort_, verifiedKeyFile_);
                }
                if (tavu_sftp_fclose(f) != 0) TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "File close failed");
            }
        }
        if (runSftpConnect() == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                         PREFIX "SFTP Connection Successful to Server = %s ,Port = %d ,BindIP = %s", PREFIX_ARGS,
                         serverIP_.c_str(), static_cast<int>(serverPort_), bindAddr_.c_str());
            return 0;
        }
        // The SSH layer is already up when the SFTP connect fails, so the teardown runs from the
        // inside out: SFTP, then SSH, then the socket and both contexts.
        runSftpDisconnect();
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     PREFIX "SFTP Connection to peer has failed to Server = %s ,Port = %d, BindIP = %s", PREFIX_ARGS,
                     serverIP_.c_str(), static_cast<int>(serverPort_), bindAddr_.c_str());
        runSshDisconnect();
        resetAfterFailedConnect();
        tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_FULL);
        cancelMultiCommand();
        return -1;
    } catch (...) {
        bool allocation = false;
        try {
            // Rethrows the exception being handled, only to learn whether it was an allocation
            // failure. This way one cleanup serves both kinds.
            throw;
        } catch (const std::bad_alloc &) {
            allocation = true;
        } catch (...) {
        }
        // Each layer is disconnected only if it got far enough to need it; an exception before the
        // TCP connect sends nothing.
        if (sftp_->state != TAVU_SFTP_STATE_NONE) runSftpDisconnect();
        if (ssh_->major != TAVU_SSH_STATE_IDLE && socket_ != TAVU_INVALID_SOCKET) runSshDisconnect();
        resetAfterFailedConnect();
        tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_FULL);
        cancelMultiCommand();
        if (allocation) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "API : connect - Fail to allocate memory");
            // Pushed after the cleanup, so that words from the disconnects above cannot end up on
            // top of it.
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
        } else {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "API : connect - EXCEPTION in Library");
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
        }
        return -1;
    }
}

// Ends SFTP before SSH, because SFTP runs inside the SSH connection. Without a socket both are
// skipped, the SFTP context is still reset and the result is 0, so disconnecting an unconnected
// session succeeds.
int SFTP_Session_Wrp_Impl::disconnect() {
    SFTP_LockGuard apiGuard(&apiLock_);
    if (apiGuard.acquire() != 0 || !isLibraryInitialised()) return -1;
    try {
        if (socket_ != TAVU_INVALID_SOCKET) {
            // A broken connection ends the disconnect here, its socket error
            // left for SFTP_getLastError; other failures are dropped.
            auto brokenConnection = [this](bool sftpStage) {
                // Looks at the word that the failed disconnect left on the ring. Only a socket
                // error is pushed back and ends the call with -1, after the full cleanup. At the
                // SFTP stage this also skips the SSH disconnect, which would need the same broken
                // socket.
                uint32_t w = tavu_ssh_error_pop();
                if (!tavu_ssh_is_socket_code(static_cast<int>(reasonOf(w)))) return false;
                if (sftpStage)
                    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, PREFIX "API : SFTP disconnect - socket error. Reason code: %d",
                                 PREFIX_ARGS, static_cast<int>(reasonOf(w)));
                else
                    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "API : SSH disconnect - socket error. Reason code: %d",
                                 static_cast<int>(reasonOf(w)));
                tavu_ssh_error_push(w >> 16, reasonOf(w));
                tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_FULL);
                cancelMultiCommand();
                resetAfterFailedConnect();
                return true;
            };
            if (runSftpDisconnect() != 0 && brokenConnection(true)) return -1;
            if (runSshDisconnect() != 0 && brokenConnection(false)) return -1;
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, PREFIX "API : SFTP disconnect successful", PREFIX_ARGS);
            resetAfterFailedConnect();
        }
        tavu_sftp_reset_context(sftp_, TAVU_SFTP_RESET_FULL);
        cancelMultiCommand();
        tavu_ssh_error_free(0);
        return 0;
    } catch (...) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "API : disconnect - EXCEPTION in Library");
        return -1;
    }
}

// Callback adapters of the session.
#include "api/tavu_sftp_session_callbacks.h"

#include <cstring>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "api/tavu_sftp_secret.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// The answer's bytes into the core's buffer when they fit; else nothing.
void copySecret(SFTP_String &answer, uint8_t *buf, uint32_t *len) {
    // A 255-byte answer is copied and a 256-byte one is not. In the second case buf and *len keep
    // what they held before the call, and no error is pushed.
    uint32_t n = static_cast<uint32_t>(answer.length());
    if (n <= SFTP_CB_SECRET_MAX) {
        std::memcpy(buf, answer.c_str(), n);
        *len = n;
    }
}

// Called from inside the catch blocks, after any secret has been wiped; the adapter itself picks
// the refusing value to return.
void adapterFailed(const char *name) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "API : %s - EXCEPTION in Library", name);
    tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
}

} // namespace

// buf and *len work both ways: on entry they hold the text offered to the slot as its starting
// answer, on return the slot's answer. The slot's result is passed on whatever its value, and the
// answer is copied back even when that result means refusal.
int passwordCB_Wrp(const uint8_t *user, uint32_t userLen, uint8_t *buf, uint32_t *len, void *userData) {
    SFTP_PasswordCbContext *ctx = static_cast<SFTP_PasswordCbContext *>(userData);
    if (ctx == nullptr || ctx->callBacks == nullptr || buf == nullptr || len == nullptr) return -1;
    // Declared outside the try block so that the catch block can still reach and wipe it if the
    // slot throws after filling it in.
    SFTP_String answer;
    try {
        // A null user counts as an empty name, whatever userLen says.
        SFTP_String userName(reinterpret_cast<const char *>(user), user == nullptr ? 0 : userLen);
        answer = SFTP_String(reinterpret_cast<const char *>(buf), *len);
        int32_t r = ctx->callBacks->passwordCallBack(ctx->serverIP, ctx->serverPort, userName, answer);
        copySecret(answer, buf, len);
        wipeSecretText(answer);
        return r;
    } catch (...) {
        wipeSecretText(answer);
        adapterFailed("passwordCB_Wrp");
        return -1;
    }
}

// Follows the same path as passwordCB_Wrp, but userData is the callback object itself and not a
// context around it, so the two must not be registered with each other's pointer.
int passphraseCB_Wrp(const char *keyFile, const char *comment, uint8_t *buf, uint32_t *len, void *userData) {
    SFTP_SessionCallBacks *cbs = static_cast<SFTP_SessionCallBacks *>(userData);
    if (cbs == nullptr || buf == nullptr || len == nullptr) return -1;
    SFTP_String answer;
    try {
        answer = SFTP_String(reinterpret_cast<const char *>(buf), *len);
        int32_t r = cbs->passphraseCallBack(SFTP_String(keyFile), SFTP_String(comment), answer);
        copySecret(answer, buf, len);
        wipeSecretText(answer);
        return r;
    } catch (...) {
        wipeSecretText(answer);
        adapterFailed("passphraseCB_Wrp");
        return -1;
    }
}

int serverVerifyCB_Wrp(const uint8_t *fingerprint, uint32_t fingerprintLen, const char *keyText, char *fileName,
                       void *userData) {
    SFTP_Session_Wrp_Impl *session = static_cast<SFTP_Session_Wrp_Impl *>(userData);
    try {
        SFTP_String keyFile(fileName);
        if (session == nullptr || session->callBacks() == nullptr) return 2;
        int32_t r = session->callBacks()->serverVerifyCallBack(fingerprint, fingerprintLen, SFTP_String(keyText),
                                                               keyFile);
        // Recorded before the copy below, so the session gets the decision and the full file name
        // even when the name is too long for the core's buffer.
        session->recordServerVerify(r, keyFile);
        // The comparison leaves room for the terminating zero: 1023 characters plus the zero fill
        // the 1024 bytes, and a name of 1024 is not copied.
        if (fileName != nullptr && static_cast<uint32_t>(keyFile.length()) < SFTP_CB_KEY_FILE_ROOM)
            std::memcpy(fileName, keyFile.c_str(), static_cast<size_t>(keyFile.length()) + 1);
        return r;
    } catch (...) {
        adapterFailed("serverVerifyCB_Wrp");
        return 2;
    }
}

// No callback object means overwrite, but an exception means don't: a failing application never
// costs the user a local file.
int fileOverwriteCB_Wrp(const char *localName, void *userData) {
    SFTP_SessionCallBacks *cbs = static_cast<SFTP_SessionCallBacks *>(userData);
    if (cbs == nullptr) return 0;
    try {
        return cbs->fileOverwriteCallBack(0, SFTP_String(localName)) ? 0 : -1;
    } catch (...) {
        adapterFailed("fileOverwriteCB_Wrp");
        return -1;
    }
}

int fileResumeCB_Wrp(uint32_t direction, const char *first, const char *second, void *userData) {
    SFTP_ResumeCallBack *cb = static_cast<SFTP_ResumeCallBack *>(userData);
    if (cb == nullptr) return 0;
    try {
        // Here true gives 1, whereas the overwrite adapter turns true into 0. Any nonzero
        // direction reaches the slot as 1.
        return cb->fileResumeCallBack(direction != 0 ? 1 : 0, SFTP_String(first), SFTP_String(second)) ? 1 : 0;
    } catch (...) {
        adapterFailed("fileResumeCB_Wrp");
        return 0;
    }
}

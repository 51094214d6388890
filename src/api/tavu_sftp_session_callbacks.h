// Adapters between the SSH and SFTP clients' plain callbacks and the
// application's callback objects. Each calls one slot on the calling thread,
// copies an answer back within the core's limit, wipes secret answers and
// never lets an exception out (it then refuses and pushes 25018).
#ifndef TAVU_SFTP_SESSION_CALLBACKS_H
#define TAVU_SFTP_SESSION_CALLBACKS_H

#include <cstdint>

enum : uint32_t {
    SFTP_CB_SECRET_MAX = 255,   // password and passphrase buffers
    SFTP_CB_KEY_FILE_ROOM = 1024, // the server-verify key-file buffer, NUL included
};

// userData: the session's SFTP_PasswordCbContext. The slot's result, -1
// without callbacks.
int passwordCB_Wrp(const uint8_t *user, uint32_t userLen, uint8_t *buf, uint32_t *len, void *userData);
// userData: the SFTP_SessionCallBacks. The slot's result, -1 without one.
int passphraseCB_Wrp(const char *keyFile, const char *comment, uint8_t *buf, uint32_t *len, void *userData);
// userData: the session. 0 accept, 1 accept and save into fileName, else
// reject; 2 without callbacks.
int serverVerifyCB_Wrp(const uint8_t *fingerprint, uint32_t fingerprintLen, const char *keyText, char *fileName,
                       void *userData);
// userData: the SFTP_SessionCallBacks (may be NULL: overwrite). 0 overwrite,
// -1 do not.
int fileOverwriteCB_Wrp(const char *localName, void *userData);
// userData: the SFTP_ResumeCallBack (may be NULL: no resume). 1 resume, 0 not.
int fileResumeCB_Wrp(uint32_t direction, const char *first, const char *second, void *userData);

#endif

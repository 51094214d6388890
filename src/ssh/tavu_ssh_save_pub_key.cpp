// The server's host key as Base64 text and in a saved server-key file.
#include "ssh/tavu_ssh_save_pub_key.h"

#include <cstring>

#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

// Turns a host key into Base64 text and writes such text to a one-line key file. The text comes
// from the SSH public-key blob, which is built for the key's type, encoded and freed again. Saving
// takes the text and the key type as separate arguments, so the caller must keep the two matched.
// The line is written piece by piece, and the first failure decides the error code that is pushed.
const uint32_t kFuncSave = 46;
const char kComment[] = "TAVU-SSH-SFTP Saved Public Key";

} // namespace

// Key types other than RSA and DSA leave blob null and so give null, as does a blob that could not
// be built. The binary blob is freed here whether or not the encoding worked.
char *tavu_get_server_key_text(const SEC_PKEY_S *key) {
    uint32_t len = 0;
    uint8_t *blob = nullptr;
    uint32_t type = CRYPT_PKEY_type(key);
    if (type == CID_RSA)
        blob = tavu_calc_rsa_pubkey_Blob(key, &len);
    else if (type == CID_DSA)
        blob = tavu_calc_dsa_pubkey_blob(key, &len);
    if (blob == nullptr) return nullptr;
    char *text = tavu_encode_base64(blob, len);
    tavu_sftp_free(blob);
    return text;
}

int tavu_save_server_pub_key(const char *fileName, uint32_t keyType, const char *base64) {
    if (fileName == nullptr || fileName[0] == 0) {
        tavu_ssh_error_push(kFuncSave, TAVU_SSH_ERR_KEY_INVALID_FILE);
        return -1;
    }
    // Both type fields are 8 characters with their trailing blank, which is why one fixed length
    // serves for the write below. A new type name of another length would need that 8 changed in
    // the write, the check and the log.
    const char *typeField = "ssh-dss ";
    if (keyType == CID_RSA) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Server Public key file is of type RSA");
        typeField = "ssh-rsa ";
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Server Public key file is of type DSA");
    }
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_fopen(&f, fileName, "wb") != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "File open failed for saving server public key");
        tavu_ssh_error_push(kFuncSave, TAVU_SSH_ERR_FILE_OPEN);
        return -1;
    }
    size_t textLen = base64 == nullptr ? 0 : std::strlen(base64);
    uint32_t fail = 0;
    // The chain stops at the first piece that fails, and w keeps that piece's count for the log. A
    // 372-character text gives a file of 8 + 372 + 1 + 30 = 411 bytes, with no line end.
    size_t w = tavu_sftp_fwrite(typeField, 8, f);
    if (w != 8) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG,
                     "File write failed for saving server public key. fwrite return %d bytes, actualdata is %d "
                     "bytes., errno %d",
                     static_cast<int>(w), 8, tavu_sftp_get_errno());
        fail = TAVU_SSH_ERR_FILE_WRITE;
    } else if (textLen == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Encoded data to Base64  has length 0 for saving server public key");
        fail = TAVU_SSH_ERR_KEY_INVALID_INPUT;
    } else if ((w = tavu_sftp_fwrite(base64, textLen, f)) != textLen) {
        // The type field is already in the file at this point, so a return of -1 can leave a
        // partial line behind.
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG,
                     "File write failed for saving server public key, fwrite return %d bytes, actual data is %d "
                     "bytes, errno %d",
                     static_cast<int>(w), static_cast<int>(textLen), tavu_sftp_get_errno());
        fail = TAVU_SSH_ERR_FILE_WRITE;
    } else if ((w = tavu_sftp_fwrite(" ", 1, f)) != 1) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG,
                     "File write failed for saving server public key.fwrite return %d bytes, actual data is %d "
                     "bytes, errno %d",
                     static_cast<int>(w), 1, tavu_sftp_get_errno());
        fail = TAVU_SSH_ERR_FILE_WRITE;
    } else if ((w = tavu_sftp_fwrite(kComment, 30, f)) != 30) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG,
                     "File write failed in writing comment for save server public key. fwrite return %d bytes, "
                     "actual  data is %d bytes, errno %d",
                     static_cast<int>(w), 30, tavu_sftp_get_errno());
        fail = TAVU_SSH_ERR_FILE_WRITE;
    }
    if (fail != 0) {
        tavu_ssh_error_push(kFuncSave, fail);
        // The file is closed on the failure path too; a close error is pushed in addition to the
        // write error.
        if (tavu_sftp_fclose(f) != 0) tavu_ssh_error_push(kFuncSave, TAVU_SSH_ERR_FILE_CLOSE);
        return -1;
    }
    // Buffered data may reach the disk only at the close, so a failed close counts as a failed
    // save.
    if (tavu_sftp_fclose(f) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Fclose failed");
        tavu_ssh_error_push(kFuncSave, TAVU_SSH_ERR_FILE_CLOSE);
        return -1;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Server Public key file is saved");
    return 0;
}

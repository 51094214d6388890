// Public-key files in the OpenSSH one-line form and the SSH2 text form.
#include "ssh/tavu_ssh_load_pub_key.h"

#include <cstring>

#include "crypto/common/sec_oid.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

const uint32_t kFuncSsh2Body = 53;
const uint32_t kFuncSsh2File = 54;
const uint32_t kFuncOpenSshFile = 55;
const uint32_t kFuncFormat = 56;

const uint32_t kOpenSshReadMax = 4223;
const uint32_t kTypeLen = 7;       // "ssh-rsa", "ssh-dss"
const uint32_t kTypeFieldLen = 8;  // with its blank
const uint32_t kSsh2BodyMax = 4095;
const uint32_t kSsh2LineSize = 256;
const uint32_t kSsh2HeaderSize = 255;

const char kSsh2Begin[] = "---- BEGIN SSH2 PUBLIC KEY ----";
const char kSsh2End[] = "---- END SSH2 PUBLIC KEY ----\n";

bool isName(const uint8_t *data, const char *name) { return std::memcmp(data, name, kTypeLen) == 0; }

} // namespace

uint32_t tavu_get_pub_key_format(const char *fileName) {
    TAVU_FILE *f = nullptr;
    if (fileName == nullptr || tavu_sftp_fopen(&f, fileName, "rb") != 0) {
        tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_FILE_OPEN);
        return TAVU_PUB_KEY_FORMAT_UNKNOWN;
    }
    char line[32];
    if (tavu_sftp_fgets(line, sizeof(line), f) == nullptr) {
        tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_FGETS);
        tavu_key_close_after_failure(f, kFuncFormat);
        return TAVU_PUB_KEY_FORMAT_UNKNOWN;
    }
    if (tavu_sftp_fclose(f) != 0) {
        tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_FILE_CLOSE);
        return TAVU_PUB_KEY_FORMAT_UNKNOWN;
    }
    if (std::strncmp(line, "ssh-rsa ", kTypeFieldLen) == 0 || std::strncmp(line, "ssh-dss ", kTypeFieldLen) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "OPENSSH Public key file");
        return TAVU_PUB_KEY_FORMAT_OPENSSH;
    }
    if (std::strncmp(line, kSsh2Begin, 26) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "DODUZUV Public key file");
        return TAVU_PUB_KEY_FORMAT_SSH2;
    }
    tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_KEY_UNKNOWN_FORMAT);
    return TAVU_PUB_KEY_FORMAT_UNKNOWN;
}

SEC_PKEY_S *tavu_load_pub_key(const char *fileName) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Loading the public key");
    switch (tavu_get_pub_key_format(fileName)) {
    case TAVU_PUB_KEY_FORMAT_OPENSSH:
        return tavu_load_openssh_pub_key(fileName);
    case TAVU_PUB_KEY_FORMAT_SSH2:
        return tavu_load_sshcom_pub_key(fileName);
    default:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Loading the public key failed");
        return nullptr;
    }
}

SEC_PKEY_S *tavu_load_openssh_pub_key(const char *fileName) {
    TAVU_FILE *f = nullptr;
    if (fileName == nullptr || tavu_sftp_fopen(&f, fileName, "rb") != 0) {
        tavu_ssh_error_push(kFuncOpenSshFile, TAVU_SSH_ERR_FILE_OPEN);
        return nullptr;
    }
    char text[kOpenSshReadMax + 1];
    std::memset(text, 0, sizeof(text));
    size_t got = tavu_sftp_fread(text, kOpenSshReadMax, f);
    if (got <= kTypeFieldLen) {
        tavu_ssh_error_push(kFuncOpenSshFile, TAVU_SSH_ERR_KEY_INVALID_FILE);
        tavu_key_close_after_failure(f, kFuncOpenSshFile);
        return nullptr;
    }
    if (tavu_sftp_fclose(f) != 0) {
        tavu_ssh_error_push(kFuncOpenSshFile, TAVU_SSH_ERR_FILE_CLOSE);
        return nullptr;
    }
    // The Base64 text ends at the blank before the comment.
    char *blank = static_cast<char *>(std::memchr(text + kTypeFieldLen, ' ', got - kTypeFieldLen));
    if (blank == nullptr) {
        tavu_ssh_error_push(kFuncOpenSshFile, TAVU_SSH_ERR_KEY_INVALID_FILE);
        return nullptr;
    }
    *blank = 0;
    uint32_t len = 0;
    uint8_t *blob = tavu_base64_decode(text + kTypeFieldLen, &len);
    if (blob == nullptr || len < 4) {
        tavu_sftp_free(blob);
        tavu_ssh_error_push(kFuncOpenSshFile, TAVU_SSH_ERR_KEY_BASE64);
        return nullptr;
    }
    uint32_t typeLen = tavu_ssh_get_uint32(blob);
    const uint8_t *type = blob + 4;
    if (typeLen > len - 4 || typeLen != kTypeLen || std::memcmp(type, text, kTypeLen) != 0 ||
        !(isName(type, "ssh-rsa") || isName(type, "ssh-dss"))) {
        tavu_sftp_free(blob);
        tavu_ssh_error_push(kFuncOpenSshFile, TAVU_SSH_ERR_KEY_INVALID_FILE);
        return nullptr;
    }
    uint32_t keyType = CID_DSA;
    if (isName(type, "ssh-rsa")) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type RSA");
        keyType = CID_RSA;
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type DSA");
    }
    SEC_PKEY_S *key = tavu_load_key_from_blob(type + kTypeLen, keyType, len - 4 - kTypeLen);
    tavu_sftp_free(blob);
    return key;
}

SEC_PKEY_S *tavu_decode_ssh_com_pub_key(const char *base64) {
    uint32_t len = 0;
    uint8_t *blob = tavu_base64_decode(base64, &len);
    if (blob == nullptr || len < 4) {
        tavu_sftp_free(blob);
        tavu_ssh_error_push(kFuncSsh2Body, TAVU_SSH_ERR_KEY_BASE64);
        return nullptr;
    }
    uint32_t typeLen = tavu_ssh_get_uint32(blob);
    const uint8_t *type = blob + 4;
    uint32_t keyType = 0;
    if (typeLen <= len - 4 && typeLen == kTypeLen) {
        if (isName(type, "ssh-rsa")) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type RSA");
            keyType = CID_RSA;
        } else if (isName(type, "ssh-dsa") || isName(type, "ssh-dss")) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type DSA");
            keyType = CID_DSA;
        }
    }
    if (keyType == 0) {
        if (typeLen <= len - 4) TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key Algorithm not supported");
        tavu_sftp_free(blob);
        return nullptr;
    }
    SEC_PKEY_S *key = tavu_load_key_from_blob(type + kTypeLen, keyType, len - 4 - kTypeLen);
    tavu_sftp_free(blob);
    return key;
}

SEC_PKEY_S *tavu_load_sshcom_pub_key(const char *fileName) {
    TAVU_FILE *f = nullptr;
    if (fileName == nullptr || tavu_sftp_fopen(&f, fileName, "rb") != 0) {
        tavu_ssh_error_push(kFuncSsh2File, TAVU_SSH_ERR_FILE_OPEN);
        return nullptr;
    }
    char line[kSsh2LineSize];
    char body[kSsh2BodyMax + 1];
    uint32_t bodyLen = 0;
    uint32_t fail = 0;
    // Appends a line without its last character (the line feed).
    auto append = [&](const char *l) {
        size_t n = std::strlen(l);
        if (n == 0) return true;
        if (bodyLen + n - 1 > kSsh2BodyMax) return false;
        std::memcpy(body + bodyLen, l, n - 1);
        bodyLen += static_cast<uint32_t>(n - 1);
        return true;
    };

    if (tavu_read_key_line(line, kSsh2LineSize, f) != 0 || !tavu_key_starts_with(line, kSsh2Begin)) {
        fail = TAVU_SSH_ERR_FGETS;
    } else if (tavu_read_key_line(line, kSsh2HeaderSize, f) != 0) {
        fail = TAVU_SSH_ERR_FGETS;
    } else if (std::strstr(line, ": ") == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Comment: String is not present");
        fail = TAVU_SSH_ERR_KEY_INVALID_FILE;
    } else if (tavu_key_starts_with(line, "Subject: ") && tavu_read_key_line(line, kSsh2HeaderSize, f) != 0) {
        fail = TAVU_SSH_ERR_FGETS;
    } else if (!tavu_key_starts_with(line, "Comment: ")) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Comment Format not matched");
        fail = TAVU_SSH_ERR_KEY_INVALID;
    }
    if (fail == 0) {
        // A backslash continues the comment on the next line; the line after
        // the comment is the first of the body.
        bool continued = std::strchr(line, '\\') != nullptr;
        if (tavu_sftp_fgets(line, kSsh2HeaderSize, f) == nullptr) fail = TAVU_SSH_ERR_FGETS;
        while (fail == 0 && continued) {
            continued = std::strchr(line, '\\') != nullptr;
            if (tavu_sftp_fgets(line, kSsh2HeaderSize, f) == nullptr) fail = TAVU_SSH_ERR_FGETS;
        }
        if (fail == 0) append(line);
    }
    while (fail == 0) {
        if (tavu_read_key_line(line, kSsh2LineSize, f) != 0) {
            fail = TAVU_SSH_ERR_FGETS;
        } else if (tavu_key_starts_with(line, kSsh2End)) {
            break;
        } else if (std::strlen(line) != 1 && !append(line)) {
            fail = TAVU_SSH_ERR_FGETS;
        }
    }
    if (fail != 0) {
        tavu_ssh_error_push(kFuncSsh2File, fail);
        tavu_key_close_after_failure(f, kFuncSsh2File);
        return nullptr;
    }
    if (tavu_sftp_fclose(f) != 0) {
        tavu_ssh_error_push(kFuncSsh2File, TAVU_SSH_ERR_FILE_CLOSE);
        return nullptr;
    }
    body[bodyLen] = 0;
    return tavu_decode_ssh_com_pub_key(body);
}

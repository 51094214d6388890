// Private-key files: format detection, OpenSSH PEM, SSH COM and PuTTY.
#include "ssh/tavu_ssh_load_pvt_key.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "crypto/pki/pem.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_utility.h"

namespace {

const uint32_t kFuncOpenSshInfo = 57;
const uint32_t kFuncOpenSshLoader = 58;
const uint32_t kFuncSshComText = 59;
const uint32_t kFuncSshComLoader = 60;
const uint32_t kFuncFormat = 61;
const uint32_t kFuncPuttyLoader = 76;
const uint32_t kFuncDispatch = 77;
const uint32_t kFuncSshComKey = 78;
const uint32_t kFuncComment = 171;
const uint32_t kFuncRsaOnly = 196;

const char kSshComBegin[] = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----";
const char kSshComEnd[] = "---- END SSH2 ENCRYPTED PRIVATE KEY ----";
const uint32_t kCommentLineSize = 1060;
const uint32_t kCommentMax = 1025;
const uint32_t kSshComLineSize = 4096;
const uint32_t kSshComMagic = 0x3f6ff9eb;
const uint32_t kSshComTypePrefix = 16;
const uint32_t kOpenSshTextMax = 4095;

// Triple DES in CBC mode and AES-256 in CBC mode, both without padding.
const uint32_t kSshComCipher = 0x2000f;
const uint32_t kPuttyCipher = 0x2001b;

const uint32_t kMd5Len = 16;
const uint32_t kSha1Len = 20;
const uint32_t kPuttyKeyLen = 32;
const uint32_t kPuttyIvLen = 16;

// A DSA key when only RSA keys are accepted: logs the text, pushes
// (196, 6031) and gives true.
bool refusedAsNotRsa(uint32_t type, uint32_t anyType, const char *text) {
    if (type != CID_DSA || anyType != 0) return false;
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "%s", text);
    tavu_ssh_error_push(kFuncRsaOnly, TAVU_SSH_ERR_KEY_PRIV_NOT_RSA);
    return true;
}

// "-----BEGIN <label>-----" and the line feed.
bool isPemBegin(const char *line, const char *label) {
    char begin[64];
    if (tavu_sftp_snprintf(begin, sizeof(begin), "-----BEGIN %s-----\n", label) < 0) return false;
    return tavu_key_starts_with(line, begin);
}

} // namespace

// ---- Format and dispatch -------------------------------------------------------

uint32_t tavu_get_pvt_key_format(const char *fileName) {
    TAVU_FILE *f = nullptr;
    if (fileName == nullptr || tavu_sftp_fopen(&f, fileName, "rb") != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fopen failed");
        tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_FILE_OPEN);
        return TAVU_PVT_KEY_FORMAT_UNKNOWN;
    }
    char line[33];
    if (tavu_sftp_fgets(line, sizeof(line), f) == nullptr) {
        tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_FGETS);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fgets failed");
        tavu_key_close_after_failure(f, kFuncFormat);
        return TAVU_PVT_KEY_FORMAT_UNKNOWN;
    }
    if (tavu_sftp_fclose(f) != 0) {
        tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_FILE_CLOSE);
        return TAVU_PVT_KEY_FORMAT_UNKNOWN;
    }
    if (std::strlen(line) < 31) {
        tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_KEY_INVALID_FILE);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid header in the private key");
        return TAVU_PVT_KEY_FORMAT_UNKNOWN;
    }
    if (std::strncmp(line, "-----BEGIN ", 11) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "OPENSSH Private key file");
        return TAVU_PVT_KEY_FORMAT_OPENSSH;
    }
    if (std::strncmp(line, kSshComBegin, 32) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "DODUZUV Private key file");
        return TAVU_PVT_KEY_FORMAT_SSH_COM;
    }
    tavu_ssh_error_push(kFuncFormat, TAVU_SSH_ERR_KEY_UNKNOWN_FORMAT);
    return TAVU_PVT_KEY_FORMAT_UNKNOWN;
}

SEC_PKEY_S *tavu_load_pvt_key(const char *fileName, const uint8_t *passphrase, uint32_t passLen, uint32_t anyType) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Loading the private key");
    switch (tavu_get_pvt_key_format(fileName)) {
    case TAVU_PVT_KEY_FORMAT_OPENSSH:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Loading Open SSH Private Key");
        return tavu_load_openssh_pvt_key(fileName, passphrase, passLen, anyType);
    case TAVU_PVT_KEY_FORMAT_SSH_COM:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Loading Doduzuv Private Key");
        return tavu_load_pvt_key_ssh_com(passphrase, fileName, passLen, anyType);
    default:
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Loading the private key failed due to unknown format");
        tavu_ssh_error_push(kFuncDispatch, TAVU_SSH_ERR_KEY_UNKNOWN);
        return nullptr;
    }
}

// ---- OpenSSH PEM -----------------------------------------------------------------

void tavu_free_key_info(tavu_openssh_key_info *info) {
    if (info == nullptr) return;
    tavu_key_wipe_free(info->text, info->len);
    tavu_sftp_free(info);
}

tavu_openssh_key_info *tavu_get_key_info(const char *fileName) {
    TAVU_FILE *f = nullptr;
    if (fileName == nullptr || tavu_sftp_fopen(&f, fileName, "rb") != 0) {
        tavu_ssh_error_push(kFuncOpenSshInfo, TAVU_SSH_ERR_FILE_OPEN);
        return nullptr;
    }
    char line[256];
    if (tavu_read_key_line(line, sizeof(line), f) != 0) {
        tavu_ssh_error_push(kFuncOpenSshInfo, TAVU_SSH_ERR_FGETS);
        tavu_key_close_after_failure(f, kFuncOpenSshInfo);
        return nullptr;
    }
    uint32_t type = 0;
    if (isPemBegin(line, "RSA PRIVATE KEY")) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type RSA");
        type = CID_RSA;
    } else if (isPemBegin(line, "DSA PRIVATE KEY")) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type DSA");
        type = CID_DSA;
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key Algorithm not supported");
        tavu_ssh_error_push(kFuncOpenSshInfo, TAVU_SSH_ERR_KEY_INVALID_FILE);
        tavu_key_close_after_failure(f, kFuncOpenSshInfo);
        return nullptr;
    }
    tavu_openssh_key_info *info = nullptr;
    if (tavu_sftp_calloc(&info, 1, sizeof(*info)) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for Open SSH structure");
        tavu_key_close_after_failure(f, kFuncOpenSshInfo);
        return nullptr;
    }
    info->type = type;
    if (tavu_sftp_fseek(f, 0, TAVU_SEEK_SET) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fseek failed");
        tavu_ssh_error_push(kFuncOpenSshInfo, TAVU_SSH_ERR_FILE_SEEK);
        tavu_key_close_after_failure(f, kFuncOpenSshInfo);
        tavu_free_key_info(info);
        return nullptr;
    }
    char text[kOpenSshTextMax + 1];
    size_t got = tavu_sftp_fread(text, kOpenSshTextMax, f);
    text[got] = 0;
    int closed = tavu_sftp_fclose(f);
    tavu_openssh_key_info *result = nullptr;
    if (closed != 0 || got == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fclose failed or file read failed ");
        tavu_ssh_error_push(kFuncOpenSshInfo, TAVU_SSH_ERR_FILE_CLOSE);
    } else {
        tavu_strip_cr(text);
        size_t len = std::strlen(text);
        if (tavu_sftp_malloc(&info->text, len + 1) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for Open SSH Blob");
        } else {
            std::memcpy(info->text, text, len + 1);
            info->len = static_cast<uint32_t>(len + 1);
            result = info;
        }
    }
    // The text holds the key, perhaps unencrypted.
    SEC_cleanse(text, sizeof(text));
    if (result == nullptr) tavu_free_key_info(info);
    return result;
}

SEC_PKEY_S *tavu_load_openssh_pvt_key(const char *fileName, const uint8_t *passphrase, uint32_t passLen,
                                      uint32_t anyType) {
    tavu_openssh_key_info *info = tavu_get_key_info(fileName);
    if (info == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Get info failed for Open SSH");
        tavu_ssh_error_push(kFuncOpenSshLoader, TAVU_SSH_ERR_KEY_INFO);
        return nullptr;
    }
    if (refusedAsNotRsa(info->type, anyType, "Loading OpenSSH Key failed as it is not in RSA format")) {
        tavu_free_key_info(info);
        return nullptr;
    }
    uint32_t row = info->type == CID_RSA ? SEC_PEM_RSA_PRIVATE_KEY : SEC_PEM_DSA_PRIVATE_KEY;
    auto *key = static_cast<SEC_PKEY_S *>(SEC_decodePem(info->text, row, passphrase, passLen));
    tavu_free_key_info(info);
    return key;
}

// ---- SSH COM -----------------------------------------------------------------------

char *tavu_get_ssh_com_key_comment(TAVU_FILE *file) {
    char line[kCommentLineSize];
    char begin[sizeof(kSshComBegin) + 1];
    tavu_sftp_snprintf(begin, sizeof(begin), "%s\n", kSshComBegin);
    if (tavu_read_key_line(line, sizeof(line), file) != 0 || !tavu_key_starts_with(line, begin)) return nullptr;
    if (tavu_read_key_line(line, sizeof(line), file) != 0) return nullptr;
    if (!tavu_key_starts_with(line, "Comment: ")) {
        tavu_ssh_error_push(kFuncComment, TAVU_SSH_ERR_KEY_INVALID_FILE);
        return nullptr;
    }
    char *value = line + 9;
    if (*value == '"') value++;
    size_t len = std::strlen(value);
    if (len == 0) return nullptr;
    if (value[len - 1] == '\n') value[--len] = 0;
    // A backslash at the end continues the value on the next line, read
    // over the backslash.
    while (len > 0 && value[len - 1] == '\\' && len < kCommentMax) {
        char *at = value + len - 1;
        uint32_t room = kCommentLineSize - static_cast<uint32_t>(at - line);
        if (tavu_read_key_line(at, room, file) != 0) {
            tavu_ssh_error_push(kFuncComment, TAVU_SSH_ERR_FGETS);
            return nullptr;
        }
        len = static_cast<size_t>(at - value) + std::strlen(at);
        if (len > 0 && value[len - 1] == '\n') value[--len] = 0;
    }
    if (len >= kCommentMax && value[len - 1] != '"') {
        tavu_ssh_error_push(kFuncComment, TAVU_SSH_ERR_KEY_INVALID_FILE);
        return nullptr;
    }
    if (len > 0 && value[len - 1] == '"') value[--len] = 0;
    char *comment = nullptr;
    if (tavu_sftp_malloc(&comment, len + 1) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for SSH COM Comment");
        return nullptr;
    }
    std::memcpy(comment, value, len + 1);
    return comment;
}

void tavu_free_ssh_com_key(tavu_ssh_com_key_text *text) {
    if (text == nullptr) return;
    tavu_sftp_free(text->comment);
    tavu_key_wipe_free(text->data, text->capacity);
    tavu_sftp_free(text);
}

namespace {

// Appends bytes to the key text's data, growing it to what is needed + 256
// bytes (the old block wiped): true, or false with the data kept.
bool appendKeyData(tavu_ssh_com_key_text *t, const uint8_t *bytes, uint32_t n) {
    if (t->len + n > t->capacity) {
        uint32_t want = t->len + n + 256;
        uint8_t *grown = nullptr;
        if (want > TAVU_SSH_MAX_BUFFER || tavu_sftp_malloc(&grown, want) != 0) return false;
        if (t->len != 0) std::memcpy(grown, t->data, t->len);
        tavu_key_wipe_free(t->data, t->capacity);
        t->data = grown;
        t->capacity = want;
    }
    std::memcpy(t->data + t->len, bytes, n);
    t->len += n;
    return true;
}

bool isBase64Char(char c) { return c == '=' || tavu_base64_char_value(static_cast<uint8_t>(c)) < 64; }

} // namespace

tavu_ssh_com_key_text *tavu_load_ssh_com_key(const char *fileName) {
    TAVU_FILE *f = nullptr;
    if (fileName == nullptr || tavu_sftp_fopen(&f, fileName, "rb") != 0) {
        tavu_ssh_error_push(kFuncSshComText, TAVU_SSH_ERR_FILE_OPEN);
        return nullptr;
    }
    char *comment = tavu_get_ssh_com_key_comment(f);
    if (comment == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Loading the SSH Com comment failed");
        tavu_ssh_error_push(kFuncSshComText, TAVU_SSH_ERR_KEY_COMMENT);
        tavu_key_close_after_failure(f, kFuncSshComText);
        return nullptr;
    }
    tavu_ssh_com_key_text *t = nullptr;
    if (tavu_sftp_calloc(&t, 1, sizeof(*t)) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for SSH COM structure");
        tavu_sftp_free(comment);
        tavu_key_close_after_failure(f, kFuncSshComText);
        return nullptr;
    }
    t->comment = comment;

    char line[kSshComLineSize];
    char atom[4];
    uint32_t atomLen = 0;
    uint32_t fail = 0;
    if (tavu_read_key_line(line, sizeof(line), f) != 0) fail = TAVU_SSH_ERR_FGETS;
    // The end-of-file test goes first: it is non-zero while lines remain.
    while (fail == 0 && tavu_sftp_feof(f) != 0 && !tavu_key_starts_with(line, kSshComEnd)) {
        for (const char *c = line; fail == 0 && isBase64Char(*c); c++) {
            atom[atomLen++] = *c;
            if (atomLen < 4) continue;
            atomLen = 0;
            uint8_t bytes[3];
            uint32_t n = tavu_base64_decode_atom(atom, bytes);
            if (n == 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "tavu_base64_decode_atom function failed");
                fail = TAVU_SSH_ERR_KEY_ELEMENT;
            } else if (!appendKeyData(t, bytes, n)) {
                fail = TAVU_SSH_ERR_REALLOC;
            }
            SEC_cleanse(bytes, sizeof(bytes));
        }
        if (fail == 0 && tavu_read_key_line(line, sizeof(line), f) != 0) fail = TAVU_SSH_ERR_FGETS;
    }
    SEC_cleanse(line, sizeof(line));
    SEC_cleanse(atom, sizeof(atom));
    if (fail == 0 && t->len == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "tavu_load_ssh_com_key failed");
        fail = TAVU_SSH_ERR_KEY_INVALID_INPUT;
    }
    if (fail != 0) {
        tavu_ssh_error_push(kFuncSshComText, fail);
        tavu_key_close_after_failure(f, kFuncSshComText);
        tavu_free_ssh_com_key(t);
        return nullptr;
    }
    if (tavu_sftp_fclose(f) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fclose failed");
        tavu_ssh_error_push(kFuncSshComText, TAVU_SSH_ERR_FILE_CLOSE);
        tavu_free_ssh_com_key(t);
        return nullptr;
    }
    return t;
}

namespace {

// A number in SSH COM form (uint32 bit count, then (bits + 7) / 8 bytes): its
// bytes in place, or false when they do not fit in what is left.
bool copySshComNumber(tavu_ssh_reader *r, const uint8_t **bytes, uint32_t *len) {
    uint32_t bits = 0;
    if (tavu_ssh_read_uint32(r, &bits) != 0) return false;
    uint64_t n = (static_cast<uint64_t>(bits) + 7) / 8;
    if (n > r->left) return false;
    *bytes = r->pos;
    *len = static_cast<uint32_t>(n);
    r->pos += n;
    r->left -= static_cast<uint32_t>(n);
    return true;
}

// Turns the key data (after its length word) into a public and a private
// blob and builds the key: the key, or null.
SEC_PKEY_S *sshComKeyFromPlain(const uint8_t *plain, uint32_t len, uint32_t type) {
    uint8_t *blobs = nullptr;
    uint32_t capacity = len + 256;
    if (tavu_sftp_calloc(&blobs, 1, capacity) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        return nullptr;
    }
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, plain, len);
    const uint8_t *num[6];
    uint32_t numLen[6];
    SEC_PKEY_S *key = nullptr;
    uint32_t pubLen = 0;
    uint32_t prvLen = 0;
    if (type == CID_RSA) {
        // e, d, n, u, then the primes: the first is q, the second p.
        bool ok = true;
        for (int i = 0; ok && i < 6; i++) ok = copySshComNumber(&r, &num[i], &numLen[i]);
        if (ok) {
            uint8_t *w = blobs;
            w += tavu_ssh_put_string(w, "ssh-rsa", 7);
            w += tavu_ssh_put_string(w, num[0], numLen[0]);
            w += tavu_ssh_put_string(w, num[2], numLen[2]);
            pubLen = static_cast<uint32_t>(w - blobs);
            const int prvOrder[] = {1, 5, 4, 3}; // d, p, q, u
            for (int i : prvOrder) w += tavu_ssh_put_string(w, num[i], numLen[i]);
            prvLen = static_cast<uint32_t>(w - blobs) - pubLen;
            key = tavu_key_from_blobs(blobs, pubLen, nullptr, blobs + pubLen, prvLen, CID_RSA);
        }
    } else {
        // A zero word, then p, g, q, y, x.
        uint32_t zero = 1;
        bool ok = tavu_ssh_read_uint32(&r, &zero) == 0 && zero == 0;
        for (int i = 0; ok && i < 5; i++) ok = copySshComNumber(&r, &num[i], &numLen[i]);
        if (ok) {
            uint8_t *w = blobs;
            w += tavu_ssh_put_string(w, "ssh-dss", 7);
            const int pubOrder[] = {0, 2, 1, 3}; // p, q, g, y
            for (int i : pubOrder) w += tavu_ssh_put_string(w, num[i], numLen[i]);
            pubLen = static_cast<uint32_t>(w - blobs);
            w += tavu_ssh_put_string(w, num[4], numLen[4]);
            prvLen = static_cast<uint32_t>(w - blobs) - pubLen;
            key = tavu_key_from_blobs(blobs, pubLen, nullptr, blobs + pubLen, prvLen, CID_DSA);
        }
    }
    tavu_key_wipe_free(blobs, capacity);
    return key;
}

// Decrypts SSH COM key data with the passphrase: the plaintext in a new
// buffer of *plainLen bytes (its capacity in *capacity), or null.
uint8_t *sshComDecrypt(const uint8_t *data, uint32_t len, const uint8_t *passphrase, uint32_t passLen,
                       uint32_t *plainLen, uint32_t *capacity) {
    uint8_t k[2 * kMd5Len];
    uint32_t kLen = kMd5Len;
    uint8_t *plain = nullptr;
    // K1 = MD5(passphrase), K2 = MD5(passphrase || K1).
    bool ok = CRYPT_digest(CID_MD5, passphrase, passLen, k, &kLen) == SEC_SUCCESS &&
              tavu_digest_two_parts(CID_MD5, passphrase, passLen, k, kMd5Len, k + kMd5Len, &kLen) == 0;
    if (!ok) {
        tavu_ssh_error_push(kFuncSshComKey, TAVU_SSH_ERR_KEY_CRYPTO_UPDATE);
    } else {
        uint32_t keyLen = CRYPT_SYM_keyLen(kSshComCipher);
        uint32_t ivLen = CRYPT_SYM_ivLen(kSshComCipher);
        uint8_t iv[16] = {0};
        if (keyLen == 0 || ivLen == 0 || keyLen > sizeof(k) || ivLen > sizeof(iv)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Unsupported crypto algo or the crypto lib not initialized");
            tavu_ssh_error_push(kFuncSshComKey, TAVU_SSH_ERR_KEY_UNSUPPORTED_ALGO);
        } else if (tavu_sftp_malloc(&plain, len + 8) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for SSH COM Text");
        } else if (CRYPT_decrypt(kSshComCipher, k, keyLen, iv, ivLen, data, len, plain, plainLen) != SEC_SUCCESS) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "SSH COM(Doduzuv) Key decrytion failed");
            tavu_ssh_error_push(kFuncSshComKey, TAVU_SSH_ERR_KEY_CRYPTO_DECRYPT);
            tavu_key_wipe_free(plain, len + 8);
        }
    }
    SEC_cleanse(k, sizeof(k));
    *capacity = len + 8;
    return plain;
}

} // namespace

SEC_PKEY_S *tavu_load_pvt_key_ssh_com(const uint8_t *passphrase, const char *fileName, uint32_t passLen,
                                      uint32_t anyType) {
    tavu_ssh_com_key_text *t = tavu_load_ssh_com_key(fileName);
    if (t == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Loading ssh com key failed");
        tavu_ssh_error_push(kFuncSshComLoader, TAVU_SSH_ERR_KEY_SCOM_LOAD);
        return nullptr;
    }
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, t->data, t->len);
    uint32_t magic = 0;
    uint32_t total = 0;
    const uint8_t *name = nullptr;
    uint32_t nameLen = 0;
    uint32_t type = 0;
    bool encrypted = false;
    uint32_t fail = 0;
    if (tavu_ssh_read_uint32(&r, &magic) != 0 || magic != kSshComMagic || tavu_ssh_read_uint32(&r, &total) != 0) {
        fail = TAVU_SSH_ERR_KEY_INVALID_FILE;
    } else if (tavu_ssh_read_string(&r, &name, &nameLen) != 0) {
        fail = TAVU_SSH_ERR_KEY_INVALID;
    } else if (nameLen <= kSshComTypePrefix) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Loading ssh com key failed due to wrong algorithm");
        fail = TAVU_SSH_ERR_KEY_INVALID_FILE;
    } else if (std::memcmp(name, "if-modn{sign{rsa", kSshComTypePrefix) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type RSA");
        type = CID_RSA;
    } else if (std::memcmp(name, "dl-modp{sign{dsa", kSshComTypePrefix) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Public key file is of type DSA");
        type = CID_DSA;
        if (refusedAsNotRsa(type, anyType, "Loading SSHCOM Key failed as it is not in RSA format")) {
            tavu_free_ssh_com_key(t);
            return nullptr;
        }
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Loading ssh com key failed due to wrong algorithm");
        fail = TAVU_SSH_ERR_KEY_INVALID_FILE;
    }
    if (fail == 0) {
        if (tavu_ssh_read_string(&r, &name, &nameLen) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Loading ssh com key failed due to wrong key");
            fail = TAVU_SSH_ERR_KEY_INVALID;
        } else if (nameLen == 4 && std::memcmp(name, "none", 4) == 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "SSH COM unencrypted key");
        } else if (nameLen == 8 && std::memcmp(name, "3des-cbc", 8) == 0) {
            encrypted = true;
        } else {
            fail = TAVU_SSH_ERR_KEY_INVALID_FILE;
        }
    }
    if (fail != 0) {
        tavu_ssh_error_push(kFuncSshComLoader, fail);
        tavu_free_ssh_com_key(t);
        return nullptr;
    }

    const uint8_t *data = nullptr;
    uint32_t dataLen = 0;
    uint8_t *plain = nullptr;
    uint32_t plainLen = 0;
    uint32_t plainCap = 0;
    bool ok = tavu_ssh_read_string(&r, &data, &dataLen) == 0;
    if (ok && encrypted) {
        ok = dataLen % 8 == 0;
        if (ok) {
            plain = sshComDecrypt(data, dataLen, passphrase, passLen, &plainLen, &plainCap);
            ok = plain != nullptr;
        }
    } else if (ok) {
        plainCap = dataLen;
        if (dataLen != 0 && tavu_sftp_malloc(&plain, dataLen) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for SSH COM Text");
            ok = false;
        } else if (dataLen != 0) {
            std::memcpy(plain, data, dataLen);
            plainLen = dataLen;
        }
    }
    tavu_free_ssh_com_key(t);
    if (!ok) return nullptr;

    SEC_PKEY_S *key = nullptr;
    if (plainLen == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "SSH COM(Doduzuv) Key decrytion failed");
        tavu_ssh_error_push(kFuncSshComKey, TAVU_SSH_ERR_KEY_DECRYPT);
    } else if (plainLen < 4 || tavu_ssh_get_uint32(plain) > plainLen - 4) {
        // A wrong passphrase shows here.
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "SSH COM(Doduzuv) Wrong Decrypted text");
        tavu_ssh_error_push(kFuncSshComKey, TAVU_SSH_ERR_KEY_WRONG_DECRYPTION);
    } else {
        key = sshComKeyFromPlain(plain + 4, tavu_ssh_get_uint32(plain), type);
    }
    tavu_key_wipe_free(plain, plainCap);
    return key;
}

// ---- PuTTY ---------------------------------------------------------------------------

SEC_PKEY_S *tavu_load_pvt_key_putty(const char *fileName, const uint8_t *passphrase, uint32_t passLen,
                                    SEC_PKEY_S **outPub, uint32_t anyType) {
    if (outPub != nullptr) *outPub = nullptr;
    tavu_putty_key_info *info = tavu_read_putty_key_file(fileName);
    if (info == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key information loading failed");
        tavu_ssh_error_push(kFuncPuttyLoader, TAVU_SSH_ERR_KEY_PUTTY_INFO);
        return nullptr;
    }
    if (refusedAsNotRsa(info->type, anyType, "Loading Putty Key failed as it is not in RSA format")) {
        tavu_free_putty_key_info(info);
        return nullptr;
    }
    const char *encName = "none";
    uint8_t *decrypted = nullptr;
    uint32_t decryptedLen = 0;
    uint32_t decryptedCap = info->prv_len + 20;
    bool ok = true;
    if (info->encrypted != 0) {
        uint8_t key[2 * kSha1Len];
        uint32_t keyLen = kSha1Len;
        if (info->prv_len % 16 != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key File is not valid,Blob is not multiple of 16");
            tavu_ssh_error_push(kFuncPuttyLoader, TAVU_SSH_ERR_KEY_PUTTY_BLOB);
            ok = false;
        }
        // key = SHA-1(00 00 00 00 || passphrase) || SHA-1(00 00 00 01 || passphrase).
        static const uint8_t kCounter0[4] = {0, 0, 0, 0};
        static const uint8_t kCounter1[4] = {0, 0, 0, 1};
        if (ok && (tavu_digest_two_parts(CID_SHA1, kCounter0, 4, passphrase, passLen, key, &keyLen) != 0 ||
                   tavu_digest_two_parts(CID_SHA1, kCounter1, 4, passphrase, passLen, key + kSha1Len, &keyLen) != 0)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key Crypt updation fail");
            tavu_ssh_error_push(kFuncPuttyLoader, TAVU_SSH_ERR_KEY_CRYPTO_UPDATE);
            ok = false;
        }
        encName = "aes256-cbc";
        if (ok && tavu_sftp_malloc(&decrypted, decryptedCap) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for Putty key blob");
            ok = false;
        }
        uint8_t iv[kPuttyIvLen] = {0};
        if (ok && CRYPT_decrypt(kPuttyCipher, key, kPuttyKeyLen, iv, kPuttyIvLen, info->prv_blob, info->prv_len,
                                decrypted, &decryptedLen) != SEC_SUCCESS) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Putty Key decrytion failed");
            tavu_ssh_error_push(kFuncPuttyLoader, TAVU_SSH_ERR_KEY_CRYPTO_DECRYPT);
            ok = false;
        }
        SEC_cleanse(key, sizeof(key));
    }

    uint8_t *macData = nullptr;
    uint32_t encLen = static_cast<uint32_t>(std::strlen(encName));
    uint32_t commentLen = static_cast<uint32_t>(std::strlen(info->comment));
    uint64_t macCap = static_cast<uint64_t>(info->pub_len) + info->prv_len + commentLen + encLen + 27;
    if (ok && tavu_sftp_malloc(&macData, static_cast<size_t>(macCap)) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed for Putty MAC Data");
        ok = false;
    }
    SEC_PKEY_S *key = nullptr;
    if (ok) {
        uint8_t *w = macData;
        w += tavu_ssh_put_string(w, info->type == CID_RSA ? "ssh-rsa" : "ssh-dss", 7);
        w += tavu_ssh_put_string(w, encName, encLen);
        w += tavu_ssh_put_string(w, info->comment, commentLen);
        w += tavu_ssh_put_string(w, info->pub_blob, info->pub_len);
        // The MAC is checked before anything is built from the key.
        if (tavu_verify_putty_key_mac(info, decrypted, decryptedLen, macData, static_cast<uint32_t>(w - macData),
                                      passphrase, passLen) == 0) {
            const uint8_t *prv = info->encrypted != 0 ? decrypted : info->prv_blob;
            uint32_t prvLen = info->encrypted != 0 ? decryptedLen : info->prv_len;
            key = tavu_key_from_blobs(info->pub_blob, info->pub_len, outPub, prv, prvLen, info->type);
        }
    }
    tavu_key_wipe_free(macData, static_cast<size_t>(macCap));
    tavu_key_wipe_free(decrypted, decryptedCap);
    tavu_free_putty_key_info(info);
    return key;
}

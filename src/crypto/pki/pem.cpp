// The PEM reader. The text is searched rather than parsed line by line: the
// BEGIN line, then the optional "Proc-Type:" and "DEK-Info: " headers, the
// Base64 body, and the END line of the same label.
#include "crypto/pki/pem.h"

#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"

namespace {

const char kSrc[] = "pem";
constexpr SEC_ErrCode kDecodeFailed = 0x73010011;

const char kBegin[] = "-----BEGIN ";
const char kBeginUser[] = "-----BEGIN USER ";
const char kEnd[] = "-----END ";
const char kDashes[] = "-----";
const char kProcType[] = "Proc-Type:";
const char kContentDomain[] = "Content-Domain:RFC822";

// "Proc-Type: 4," is the part of the header before its word.
constexpr uint32_t kProcTypePrefix = 13;
constexpr uint32_t kBeginLen = sizeof(kBegin) - 1;

bool startsWith(const char *s, const char *prefix) {
    return tavu_sftp_strncmp(s, prefix, tavu_sftp_strlen(prefix)) == 0;
}

// True when the n characters from s are all before the terminator.
bool hasChars(const char *s, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        if (s[i] == 0) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void *failWith(SEC_ErrCode code) {
    SEC_logErrorCode(kSrc, __LINE__, code);
    return nullptr;
}

void wipeFree(uint8_t *p, uint32_t n) {
    if (p == nullptr) return;
    SEC_cleanse(p, n);
    tavu_sftp_free(p);
}

// Checks the END line of the label from p: "-----END ", blanks, the label,
// "-----".
bool endLineMatches(const char *p, const char *label) {
    const char *end = tavu_sftp_strstr(p, kEnd);
    if (end == nullptr) return false;
    end += sizeof(kEnd) - 1;
    while (*end == ' ' || *end == '\t') end++;
    if (!startsWith(end, label)) return false;
    return startsWith(end + tavu_sftp_strlen(label), kDashes);
}

} // namespace

const SEC_PemLabel_S SEC_pemLabels[SEC_PEM_LABEL_COUNT] = {
    {"CERTIFICATE", nullptr, nullptr},
    {"X509 CRL", nullptr, nullptr},
    {"PKCS10 REQUEST", nullptr, nullptr},
    {"OCSP REQUEST", nullptr, nullptr},
    {"OCSP RESEPONSE", nullptr, nullptr},
    {"PRIVATE KEY", nullptr, nullptr},
    {"ENCRYPTED PRIVATE KEY", nullptr, nullptr},
    {"X509-SUBJECT-PUBLICKEY", nullptr, nullptr},
    {"PKCS7", nullptr, nullptr},
    {"RSA PRIVATE KEY", nullptr, nullptr},
    {"DSA PRIVATE KEY", nullptr, nullptr},
    {"EC PRIVATE KEY", nullptr, nullptr},
};

uint8_t *SEC_hexToBytes(uint32_t count, const char *text) {
    if (text == nullptr) return nullptr;
    uint32_t size = count / 2 + 1;
    uint8_t *out = nullptr;
    if (tavu_sftp_calloc(&out, 1, size) != 0) {
        SEC_pushMallocError();
        return nullptr;
    }
    // An odd count would read the character after the last one.
    bool ok = count % 2 == 0;
    for (uint32_t i = 0; ok && i < count; i += 2) {
        int hi = hexValue(text[i]);
        int lo = hi < 0 ? -1 : hexValue(text[i + 1]);
        if (lo < 0) {
            ok = false;
            break;
        }
        out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (!ok) {
        wipeFree(out, size);
        return nullptr;
    }
    return out;
}

uint8_t *SEC_pemReadDer(const char *text, uint32_t index, const uint8_t *pwd, uint32_t pwdLen, uint32_t *derLen) {
    (void)pwd;
    (void)pwdLen;
    if (derLen == nullptr) return nullptr;
    *derLen = 0;
    if (text == nullptr) return nullptr;
    if (index >= SEC_PEM_LABEL_COUNT) return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_LABEL));
    const char *label = SEC_pemLabels[index].label;

    // A "USER" block is never one of the table's labels, so finding it
    // refuses the text.
    const char *p = tavu_sftp_strstr(text, kBeginUser);
    if (p == nullptr) p = tavu_sftp_strstr(text, kBegin);
    if (p == nullptr) return nullptr;
    p += kBeginLen;
    if (!startsWith(p, label)) return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_LABEL));
    p += tavu_sftp_strlen(label);
    if (!startsWith(p, kDashes)) return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_FORMAT));
    p += sizeof(kDashes) - 1;

    bool encrypted = false;
    const char *proc = tavu_sftp_strstr(p, kProcType);
    if (proc != nullptr) {
        int version = 0;
        if (tavu_sftp_sscanf(proc, "Proc-Type:%d", &version) != 1 || version != 4 ||
            !hasChars(proc, kProcTypePrefix))
            return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_FORMAT));
        const char *word = proc + kProcTypePrefix;
        if (startsWith(word, "MIC-ONLY")) {
            p = word + 8;
        } else if (startsWith(word, "ENCRYPTED")) {
            encrypted = true;
            p = word + 9;
        } else {
            return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_FORMAT));
        }
        const char *q = p;
        while (*q == '\r' || *q == '\n') q++;
        if (startsWith(q, kContentDomain)) p = q + sizeof(kContentDomain) - 1;
    }

    uint8_t *der = nullptr;
    uint32_t len = 0;
    if (encrypted) {
        return nullptr;
    } else {
        der = SEC_decodeBase64(p, &len);
        if (der == nullptr) return static_cast<uint8_t *>(failWith(SEC_ERR_INVALID_BASE64));
    }

    if (!endLineMatches(p, label)) {
        wipeFree(der, len);
        return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_FORMAT));
    }

    // Leading line breaks are dropped; trailing bytes are kept, since DER may
    // end in any byte values (0D 0A included).
    uint32_t lead = 0;
    while (lead < len && (der[lead] == '\r' || der[lead] == '\n')) lead++;
    if (lead > 0) {
        tavu_sftp_memmove(der, der + lead, len - lead);
        SEC_cleanse(der + len - lead, lead);
        len -= lead;
    }
    *derLen = len;
    return der;
}

void *SEC_decodePem(const char *text, uint32_t index, const uint8_t *pwd, uint32_t pwdLen) {
    uint32_t len = 0;
    uint8_t *der = SEC_pemReadDer(text, index, pwd, pwdLen, &len);
    if (der == nullptr) return nullptr;
    SEC_PemFromDer convert = SEC_pemLabels[index].fromDer;
    void *object = nullptr;
    if (convert != nullptr) {
        uint32_t used = 0;
        object = convert(der, len, &used);
    }
    wipeFree(der, len);
    if (object == nullptr) SEC_logErrorCode(kSrc, __LINE__, kDecodeFailed);
    return object;
}

// The PEM reader. The text is searched rather than parsed line by line: the
// BEGIN line, then the optional "Proc-Type:" and "DEK-Info: " headers, the
// Base64 body, and the END line of the same label.
#include "crypto/pki/pem.h"

#include "crypto/common/sec_errstack.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "crypto/pki/pkcs10.h"
#include "crypto/pki/pkcs7_asn.h"
#include "crypto/pki/pkcs8.h"
#include "crypto/pki/x509_cert.h"
#include "crypto/pki/x509_crl_1.h"
#include "crypto/pki/x509_pkey.h"
#include "crypto/pki/x509_spki.h"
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
const char kDekInfo[] = "DEK-Info:";

// "DEK-Info: " comes before the cipher name.
constexpr uint32_t kDekInfoPrefix = 10;
// Longer than every name of the OID table: a longer name names no cipher.
constexpr uint32_t kCipherNameMax = 63;
// Room for the longest derived key (AES-256).
constexpr uint32_t kDerivedKeyMax = 32;
// The salt of the derivation is the first 8 bytes of the IV.
constexpr uint32_t kSaltLen = 8;
// Longest digest the derivation may use (SHA-512).
constexpr uint32_t kDigestMax = 64;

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

// The decrypted DER of an encrypted block whose headers were read up to
// *pos (after "ENCRYPTED"); *pos moves to the start of the Base64 body.
// Null on any failure, also for a wrong password.
uint8_t *decryptBody(const char **pos, const uint8_t *pwd, uint32_t pwdLen, uint32_t *outLen) {
    const char *dek = tavu_sftp_strstr(*pos, kDekInfo);
    if (dek == nullptr || !hasChars(dek, kDekInfoPrefix)) return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_FORMAT));
    const char *name = dek + kDekInfoPrefix;
    const char *comma = tavu_sftp_strchr(name, ',');
    if (comma == nullptr || static_cast<size_t>(comma - name) > kCipherNameMax)
        return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_FORMAT));
    char cipherName[kCipherNameMax + 1];
    uint32_t nameLen = static_cast<uint32_t>(comma - name);
    tavu_sftp_memcpy(cipherName, name, nameLen);
    cipherName[nameLen] = 0;
    const CID cid = SEC_nameToCid(cipherName);
    if (cid == CID_UNKNOWN) return static_cast<uint8_t *>(failWith(SEC_ERR_PEM_FORMAT));

    const char *p = comma + 1;
    uint8_t *iv = nullptr;
    uint32_t ivAlloc = 0;
    const uint32_t ivLen = CRYPT_SYM_ivLen(cid);
    if (cid != CID_RC4) {
        const char *lf = tavu_sftp_strchr(p, '\n');
        if (lf == nullptr || static_cast<size_t>(lf - p) > UINT32_MAX - 1) return nullptr;
        uint32_t count = static_cast<uint32_t>(lf - p);
        // Files written with CR LF line ends: the CR ends the line with the
        // LF (as text-mode reading of the file would make it), it is not part
        // of the IV.
        if (count > 0 && p[count - 1] == '\r') count--;
        iv = SEC_hexToBytes(count, p);
        if (iv == nullptr) return nullptr;
        ivAlloc = count / 2 + 1;
        if (count / 2 < ivLen || count / 2 < kSaltLen) {
            wipeFree(iv, ivAlloc);
            return nullptr;
        }
        p = lf + 1;
    }
    *pos = p;

    uint32_t bodyLen = 0;
    uint8_t *body = SEC_decodeBase64(p, &bodyLen);
    uint8_t *out = nullptr;
    uint32_t outCap = 0;
    uint8_t key[kDerivedKeyMax] = {};
    uint32_t keyLen = 0;
    SEC_ErrCode rc = SEC_SUCCESS;
    const uint32_t blockSize = CRYPT_SYM_blockSize(cid);
    if (body == nullptr) {
        rc = SEC_ERR_INVALID_BASE64;
    } else if (blockSize == 0) {
        rc = SEC_ERR_INVALID_ALGID;
    } else {
        outCap = (bodyLen + blockSize - 1) / blockSize * blockSize;
        if (outCap < bodyLen || tavu_sftp_calloc(&out, 1, outCap) != 0) {
            outCap = 0;
            rc = SEC_ERR_MALLOC_FAIL;
        }
    }
    if (rc == SEC_SUCCESS) {
        keyLen = CRYPT_SYM_keyLen(cid);
        if (keyLen == 0 && blockSize == 1) keyLen = 16;
        if (keyLen == 0 || keyLen > kDerivedKeyMax || pwd == nullptr || pwdLen == 0) rc = SEC_ERR_INVALID_ARG;
    }
    if (rc == SEC_SUCCESS) rc = SEC_deriveKeyFromPwd(pwd, key, cid, CID_MD5, iv, pwdLen);
    if (rc == SEC_SUCCESS) {
        *outLen = outCap;
        rc = CRYPT_decrypt(TAVU_SYM_ALG(cid, TAVU_PAD_PKCS), key, keyLen, iv, ivLen, body, bodyLen, out, outLen);
        if (rc == SEC_SUCCESS && *outLen > outCap) rc = SEC_ERR_INVALID_DATA_LEN;
    }
    SEC_cleanse(key, sizeof key);
    tavu_sftp_free(body);
    wipeFree(iv, ivAlloc);
    if (rc != SEC_SUCCESS) {
        if (rc != SEC_ERR_INVALID_ARG) SEC_logErrorCode(kSrc, __LINE__, rc);
        wipeFree(out, outCap);
        *outLen = 0;
        return nullptr;
    }
    // What lies past the plaintext (the padding) is wiped too, so that the
    // caller's wipe of *outLen bytes covers the whole buffer's secrets.
    SEC_cleanse(out + *outLen, outCap - *outLen);
    return out;
}

// The key rows: decoders of SEC_decodePrivKey, encoders for keys of the
// row's type only.
template <uint32_t Type> void *keyFromDer(const uint8_t *der, uint32_t length, uint32_t *used) {
    return SEC_decodePrivKey(Type, der, length, used);
}

template <uint32_t Type> uint8_t *keyToDer(const void *object, uint32_t *length) {
    const auto *key = static_cast<const SEC_PKEY_S *>(object);
    if (key == nullptr || key->type != Type) {
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    return SEC_encodePrivKey(key, length);
}

// The PKI object rows: the codec pairs of the object's record type.
template <class T, uint8_t *(*Encode)(const T *, uint32_t *)> uint8_t *objectToDer(const void *object, uint32_t *length) {
    return Encode(static_cast<const T *>(object), length);
}

template <class T, T *(*Decode)(const uint8_t *, uint32_t, uint32_t *)>
void *objectFromDer(const uint8_t *der, uint32_t length, uint32_t *used) {
    return Decode(der, length, used);
}

} // namespace

const SEC_PemLabel_S SEC_pemLabels[SEC_PEM_LABEL_COUNT] = {
    {"CERTIFICATE", objectToDer<SEC_Cert_S, SEC_encodeCert>, objectFromDer<SEC_Cert_S, SEC_decodeCert>},
    {"X509 CRL", objectToDer<SEC_Crl_S, SEC_encodeCrl>, objectFromDer<SEC_Crl_S, SEC_decodeCrl>},
    {"PKCS10 REQUEST", objectToDer<SEC_CertReq_S, SEC_encodeCertReq>, objectFromDer<SEC_CertReq_S, SEC_decodeCertReq>},
    {"OCSP REQUEST", nullptr, nullptr},
    {"OCSP RESEPONSE", nullptr, nullptr},
    {"PRIVATE KEY", objectToDer<SEC_PrivKeyInfo_S, SEC_encodePrivKeyInfo>,
     objectFromDer<SEC_PrivKeyInfo_S, SEC_decodePrivKeyInfo>},
    {"ENCRYPTED PRIVATE KEY", objectToDer<SEC_EncPrivKeyInfo_S, SEC_encodeEncPrivKeyInfo>,
     objectFromDer<SEC_EncPrivKeyInfo_S, SEC_decodeEncPrivKeyInfo>},
    {"X509-SUBJECT-PUBLICKEY", objectToDer<SEC_PubKeyInfo_S, SEC_encodePubKeyInfo>,
     objectFromDer<SEC_PubKeyInfo_S, SEC_decodePubKeyInfo>},
    {"PKCS7", objectToDer<SEC_ContentInfo_S, SEC_encodePkcs7>, objectFromDer<SEC_ContentInfo_S, SEC_decodePkcs7>},
    {"RSA PRIVATE KEY", keyToDer<CID_RSA>, keyFromDer<CID_RSA>},
    {"DSA PRIVATE KEY", keyToDer<CID_DSA>, keyFromDer<CID_DSA>},
    {"EC PRIVATE KEY", keyToDer<CID_ECDSA>, keyFromDer<CID_ECDSA>},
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

SEC_ErrCode SEC_deriveKeyFromPwd(const uint8_t *pwd, uint8_t *key, CID cipher, CID digest, const uint8_t *salt,
                                 uint32_t pwdLen) {
    if (key == nullptr || (pwd == nullptr && pwdLen != 0)) return SEC_ERR_INVALID_ARG;
    const uint32_t mdLen = CRYPT_digestSize(digest);
    if (mdLen == 0 || mdLen > kDigestMax) return SEC_ERR_INVALID_ALGID;
    uint32_t keyLen = cipher == CID_RC4 ? 16 : CRYPT_SYM_keyLen(cipher);
    if (keyLen == 0) return SEC_ERR_INVALID_ALGID;

    uint8_t block[kDigestMax];
    uint32_t blockLen = 0;
    SEC_ErrCode rc = SEC_SUCCESS;
    for (uint32_t done = 0; done < keyLen && rc == SEC_SUCCESS;) {
        TavuDigestCtx *ctx = nullptr;
        rc = CRYPT_digestInit(&ctx, digest);
        if (rc != SEC_SUCCESS) break;
        if (done > 0) rc = CRYPT_digestUpdate(ctx, block, blockLen);
        if (rc == SEC_SUCCESS) rc = CRYPT_digestUpdate(ctx, pwd, pwdLen);
        if (rc == SEC_SUCCESS && salt != nullptr) rc = CRYPT_digestUpdate(ctx, salt, kSaltLen);
        if (rc != SEC_SUCCESS) {
            CRYPT_digestFree(&ctx);
            break;
        }
        rc = CRYPT_digestFinal(&ctx, block, &blockLen);
        if (rc != SEC_SUCCESS) break;
        const uint32_t take = keyLen - done < blockLen ? keyLen - done : blockLen;
        tavu_sftp_memcpy(key + done, block, take);
        done += take;
    }
    SEC_cleanse(block, sizeof block);
    if (rc != SEC_SUCCESS) SEC_cleanse(key, keyLen);
    return rc;
}

uint8_t *SEC_pemReadDer(const char *text, uint32_t index, const uint8_t *pwd, uint32_t pwdLen, uint32_t *derLen) {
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
        der = decryptBody(&p, pwd, pwdLen, &len);
        if (der == nullptr) return nullptr;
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

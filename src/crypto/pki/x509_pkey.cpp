// DER codecs of keys over the template engine, and the hand-written DH
// parameter codec. Every temporary record holding key numbers is wiped
// before it is released.
#include "crypto/pki/x509_pkey.h"

#include "crypto/pki/x509_pkey_local.h"

#include "crypto/asn1/asn_common.h"
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_tag.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "tavu_sftposal.h"

namespace {

// Converts between key objects and DER. To encode, the numbers of the key body are copied into a
// flat record in ASN.1 order, which the engine writes out from a descriptor table; decoding runs
// the other way and moves the numbers into a newly allocated body. SEC_decodePrivKey creates the
// key and hands it to one helper per type, and a helper attaches its body only after everything
// has succeeded, so a failed key can be freed while still empty. EC keys go to the TavuEncodeEc
// and TavuDecodeEc functions, and DH parameters have their own pair of functions that plug into
// the engine through a function table.
const char kSrc[] = "x509_pkey";

// The numbers lie inside the record itself, untagged and mandatory, so a record made only of such
// members owns no other memory and needs no SEC_asnFree.
#define BIGINT_MEMBER(rec, field) ASN_MEMBER(rec, field, AsnBigIntDesc, ASN_TAG_NONE, 0, 0)

const AsnMemberDesc kOtherPrimeMembers[] = {
    BIGINT_MEMBER(SEC_RsaOtherPrime_S, prime),
    BIGINT_MEMBER(SEC_RsaOtherPrime_S, exponent),
    BIGINT_MEMBER(SEC_RsaOtherPrime_S, coefficient),
};
// The 3 is the number of entries in the member table and must change with it, since the descriptor
// holds only a bare pointer to that table.
const AsnTypeDesc kOtherPrimeDesc = {kOtherPrimeMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 3,
                                     sizeof(SEC_RsaOtherPrime_S), nullptr};
const AsnMemberDesc kOtherPrimeListMembers[] = {
    AsnMemberDesc{&kOtherPrimeDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr},
};
// A SEQUENCE OF has a single entry, which describes the element.
const AsnTypeDesc kOtherPrimeListDesc = {kOtherPrimeListMembers, &AsnSeqOfFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 1,
                                         sizeof(SEC_List_S), nullptr};

// The entries stand in DER order. otherPrimeInfos is an optional pointer, and decodeRsa takes a
// null there as one of the signs of a two-prime key.
const AsnMemberDesc kRsaPrivMembers[] = {
    ASN_MEMBER(SEC_RsaPrivKey_S, version, AsnIntDesc, ASN_TAG_NONE, 0, 0),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, n),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, e),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, d),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, p),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, q),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, dP),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, dQ),
    BIGINT_MEMBER(SEC_RsaPrivKey_S, qInv),
    ASN_MEMBER(SEC_RsaPrivKey_S, otherPrimeInfos, kOtherPrimeListDesc, ASN_TAG_NONE, 0, ASN_POINTER | ASN_OPTIONAL),
};

const AsnMemberDesc kRsaPubMembers[] = {
    BIGINT_MEMBER(SEC_RsaPubKey_S, n),
    BIGINT_MEMBER(SEC_RsaPubKey_S, e),
};

const AsnMemberDesc kDsaPrivMembers[] = {
    ASN_MEMBER(SEC_DsaPrivKey_S, version, AsnIntDesc, ASN_TAG_NONE, 0, 0),
    BIGINT_MEMBER(SEC_DsaPrivKey_S, p),
    BIGINT_MEMBER(SEC_DsaPrivKey_S, q),
    BIGINT_MEMBER(SEC_DsaPrivKey_S, g),
    BIGINT_MEMBER(SEC_DsaPrivKey_S, y),
    BIGINT_MEMBER(SEC_DsaPrivKey_S, x),
};

// SEC_DlPara_S holds its three numbers in place, so there is nothing to release.
void dhParaFree(void *, const AsnMemberDesc *) {}

const AsnTypeFuncs kDhParaFuncs = {SEC_encodeDhPara, SEC_decodeDhPara, dhParaFree};

// Accepts null, so failure paths can pass a buffer that was never allocated. The byte count has to
// cover the whole allocation, which for an array is the count times the element size.
template <class T> void wipeFree(T *p, uint32_t bytes) {
    if (p == nullptr) return;
    SEC_cleanse(p, bytes);
    tavu_sftp_free(p);
}

// Wipes the caller's record whether or not the encoding worked, so the callers can return the
// result directly. The record must therefore be a private copy, never the key body itself.
uint8_t *encodeRecord(void *record, uint32_t recordSize, uint32_t *length, const AsnTypeDesc *desc) {
    uint8_t *der = SEC_asnEncode(record, length, desc, 0);
    SEC_cleanse(record, recordSize);
    return der;
}

// Skips one whole element (identifier, definite length, contents).
SEC_ErrCode skipElement(AsnBuf *b, uint32_t *counter) {
    uint32_t used = 0, len = 0;
    BDecTag(b, &used);
    // An indefinite length gives no byte count to skip, so it is refused.
    if (AsnBufReadError(b) || BDecLen(b, &used, &len) != 0 || len == ASN_INDEF_LEN) return ASN_DECODE_FAIL;
    // A short skip means the element claims more bytes than the buffer has. With a 2-byte header
    // and 3 bytes of contents, the counter grows by 5.
    if (AsnBufSkip(b, len) != len || AsnBufReadError(b)) return ASN_DECODE_FAIL;
    *counter += used + len;
    return 0;
}

// Checks the decoded record before anything is attached to the key. On failure the helper releases
// its own allocations and leaves key->body alone, because the caller still frees the key.
SEC_PKEY_S *decodeRsa(SEC_PKEY_S *key, const uint8_t *der, uint32_t length, uint32_t *used) {
    SEC_RsaKey_S *body = nullptr;
    SEC_BigInt_S *numbers = nullptr;
    if (tavu_sftp_calloc(&body, 1, sizeof *body) != 0 ||
        tavu_sftp_calloc(&numbers, SEC_RSA_PRIV_NUMBERS, sizeof(SEC_BigInt_S)) != 0) {
        tavu_sftp_free(body);
        SEC_logErrorCode(kSrc, __LINE__, SEC_ERR_MALLOC_FAIL);
        return nullptr;
    }
    auto *rec = static_cast<SEC_RsaPrivKey_S *>(SEC_asnDecode(der, length, used, &SEC_RsaPrivKeyDesc, 0));
    // A multi-prime key (version 1) cannot be used as a two-prime key: its
    // CRT numbers would sign wrongly.
    bool ok = rec != nullptr && rec->version == 0 && rec->otherPrimeInfos == nullptr;
    if (ok) {
        // The position in this array fixes the meaning of numbers[i]: n is 0, e is 1, d is 2 and
        // so on up to qInv at 7. SEC_encodePrivKey uses the same order, and SEC_encodePubKey takes
        // entries 0 and 1 as n and e.
        const SEC_BigInt_S *src[SEC_RSA_PRIV_NUMBERS] = {&rec->n, &rec->e, &rec->d, &rec->p,
                                                        &rec->q, &rec->dP, &rec->dQ, &rec->qInv};
        for (uint32_t i = 0; i < SEC_RSA_PRIV_NUMBERS; i++) numbers[i] = *src[i];
        body->kind = SEC_PKEY_KIND_PRIVATE;
        // The size is counted in whole bytes of the modulus: 256 bytes give 2048 bits.
        body->bits = 8 * rec->n.length;
        body->numbers = numbers;
        key->type = CID_RSA;
        key->body = body;
    }
    if (rec != nullptr) {
        // Releases what the record points to, such as a list of other primes, but not the record
        // itself. It has to run before the wipe, which would erase the pointers it follows.
        SEC_asnFree(rec, &SEC_RsaPrivKeyDesc, 0);
        wipeFree(rec, sizeof *rec);
    }
    if (!ok) {
        *used = 0;
        // Nothing has been attached to the key at this point, so both buffers still belong to this
        // function.
        wipeFree(numbers, SEC_RSA_PRIV_NUMBERS * sizeof(SEC_BigInt_S));
        tavu_sftp_free(body);
        SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
        return nullptr;
    }
    return key;
}

SEC_PKEY_S *decodeDsa(SEC_PKEY_S *key, const uint8_t *der, uint32_t length, uint32_t *used) {
    SEC_DlKey_S *body = nullptr;
    SEC_DlPara_S *para = nullptr;
    if (tavu_sftp_calloc(&body, 1, sizeof *body) != 0 || tavu_sftp_calloc(&para, 1, sizeof *para) != 0) {
        tavu_sftp_free(body);
        SEC_logErrorCode(kSrc, __LINE__, SEC_ERR_MALLOC_FAIL);
        return nullptr;
    }
    auto *rec = static_cast<SEC_DsaPrivKey_S *>(SEC_asnDecode(der, length, used, &SEC_DsaPrivKeyDesc, 0));
    if (rec == nullptr) {
        tavu_sftp_free(para);
        tavu_sftp_free(body);
        SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
        return nullptr;
    }
    body->kind = SEC_PKEY_KIND_PRIVATE;
    // For DSA the three slots are p, q, g, while SEC_decodeDhPara fills the same record as p, g,
    // q. Code that reads a SEC_DlPara_S has to know the key type.
    para->first = rec->p;
    para->second = rec->q;
    para->third = rec->g;
    body->para = para;
    body->pub = rec->y;
    body->priv = rec->x;
    // The numbers were copied by value, so the record can be wiped and freed without touching the
    // new body.
    wipeFree(rec, sizeof *rec);
    key->type = CID_DSA;
    key->body = body;
    return key;
}

// The DER is one INTEGER, the private value. The domain parameters and the public value are not
// part of it, so the body comes back without them.
SEC_PKEY_S *decodeDh(SEC_PKEY_S *key, const uint8_t *der, uint32_t length, uint32_t *used) {
    SEC_DlKey_S *body = nullptr;
    if (tavu_sftp_calloc(&body, 1, sizeof *body) != 0) {
        SEC_logErrorCode(kSrc, __LINE__, SEC_ERR_MALLOC_FAIL);
        return nullptr;
    }
    auto *x = static_cast<SEC_BigInt_S *>(SEC_asnDecode(der, length, used, &AsnBigIntDesc, 0));
    if (x == nullptr) {
        tavu_sftp_free(body);
        SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
        return nullptr;
    }
    body->kind = SEC_PKEY_KIND_PRIVATE;
    body->priv = *x;
    wipeFree(x, sizeof *x);
    key->type = CID_DH;
    key->body = body;
    return key;
}

} // namespace

const AsnTypeDesc SEC_RsaPrivKeyDesc = {kRsaPrivMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 10,
                                        sizeof(SEC_RsaPrivKey_S), nullptr};
const AsnTypeDesc SEC_RsaPubKeyDesc = {kRsaPubMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 2,
                                       sizeof(SEC_RsaPubKey_S), nullptr};
const AsnTypeDesc SEC_DsaPrivKeyDesc = {kDsaPrivMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 6,
                                        sizeof(SEC_DsaPrivKey_S), nullptr};
const AsnTypeDesc SEC_DhParaDesc = {nullptr, &kDhParaFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 0,
                                    sizeof(SEC_DlPara_S), nullptr};

uint32_t SEC_encodeDhPara(AsnBuf *b, void *value, const AsnMemberDesc *entry) {
    if (value == nullptr) return ASN_ENCODE_FAIL;
    const auto *para = static_cast<const SEC_DlPara_S *>(value);
    // Backwards: q, g, p, then the SEQUENCE header.
    uint32_t total = DEncBIGINTEGER(b, &para->third);
    total = AsnEncAdd(total, DEncBIGINTEGER(b, &para->second));
    total = AsnEncAdd(total, DEncBIGINTEGER(b, &para->first));
    if (AsnEncFailed(total)) return ASN_ENCODE_FAIL;
    // When the entry asks for contents only, the header is left to the caller. Otherwise the
    // length goes in first and the tag last, as the buffer fills from the back: three INTEGERs of
    // 3 bytes make 9, and the 2-byte header brings the total to 11.
    if (entry == nullptr || !AsnContentsOnly(entry)) {
        total = AsnEncAdd(total, BEncDefLen(b, total));
        total = AsnEncAdd(total, BEncTag(b, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG));
    }
    if (AsnEncFailed(total) || AsnBufWriteError(b)) return ASN_ENCODE_FAIL;
    return total;
}

SEC_ErrCode SEC_decodeDhPara(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *entry) {
    if (value == nullptr || counter == nullptr) return ASN_DECODE_FAIL;
    auto *para = static_cast<SEC_DlPara_S *>(value);
    uint32_t header = 0, len = 0;
    if (entry != nullptr && AsnContentsOnly(entry)) {
        // Without a header there is no length to read, so the contents are taken to reach to the
        // end of the buffer.
        len = AsnBufBytesLeft(b);
    } else {
        if (BDecTag(b, &header) != AsnMakeTag(ASN_UNIV, ASN_CONS, ASN_SEQ_TAG) ||
            BDecLen(b, &header, &len) != 0 || len == ASN_INDEF_LEN) {
            SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
            return ASN_DECODE_FAIL;
        }
    }
    // Header and contents are counted apart, because only the contents may be compared with len.
    // For a 2-byte header and 9 bytes of contents, used must end at 9 and the counter grows by 11.
    uint32_t used = 0;
    bool ok = DDecBIGINTEGER(b, &para->first, &used) == 0 && DDecBIGINTEGER(b, &para->second, &used) == 0 &&
              DDecBIGINTEGER(b, &para->third, &used) == 0;
    const AsnTag intTag = AsnMakeTag(ASN_UNIV, ASN_PRIM, ASN_INTEGER_TAG);
    const AsnTag seqTag = AsnMakeTag(ASN_UNIV, ASN_CONS, ASN_SEQ_TAG);
    // j and validationParms carry nothing the key operations use.
    if (ok && used < len && BPeekTag(b) == intTag) ok = skipElement(b, &used) == 0;
    // The check of used against len comes before the peek, so a tag that belongs to whatever
    // follows this SEQUENCE is not mistaken for an optional field.
    if (ok && used < len && BPeekTag(b) == seqTag) ok = skipElement(b, &used) == 0;
    // Contents left over or overrun fail the decoding, and the wipe keeps the caller from seeing
    // half-filled parameters.
    if (!ok || used != len) {
        SEC_cleanse(para, sizeof *para);
        SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
        return ASN_DECODE_FAIL;
    }
    *counter += header + used;
    return 0;
}

// Sets *length to 0 before any other check, so the early null returns report no bytes.
uint8_t *SEC_encodePrivKey(const SEC_PKEY_S *key, uint32_t *length) {
    if (length == nullptr) return nullptr;
    *length = 0;
    if (key == nullptr || key->body == nullptr) return nullptr;
    switch (key->type) {
    case CID_RSA: {
        const auto *body = static_cast<const SEC_RsaKey_S *>(key->body);
        if ((body->kind & SEC_PKEY_KIND_PRIVATE) == 0 || body->numbers == nullptr) return nullptr;
        SEC_RsaPrivKey_S rec = {};
        SEC_BigInt_S *dst[SEC_RSA_PRIV_NUMBERS] = {&rec.n, &rec.e, &rec.d, &rec.p, &rec.q, &rec.dP, &rec.dQ, &rec.qInv};
        for (uint32_t i = 0; i < SEC_RSA_PRIV_NUMBERS; i++) *dst[i] = body->numbers[i];
        return encodeRecord(&rec, sizeof rec, length, &SEC_RsaPrivKeyDesc);
    }
    case CID_DSA: {
        const auto *body = static_cast<const SEC_DlKey_S *>(key->body);
        if ((body->kind & SEC_PKEY_KIND_PRIVATE) == 0 || body->para == nullptr) return nullptr;
        // Positional: version 0, then p, q, g, y, x as SEC_DsaPrivKey_S declares them. Reordering
        // the struct would silently swap numbers.
        SEC_DsaPrivKey_S rec = {0, body->para->first, body->para->second, body->para->third, body->pub, body->priv};
        return encodeRecord(&rec, sizeof rec, length, &SEC_DsaPrivKeyDesc);
    }
    case CID_DH: {
        const auto *body = static_cast<const SEC_DlKey_S *>(key->body);
        if ((body->kind & SEC_PKEY_KIND_PRIVATE) == 0) return nullptr;
        SEC_BigInt_S x = body->priv;
        return encodeRecord(&x, sizeof x, length, &AsnBigIntDesc);
    }
    // Both types share one encoding, so the DER does not tell them apart; the type has to be
    // passed in again when decoding.
    case CID_ECDSA:
    case CID_ECDH:
        return TavuEncodeEcPrivKey(static_cast<const SEC_EcKey_S *>(key->body), length);
    default:
        return nullptr;
    }
}

uint8_t *SEC_encodePubKey(const SEC_PKEY_S *key, uint32_t *length) {
    if (length == nullptr) return nullptr;
    *length = 0;
    if (key == nullptr || key->body == nullptr) return nullptr;
    switch (key->type) {
    case CID_RSA: {
        const auto *body = static_cast<const SEC_RsaKey_S *>(key->body);
        if ((body->kind & SEC_PKEY_KIND_PUBLIC) == 0 || body->numbers == nullptr) return nullptr;
        // Entries 0 and 1 are n and e, the order set up by decodeRsa.
        SEC_RsaPubKey_S rec = {body->numbers[0], body->numbers[1]};
        return encodeRecord(&rec, sizeof rec, length, &SEC_RsaPubKeyDesc);
    }
    case CID_DSA:
    case CID_DH: {
        const auto *body = static_cast<const SEC_DlKey_S *>(key->body);
        if ((body->kind & SEC_PKEY_KIND_PUBLIC) == 0) return nullptr;
        SEC_BigInt_S y = body->pub;
        return encodeRecord(&y, sizeof y, length, &AsnBigIntDesc);
    }
    case CID_ECDSA:
    case CID_ECDH:
        return TavuEncodeEcPubKey(static_cast<const SEC_EcKey_S *>(key->body), length);
    // CID_ECDSA192 has no public-key form.
    default:
        return nullptr;
    }
}

// The caller states the type, as it is not derived from the DER. The key made here is either
// returned filled or freed again.
SEC_PKEY_S *SEC_decodePrivKey(uint32_t type, const uint8_t *der, uint32_t length, uint32_t *used) {
    if (der == nullptr || used == nullptr) return nullptr;
    *used = 0;
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    if (key == nullptr) return nullptr;
    SEC_PKEY_S *result = nullptr;
    switch (type) {
    case CID_RSA:
        result = decodeRsa(key, der, length, used);
        break;
    case CID_DSA:
        result = decodeDsa(key, der, length, used);
        break;
    case CID_DH:
        result = decodeDh(key, der, length, used);
        break;
    case CID_ECDSA:
    case CID_ECDH:
        result = TavuDecodeEcPrivKey(key, type, der, length, used);
        break;
    default:
        SEC_logErrorCode(kSrc, __LINE__, SEC_ERR_INVALID_ALGID);
        break;
    }
    // The helpers set key->body only on success, so this frees a key without a body and cannot
    // release a body that a helper has already freed.
    if (result == nullptr) CRYPT_PKEY_free(key);
    return result;
}

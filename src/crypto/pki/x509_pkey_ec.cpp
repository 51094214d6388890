// The EC halves of the DER key codecs: the hand-written X9.62 ECParameters
// codec and the SEC1 ECPrivateKey branches of the private-key codecs.
#include <cstring>

#include "crypto/asn1/asn_common.h"
#include "crypto/asn1/asn_member.h"
#include "crypto/asn1/asn_tag.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"
#include "crypto/ec/tavu_crypto_ec.h"
#include "crypto/pki/x509_pkey.h"
#include "crypto/pki/x509_pkey_local.h"
#include "tavu_sftposal.h"

namespace {

// Encodes and decodes EC domain parameters and EC keys. Parameters take one of three forms: NULL
// for an all-zero record, an OID for a known curve, or the full description of field, curve, base
// point and order. The writers fill the buffer from the back, so each emits its fields in reverse
// and passes up a byte count that becomes the length of the enclosing SEQUENCE. The readers go
// forwards, count each level separately and compare the count with the length in its header. The
// private-key functions wrap this in a template record whose parameters member calls back into the
// parameter codec.
const char kSrc[] = "x509_pkey";

const AsnTag kSeqTag = AsnMakeTag(ASN_UNIV, ASN_CONS, ASN_SEQ_TAG);
const AsnTag kIntTag = AsnMakeTag(ASN_UNIV, ASN_PRIM, ASN_INTEGER_TAG);

// Compares every byte of the record, padding included, so a record counts as empty only if it was
// cleared as a whole.
bool allZero(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != 0) return false;
    return true;
}

// Borrows the bytes without copying; the cast only satisfies the field type. The result must not
// be given to AsnOctsFree.
AsnOcts octsOf(const uint8_t *bytes, uint32_t len) { return AsnOcts{len, const_cast<uint8_t *>(bytes)}; }

// Points into the OID table, so there is nothing to free. An identifier without an entry gives
// empty octets.
AsnOcts oidOf(uint32_t cid) {
    const SEC_OidEntry_S *e = SEC_getOidEntry(cid);
    return e == nullptr ? AsnOcts{0, nullptr} : octsOf(e->oid, e->oidLength);
}

uint32_t encInt(AsnBuf *b, uint32_t v) {
    const AsnInt i = static_cast<AsnInt>(v);
    return BEncAsnInt(b, &i);
}

// Writes the header in front of contents already in the buffer, length first and tag second.
// Contents of 10 bytes need a 1-byte length and a 1-byte tag, so 12 is returned.
uint32_t encSeq(AsnBuf *b, uint32_t contentLen) {
    uint32_t n = AsnEncAdd(contentLen, BEncDefLen(b, contentLen));
    return AsnEncAdd(n, BEncTag(b, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG));
}

// fieldID, written backwards.
uint32_t encFieldId(AsnBuf *b, const SEC_EcPara_S *p) {
    uint32_t n = 0;
    // prime and binary are alternatives under p->field, and fieldKind tells which one is meant, so
    // it has to be tested before either is read.
    if (p->fieldKind == SEC_EC_FIELD_PRIME) {
        n = DEncBIGINTEGER(b, &p->field.prime);
        const AsnOcts oid = oidOf(CID_PRIME_FIELD);
        n = AsnEncAdd(n, BEncAsnOid(b, &oid));
        return encSeq(b, n);
    }
    if (p->fieldKind != SEC_EC_FIELD_BINARY) return ASN_ENCODE_FAIL;
    const SEC_EcBinField_S &f = p->field.binary;
    if (f.basis == SEC_EC_BASIS_TRINOMIAL) {
        n = encInt(b, f.k1);
        const AsnOcts oid = oidOf(CID_TPBASIS);
        n = AsnEncAdd(n, BEncAsnOid(b, &oid));
    } else if (f.basis == SEC_EC_BASIS_PENTANOMIAL) {
        // Written as k3, k2, k1 so that the DER reads k1, k2, k3, the order in which readFieldId
        // takes them. Unlike the single k1 of a trinomial, the three are wrapped in a SEQUENCE of
        // their own.
        n = encInt(b, f.k3);
        n = AsnEncAdd(n, encInt(b, f.k2));
        n = AsnEncAdd(n, encInt(b, f.k1));
        n = encSeq(b, n);
        const AsnOcts oid = oidOf(CID_PPBASIS);
        n = AsnEncAdd(n, BEncAsnOid(b, &oid));
    } else {
        return ASN_ENCODE_FAIL;
    }
    // The degree stands in front of the basis OID in the DER, so it is written after it.
    n = AsnEncAdd(n, encInt(b, f.degree));
    n = encSeq(b, n);
    const AsnOcts oid = oidOf(CID_CHARACTERISTIC_TWO_FIELD);
    n = AsnEncAdd(n, BEncAsnOid(b, &oid));
    return encSeq(b, n);
}

// Emits the cofactor, order, base point, curve, field and version 1 in that order, which
// readSpecified meets the other way round. A null cofactor is simply left out.
uint32_t encSpecified(AsnBuf *b, const SEC_EcPara_S *p) {
    uint32_t n = 0;
    if (p->cofactor != nullptr) n = DEncBIGINTEGER(b, p->cofactor);
    n = AsnEncAdd(n, DEncBIGINTEGER(b, &p->order));
    uint32_t baseLen = 0;
    uint8_t *base = CRYPT_ecPointToOcts(&p->base, &baseLen);
    if (base == nullptr) return ASN_ENCODE_FAIL;
    const AsnOcts baseOcts = octsOf(base, baseLen);
    n = AsnEncAdd(n, BEncAsnOcts(b, &baseOcts));
    // The octets are already in the output buffer, so the temporary copy can go.
    tavu_sftp_free(base);
    const AsnOcts a = octsOf(p->a.value, p->a.length), bb = octsOf(p->b.value, p->b.length);
    // The curve's bytes are counted apart from n, because encSeq needs the length of this SEQUENCE
    // alone. b goes in before a so that a comes first in the DER.
    uint32_t curve = BEncAsnOcts(b, &bb);
    curve = AsnEncAdd(curve, BEncAsnOcts(b, &a));
    n = AsnEncAdd(n, encSeq(b, curve));
    n = AsnEncAdd(n, encFieldId(b, p));
    n = AsnEncAdd(n, encInt(b, 1));
    return encSeq(b, n);
}

// The reads of SpecifiedECDomain; each adds what it took to *used.
bool readHeader(AsnBuf *b, AsnTag want, uint32_t *len, uint32_t *used) {
    // The tag and length bytes are added to the counter of the enclosing level; the contents are
    // left for the caller to count.
    return BDecTag(b, used) == want && BDecLen(b, used, len) == 0 && *len != ASN_INDEF_LEN;
}

bool readU32(AsnBuf *b, uint32_t *v, uint32_t *used) {
    AsnInt i = 0;
    // The value lands in an unsigned field, so a negative INTEGER is refused instead of turning
    // into a huge number.
    if (BDecAsnInt(b, &i, used) != 0 || i < 0) return false;
    *v = static_cast<uint32_t>(i);
    return true;
}

bool readOidCid(AsnBuf *b, uint32_t *cid, uint32_t *used) {
    AsnOcts oid = {0, nullptr};
    if (BDecAsnOid(b, &oid, used) != 0) return false;
    const SEC_OidOcts_S o = {oid.octetLen, oid.octs};
    *cid = SEC_oidToCid(&o);
    // The decoded octets were needed only for the lookup, and the caller keeps just the
    // identifier.
    AsnOctsFree(&oid);
    return true;
}

// Each nested SEQUENCE has its own pair of length and count, and the two must agree before the
// count is added to the level above. For a prime field with a 9-byte OID element and a 35-byte
// INTEGER, inner reaches 44 and must equal len; *used then grows by 44 on top of the 2 header
// bytes.
bool readFieldId(AsnBuf *b, SEC_EcPara_S *p, uint32_t *used) {
    uint32_t len = 0, inner = 0, cid = 0;
    if (!readHeader(b, kSeqTag, &len, used) || !readOidCid(b, &cid, &inner)) return false;
    if (cid == CID_PRIME_FIELD) {
        if (DDecBIGINTEGER(b, &p->field.prime, &inner) != 0) return false;
        p->fieldKind = SEC_EC_FIELD_PRIME;
    } else if (cid == CID_CHARACTERISTIC_TWO_FIELD) {
        SEC_EcBinField_S &f = p->field.binary;
        uint32_t len2 = 0, inner2 = 0, basis = 0;
        if (!readHeader(b, kSeqTag, &len2, &inner) || !readU32(b, &f.degree, &inner2) ||
            !readOidCid(b, &basis, &inner2))
            return false;
        if (basis == CID_TPBASIS) {
            if (!readU32(b, &f.k1, &inner2)) return false;
            f.basis = SEC_EC_BASIS_TRINOMIAL;
        } else if (basis == CID_PPBASIS) {
            uint32_t len3 = 0, inner3 = 0;
            // The three exponents must fill their SEQUENCE exactly, so a missing or a fourth one
            // fails here.
            if (!readHeader(b, kSeqTag, &len3, &inner2) || !readU32(b, &f.k1, &inner3) ||
                !readU32(b, &f.k2, &inner3) || !readU32(b, &f.k3, &inner3) || inner3 != len3)
                return false;
            inner2 += inner3;
            f.basis = SEC_EC_BASIS_PENTANOMIAL;
        } else {
            return false; // a normal basis (or anything else) is not supported
        }
        if (inner2 != len2) return false;
        inner += inner2;
        p->fieldKind = SEC_EC_FIELD_BINARY;
    } else {
        return false;
    }
    if (inner != len) return false;
    *used += inner;
    return true;
}

bool readFieldElement(AsnBuf *b, SEC_BigInt_S *n, uint32_t *used) {
    AsnOcts o = {0, nullptr};
    if (BDecAsnOcts(b, &o, used) != 0) return false;
    // The length comes from the input and n->value has a fixed size, so it is checked before the
    // copy. The octets are freed on both outcomes.
    const bool ok = o.octetLen <= SEC_BIGINT_MAX_BYTES;
    if (ok) {
        n->length = o.octetLen;
        if (o.octetLen != 0) std::memcpy(n->value, o.octs, o.octetLen);
    }
    AsnOctsFree(&o);
    return ok;
}

bool readCurve(AsnBuf *b, SEC_EcPara_S *p, uint32_t *used) {
    uint32_t len = 0, inner = 0;
    if (!readHeader(b, kSeqTag, &len, used) || !readFieldElement(b, &p->a, &inner) ||
        !readFieldElement(b, &p->b, &inner))
        return false;
    // The optional seed is decoded only to step over it and count its bytes; it is not kept. The
    // length test stops the peek from looking past the curve.
    if (inner < len && BPeekTag(b) == AsnMakeTag(ASN_UNIV, ASN_PRIM, ASN_BITSTRING_TAG)) {
        AsnBits seed = {0, nullptr, 0};
        if (BDecAsnBits(b, &seed, &inner) != 0) return false;
        AsnBitsFree(&seed);
    }
    // A curve SEQUENCE of another length is only reported.
    if (inner != len) SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
    *used += inner;
    return true;
}

bool readBase(AsnBuf *b, SEC_EcPara_S *p, uint32_t *used) {
    AsnOcts o = {0, nullptr};
    if (BDecAsnOcts(b, &o, used) != 0) return false;
    SEC_EcPoint_S *pt = CRYPT_octsToECPoint(o.octs, o.octetLen);
    AsnOctsFree(&o);
    if (pt == nullptr) return false;
    // The point is copied by value, so only its shell is freed.
    p->base = *pt;
    tavu_sftp_free(pt);
    return true;
}

bool readSpecified(AsnBuf *b, SEC_EcPara_S *p, uint32_t len, uint32_t *used) {
    uint32_t inner = 0, version = 0;
    // The reads run in DER order and stop at the first failure. Fields already filled stay behind
    // in p, and SEC_decodeEcPara clears them.
    if (!readU32(b, &version, &inner) || version != 1 || !readFieldId(b, p, &inner) || !readCurve(b, p, &inner) ||
        !readBase(b, p, &inner) || DDecBIGINTEGER(b, &p->order, &inner) != 0)
        return false;
    if (inner < len && BPeekTag(b) == kIntTag) {
        if (tavu_sftp_calloc(&p->cofactor, 1, sizeof(SEC_BigInt_S)) != 0) {
            // Keeps the pointer null after a failed allocation, because the caller's cleanup frees
            // p->cofactor.
            p->cofactor = nullptr;
            return false;
        }
        // A failure here leaves the new cofactor attached to p, where SEC_decodeEcPara releases
        // it.
        if (DDecBIGINTEGER(b, p->cofactor, &inner) != 0) return false;
    }
    if (inner != len) return false;
    *used += inner;
    return true;
}

bool readNamed(AsnBuf *b, SEC_EcPara_S *p, AsnTag tag, uint32_t len, uint32_t *used) {
    AsnOcts oid = {0, nullptr};
    if (BDecAsnOidContent(b, tag, len, &oid, used) != 0) return false;
    const SEC_OidOcts_S o = {oid.octetLen, oid.octs};
    const uint32_t cid = SEC_oidToCid(&o);
    AsnOctsFree(&oid);
    // The OID becomes an identifier, then a curve index, then a freshly allocated record; an OID
    // that leads to no curve ends in null and fails the decoding.
    SEC_EcPara_S *named = CRYPT_createECParamsById_ex(SEC_curveCidToIndex(cid));
    if (named == nullptr) return false;
    *p = *named; // the cofactor record goes with it
    tavu_sftp_free(named);
    return true;
}

void wipeFree(void *p, size_t n) {
    if (p == nullptr) return;
    SEC_cleanse(p, n);
    tavu_sftp_free(p);
}

// privateKey is a mandatory pointer, while parameters and publicKey are optional and carry
// explicit tags 0 and 1. SEC_EcParaDesc is the bridge from the engine to the parameter codec in
// this unit.
const AsnMemberDesc kEcPrivMembers[] = {
    ASN_MEMBER(SEC_EcPrivKey_S, version, AsnIntDesc, ASN_TAG_NONE, 0, 0),
    ASN_MEMBER(SEC_EcPrivKey_S, privateKey, AsnOctsDesc, ASN_TAG_NONE, 0, ASN_POINTER),
    ASN_MEMBER(SEC_EcPrivKey_S, parameters, SEC_EcParaDesc, ASN_TAG_EXPLICIT, 0, ASN_POINTER | ASN_OPTIONAL),
    ASN_MEMBER(SEC_EcPrivKey_S, publicKey, AsnBitsDesc, ASN_TAG_EXPLICIT, 1, ASN_POINTER | ASN_OPTIONAL),
};

const AsnTypeFuncs kEcParaFuncs = {SEC_encodeEcPara, SEC_decodeEcPara, SEC_freeEcPara};

// The alternatives of the CHOICE, by which the engine recognises its
// identifiers; the codec above reads and writes them itself.
const AsnTypeDesc kSpecifiedTagDesc = {nullptr, &kEcParaFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 0,
                                       sizeof(SEC_EcPara_S), nullptr};
const AsnMemberDesc kEcParaAlternatives[] = {
    {&AsnNullDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr},
    {&AsnOidDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr},
    {&kSpecifiedTagDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr},
};

} // namespace

// The tag number stays 0 because a CHOICE has no tag of its own; the 3 counts the alternatives.
const AsnTypeDesc SEC_EcParaDesc = {kEcParaAlternatives, &kEcParaFuncs, ASN_UNIV, ASN_CONS, 0, 3,
                                    sizeof(SEC_EcPara_S), nullptr};
const AsnTypeDesc SEC_EcPrivKeyDesc = {kEcPrivMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 4,
                                       sizeof(SEC_EcPrivKey_S), nullptr};

uint32_t SEC_encodeEcPara(AsnBuf *b, void *value, const AsnMemberDesc *) {
    const auto *p = static_cast<const SEC_EcPara_S *>(value);
    uint32_t n = 0;
    // This test has to come first: a zeroed record also has curveId 0 and would otherwise be
    // written out as a full description.
    if (p == nullptr || allZero(p, sizeof(*p))) {
        const AsnNull null = 0;
        // A curve identifier without a usable OID does not fail; it falls through to the full
        // description.
        n = BEncAsnNull(b, &null);
    } else if (p->curveId != 0 && SEC_getOidEntry(p->curveId) != nullptr &&
               SEC_getOidEntry(p->curveId)->oidLength != 0) {
        const AsnOcts oid = oidOf(p->curveId);
        n = BEncAsnOid(b, &oid);
    } else {
        n = encSpecified(b, p);
    }
    if (AsnEncFailed(n) || AsnBufWriteError(b)) {
        SEC_logErrorCode(kSrc, __LINE__, ASN_ENCODE_FAIL);
        return ASN_ENCODE_FAIL;
    }
    return n;
}

// The record should come in zeroed. A NULL leaves it untouched, so it reads as implicitlyCA only
// if it was empty before, and the failure path frees whatever cofactor pointer it holds.
SEC_ErrCode SEC_decodeEcPara(AsnBuf *b, void *value, uint32_t *counter, const AsnMemberDesc *) {
    if (value == nullptr || counter == nullptr) return ASN_DECODE_FAIL;
    auto *p = static_cast<SEC_EcPara_S *>(value);
    uint32_t used = 0, len = 0;
    const AsnTag tag = BDecTag(b, &used);
    bool ok = !AsnBufReadError(b) && BDecLen(b, &used, &len) == 0 && len != ASN_INDEF_LEN;
    if (ok) {
        if (tag == AsnMakeTag(ASN_UNIV, ASN_PRIM, ASN_NULL_TAG))
            ok = len == 0;
        else if (tag == AsnMakeTag(ASN_UNIV, ASN_PRIM, ASN_OID_TAG))
            ok = readNamed(b, p, tag, len, &used);
        else if (tag == kSeqTag)
            ok = readSpecified(b, p, len, &used);
        else
            ok = false;
    }
    if (!ok) {
        // The cofactor must be freed before the memset, which would lose the pointer.
        SEC_freeEcPara(p, nullptr);
        std::memset(p, 0, sizeof(*p));
        SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
        return ASN_DECODE_FAIL;
    }
    *counter += used;
    return 0;
}

// Frees the cofactor but not the record, which belongs to the caller. Clearing the pointer makes a
// second call harmless to the cofactor already released.
void SEC_freeEcPara(void *value, const AsnMemberDesc *) {
    auto *p = static_cast<SEC_EcPara_S *>(value);
    if (p == nullptr) return;
    tavu_sftp_free(p->cofactor);
    p->cofactor = nullptr;
}

uint8_t *TavuEncodeEcPrivKey(const SEC_EcKey_S *body, uint32_t *length) {
    // The length is checked against the fixed size of the number before octsOf hands its bytes on
    // for copying.
    if ((body->kind & SEC_PKEY_KIND_PRIVATE) == 0 || body->priv == nullptr ||
        body->priv->length > SEC_BIGINT_MAX_BYTES)
        return nullptr;
    AsnOcts scalar = {0, nullptr};
    const AsnOcts src = octsOf(body->priv->value, body->priv->length);
    if (AsnOctsCopy(&scalar, &src) != 0) {
        SEC_logErrorCode(kSrc, __LINE__, SEC_ERR_MALLOC_FAIL);
        return nullptr;
    }
    // The record only borrows: scalar and bits live on this stack frame and the parameters stay
    // with the key. It must not be passed to SEC_asnFree, which would release the key's own
    // cofactor.
    SEC_EcPrivKey_S rec = {1, &scalar, body->para, nullptr};
    AsnBits bits = {0, nullptr, 0};
    bool ok = true;
    if (body->pub != nullptr) {
        uint32_t octLen = 0;
        bits.bits = CRYPT_ecPointToOcts(body->pub, &octLen);
        // A BIT STRING is measured in bits: a point of 65 octets gives 520.
        bits.bitLen = 8 * octLen;
        bits.byteLen = octLen;
        ok = bits.bits != nullptr;
        rec.publicKey = &bits;
    }
    uint8_t *der = ok ? SEC_asnEncode(&rec, length, &SEC_EcPrivKeyDesc, 0) : nullptr;
    tavu_sftp_free(bits.bits);
    // The copy of the scalar is wiped before its buffer is released, also when the encoding
    // failed.
    if (scalar.octs != nullptr) SEC_cleanse(scalar.octs, scalar.octetLen);
    AsnOctsFree(&scalar);
    return der;
}

uint8_t *TavuEncodeEcPubKey(const SEC_EcKey_S *body, uint32_t *length) {
    if ((body->kind & SEC_PKEY_KIND_PUBLIC) == 0 || body->pub == nullptr) return nullptr;
    uint8_t *oct = CRYPT_ecPointToOcts(body->pub, length);
    // Keeps the rule that a null result comes with length 0, whatever the conversion left there.
    if (oct == nullptr) *length = 0;
    return oct;
}

SEC_PKEY_S *TavuDecodeEcPrivKey(SEC_PKEY_S *key, uint32_t type, const uint8_t *der, uint32_t length,
                                uint32_t *used) {
    SEC_EcKey_S *body = nullptr;
    if (tavu_sftp_calloc(&body, 1, sizeof *body) != 0) {
        SEC_logErrorCode(kSrc, __LINE__, SEC_ERR_MALLOC_FAIL);
        return nullptr;
    }
    auto *rec = static_cast<SEC_EcPrivKey_S *>(SEC_asnDecode(der, length, used, &SEC_EcPrivKeyDesc, 0));
    // The checks short-circuit, so the scalar's buffer is allocated only once its length is known
    // to fit. Otherwise body->priv stays null from the calloc, which wipeFree accepts.
    bool ok = rec != nullptr && rec->privateKey != nullptr && rec->privateKey->octetLen <= SEC_BIGINT_MAX_BYTES &&
              tavu_sftp_calloc(&body->priv, 1, sizeof(SEC_BigInt_S)) == 0;
    if (ok) {
        body->priv->length = rec->privateKey->octetLen;
        if (body->priv->length != 0) std::memcpy(body->priv->value, rec->privateKey->octs, body->priv->length);
        if (rec->publicKey != nullptr) {
            // Turns the bit count back into octets, 520 into 65. A public key that is present but
            // does not convert fails the whole decoding.
            body->pub = CRYPT_octsToECPoint(rec->publicKey->bits, rec->publicKey->bitLen / 8);
            ok = body->pub != nullptr;
        }
    }
    if (ok) {
        body->kind = SEC_PKEY_KIND_PRIVATE;
        body->para = rec->parameters; // taken over with its cofactor
        // Without this, SEC_asnFree below would release the parameters the body has just taken. If
        // decoding fails earlier, the record still owns them and they are freed with it.
        rec->parameters = nullptr;
        key->type = type;
        key->body = body;
    }
    if (rec != nullptr) {
        // The scalar has to be wiped here, since SEC_asnFree releases the buffer that holds it.
        if (rec->privateKey != nullptr && rec->privateKey->octs != nullptr)
            SEC_cleanse(rec->privateKey->octs, rec->privateKey->octetLen);
        SEC_asnFree(rec, &SEC_EcPrivKeyDesc, 0);
        wipeFree(rec, sizeof *rec);
    }
    if (!ok) {
        *used = 0;
        // key->body is still unset on this path, so the body and its parts are released here and
        // the caller frees only the key.
        wipeFree(body->priv, sizeof(SEC_BigInt_S));
        tavu_sftp_free(body->pub);
        tavu_sftp_free(body);
        SEC_logErrorCode(kSrc, __LINE__, ASN_DECODE_FAIL);
        return nullptr;
    }
    return key;
}

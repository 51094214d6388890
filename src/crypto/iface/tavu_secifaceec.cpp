/*
 * Converts elliptic-curve key bodies to key blobs and back. Encoding collects its intermediate
 * values in one EncodeWork record: the parameters first, then the public point and the private
 * scalar as the kind demands, and assemble copies them into a single buffer. Decoding reads only
 * x, y and d from the blob; the domain parameters come from the copy stored in the codec, so
 * TavuAsymEcCodec_setPara has to run before it for the new key to have them. Records that may hold
 * key material are wiped before they are freed.
 */
#include "crypto/iface/tavu_secifaceec.h"

#include <cstring>

#include "crypto/dsa/tavu_numkey.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kMaxLen = SEC_BIGINT_MAX_BYTES; // a field of this length or more is refused

// The view borrows the record's bytes without copying, so it is valid only as long as the number
// is, and the const_cast means the receiver must not write through it.
TavuByteBuf viewOf(const SEC_BigInt_S &n) { return TavuByteBuf{const_cast<uint8_t *>(n.value), n.length}; }

// A missing record gives SEC_ERR_INVALID_PKEY, an overlong number gives 1. A null cofactor is
// accepted, and the prime's length matters only for a prime field.
uint32_t paraCheck(const SEC_EcPara_S *p) {
    if (p == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuEcParaCheck : Parameter is not set in EC key");
        return SEC_ERR_INVALID_PKEY;
    }
    if (p->a.length >= kMaxLen || p->b.length >= kMaxLen || p->base.x.length >= kMaxLen ||
        p->base.y.length >= kMaxLen || p->order.length >= kMaxLen) {
        SEC_LOG(SEC_LOG_ERROR, "TavuEcParaCheck : Parameter length is not correct");
        return 1;
    }
    if (p->fieldKind == SEC_EC_FIELD_PRIME && p->field.prime.length >= kMaxLen) {
        SEC_LOG(SEC_LOG_ERROR, "TavuEcParaCheck : Prime length is not correct");
        return 1;
    }
    if (p->cofactor != nullptr && p->cofactor->length >= kMaxLen) {
        SEC_LOG(SEC_LOG_ERROR, "TavuEcParaCheck : Cofactor length is not correct");
        return 1;
    }
    return 0;
}

// The values a key blob carries: the encoded forms live in these records.
struct EncodeWork {
    TavuEcdsaKeyGen holder;
    TavuEcpPoint point;
    TavuNumKey scalar;
    // These point at bytes held by the three records above, so they must be copied out before
    // those records are freed.
    TavuByteBuf para, pub, prv;
    uint32_t curveKind;
};

// Has to run before preparePublic, which reads both the curve kind and the holder's parameters set
// here.
uint32_t prepareParameters(EncodeWork *w, const SEC_EcPara_S *para) {
    uint32_t rc = paraCheck(para);
    if (rc != 0) return rc;
    w->curveKind = TavuEcParaCurveKind(para);
    if (w->curveKind == 0) return SEC_ERR_INVALID_PKEY;
    if (!TavuEcParaToKeyGen(&w->holder, para, w->curveKind)) return 1;
    uint32_t status = 0;
    w->para = TavuEcPara_encode(&w->holder.para, &status);
    if (status == SEC_ERR_MALLOC_FAIL) SEC_LOG(SEC_LOG_ERROR, "TavuEcKeyPreEncodePara : Memory Allocation failed");
    return status;
}

// Loads the point as given, restores y when the point is marked compressed, then encodes it. The
// encoding must come last so that it sees the recovered y.
uint32_t preparePublic(EncodeWork *w, const SEC_EcPoint_S *pub) {
    if (pub == nullptr) return SEC_ERR_INVALID_PKEY;
    if (pub->x.length >= kMaxLen || pub->y.length >= kMaxLen) return 1;
    if (!TavuEcpPoint_set(&w->point, viewOf(pub->x), viewOf(pub->y))) return 1;
    if (pub->compressed == 1) {
        // Only a prime-field point is recovered from x and the parity of y.
        TavuEcpPoint inf;
        TavuEcpPoint_init(&inf);
        // Numbers are big-endian, so the lowest bit of the last byte gives the parity: a final
        // 0x35 gives 1, 0x34 gives 0. An empty y counts as even.
        const uint32_t parity = pub->y.length > 0 ? pub->y.value[pub->y.length - 1] & 1 : 0;
        if (w->curveKind != TAVU_EC_FIELD_PRIME ||
            TavuEcpPointDecompress(&inf, &w->holder.para, &w->point, &w->point, parity) != 1)
            return 1;
    }
    uint32_t status = 0;
    w->pub = TavuEcpPoint_encode(&w->point, &status);
    if (status == SEC_ERR_MALLOC_FAIL) SEC_LOG(SEC_LOG_ERROR, "TavuEcKeyPreEncodePubKey : Memory Allocation failed");
    return status;
}

// The length is tested before the scalar is decoded, so an overlong value never reaches the number
// code.
uint32_t preparePrivate(EncodeWork *w, const SEC_BigInt_S *prv) {
    if (prv == nullptr) return SEC_ERR_INVALID_PKEY;
    if (prv->length >= kMaxLen || !TavuNumKey_decodeExact(&w->scalar, prv->value, prv->length)) return 1;
    uint32_t status = 0;
    w->prv = TavuNumKey_encodeExact(&w->scalar, &status);
    if (status == SEC_ERR_MALLOC_FAIL) SEC_LOG(SEC_LOG_ERROR, "TavuEcKeyEncodePara : Memory Allocation failed");
    return status;
}

// [value][curve kind, u32 little-endian][parameter blob]
uint32_t putHalf(uint8_t *dst, TavuByteBuf value, uint32_t curveKind, TavuByteBuf para) {
    std::memcpy(dst, value.data, value.length);
    // Curve kind 3 becomes the bytes 03 00 00 00, whatever the byte order of the machine.
    for (uint32_t i = 0; i < 4; i++) dst[value.length + i] = static_cast<uint8_t>(curveKind >> (8 * i));
    std::memcpy(dst + value.length + 4, para.data, para.length);
    return value.length + 4 + para.length;
}

// A pair gets a 16-bit length before each half, a single half gets none. With a 70-byte point, a
// 34-byte scalar and 200 bytes of parameters, the halves are 274 and 238 bytes and the total is
// 516: the private length sits at offset 276 and its half at 278.
uint32_t assemble(TavuAsymKey *blob, const EncodeWork *w, uint32_t kind) {
    const uint32_t pubLen = kind & SEC_PKEY_KIND_PUBLIC ? w->pub.length + 4 + w->para.length : 0;
    const uint32_t prvLen = kind & SEC_PKEY_KIND_PRIVATE ? w->prv.length + 4 + w->para.length : 0;
    const uint32_t total = kind == SEC_PKEY_KIND_PAIR ? pubLen + prvLen + 4 : pubLen + prvLen;
    // The half lengths must fit their 16-bit prefixes. The total is held to the same 65535 limit,
    // even for a single half.
    if (pubLen > 0xffff || prvLen > 0xffff || total > 0xffff) return SEC_ERR_INVALID_PKEY;
    uint8_t *buf = nullptr;
    if (tavu_sftp_malloc(&buf, total) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymEcCodec_keyEncode : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    if (kind == SEC_PKEY_KIND_PAIR) {
        TavuPutU16(buf, pubLen);
        putHalf(buf + 2, w->pub, w->curveKind, w->para);
        TavuPutU16(buf + 2 + pubLen, prvLen);
        putHalf(buf + 4 + pubLen, w->prv, w->curveKind, w->para);
    } else if (kind == SEC_PKEY_KIND_PUBLIC) {
        putHalf(buf, w->pub, w->curveKind, w->para);
    } else {
        putHalf(buf, w->prv, w->curveKind, w->para);
    }
    // The blob is filled in only after the last step that can fail, so an error leaves it as it
    // was. From here the buffer belongs to the blob.
    blob->buffer = buf;
    blob->length = total;
    blob->kind = kind;
    return 0;
}

// The range check comes first because the later steps test the kind as bits: a pair has both the
// public and the private bit set and so runs both steps. The first failure stops the rest.
uint32_t encode(EncodeWork *w, TavuAsymKey *blob, const SEC_EcKey_S *body) {
    if (body->kind < SEC_PKEY_KIND_PUBLIC || body->kind > SEC_PKEY_KIND_PAIR) return SEC_ERR_INVALID_PKEY;
    uint32_t rc = prepareParameters(w, body->para);
    if (rc == 0 && (body->kind & SEC_PKEY_KIND_PUBLIC)) rc = preparePublic(w, body->pub);
    if (rc == 0 && (body->kind & SEC_PKEY_KIND_PRIVATE)) rc = preparePrivate(w, body->priv);
    if (rc == 0) rc = assemble(blob, w, body->kind);
    return rc;
}

// Gives zeroed memory without running a constructor, so it suits plain records only; members that
// need one are initialised by the caller. Null means the allocation failed.
template <class T> T *newZeroed() {
    T *p = nullptr;
    if (tavu_sftp_calloc(&p, 1, sizeof(T)) != 0) return nullptr;
    return p;
}

// The size must be that of the whole record, or the tail stays unwiped. Null is ignored, which
// lets callers release half-built records.
void wipeFree(void *p, size_t size) {
    if (p == nullptr) return;
    SEC_cleanse(p, size);
    tavu_sftp_free(p);
}

// Accepts a body whose members were only partly allocated. The cofactor is released before the
// parameter record, since that record holds the only pointer to it, and the body goes last for the
// same reason.
void releaseBody(SEC_EcKey_S *body) {
    if (body->para != nullptr) wipeFree(body->para->cofactor, sizeof(SEC_BigInt_S));
    wipeFree(body->para, sizeof(SEC_EcPara_S));
    wipeFree(body->pub, sizeof(SEC_EcPoint_S));
    wipeFree(body->priv, sizeof(SEC_BigInt_S));
    wipeFree(body, sizeof(SEC_EcKey_S));
}

// The first number element of a half into a number record; false when it
// runs past the half or is too long.
bool readFirst(TavuBlobReader *r, SEC_BigInt_S *n) {
    TavuBlobReader_bigInt(r, n);
    return r->ok;
}

// Bytes of a field element: those of p, or (m + 7) / 8.
uint32_t fieldBytes(const SEC_EcPara_S &p) {
    // Rounds up to whole bytes: degree 233 gives (233 + 7) / 8 = 30.
    if (p.fieldKind == SEC_EC_FIELD_BINARY) return (p.field.binary.degree + 7) / 8;
    const SEC_BigInt_S &prime = p.field.prime;
    // Leading zero bytes do not count: a prime stored in 68 bytes with two leading zeros gives 66.
    // An empty or all-zero prime gives 0.
    uint32_t skip = 0;
    while (skip < prime.length && prime.value[skip] == 0) skip++;
    return prime.length - skip;
}

// A coordinate as exactly the field's byte length, as the octet form of
// the point needs it (the blob's element may be longer or shorter).
void toFieldLength(SEC_BigInt_S *n, uint32_t len) {
    // For a 4-byte field, 00 00 00 00 12 34 has skip 4 and sig 2; the two bytes move to offset 2
    // and the result is 00 00 12 34 with length 4.
    uint32_t skip = 0;
    while (skip < n->length && n->value[skip] == 0) skip++;
    const uint32_t sig = n->length - skip;
    // A value with more significant bytes than the field is left unchanged rather than cut, as is
    // one whose target length would overrun the record.
    if (sig > len || len > SEC_BIGINT_MAX_BYTES) return;
    // The source and target may overlap, hence memmove. It must precede the memset, which clears
    // leading bytes where the digits may still be lying.
    std::memmove(n->value + (len - sig), n->value + skip, sig);
    std::memset(n->value, 0, len - sig);
    n->length = len;
}

} // namespace

const TavuAsymCodecClass TavuAsymEcCodec_class = {{TavuClassHdr(TavuAsymCodec_class), TavuAsymEcCodec_destroy},
                                                  TavuAsymEcCodec_keyEncode, TavuAsymEcCodec_keyDecode};

// Zeroing the parameters makes the cofactor pointer null, which setPara and destroy depend on
// because both free whatever it points to.
void TavuAsymEcCodec_ctor(TavuAsymEcCodec *codec) {
    if (codec == nullptr) return;
    codec->obj.cls = TavuClassHdr(TavuAsymEcCodec_class);
    std::memset(&codec->para, 0, sizeof(codec->para));
}

void TavuAsymEcCodec_destroy(void *self) {
    TavuAsymEcCodec *codec = static_cast<TavuAsymEcCodec *>(self);
    if (codec == nullptr) return;
    wipeFree(codec->para.cofactor, sizeof(SEC_BigInt_S));
    // Clearing the pointer keeps a second destroy, or a later setPara, from freeing the same
    // record again.
    codec->para.cofactor = nullptr;
}

uint32_t TavuAsymEcCodec_setPara(TavuAsymEcCodec *codec, const SEC_EcPara_S *para) {
    if (codec == nullptr || para == nullptr) return SEC_ERR_INVALID_ARG;
    // The new cofactor is allocated and filled before the old one is freed, so a failed allocation
    // leaves the codec's present parameters intact.
    SEC_BigInt_S *cofactor = nullptr;
    if (para->cofactor != nullptr) {
        cofactor = newZeroed<SEC_BigInt_S>();
        if (cofactor == nullptr) {
            SEC_LOG(SEC_LOG_ERROR, "TavuAsymEcCodec_setPara : Memory Allocation failed");
            return SEC_ERR_MALLOC_FAIL;
        }
        *cofactor = *para->cofactor;
    }
    wipeFree(codec->para.cofactor, sizeof(SEC_BigInt_S));
    codec->para = *para;
    // The record assignment has just copied the caller's pointer; replacing it with the private
    // copy keeps the two from sharing one cofactor.
    codec->para.cofactor = cofactor;
    return 0;
}

uint32_t TavuEcParaCurveKind(const SEC_EcPara_S *para) {
    if (para->fieldKind == SEC_EC_FIELD_PRIME) return TAVU_EC_FIELD_PRIME;
    if (para->fieldKind != SEC_EC_FIELD_BINARY) return 0;
    if (para->field.binary.basis == SEC_EC_BASIS_TRINOMIAL) return TAVU_EC_FIELD_TRINOMIAL;
    if (para->field.binary.basis == SEC_EC_BASIS_PENTANOMIAL) return TAVU_EC_FIELD_PENTANOMIAL;
    return 0;
}

// The constructor must match the curve kind, prime or binary, and must run before the numbers are
// set. The result is that of TavuEcdsaKeyGen_setPara.
int TavuEcParaToKeyGen(TavuEcdsaKeyGen *gen, const SEC_EcPara_S *para, uint32_t curveKind) {
    const bool prime = curveKind == TAVU_EC_FIELD_PRIME;
    if (prime)
        TavuEcdsaPKeyGen_ctor(gen);
    else
        TavuEcdsa2PbKeyGen_ctor(gen);
    if (para->base.compressed == 1) TavuEcdsaKeyGen_setCheck(gen, 1);
    const SEC_EcBinField_S &bin = para->field.binary;
    // The binary exponents go in as degree, k1, k1, k2, k3, with k1 filling two slots. A prime
    // field passes five zeros.
    const uint32_t exps[5] = {prime ? 0 : bin.degree, prime ? 0 : bin.k1, prime ? 0 : bin.k1, prime ? 0 : bin.k2,
                              prime ? 0 : bin.k3};
    const TavuByteBuf none{nullptr, 0};
    return TavuEcdsaKeyGen_setPara(gen, curveKind, exps, prime ? viewOf(para->field.prime) : none, viewOf(para->a),
                                   viewOf(para->b), viewOf(para->base.x), viewOf(para->base.y), viewOf(para->order),
                                   para->cofactor != nullptr ? viewOf(*para->cofactor) : none);
}

uint32_t TavuAsymEcCodec_keyEncode(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key) {
    if (codec == nullptr) return 1;
    if (blob == nullptr || key == nullptr || key->body == nullptr) return SEC_ERR_INVALID_PKEY;
    EncodeWork *w = newZeroed<EncodeWork>();
    if (w == nullptr) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymEcCodec_keyEncode : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    // All three records are set up before encode, which can return early, because the teardown
    // below runs on success and failure alike.
    TavuEcdsaPKeyGen_ctor(&w->holder);
    TavuEcpPoint_init(&w->point);
    TavuNumKey_init(&w->scalar);
    const uint32_t rc = encode(w, blob, static_cast<const SEC_EcKey_S *>(key->body));
    // Safe to release only now, since assemble has already copied the encoded bytes into the
    // blob's own buffer.
    TavuObject_destroy(&w->holder);
    TavuEcpPoint_free(&w->point);
    TavuNumKey_free(&w->scalar);
    wipeFree(w, sizeof(*w));
    return rc;
}

uint32_t TavuAsymEcCodec_keyDecode(void *self, SEC_PKEY_S *key, const TavuAsymKey *blob) {
    TavuAsymEcCodec *codec = static_cast<TavuAsymEcCodec *>(self);
    if (codec == nullptr) return 1;
    if (key == nullptr || blob == nullptr || blob->buffer == nullptr) return SEC_ERR_INVALID_PKEY;
    SEC_EcKey_S *body = newZeroed<SEC_EcKey_S>();
    if (body != nullptr) {
        body->para = newZeroed<SEC_EcPara_S>();
        body->pub = newZeroed<SEC_EcPoint_S>();
        body->priv = newZeroed<SEC_BigInt_S>();
    }
    bool ok = body != nullptr && body->para != nullptr && body->pub != nullptr && body->priv != nullptr;
    if (ok) {
        *body->para = codec->para;
        // The copied record still points to the codec's cofactor. Clearing that first means a
        // failed allocation below makes releaseBody skip it, instead of freeing memory the codec
        // owns.
        body->para->cofactor = nullptr;
        if (codec->para.cofactor != nullptr) {
            body->para->cofactor = newZeroed<SEC_BigInt_S>();
            ok = body->para->cofactor != nullptr;
            if (ok) *body->para->cofactor = *codec->para.cofactor;
        }
    }
    if (!ok) {
        if (body != nullptr) releaseBody(body);
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymEcCodec_keyDecode : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuBlobReader r;
    TavuBlobReader_init(&r, TavuByteBuf{blob->buffer, blob->length});
    const uint32_t pubLen = TavuBlobReader_u16(&r);
    ok = r.ok && pubLen <= r.left;
    if (ok) {
        TavuBlobReader half;
        // The bounded reader keeps x and y inside the public half. The curve kind and parameter
        // blob behind them are not parsed; advancing by pubLen steps over them.
        TavuBlobReader_init(&half, TavuByteBuf{const_cast<uint8_t *>(r.pos), pubLen});
        ok = readFirst(&half, &body->pub->x) && readFirst(&half, &body->pub->y);
        r.pos += pubLen;
        r.left -= pubLen;
    }
    if (ok) {
        TavuBlobReader_u16(&r); // the private half's length
        // Only d is taken; the curve kind and parameters that follow it are ignored.
        ok = readFirst(&r, body->priv);
    }
    if (!ok) {
        releaseBody(body);
        return SEC_ERR_INVALID_PKEY;
    }
    // The field length comes from the codec's parameters, copied into the body above, not from the
    // blob.
    toFieldLength(&body->pub->x, fieldBytes(*body->para));
    toFieldLength(&body->pub->y, fieldBytes(*body->para));
    // Both coordinates were read in full, so y needs no recovery when this key is encoded again.
    body->pub->compressed = 0;
    body->kind = SEC_PKEY_KIND_PAIR;
    key->body = body;
    return 0;
}

/*
 * Converts DSA and Diffie-Hellman key bodies to key blobs and back. Encoding checks the lengths of
 * the numbers it will write, then hands writeBodyHalf to TavuAsymKey_encodeHalves as the callback
 * that lays out one half. Decoding allocates a body and its parameter record, reads the public
 * half through a bounded reader, then the private half. Both halves carry the three parameters, so
 * either can be used alone. The key is touched only once decoding has succeeded.
 */
#include "crypto/iface/tavu_secifacedsa.h"

#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kDsaScratch = 4190;

bool fits(const SEC_BigInt_S &n) { return n.length <= SEC_BIGINT_MAX_BYTES; }

uint32_t writeHalf(uint8_t *dst, const SEC_BigInt_S &value, const SEC_DlPara_S *para) {
    uint32_t at = TavuPutLenOcts(dst, value.value, value.length);
    at += TavuPutLenOcts(dst + at, para->first.value, para->first.length);
    at += TavuPutLenOcts(dst + at, para->second.value, para->second.length);
    at += TavuPutLenOcts(dst + at, para->third.value, para->third.length);
    return at;
}

// The body must be a SEC_DlKey_S with its parameters set; keyEncode ensures both before it passes
// this function on.
uint32_t writeBodyHalf(uint8_t *dst, const void *body, bool privateHalf) {
    const auto *dl = static_cast<const SEC_DlKey_S *>(body);
    return writeHalf(dst, privateHalf ? dl->priv : dl->pub, dl->para);
}

void readHalf(TavuBlobReader *r, SEC_BigInt_S *value, SEC_DlPara_S *para) {
    TavuBlobReader_bigInt(r, value);
    TavuBlobReader_bigInt(r, &para->first);
    TavuBlobReader_bigInt(r, &para->second);
    TavuBlobReader_bigInt(r, &para->third);
}

} // namespace

// The codec has no fields beyond its object header, so its destroy slot is an empty method.
const TavuAsymCodecClass TavuAsymDsaCodec_class = {{TavuClassHdr(TavuAsymCodec_class), TavuEmptyMethod},
                                                   TavuAsymDsaCodec_keyEncode, TavuAsymDsaCodec_keyDecode};

void TavuAsymDsaCodec_ctor(TavuAsymDsaCodec *codec) { codec->obj.cls = TavuClassHdr(TavuAsymDsaCodec_class); }

uint32_t TavuAsymDsaCodec_keyEncode(void *codec, TavuAsymKey *blob, const SEC_PKEY_S *key) {
    if (codec == nullptr) return 1;
    if (blob == nullptr || key == nullptr || key->body == nullptr) return SEC_ERR_INVALID_PKEY;
    const auto *dl = static_cast<const SEC_DlKey_S *>(key->body);
    const SEC_DlPara_S *para = dl->para;
    if (para == nullptr || !fits(para->first) || !fits(para->second) || !fits(para->third))
        return SEC_ERR_INVALID_PKEY;
    bool wantPub = dl->kind == SEC_PKEY_KIND_PUBLIC || dl->kind == SEC_PKEY_KIND_PAIR;
    bool wantPriv = dl->kind == SEC_PKEY_KIND_PRIVATE || dl->kind == SEC_PKEY_KIND_PAIR;
    if (!wantPub && !wantPriv) return SEC_ERR_INVALID_PKEY;
    // Only the values that will be written are checked, so a public key may hold an unusable
    // private length and still encode.
    if ((wantPub && !fits(dl->pub)) || (wantPriv && !fits(dl->priv))) return SEC_ERR_INVALID_PKEY;
    return TavuAsymKey_encodeHalves(blob, dl->kind, kDsaScratch, writeBodyHalf, dl,
                                    "TavuAsymDsaCodec_keyEncode : Memory Allocation failed");
}

uint32_t TavuAsymDsaCodec_keyDecode(void *codec, SEC_PKEY_S *key, const TavuAsymKey *blob) {
    if (codec == nullptr) return 1;
    if (key == nullptr || blob == nullptr || blob->buffer == nullptr) return SEC_ERR_INVALID_PKEY;
    SEC_DlKey_S *dl = nullptr;
    if (tavu_sftp_calloc(&dl, 1, sizeof *dl) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymDsaCodec_keyDecode : Memory Allocation failed");
        return SEC_ERR_MALLOC_FAIL;
    }
    if (tavu_sftp_calloc(&dl->para, 1, sizeof(SEC_DlPara_S)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "TavuAsymDsaCodec_keyDecode : Memory Allocation failed");
        tavu_sftp_free(dl);
        return SEC_ERR_MALLOC_FAIL;
    }
    TavuBlobReader r;
    TavuBlobReader_init(&r, TavuByteBuf{blob->buffer, blob->length});
    uint32_t pubLen = TavuBlobReader_u16(&r);
    TavuBlobReader half;
    // A length that runs past the blob yields an empty reader with ok already false, so the parse
    // is refused without reading outside the buffer.
    TavuBlobReader_init(&half, TavuByteBuf{const_cast<uint8_t *>(r.pos), r.ok && pubLen <= r.left ? pubLen : 0});
    half.ok = r.ok && pubLen <= r.left;
    readHalf(&half, &dl->pub, dl->para);
    // The public half must be used up exactly; bytes left over in it make the blob invalid.
    bool ok = half.ok && half.left == 0;
    if (ok) {
        r.pos += pubLen;
        r.left -= pubLen;
        TavuBlobReader_u16(&r); // the private half's length
        // This overwrites the parameters read from the public half, so the finished body holds the
        // private half's copies.
        readHalf(&r, &dl->priv, dl->para);
        ok = r.ok;
    }
    if (!ok) {
        // The parameter record goes first because its only pointer lives in dl, which is wiped
        // next.
        SEC_cleanse(dl->para, sizeof(SEC_DlPara_S));
        tavu_sftp_free(dl->para);
        SEC_cleanse(dl, sizeof *dl);
        tavu_sftp_free(dl);
        return SEC_ERR_INVALID_PKEY;
    }
    dl->kind = SEC_PKEY_KIND_PAIR;
    key->body = dl;
    return 0;
}

// HMAC (RFC 2104) over the digest classes.
#include "crypto/mac/tavu_hmac.h"

#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_md4.h"
#include "crypto/hash/tavu_md5.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/hash/tavu_sha256.h"
#include "crypto/hash/tavu_sha512.h"
#include "crypto/hash/tavu_sm3.h"
#include "tavu_sftposal.h"

namespace {

// What an HMAC member needs of its hash class.
struct HashKind {
    // Size for the heap allocation, as the hash type is not known at run time.
    uint32_t objSize;
    void (*ctor)(void *obj);
    uint32_t block; // B
};

// Gives the typed constructors one common signature, so that they fit the ctor field.
template <class T, void (*Ctor)(T *)> void construct(void *obj) { Ctor(static_cast<T *>(obj)); }

const HashKind kMd4 = {sizeof(TavuMd4), construct<TavuMd4, TavuMd4_ctor>, 64};
const HashKind kMd5 = {sizeof(TavuMd5), construct<TavuMd5, TavuMd5_ctor>, 64};
const HashKind kSha1 = {sizeof(TavuSha1), construct<TavuSha1, TavuSha1_ctor>, 64};
const HashKind kSha224 = {sizeof(TavuSha224), construct<TavuSha224, TavuSha224_ctor>, 64};
const HashKind kSha256 = {sizeof(TavuSha256), construct<TavuSha256, TavuSha256_ctor>, 64};
// SHA-384 and SHA-512 work on 128-byte blocks, the other hashes here on 64. The value sets both
// the pad length and the limit above which a key is hashed.
const HashKind kSha384 = {sizeof(TavuSha384), construct<TavuSha384, TavuSha384_ctor>, 128};
const HashKind kSha512 = {sizeof(TavuSha512), construct<TavuSha512, TavuSha512_ctor>, 128};
const HashKind kSm3 = {sizeof(TavuSm3), construct<TavuSm3, TavuSm3_ctor>, 64};

// The largest block of the kinds above; the key function sizes its pads by it.
constexpr uint32_t kMaxBlock = 128;
constexpr uint32_t kMaxObj = sizeof(TavuSha512);
// The key function hashes long keys in a stack object of kMaxObj bytes.
static_assert(sizeof(TavuMd4) <= kMaxObj && sizeof(TavuMd5) <= kMaxObj && sizeof(TavuSha1) <= kMaxObj &&
              sizeof(TavuSha256) <= kMaxObj && sizeof(TavuSm3) <= kMaxObj);

// Returns a constructed hash object owned by the caller, or null when the allocation fails.
void *newHash(const HashKind &kind) {
    void *obj = nullptr;
    if (tavu_sftp_malloc(&obj, kind.objSize) != 0) return nullptr;
    kind.ctor(obj);
    return obj;
}

// Destroys the contents before freeing the memory, then clears the pointer so that a repeated call
// does nothing.
void freeHash(void **obj) {
    if (*obj == nullptr) return;
    TavuObject_destroy(*obj);
    tavu_sftp_free(*obj);
    *obj = nullptr;
}

// Both pointers are nulled before the first allocation, so the object can be destroyed after a
// failure at any step.
int hmacCtor(TavuHmac *h, const TavuDigestClass *cls, const HashKind &kind) {
    h->obj.cls = &cls->base.hdr;
    h->inner = nullptr;
    h->outer = nullptr;
    h->inner = newHash(kind);
    if (h->inner == nullptr) return 0;
    h->outer = newHash(kind);
    if (h->outer == nullptr) {
        // Leaves no half-built object: either both hashes exist or neither does.
        freeHash(&h->inner);
        return 0;
    }
    return 1;
}

// Feeds the key pads into hashes fresh from the constructor. Nothing is reset here, so it has to
// run once, before any data; a second key would be absorbed on top of the first.
int hmacSetKey(TavuHmac *h, const HashKind &kind, const uint8_t *key, uint32_t keyLen) {
    if (h->inner == nullptr || h->outer == nullptr) return 0;
    const uint32_t b = kind.block;
    uint8_t k[kMaxBlock] = {0}, ipad[kMaxBlock] = {0}, opad[kMaxBlock] = {0};
    // A key of exactly b bytes is used as it is. For SHA-256 a 100-byte key is replaced by its
    // 32-byte digest, and the other 32 bytes of the block stay zero.
    if (keyLen > b) {
        // Raw storage for whichever hash the kind names, aligned for 64-bit members.
        alignas(8) uint8_t tmp[kMaxObj];
        kind.ctor(tmp);
        TavuDigest_update(tmp, key, keyLen);
        TavuDigest_final(tmp, k);
        keyLen = TavuDigest_size(tmp);
        TavuObject_destroy(tmp);
    } else if (keyLen != 0) {
        std::memcpy(k, key, keyLen);
    }
    // Runs over the whole block, so the zero padding is masked too: a key byte 0x0B gives 0x3D and
    // 0x57, a padding byte 0x36 and 0x5C.
    for (uint32_t i = 0; i < b; i++) {
        ipad[i] = k[i] ^ 0x36;
        opad[i] = k[i] ^ 0x5C;
    }
    TavuDigest_update(h->inner, ipad, b);
    TavuDigest_update(h->outer, opad, b);
    SEC_cleanse(k, b);
    SEC_cleanse(ipad, b);
    SEC_cleanse(opad, b);
    return 1;
}

} // namespace

void TavuHmac_destroy(void *self) {
    TavuHmac *h = static_cast<TavuHmac *>(self);
    freeHash(&h->inner);
    freeHash(&h->outer);
}

// The result is 0 once the object has been destroyed.
uint32_t TavuHmac_size(const void *self) {
    const TavuHmac *h = static_cast<const TavuHmac *>(self);
    return h->inner == nullptr ? 0 : TavuDigest_size(h->inner);
}

// Only the inner hash sees the message; the outer one waits with its pad absorbed until final.
int TavuHmac_update(void *self, const uint8_t *data, uint32_t len) {
    TavuHmac *h = static_cast<TavuHmac *>(self);
    if (h->inner == nullptr) return 0;
    return TavuDigest_update(h->inner, data, len);
}

int TavuHmac_final(void *self, uint8_t *out) {
    TavuHmac *h = static_cast<TavuHmac *>(self);
    if (h->inner == nullptr || h->outer == nullptr) return 0;
    // out first serves as the buffer for the inner digest, so it needs room for the full digest
    // even if the caller wants a shorter MAC.
    TavuDigest_final(h->inner, out);
    TavuDigest_update(h->outer, out, TavuDigest_size(h->outer));
    // Overwrites the inner digest with the MAC. Both hashes are now finished and no longer hold
    // their pads, so the next message needs a newly constructed and keyed object.
    TavuDigest_final(h->outer, out);
    return 1;
}

// Binds one kind to both the constructor and the key function; they must agree, because the pads
// have to fill exactly one block of the hash that was allocated.
#define TAVU_HMAC_DEFINE(Name, kind)                                                               \
    const TavuDigestClass Name##_class = TavuDigest_makeClass(                                     \
        TavuHmac_destroy, TavuHmac_size, TavuHmac_update, TavuDigest_emptyCopy, TavuHmac_final,    \
        TavuDigest_emptyReset);                                                                    \
    int Name##_ctor(TavuHmac *self) { return hmacCtor(self, &Name##_class, kind); }                \
    int Name##_setKey(TavuHmac *self, const uint8_t *key, uint32_t keyLen) {                       \
        return hmacSetKey(self, kind, key, keyLen);                                                \
    }
// A further member needs a HashKind above and a matching declaration in the header.
TAVU_HMAC_DEFINE(TavuHmacMd4, kMd4)
TAVU_HMAC_DEFINE(TavuHmacMd5, kMd5)
TAVU_HMAC_DEFINE(TavuHmacSha1, kSha1)
TAVU_HMAC_DEFINE(TavuHmacSha224, kSha224)
TAVU_HMAC_DEFINE(TavuHmacSha256, kSha256)
TAVU_HMAC_DEFINE(TavuHmacSha384, kSha384)
TAVU_HMAC_DEFINE(TavuHmacSha512, kSha512)
TAVU_HMAC_DEFINE(TavuHmacSm3, kSm3)
#undef TAVU_HMAC_DEFINE

// Word loads, stores and rotations shared by the digest cores (the block
// ciphers take their byte orders from here too).
#ifndef TAVU_CRYPTO_HASH_BYTES_H
#define TAVU_CRYPTO_HASH_BYTES_H

#include <cstdint>
#include <cstring>

#include "crypto/common/sec_common.h"
#include "crypto/common/tavu_object.h"
#include "tavu_sftposal.h"

namespace tavu_hash {

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }
inline uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << ((64 - n) & 63)); }

inline uint32_t load32le(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}
inline uint32_t load32be(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}
inline uint64_t load64be(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
inline void store32le(uint8_t *p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}
inline void store32be(uint8_t *p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}
inline void store64be(uint8_t *p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}
inline void store64le(uint8_t *p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

#if defined(__x86_64__) || defined(__i386__)
// True when the processor has the SHA-1/SHA-256 instructions (and the SSE4.1
// and SSSE3 ones their cores use).
inline bool cpuHasShaExtensions() {
    static const bool has = tavu_sftp_cpu_has(TAVU_CPU_SHA) && tavu_sftp_cpu_has(TAVU_CPU_SSE41) &&
                            tavu_sftp_cpu_has(TAVU_CPU_SSSE3);
    return has;
}

// True when the processor has BMI2, whose non-destructive rotations speed up
// the scalar cores.
inline bool cpuHasBmi2() {
    static const bool has = tavu_sftp_cpu_has(TAVU_CPU_BMI2) != 0;
    return has;
}
#define TAVU_HASH_X86 1
#endif

// Defines `void name(Word h[8], const uint8_t *blocks, uint32_t count)`,
// which runs body (an always-inline compression function) built for BMI2
// when the processor has it, else the plain build.
#ifdef TAVU_HASH_X86
#define TAVU_HASH_BMI2_COMPRESS(name, body, Word)                                                  \
    void name##Plain(Word h[8], const uint8_t *p, uint32_t count) { body(h, p, count); }          \
    __attribute__((target("bmi2"))) void name##Bmi2(Word h[8], const uint8_t *p, uint32_t count) { \
        body(h, p, count);                                                                         \
    }                                                                                              \
    void name(Word h[8], const uint8_t *p, uint32_t count) {                                       \
        if (tavu_hash::cpuHasBmi2()) name##Bmi2(h, p, count);                                      \
        else name##Plain(h, p, count);                                                             \
    }
#else
#define TAVU_HASH_BMI2_COMPRESS(name, body, Word)                                                  \
    void name(Word h[8], const uint8_t *p, uint32_t count) { body(h, p, count); }
#endif

// Buffers message bytes into whole blocks of BLOCK bytes: completes a pending
// block first, then hands runs of whole blocks straight from the caller's
// data to compress(blocks pointer, count), and keeps the rest pending.
template <uint32_t BLOCK, class Compress>
inline void absorb(uint8_t *pending, uint32_t &num, const uint8_t *data, uint32_t len, Compress compress) {
    if (num != 0) {
        uint32_t take = BLOCK - num;
        if (len < take) {
            std::memcpy(pending + num, data, len);
            num += len;
            return;
        }
        std::memcpy(pending + num, data, take);
        compress(pending, 1);
        data += take;
        len -= take;
        num = 0;
    }
    if (len >= BLOCK) {
        compress(data, len / BLOCK);
        data += len - len % BLOCK;
        len %= BLOCK;
    }
    if (len != 0) std::memcpy(pending, data, len);
    num = len;
}

// Appends the padding of the Merkle-Damgard digests to the pending bytes:
// 0x80, zeros (a second block when the LEN length bytes no longer fit) and
// the length bytes at the end of the block, compressing as it goes.
template <uint32_t BLOCK, uint32_t LEN, class Compress>
inline void pad(uint8_t *pending, uint32_t num, const uint8_t *lengthBytes, Compress compress) {
    pending[num++] = 0x80;
    if (num > BLOCK - LEN) {
        std::memset(pending + num, 0, BLOCK - num);
        compress(pending, 1);
        num = 0;
    }
    std::memset(pending + num, 0, BLOCK - LEN - num);
    std::memcpy(pending + BLOCK - LEN, lengthBytes, LEN);
    compress(pending, 1);
}

// Slot bodies shared by the digest classes: the state is everything after
// the descriptor pointer.
template <class T> inline void wipeState(void *self) {
    SEC_cleanse(static_cast<uint8_t *>(self) + sizeof(TavuObject), sizeof(T) - sizeof(TavuObject));
}
template <class T> inline int copyState(void *self, const void *other) {
    if (other == nullptr) return 0;
    std::memcpy(static_cast<uint8_t *>(self) + sizeof(TavuObject),
                static_cast<const uint8_t *>(other) + sizeof(TavuObject), sizeof(T) - sizeof(TavuObject));
    return 1;
}

} // namespace tavu_hash

#endif

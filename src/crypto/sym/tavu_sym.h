// Interfaces of the symmetric components: block ciphers and their two
// directions, stream ciphers, modes of operation, paddings and the buffering
// cipher drivers. Each descriptor struct begins with its parent's descriptor,
// so the slots stay in the order the interfaces number them.
#ifndef TAVU_CRYPTO_SYM_H
#define TAVU_CRYPTO_SYM_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/tavu_object.h"

// Block cipher: 1 destroy (wipes the key schedule); 2 block size in bytes;
// 3 reserved; 4 setKey -> non-zero when the key length is accepted;
// 5 process(out, in, count): count blocks, out may equal in.
struct TavuBlkCiph {
    TavuClass base;
    uint32_t (*blockSize)(const void *self);
    void (*reserved)(void *self);
    int (*setKey)(void *self, const uint8_t *key, uint32_t keyLen);
    int (*process)(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
};

// Forward direction: slot 6 encrypts count blocks; slot 5 defaults to it.
// Slot 7 runs CBC encryption over count blocks (out_i := E(in_i xor prev),
// prev starting at chain, chain left holding the last output block), so a
// cipher can keep its key schedule at hand across the serial chain;
// TavuBlkCiph_cbcEncrypt is the plain body over slot 5.
struct TavuBlkCiphEnc {
    TavuBlkCiph base;
    int (*encrypt)(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
    void (*cbcEncrypt)(void *self, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);
};

// Inverse direction: slot 6 decrypts count blocks; slot 5 defaults to it.
// Slot 7 runs CBC decryption over count blocks (out_i := D(in_i) xor prev,
// prev starting at chain, chain left holding the last input block);
// TavuBlkCiph_cbcDecrypt is the plain body over slot 5.
struct TavuBlkCiphDec {
    TavuBlkCiph base;
    int (*decrypt)(void *self, uint8_t *out, const uint8_t *in, uint32_t count);
    void (*cbcDecrypt)(void *self, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);
};

// Stream cipher: 2 setKey -> non-zero when accepted; 3 crypt(out, in, len).
struct TavuStrmCiph {
    TavuClass base;
    int (*setKey)(void *self, const uint8_t *key, uint32_t keyLen);
    void (*crypt)(void *self, uint8_t *out, const uint8_t *in, uint32_t len);
};

// Mode of operation: 2 unit in bytes (the segment size for OFB and CFB);
// 3 process(out, in, number of units).
struct TavuOpMode {
    TavuClass base;
    uint32_t (*blockSize)(const void *self);
    int (*process)(void *self, uint8_t *out, const uint8_t *in, uint32_t units);
};

// Padding over one block of blockSize bytes: 2 pad (dataLen < blockSize data
// bytes at the front); 3 unpad -> non-zero when valid, the data length in
// *outLen (blockSize when invalid).
struct TavuPad {
    TavuClass base;
    void (*pad)(const void *self, uint8_t *block, uint32_t dataLen, uint32_t blockSize);
    int (*unpad)(const void *self, uint32_t *outLen, const uint8_t *block, uint32_t blockSize);
};

// Buffering cipher driver or context: 2 setBuffers(output ring, input ring);
// 3 process -> status; 4 setFinal.
struct TavuSymCiph {
    TavuClass base;
    void (*setBuffers)(void *self, TavuRingBuf *out, TavuRingBuf *in);
    int (*process)(void *self);
    int (*setFinal)(void *self);
};

// Driver statuses (slot 3 of a TavuSymCiph).
enum {
    TAVU_SYM_FINISHED = 1,      // final call, nothing left
    TAVU_SYM_OUTPUT_FULL = 2,   // the output ring is full while input remains
    TAVU_SYM_MORE = -2,         // all input taken: call again or finish
    TAVU_SYM_BAD_PADDING = 3,   // decryption, final call
    TAVU_SYM_BAD_LENGTH = 4,    // final call: not a whole number of blocks
};

// The abstract interface descriptors (every slot TavuEmptyMethod-like,
// except slot 5 of the two block-cipher directions).
extern const TavuBlkCiph TavuBlkCiph_class;
extern const TavuBlkCiphEnc TavuBlkCiphEnc_class;
extern const TavuBlkCiphDec TavuBlkCiphDec_class;
extern const TavuStrmCiph TavuStrmCiph_class;
extern const TavuOpMode TavuOpMode_class;
extern const TavuPad TavuPad_class;
extern const TavuSymCiph TavuSymCiph_class;

// Default slot 5 of every block cipher: calls slot 6 of the same object.
int TavuBlkCiph_process(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count);
// Plain CBC over the cipher's slot 5: encryption one block at a time,
// decryption in runs of blocks followed by the xor. out may equal in (other
// overlaps are not supported). The default slots 7.
void TavuBlkCiph_cbcEncrypt(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);
void TavuBlkCiph_cbcDecrypt(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);

// Calls through the slots of a block-cipher object.
inline uint32_t TavuBlkCiph_blockSizeOf(const void *cipher) {
    return TavuClassOf<TavuBlkCiph>(cipher)->blockSize(cipher);
}
inline int TavuBlkCiph_setKeyOf(void *cipher, const uint8_t *key, uint32_t keyLen) {
    return TavuClassOf<TavuBlkCiph>(cipher)->setKey(cipher, key, keyLen);
}
inline int TavuBlkCiph_processOf(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count) {
    return TavuClassOf<TavuBlkCiph>(cipher)->process(cipher, out, in, count);
}
// Slot 7 of a cipher of the matching direction, the plain body for any other.
void TavuBlkCiph_cbcEncryptOf(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);
void TavuBlkCiph_cbcDecryptOf(void *cipher, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain);

#endif

// CMAC (NIST SP 800-38B) over AES and over three-key triple DES, as classes
// of the TavuDigest interface. After final the object is keyed and empty
// again, ready for the next message.
#ifndef TAVU_CRYPTO_MAC_CMAC_H
#define TAVU_CRYPTO_MAC_CMAC_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_digest.h"

// One layout for both instances.
struct TavuCmac {
    TavuObject obj;
    uint8_t K1[16]; // the first block-size bytes are used
    uint8_t K2[16];
    uint8_t block[64]; // working block
    uint8_t scratch[64];
    uint8_t *Rb;       // reduction constant (4-byte allocation, owned)
    uint32_t RbLen;    // bytes of it in use
    void *cipher;      // TavuAes or TavuDes encryptor (owned)
    int32_t state;     // -1: no data since the key or the last final
    uint32_t pending;  // bytes in the working block since its last encryption
};
typedef TavuCmac TavuCmacAes;
typedef TavuCmac TavuCmacTdes;

// Reduction constants of the two block sizes.
enum : uint8_t { TAVU_CMAC_RB_128 = 0x87, TAVU_CMAC_RB_64 = 0x1B };

extern const TavuDigestClass TavuCmacAes_class;
extern const TavuDigestClass TavuCmacTdes_class;

// Clear the fields (state 0) and allocate the cipher: 1, or 0 when it cannot
// be allocated.
int TavuCmacAes_ctor(TavuCmac *self);
int TavuCmacTdes_ctor(TavuCmac *self);
// Sets Rb from 1 to 4 bytes: 1, or 0 (allocation failure or bad length).
int TavuCmac_setRb(TavuCmac *self, const uint8_t *rb, uint32_t len);
// Keys the cipher and derives K1 and K2: 1, 0x7301002C for a key length the
// cipher refuses, or SEC_ERR_INVALID_ARG without a key, a cipher or Rb.
SEC_ErrCode TavuCmacAes_setKey(TavuCmac *self, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode TavuCmacTdes_setKey(TavuCmac *self, const uint8_t *key, uint32_t keyLen);

void TavuCmac_destroy(void *self);
uint32_t TavuCmac_size(const void *self);
int TavuCmac_update(void *self, const uint8_t *data, uint32_t len);
int TavuCmac_final(void *self, uint8_t *out);

#endif

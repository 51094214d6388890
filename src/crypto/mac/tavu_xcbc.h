// AES-XCBC-MAC (RFC 3566) with its full 16-byte output, as a class of the
// TavuDigest interface: update with data, final into a buffer. After final
// the object is keyed and empty again, ready for the next message.
#ifndef TAVU_CRYPTO_MAC_XCBC_H
#define TAVU_CRYPTO_MAC_XCBC_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/hash/tavu_digest.h"
#include "crypto/sym/tavu_aes.h"

struct TavuXcbcAes {
    TavuObject obj;
    uint8_t K1[16];
    uint8_t K2[16];
    uint8_t K3[16];
    uint8_t block[64];   // working block (the first 16 bytes used)
    uint8_t scratch[64];
    // The AES encryptor, keyed with K1 once the key is set. The object owns
    // it: destroy wipes and frees it, so releasing the MAC context releases
    // the encryptor too.
    TavuAes *aes;
    int32_t state;    // -1: no data since the key or the last final
    uint32_t pending; // bytes in the working block since its last encryption
};

extern const TavuDigestClass TavuXcbcAes_class;

// Stores the descriptor and clears the fields (state -1, no cipher): 1.
int TavuXcbcAes_ctor(TavuXcbcAes *self);
// The constructor around an encryptor, which the object takes over.
int TavuXcbcAes_ctor1(TavuXcbcAes *self, TavuAes *aes);
// Destroys the object (releasing any encryptor it held other than aes) and
// constructs it again around aes.
void TavuXcbcAes_setCipher(TavuXcbcAes *self, TavuAes *aes);
// Derives K1, K2, K3 from a 16-byte key and keys the encryptor with K1: the
// AES set-key result (1), 0x7301002C for another length, or
// SEC_ERR_INVALID_ARG without a key or an encryptor.
SEC_ErrCode TavuXcbcAes_setKey(TavuXcbcAes *self, const uint8_t *key, uint32_t keyLen);

void TavuXcbcAes_destroy(void *self);
uint32_t TavuXcbcAes_size(const void *self);
int TavuXcbcAes_update(void *self, const uint8_t *data, uint32_t len);
int TavuXcbcAes_final(void *self, uint8_t *out);

#endif

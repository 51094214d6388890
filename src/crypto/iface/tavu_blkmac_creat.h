// Creators of the block-cipher MACs (AES-XCBC-MAC, CMAC over AES and over
// three-key triple DES) and their creator tables. They have the HMAC
// creators' shape; no CRYPT_ function searches these tables, so callers use
// the creators directly and then CRYPT_hmacUpdate and CRYPT_hmacFinal.
#ifndef TAVU_CRYPTO_IFACE_BLKMAC_CREAT_H
#define TAVU_CRYPTO_IFACE_BLKMAC_CREAT_H

#include <cstdint>

#include "crypto/iface/tavu_crypt_digest.h"

// 0 and a new context, or a SEC_ErrCode: 0x7301002C for a key the MAC
// refuses, 0x73010048 when memory runs out (nothing is left allocated).
// The XCBC context's aux word shows its AES encryptor, which the MAC object
// owns: CRYPT_hmacFinal releases and wipes both.
SEC_ErrCode Xcbc_AES_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode CMAC_AES_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);
SEC_ErrCode CMAC_TDES_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen);

// Ended by {0, null}.
extern const TavuMacCreatorRow TavuXcbc_creators[];
extern const TavuMacCreatorRow TavuCmac_creators[];

#endif

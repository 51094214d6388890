// Cipher creators: one per algorithm, mode and direction, each building a
// complete cipher context (cipher, mode, padding and driver) for the tables of
// the symmetric interface.
#ifndef TAVU_CRYPTO_IFACE_SYMCREAT_H
#define TAVU_CRYPTO_IFACE_SYMCREAT_H

#include <cstddef>
#include <cstdint>

#include "crypto/iface/tavu_crypt_sym.h"

// What the generic block-cipher creator needs to know of one algorithm.
struct TavuBlkCreatAlgo {
    size_t objectSize;
    void (*ctorEnc)(void *obj);
    void (*ctorDec)(void *obj); // null when the algorithm has no inverse class
    int rc2;                     // the effective key bits follow the key length
};

// Builds {cipher, mode, padding, driver} for the creator called name (its
// logs carry the name; ctxName, when given, names the second half).
SEC_ErrCode TavuSym_blkCreat(const TavuBlkCreatAlgo *algo, uint32_t mode, int decrypt, const char *name,
                             const char *ctxName, CRYPT_SYM_CTX **out, uint32_t padCode, const uint8_t *key,
                             uint32_t keyLen, const uint8_t *iv, uint32_t ivLen);

#define TAVU_SYM_CREATOR(name)                                                                       \
    SEC_ErrCode name(CRYPT_SYM_CTX **out, uint32_t padCode, const uint8_t *key, uint32_t keyLen, const uint8_t *iv, \
                     uint32_t ivLen)

// Defines the creator ALG_MODE_dir_creat over the algorithm description. With splitCbc the
// CBC creators name the second half of their work ALG_CBC_dir_creat_CiphCtx
// in the logs.
#define TAVU_SYM_DEFINE_CREATOR(algo, ALG, MODE, dir, decrypt, splitCbc)                                         \
    TAVU_SYM_CREATOR(ALG##_##MODE##_##dir##_creat) {                                                           \
        return TavuSym_blkCreat(&(algo), TAVU_SYM_MODE_##MODE, (decrypt), #ALG "_" #MODE "_" #dir "_creat",     \
                                (splitCbc) && TAVU_SYM_MODE_##MODE == TAVU_SYM_MODE_CBC                        \
                                    ? #ALG "_" #MODE "_" #dir "_creat_CiphCtx"                                  \
                                    : nullptr,                                                                 \
                                out, padCode, key, keyLen, iv, ivLen);                                         \
    }

// The four encryption creators of an algorithm, and the four decryption ones.
#define TAVU_SYM_DEFINE_ENC_CREATORS(algo, ALG, splitCbc)          \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, ECB, enc, 0, splitCbc)      \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, CBC, enc, 0, splitCbc)      \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, OFB, enc, 0, splitCbc)      \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, CFB, enc, 0, splitCbc)
#define TAVU_SYM_DEFINE_DEC_CREATORS(algo, ALG, splitCbc)          \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, ECB, dec, 1, splitCbc)      \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, CBC, dec, 1, splitCbc)      \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, OFB, dec, 1, splitCbc)      \
    TAVU_SYM_DEFINE_CREATOR(algo, ALG, CFB, dec, 1, splitCbc)

TAVU_SYM_CREATOR(DES_ECB_enc_creat);
TAVU_SYM_CREATOR(DES_CBC_enc_creat);
TAVU_SYM_CREATOR(DES_OFB_enc_creat);
TAVU_SYM_CREATOR(DES_CFB_enc_creat);

TAVU_SYM_CREATOR(DES_ECB_dec_creat);
TAVU_SYM_CREATOR(DES_CBC_dec_creat);
TAVU_SYM_CREATOR(DES_OFB_dec_creat);
TAVU_SYM_CREATOR(DES_CFB_dec_creat);

TAVU_SYM_CREATOR(DES2_ECB_enc_creat);
TAVU_SYM_CREATOR(DES2_CBC_enc_creat);
TAVU_SYM_CREATOR(DES2_OFB_enc_creat);
TAVU_SYM_CREATOR(DES2_CFB_enc_creat);

TAVU_SYM_CREATOR(DES2_ECB_dec_creat);
TAVU_SYM_CREATOR(DES2_CBC_dec_creat);
TAVU_SYM_CREATOR(DES2_OFB_dec_creat);
TAVU_SYM_CREATOR(DES2_CFB_dec_creat);

TAVU_SYM_CREATOR(DES3_ECB_enc_creat);
TAVU_SYM_CREATOR(DES3_CBC_enc_creat);
TAVU_SYM_CREATOR(DES3_OFB_enc_creat);
TAVU_SYM_CREATOR(DES3_CFB_enc_creat);

TAVU_SYM_CREATOR(DES3_ECB_dec_creat);
TAVU_SYM_CREATOR(DES3_CBC_dec_creat);
TAVU_SYM_CREATOR(DES3_OFB_dec_creat);
TAVU_SYM_CREATOR(DES3_CFB_dec_creat);

TAVU_SYM_CREATOR(AES_ECB_enc_creat);
TAVU_SYM_CREATOR(AES_CBC_enc_creat);
TAVU_SYM_CREATOR(AES_OFB_enc_creat);
TAVU_SYM_CREATOR(AES_CFB_enc_creat);

TAVU_SYM_CREATOR(AES_ECB_dec_creat);
TAVU_SYM_CREATOR(AES_CBC_dec_creat);
TAVU_SYM_CREATOR(AES_OFB_dec_creat);
TAVU_SYM_CREATOR(AES_CFB_dec_creat);

TAVU_SYM_CREATOR(KASUMI_ECB_enc_creat);
TAVU_SYM_CREATOR(KASUMI_CBC_enc_creat);
TAVU_SYM_CREATOR(KASUMI_OFB_enc_creat);
TAVU_SYM_CREATOR(KASUMI_CFB_enc_creat);

TAVU_SYM_CREATOR(RC2_ECB_enc_creat);
TAVU_SYM_CREATOR(RC2_CBC_enc_creat);
TAVU_SYM_CREATOR(RC2_OFB_enc_creat);
TAVU_SYM_CREATOR(RC2_CFB_enc_creat);

TAVU_SYM_CREATOR(RC2_ECB_dec_creat);
TAVU_SYM_CREATOR(RC2_CBC_dec_creat);
TAVU_SYM_CREATOR(RC2_OFB_dec_creat);
TAVU_SYM_CREATOR(RC2_CFB_dec_creat);

TAVU_SYM_CREATOR(OPEN_RC4_creat);

#endif

// The symmetric functions of the CRYPT_ interface: one-shot and streaming
// encryption and decryption with a shared key, and the size queries.
//
// An algorithm id is a CID in the low 16 bits and a padding code in the high
// 16 bits: 0 ISO (0x80 then zero bytes), 1 PKCS, 2 none.
#ifndef TAVU_CRYPTO_IFACE_CRYPT_SYM_H
#define TAVU_CRYPTO_IFACE_CRYPT_SYM_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_oid.h"

enum : uint32_t {
    TAVU_PAD_ISO = 0,
    TAVU_PAD_PKCS = 1,
    TAVU_PAD_NONE = 2,
};

// Builds an algorithm id from a CID and a padding code.
inline uint32_t TAVU_SYM_ALG(uint32_t cid, uint32_t pad) { return pad << 16 | cid; }

// Opaque cipher context, owned by the caller from the init call until the
// final call (of the same direction) frees it.
typedef void CRYPT_SYM_CTX;

SEC_ErrCode CRYPT_encryptInit(CRYPT_SYM_CTX **ctx, uint32_t algId, const uint8_t *key, uint32_t keyLen,
                              const uint8_t *iv, uint32_t ivLen);
SEC_ErrCode CRYPT_decryptInit(CRYPT_SYM_CTX **ctx, uint32_t algId, const uint8_t *key, uint32_t keyLen,
                              const uint8_t *iv, uint32_t ivLen);

// The output buffer must have room for everything the call can produce: the
// bytes held back from earlier calls plus inLen (never more than
// max(inLen, 1024)). An input of whole blocks without padding yields exactly
// inLen bytes.
SEC_ErrCode CRYPT_encryptUpdate(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                uint32_t *outLen);
SEC_ErrCode CRYPT_decryptUpdate(CRYPT_SYM_CTX *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                uint32_t *outLen);

// Write the rest (at most 1024 bytes) and free the context (*ctx becomes
// null) once the argument and context checks pass.
SEC_ErrCode CRYPT_encryptFinal(CRYPT_SYM_CTX **ctx, uint8_t *out, uint32_t *outLen);
SEC_ErrCode CRYPT_decryptFinal(CRYPT_SYM_CTX **ctx, uint8_t *out, uint32_t *outLen);

// One-shot decryption; the output buffer needs inLen bytes.
SEC_ErrCode CRYPT_decrypt(uint32_t algId, const uint8_t *key, uint32_t keyLen, const uint8_t *iv, uint32_t ivLen,
                          const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen);

// Sizes in bytes; 0 when the id is not symmetric (and for the variable key
// lengths of RC4 and RC2).
uint32_t CRYPT_SYM_keyLen(uint32_t algId);
uint32_t CRYPT_SYM_blockSize(uint32_t algId);
uint32_t CRYPT_SYM_ivLen(uint32_t algId);

// ---- Internal: creators, tables and checks ----------------------------------

// A creator builds a new cipher context for its algorithm, mode and
// direction: 0 and the context in *out, or a code with *out unchanged.
typedef SEC_ErrCode (*TavuSymCreator)(CRYPT_SYM_CTX **out, uint32_t padCode, const uint8_t *key, uint32_t keyLen,
                                      const uint8_t *iv, uint32_t ivLen);

struct TavuSymCreatorRow {
    uint32_t cid;
    TavuSymCreator creator;
};

// The creator tables, each ended by {0, null}, and their provider lists.
extern const TavuSymCreatorRow TavuSym_encCreators[];
extern const TavuSymCreatorRow TavuSym_decCreators[];
extern const TavuSymCreatorRow *const TavuSym_encProviders[];
extern const TavuSymCreatorRow *const TavuSym_decProviders[];

int CRYPT_searchCreatorTable(const TavuSymCreatorRow *table, uint32_t cid, uint32_t *rowIndex);
TavuSymCreator CRYPT_findCreator(uint32_t provider, const TavuSymCreatorRow *const *tables, uint32_t cid);

// Modes of the symmetric CIDs.
enum : uint32_t {
    TAVU_SYM_MODE_STREAM = 0,
    TAVU_SYM_MODE_ECB = 1,
    TAVU_SYM_MODE_CBC = 2,
    TAVU_SYM_MODE_CFB = 3,
    TAVU_SYM_MODE_OFB = 4,
    TAVU_SYM_MODE_NONE = 5,
};

struct TavuSymInfo {
    uint32_t blockSize, keyLen, ivLen;
};

int CRYPT_isSymId(uint32_t cid);
uint32_t CRYPT_symMode(uint32_t cid);
uint32_t CRYPT_symInfo(uint32_t cid); // row of the information table
const TavuSymInfo *TavuSym_infoRow(uint32_t row);
int CRYPT_isVarKeyLen(uint32_t cid, uint32_t mode);
int CRYPT_isScb2Id(uint32_t cid); // 0 for the SCB2 CIDs, 1 otherwise
int CRYPT_checkPtrs(const void *a, const void *b, const void *c, const void *d);
// 1 when the CID belongs to the class (0 any, 1 symmetric, 2 key type,
// 3 digest or HMAC, 4 signature with a digest).
int CRYPT_checkIdClass(uint32_t cid, uint32_t cls);

// A new padding object for code 0 or 1; null for other codes or when the
// allocation fails.
void *GetPad(uint32_t padCode);
// 0 for a block or stream cipher context, else 0x73020004.
SEC_ErrCode crypt_validateSymCTX(const void *ctx);
// Slot 1, free, *ctx := null.
void CRYPT_freeSymCtx(CRYPT_SYM_CTX **ctx);

#endif

// Services shared by the whole cryptographic library: result codes, secure
// wipe, byte-buffer views and rings, byte helpers, error texts and the log.
#ifndef TAVU_CRYPTO_SEC_COMMON_H
#define TAVU_CRYPTO_SEC_COMMON_H

#include <cstdint>

#include "crypto/common/tavu_object.h"

// 0 is success; otherwise 0x73 | module << 16 | index into the module's texts.
typedef uint32_t SEC_ErrCode;

enum : uint32_t {
    SEC_SUCCESS = 0,
    SEC_ERR_INVALID_DATA = 0x7301000f,
    SEC_ERR_INVALID_ALGID = 0x73010020,
    SEC_ERR_INVALID_ARG = 0x73010021,
    SEC_ERR_INVALID_BASE64 = 0x73010023,
    SEC_ERR_INVALID_CID = 0x73010024,
    SEC_ERR_INVALID_DATA_LEN = 0x73010025,
    SEC_ERR_INVALID_IV_LEN = 0x7301002b,
    SEC_ERR_INVALID_KEY_LEN = 0x7301002c,
    SEC_ERR_INVALID_LIST_CUR = 0x7301002e,
    SEC_ERR_INVALID_POSITION = 0x73010030,
    SEC_ERR_MALLOC_FAIL = 0x73010048,
    SEC_ERR_NULL_PTR = 0x73010049,
    SEC_ERR_INVALID_PKEY = 0x73020001,
    SEC_ERR_UNDEFINED_PADDING = 0x73020003,
    SEC_ERR_INVALID_CTX = 0x73020004,
    SEC_ERR_INVALID_PADDING = 0x73020008,
    SEC_ERR_BASE64_NO_DATA = 0x730a0003, // no text: never written to the log
};

// Overwrites n bytes before the buffer is released; every byte changes
// unless it happened to equal the fill.
void SEC_cleanse(void *p, uint32_t n);
// The same wipe with its own counter, for the big-number code.
void Tavu_XTAVU_XBN_cleanse(void *p, uint32_t n);

// A view, passed by value, owning nothing.
struct TavuByteBuf {
    uint8_t *data;
    uint32_t length;
};
void TavuByteBuf_make(TavuByteBuf *view, uint8_t *data, uint32_t length);
inline uint8_t *TavuByteBuf_data(TavuByteBuf v) { return v.data; }
inline uint32_t TavuByteBuf_len(TavuByteBuf v) { return v.length; }
// Advances the view by n <= length bytes.
void TavuByteBuf_skip(TavuByteBuf *view, uint32_t n);

// A ring over a buffer its creator owns; the write position is
// (readPos + used) mod size.
struct TavuRingBuf {
    uint8_t *base;
    uint32_t size;
    uint32_t readPos;
    uint32_t used;
};
void TavuRingBuf_init(TavuRingBuf *r, uint8_t *base, uint32_t size, uint32_t readPos, uint32_t used);
TavuByteBuf TavuRingBuf_readSpan(const TavuRingBuf *r);
TavuByteBuf TavuRingBuf_writeSpan(const TavuRingBuf *r);
void TavuRingBuf_consume(TavuRingBuf *r, uint32_t n);
void TavuRingBuf_produce(TavuRingBuf *r, uint32_t n);
inline int TavuRingBuf_isEmpty(const TavuRingBuf *r) { return r->used == 0; }
inline int TavuRingBuf_isFull(const TavuRingBuf *r) { return r->used == r->size; }

void TavuXorBytes(uint8_t *out, const uint8_t *a, const uint8_t *b, uint32_t n);
// Rotates n bytes left by k in place (the byte at k moves to 0); k == n
// leaves them unchanged.
void TavuRotateBytes(uint8_t *buf, uint32_t n, uint32_t k);
// Big-endian value in len bytes; bytes beyond the eighth from the end are 0.
void TavuU64ToBytes(uint8_t *out, uint32_t len, uint64_t value);

// Error texts. The text of a module 1 or 2 code (index 0 is the empty
// text), or null for another module or an index past the module's last.
const char *SEC_lookupErrorText(SEC_ErrCode code);
// Null unless the top byte is 0x73 and the module is at most 14; modules 1
// and 2 have texts, the others none.
const char *SEC_getErrorText(SEC_ErrCode code);
// Logs the code's text at level 2 and returns the log's result; a code
// without text writes nothing and yields 0.
int SEC_logErrorCode(const char *file, int line, SEC_ErrCode code);

// Base64: the value 0 .. 63 of a character of the alphabet, 64 for any
// other byte.
uint32_t tavu_base64_char_value(uint8_t c);
// Decodes a zero-terminated text into a new buffer (freed by the caller with
// tavu_sftp_free) and stores its length; null when the text is invalid or
// decodes to nothing (see the grammar in sec_common.cpp).
uint8_t *SEC_decodeBase64(const char *text, uint32_t *outLen);
// The same grammar with its outcome, for decoders that report failures
// their own way: TAVU_BASE64_OK with a new buffer in *out (freed by the
// caller) and its length, or another outcome with *out null and *outLen 0.
// BAD_GROUP: a second character outside the alphabet, or a third "=" not
// followed by "="; BAD_CHAR: a third or fourth character outside the
// alphabet; NO_DATA: an empty or null text, or one that decodes to nothing.
enum : uint32_t {
    TAVU_BASE64_OK = 0,
    TAVU_BASE64_NO_DATA = 1,
    TAVU_BASE64_BAD_GROUP = 2,
    TAVU_BASE64_BAD_CHAR = 3,
    TAVU_BASE64_NO_MEMORY = 4,
};
uint32_t tavu_base64_decode_text(const char *text, uint8_t **out, uint32_t *outLen);

// The library's own log (no output is configured in this system).
enum {
    SEC_LOG_DISABLED = 0,
    SEC_LOG_FATAL = 1,
    SEC_LOG_ERROR = 2,
    SEC_LOG_WARNING = 3,
    SEC_LOG_INFO = 4,
    SEC_LOG_DEBUG = 5,
    SEC_LOG_TRACE = 6,
    SEC_LOG_ALL = 7,
};
int SEC_logWrite(int level, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
const char *SEC_logLevelName(int level);
int SEC_logLevelCheck(int level);

#define SEC_LOG(level, ...) SEC_logWrite((level), __FILE__, __LINE__, __VA_ARGS__)

#endif

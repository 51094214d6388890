// Compression adapters: the "zlib" method (one deflate and one inflate stream
// per context, each packet ending on a sync-flush boundary) and the copy of
// the "none" method.
#ifndef TAVU_SSH_ZLIB_H
#define TAVU_SSH_ZLIB_H

#include <cstdint>

// Level 1 to 9, else -9 and nothing allocated; -1 when zlib refuses.
int tavu_ssh_zlib_init(void **ctx, int level);
void tavu_ssh_zlib_free(void **ctx);
// Both take a non-zero input, an output buffer with a non-zero capacity and
// an output length of 0; they double the buffer while its space is used up.
// Zlib's own result (Z_OK on success) or -1.
int tavu_ssh_zlib_deflate(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                          uint32_t *outLen);
// Inflation stops with -1 once the output would pass the library's payload
// limit (1 MiB): a small packet may not expand without bound.
int tavu_ssh_zlib_inflate(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                          uint32_t *outLen);
// As the two above, with every failure as -1.
int tavu_ssh_zlib_compress(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                           uint32_t *outLen);
int tavu_ssh_zlib_decompress(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                             uint32_t *outLen);
// "none": copies the input, replacing a buffer that is too small by one of
// exactly the input length. 0, or -1 (capacity 0) when allocation fails.
int tavu_ssh_comp_none_copy(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                            uint32_t *outLen);

#endif

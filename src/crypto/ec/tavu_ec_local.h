// The owned encoded forms that the curve records carry.
#ifndef TAVU_CRYPTO_TAVU_EC_LOCAL_H
#define TAVU_CRYPTO_TAVU_EC_LOCAL_H

#include <cstdint>
#include <cstring>

#include "tavu_sftposal.h"

inline void TavuEcFreeEncoded(uint8_t **encoded, uint32_t *len) {
    tavu_sftp_free(*encoded);
    *encoded = nullptr;
    *len = 0;
}

// Replaces *encoded with a copy of src: 1, or 0 when memory runs out (then
// there is no encoded form).
inline int TavuEcDupEncoded(uint8_t **encoded, uint32_t *len, const uint8_t *src, uint32_t srcLen) {
    TavuEcFreeEncoded(encoded, len);
    if (src == nullptr || srcLen == 0) return 1;
    if (tavu_sftp_malloc(encoded, srcLen) != 0) {
        *encoded = nullptr;
        return 0;
    }
    std::memcpy(*encoded, src, srcLen);
    *len = srcLen;
    return 1;
}

#endif

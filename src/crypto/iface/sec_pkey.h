// Key records of the public-key interface. The key objects and their bodies
// join this header with the key-object module; for now it holds the number
// record that the key bodies and the ASN.1 key records share.
#ifndef TAVU_CRYPTO_SEC_PKEY_H
#define TAVU_CRYPTO_SEC_PKEY_H

#include <cstdint>

enum : uint32_t { SEC_BIGINT_MAX_BYTES = 516 };

// One unsigned number: the first `length` bytes of value hold its magnitude,
// big-endian, most significant byte first, no sign byte.
struct SEC_BigInt_S {
    uint32_t length;
    uint8_t value[SEC_BIGINT_MAX_BYTES];
};

static_assert(sizeof(SEC_BigInt_S) == 520, "number record is 520 bytes");

#endif

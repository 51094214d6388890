// Basics shared by the ASN.1 runtime: result codes, the zeroed allocator, the
// diagnostic hook and the nesting limit of decoders.
#ifndef TAVU_CRYPTO_ASN_COMMON_H
#define TAVU_CRYPTO_ASN_COMMON_H

#include <cstdint>

#include "crypto/common/sec_common.h"

inline constexpr uint32_t ASN_ENCODE_FAIL = 0x73010017; // "Encode failed"
inline constexpr uint32_t ASN_DECODE_FAIL = 0x73010011; // "Decode failed"
inline constexpr uint32_t ASN_INDEF_LEN = 0xFFFFFFFF;   // the indefinite length, as BDecLen reports it

// Crafted input can nest constructed strings and constructed types without
// limit; decoders refuse anything nested deeper than this.
inline constexpr uint32_t ASN_MAX_NESTING = 40;

// Receives every diagnostic text of the ASN.1 layer (each ends in a line
// feed); by default it drops them.
typedef void (*AsnMessageHook)(const char *text, int level);
extern AsnMessageHook Asn1ErrorHook;
void AsnMessage(const char *text);

// Zeroed block of size bytes; a request of 0 bytes or a failed allocation
// pushes the allocation code onto the crypto error stack and yields null.
void *AsnAlloc(uint32_t size);
// Null-safe release.
void AsnFree(void *p);
// Null-safe release of a record of size bytes, wiped first: records may
// hold key numbers.
void AsnWipeFree(void *p, uint32_t size);

// True when an encoder's result is a failure rather than a byte count.
inline bool AsnEncFailed(uint32_t r) { return r == ASN_ENCODE_FAIL; }

#endif

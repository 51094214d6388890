// Decoder of the DER DigestInfo inside an RSA PKCS#1 v1.5 signature.
#ifndef TAVU_CRYPTO_TAVU_ASN_DECODE_HASHINFO_H
#define TAVU_CRYPTO_TAVU_ASN_DECODE_HASHINFO_H

#include <cstdint>

// Hash ids of the RSA signature code.
enum : uint32_t {
    TAVU_HASHINFO_SHA1 = 1,
    TAVU_HASHINFO_SHA256 = 2,
    TAVU_HASHINFO_SHA384 = 3,
    TAVU_HASHINFO_SHA512 = 4,
    TAVU_HASHINFO_MD5 = 5,
};

// Flags: bit 0 accepts an outer length of 49 on a SHA-384 DigestInfo, bit 1
// on a SHA-512 one (a known malformation of old signers).
enum : uint8_t { TAVU_HASHINFO_FIX_SHA384 = 1, TAVU_HASHINFO_FIX_SHA512 = 2 };

// Checks that in[0..len) is exactly the DigestInfo of the given hash (its
// OID, at most a NULL parameter, the digest, nothing else) and points
// *digest into it. 0 on success, -1 on failure. Nothing is allocated.
int SEC_decodeDigestInfo(const uint8_t *in, uint32_t len, const uint8_t **digest, uint32_t *digestLen,
                         uint32_t hashId, uint8_t flags);

// Sub-decoders over (pointer, bytes available); 0 or -1.
int SEC_decodeSequence(const uint8_t *in, uint32_t avail, uint32_t *contentLen, const uint8_t **content);
int SEC_decodeOidTag(uint32_t hashId, uint32_t avail, const uint8_t *in, uint32_t *consumed);
int SEC_decodeNULL(const uint8_t *in, uint32_t avail, uint32_t *consumed);
int SEC_decodeOctet(const uint8_t *in, uint32_t avail, const uint8_t **digest, uint32_t *digestLen);

#endif

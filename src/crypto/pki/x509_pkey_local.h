// The EC branches of the DER key codecs, for x509_pkey.cpp.
#ifndef TAVU_CRYPTO_PKI_X509_PKEY_LOCAL_H
#define TAVU_CRYPTO_PKI_X509_PKEY_LOCAL_H

#include <cstdint>

#include "crypto/iface/sec_pkey.h"

// ECPrivateKey of a body with a private scalar (version 1, its parameters,
// the public point when present), or null.
uint8_t *TavuEncodeEcPrivKey(const SEC_EcKey_S *body, uint32_t *length);
// The public point's octets, or null.
uint8_t *TavuEncodeEcPubKey(const SEC_EcKey_S *body, uint32_t *length);
// Fills key with a kind-2 body of the type from an ECPrivateKey; null on
// failure (logged, nothing kept).
SEC_PKEY_S *TavuDecodeEcPrivKey(SEC_PKEY_S *key, uint32_t type, const uint8_t *der, uint32_t length,
                                uint32_t *used);

#endif

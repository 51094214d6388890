// RSA key helpers of the public-key interface.
#ifndef TAVU_CRYPTO_TAVU_SECIFACERSA_H
#define TAVU_CRYPTO_TAVU_SECIFACERSA_H

#include "crypto/iface/sec_pkey.h"

// Copies bits, kind and the numbers of src into dst (whose number array must
// be empty): two numbers for a public key, eight otherwise. 0, or
// SEC_ERR_MALLOC_FAIL with dst left without numbers.
uint32_t TavuRsa_copyKey(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst);
uint32_t rsa_copyPub(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst);
uint32_t rsa_copyPrivateCRT(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst);

#endif

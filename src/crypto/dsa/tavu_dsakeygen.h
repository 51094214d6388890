// DSA key-pair generator (a TavuAsymKeyGen): the layout and slots 1, 3 and
// 4 of the Diffie-Hellman generator, parameters p, q, g set with
// TavuDh_setPara in that order.
//
// Halves: public [y element][p][q][g], private [x element][p][q][g]
// (number elements padded to whole words).
#ifndef TAVU_CRYPTO_TAVU_DSAKEYGEN_H
#define TAVU_CRYPTO_TAVU_DSAKEYGEN_H

#include <cstdint>

#include "crypto/dh/tavu_dh.h"

typedef TavuDhKeyGen TavuDsaKeyGen;

extern const TavuAsymKeyGenClass TavuDsaKeyGen_class;

// Empty generator: zero parameters, no halves, the library generator.
void TavuDsaKeyGen_ctor(TavuDsaKeyGen *gen);
// A new pair: x in [1, q - 1] from the generator, y = g^x mod p. 0; 1 on
// failure (also a failed draw); 0x73010048 when a half cannot be
// allocated. A failure leaves the previous halves in place.
uint32_t TavuDsaKeyGen_newKeyPair(void *gen);

#endif

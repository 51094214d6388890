// FIPS-197 appendix C, for the AES tests.
#ifndef TAVU_TEST_AES_FIPS197_H
#define TAVU_TEST_AES_FIPS197_H

namespace aestest {

struct Fips197Case {
    const char *key;
    const char *ciphertext;
};

// FIPS-197 appendix C: plaintext 00112233..ff under the keys 00 01 02 ...
inline const Fips197Case kAppendixC[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};
inline const char *const kPlain = "00112233445566778899aabbccddeeff";

} // namespace aestest

#endif

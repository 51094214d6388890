// The CBC chaining shared by AES-XCBC-MAC and CMAC: both absorb data the same
// way and differ only in the keys xored over the last block.
#ifndef TAVU_CRYPTO_MAC_CBCMAC_H
#define TAVU_CRYPTO_MAC_CBCMAC_H

#include <cstdint>

// The running state of one message: the working block (b bytes used), the
// state (-1 before any data since the key or the last final, 0 after), and
// the bytes xored into the block since it was last encrypted (1 .. b once
// data came; a full block stays unencrypted until more data follows, so the
// final can treat it as the last block).
struct TavuCbcMacRun {
    uint8_t *block;
    int32_t *state;
    uint32_t *pending;
};

// Absorbs len bytes; a zero length changes nothing.
void TavuCbcMac_update(void *cipher, uint32_t b, TavuCbcMacRun run, const uint8_t *data, uint32_t len);
// Finishes into out (b bytes): a complete last block is xored with
// kComplete; an empty message or a partial block gets the 0x80 marker and
// kPartial. The run returns to its empty state.
void TavuCbcMac_final(void *cipher, uint32_t b, TavuCbcMacRun run, const uint8_t *kComplete,
                      const uint8_t *kPartial, uint8_t *out);

#endif

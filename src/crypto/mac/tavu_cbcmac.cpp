/*
 * Chains message data through a block cipher in place, one block at a time, holding back the last
 * full block so that the final can mask it with the right key before the closing encryption.
 */
#include "crypto/mac/tavu_cbcmac.h"

#include "crypto/common/sec_common.h"
#include "crypto/sym/tavu_sym.h"
#include "tavu_sftposal.h"

void TavuCbcMac_update(void *cipher, uint32_t b, TavuCbcMacRun run, const uint8_t *data, uint32_t len) {
    if (len == 0) return;
    // The first data of a message starts at the beginning of the block, whatever count was left.
    if (*run.state == -1) *run.pending = 0;
    *run.state = 0;
    while (len > 0) {
        // The block held back for final is not the last one after all.
        if (*run.pending == b) {
            TavuBlkCiph_processOf(cipher, run.block, run.block, 1);
            *run.pending = 0;
        }
        uint32_t n = b - *run.pending;
        if (n > len) n = len;
        // Xoring straight into the previous cipher output does the chaining without a separate
        // input buffer.
        TavuXorBytes(run.block + *run.pending, run.block + *run.pending, data, n);
        *run.pending += n;
        data += n;
        len -= n;
    }
}

void TavuCbcMac_final(void *cipher, uint32_t b, TavuCbcMacRun run, const uint8_t *kComplete,
                      const uint8_t *kPartial, uint8_t *out) {
    // With b = 16, a 20-byte message leaves 4 bytes pending, so the marker goes to block[4] and
    // kPartial applies; 32 bytes leave 16 pending and take kComplete.
    if (*run.state == -1 || *run.pending < b) {
        uint32_t at = *run.state == -1 ? 0 : *run.pending;
        run.block[at] ^= 0x80;
        TavuXorBytes(run.block, run.block, kPartial, b);
    } else {
        TavuXorBytes(run.block, run.block, kComplete, b);
    }
    TavuBlkCiph_processOf(cipher, out, run.block, 1);
    // The block must be zero again, since the next message is xored into it.
    SEC_cleanse(run.block, b);
    tavu_sftp_memset(run.block, 0, b);
    *run.state = -1;
    *run.pending = 0;
}

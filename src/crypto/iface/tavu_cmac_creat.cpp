// The CMAC creators and their table.
#include "crypto/iface/tavu_blkmac_creat.h"
#include "crypto/mac/cmac.h"
#include "tavu_sftposal.h"

namespace {

// Builds a MAC context for either cipher from one template that takes the constructor, key setter
// and Rb byte as arguments. The MAC object is constructed, given Rb and keyed before the context
// is allocated, and *out is written only once all of this has worked.
template <int (*Ctor)(TavuCmac *), SEC_ErrCode (*SetKey)(TavuCmac *, const uint8_t *, uint32_t), uint8_t Rb>
SEC_ErrCode cmacCreat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen) {
    if (out == nullptr) return SEC_ERR_INVALID_ARG;
    TavuCmac *mac = nullptr;
    if (tavu_sftp_malloc(&mac, sizeof *mac) != 0) return SEC_ERR_MALLOC_FAIL;
    const uint8_t rb = Rb;
    SEC_ErrCode rc = SEC_ERR_MALLOC_FAIL;
    // SetKey reports success as 1, not 0, hence the tests against 1 below. A failed constructor or
    // setRb leaves the allocation code in rc, while a refused key returns SetKey's own code.
    if (Ctor(mac) == 1 && TavuCmac_setRb(mac, &rb, 1) == 1) rc = SetKey(mac, key, keyLen);
    TavuMacCtx *ctx = nullptr;
    if (rc == 1 && tavu_sftp_calloc(&ctx, 1, sizeof *ctx) != 0) rc = SEC_ERR_MALLOC_FAIL;
    if (rc != 1) {
        TavuObject_destroy(mac);
        tavu_sftp_free(mac);
        return rc;
    }
    ctx->mac = mac;
    *out = ctx;
    return SEC_SUCCESS;
}

} // namespace

const TavuMacCreatorRow TavuCmac_creators[] = {
    {CID_CMAC_AES, CMAC_AES_creat},
    {CID_CMAC_TDES, CMAC_TDES_creat},
    {0, nullptr},
};

SEC_ErrCode CMAC_AES_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen) {
    return cmacCreat<TavuCmacAes_ctor, TavuCmacAes_setKey, TAVU_CMAC_RB_128>(out, key, keyLen);
}

SEC_ErrCode CMAC_TDES_creat(TavuMacCtx **out, const uint8_t *key, uint32_t keyLen) {
    return cmacCreat<TavuCmacTdes_ctor, TavuCmacTdes_setKey, TAVU_CMAC_RB_64>(out, key, keyLen);
}

#include "crypto/iface/tavu_secifacersa.h"

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {
uint32_t copyNumbers(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst, uint32_t count, const char *failText) {
    dst->numbers = nullptr;
    if (tavu_sftp_calloc(&dst->numbers, count, sizeof(SEC_BigInt_S)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", failText);
        return SEC_ERR_MALLOC_FAIL;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t n = src->numbers[i].length;
        if (n > SEC_BIGINT_MAX_BYTES) n = SEC_BIGINT_MAX_BYTES;
        dst->numbers[i].length = n;
        tavu_sftp_memcpy(dst->numbers[i].value, src->numbers[i].value, n);
    }
    return 0;
}
} // namespace

uint32_t rsa_copyPub(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst) {
    return copyNumbers(src, dst, SEC_RSA_PUB_NUMBERS, "rsa_copyPub : Memory Allocation failed");
}

uint32_t rsa_copyPrivateCRT(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst) {
    return copyNumbers(src, dst, SEC_RSA_PRIV_NUMBERS, "rsa_copyPrivateCRT : Memory Allocation failed");
}

uint32_t TavuRsa_copyKey(const SEC_RsaKey_S *src, SEC_RsaKey_S *dst) {
    dst->bits = src->bits;
    dst->kind = src->kind;
    return src->kind == SEC_PKEY_KIND_PUBLIC ? rsa_copyPub(src, dst) : rsa_copyPrivateCRT(src, dst);
}

// The zeroed allocator and the diagnostic hook of the ASN.1 layer.
#include "crypto/asn1/asn_common.h"

#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"

namespace {
// Gives the ASN.1 layer its diagnostics and memory. The default hook does nothing, so AsnMessage
// can call it without a null test.
void dropMessage(const char *, int) {}
} // namespace

AsnMessageHook Asn1ErrorHook = dropMessage;

void AsnMessage(const char *text) { Asn1ErrorHook(text, 1); }

void *AsnAlloc(uint32_t size) {
    void *p = nullptr;
    // The pointer is tested too, so success reported without a block still counts as failure.
    if (size == 0 || tavu_sftp_calloc(&p, 1, size) != 0 || p == nullptr) {
        SEC_pushMallocError();
        return nullptr;
    }
    return p;
}

void AsnFree(void *p) {
    if (p != nullptr) tavu_sftp_free(p);
}

void AsnWipeFree(void *p, uint32_t size) {
    if (p == nullptr) return;
    SEC_cleanse(p, size);
    tavu_sftp_free(p);
}

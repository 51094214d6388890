// The RSA key-pair set around a given prime generator.
#include "crypto/iface/tavu_asym_create.h"
#include "crypto/iface/tavu_secifacersa.h"
#include "crypto/rsa/tavu_rsakeygen.h"

namespace {

// Inclusive limit: 65536 bits are accepted, 65537 are refused.
constexpr uint32_t kMaxModulusBits = 65536;

// The set's members are destroyed before the record itself is freed, since destroying them needs
// the pointers in it. The code passes through so that callers can return this call directly.
uint32_t fail(TavuKeyGenSet *set, const char *text, uint32_t code) {
    TavuKeyGenSet_destroy(set);
    tavu_sftp_free(set);
    SEC_LOG(SEC_LOG_ERROR, "%s", text);
    return code;
}

} // namespace

uint32_t crRsaKeyObject_common(TavuKeyGenSet **out, uint32_t, const SEC_PKEY_S *paramKey, uint32_t, void *primeGen,
                               uint32_t owns) {
    static const char *const kAllocText = "crRsaKeyObject : Memory Allocation failed";
    // Until the key generator holds it, an owned prime generator is released
    // here on failure.
    auto dropPrimeGen = [&] {
        if (owns == 1 && primeGen != nullptr) {
            TavuObject_destroy(primeGen);
            tavu_sftp_free(primeGen);
        }
    };
    // The prime generator was handed over by the caller, so even an argument error has to release
    // it when owns is 1.
    if (paramKey == nullptr || paramKey->body == nullptr) {
        dropPrimeGen();
        return SEC_ERR_INVALID_ARG;
    }
    TavuKeyGenSet *set = nullptr;
    if (tavu_sftp_calloc(&set, 1, sizeof(*set)) != 0) {
        dropPrimeGen();
        SEC_LOG(SEC_LOG_ERROR, "%s", kAllocText);
        return SEC_ERR_MALLOC_FAIL;
    }
    set->codec = TavuAsymNew(TavuAsymRsaCodec_ctor);
    // The generator is not attempted when the codec failed, so one null test on gen covers both
    // allocations.
    TavuRsaKeyGen *gen = set->codec == nullptr ? nullptr : TavuAsymNew(TavuRsaKeyGen_ctor);
    set->gen = gen;
    // A null prime generator is reported as an allocation failure too; dropPrimeGen then does
    // nothing.
    if (gen == nullptr || primeGen == nullptr) {
        dropPrimeGen();
        return fail(set, kAllocText, SEC_ERR_MALLOC_FAIL);
    }
    // Responsibility for primeGen passes to gen here, along with the owns flag. Later failures
    // must call fail alone, because dropPrimeGen would release an owned generator a second time.
    TavuRsaKeyGen_setPrimeGen(gen, primeGen, owns);
    const SEC_RsaPara_S *para = static_cast<const SEC_RsaPara_S *>(paramKey->body);
    if (para->bits > kMaxModulusBits || para->expLen > TAVU_RSA_MAX_EXPONENT_BYTES)
        return fail(set, "crRsaKeyObject : Invalid Key Length", SEC_ERR_INVALID_KEY_LEN);
    TavuRsaKeyGen_setPara(gen, para->bits, TavuByteBuf_of(para->exp, para->expLen));
    *out = set;
    return SEC_SUCCESS;
}

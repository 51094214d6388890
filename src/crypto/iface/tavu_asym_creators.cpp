// The asymmetric creator tables, their look-up and the release of the sets
// the creators build.
#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_asym_create.h"

namespace {

// Clearing the slot after the release makes a second call on it do nothing. With destroy false,
// only the memory is freed and the object's own destroy method is not run.
void destroyAndFree(void **slot, bool destroy) {
    if (*slot == nullptr) return;
    if (destroy) TavuObject_destroy(*slot);
    tavu_sftp_free(*slot);
    *slot = nullptr;
}

// Shared by both row types. Only provider 0 is accepted, and the test on provider comes before
// tables is indexed with it. A null result covers a missing table as well as an unlisted cid.
template <class Row, class Fn> Fn findIn(uint32_t provider, const Row *const *tables, uint32_t cid) {
    if (tables == nullptr || provider != 0 || tables[provider] == nullptr) return nullptr;
    // The end of a table is recognised by its null creator, not by cid 0, so each table must keep
    // its closing row or the scan would run past it.
    for (const Row *row = tables[provider]; row->creator != nullptr; row++)
        if (row->cid == cid) return row->creator;
    return nullptr;
}

// The rows for CID_SM2DSA are not reached through the public-key functions,
// which admit only the key types 34 to 39.
const TavuAsymOpCreatorRow kRsaEnc[] = {{CID_RSA, crRsaEncObject}, {0, nullptr}};
const TavuAsymOpCreatorRow kRsaDec[] = {{CID_RSA, crRsaDecObject}, {0, nullptr}};
const TavuAsymOpCreatorRow kRsaPrivEnc[] = {{CID_RSA, crRsaPrivEncObject}, {0, nullptr}};
const TavuAsymOpCreatorRow kRsaPubDec[] = {{CID_RSA, crRsaPubDecObject}, {0, nullptr}};
const TavuAsymOpCreatorRow kSign[] = {{CID_RSA, crRsaSigObject},
                                      {CID_DSA, crDsaSigObject},
                                      {CID_ECDSA, crEcdsaSigObject},
                                      {CID_SM2DSA, crSm2dsaSigObject},
                                      {0, nullptr}};
const TavuAsymOpCreatorRow kVerify[] = {{CID_RSA, crRsaVriObject},
                                        {CID_DSA, crDsaVriObject},
                                        {CID_ECDSA, crEcdsaVriObject},
                                        {CID_SM2DSA, crSm2dsaVriObject},
                                        {0, nullptr}};
// Both elliptic-curve types share one creator. CID_DSA has no row, so looking it up here gives
// null.
const TavuKeyGenCreatorRow kKeyPair[] = {{CID_RSA, crRsaKeyObject},
                                         {CID_ECDSA, crEcKeyObject},
                                         {CID_DH, crDhKeyObject},
                                         {CID_ECDH, crEcKeyObject},
                                         {0, nullptr}};

} // namespace

// Each list holds a single table at index 0, the one index findIn accepts.
const TavuAsymOpCreatorRow *const TavuAsym_rsaEncProviders[] = {kRsaEnc, nullptr};
const TavuAsymOpCreatorRow *const TavuAsym_rsaDecProviders[] = {kRsaDec, nullptr};
const TavuAsymOpCreatorRow *const TavuAsym_rsaPrivEncProviders[] = {kRsaPrivEnc, nullptr};
const TavuAsymOpCreatorRow *const TavuAsym_rsaPubDecProviders[] = {kRsaPubDec, nullptr};
const TavuAsymOpCreatorRow *const TavuAsym_signProviders[] = {kSign, nullptr};
const TavuAsymOpCreatorRow *const TavuAsym_verifyProviders[] = {kVerify, nullptr};
const TavuKeyGenCreatorRow *const TavuAsym_keyPairProviders[] = {kKeyPair, nullptr};

TavuAsymOpCreator CRYPT_findAsymCreator(uint32_t provider, const TavuAsymOpCreatorRow *const *tables, uint32_t cid) {
    return findIn<TavuAsymOpCreatorRow, TavuAsymOpCreator>(provider, tables, cid);
}

TavuKeyGenCreator CRYPT_findKeyGenCreator(uint32_t provider, const TavuKeyGenCreatorRow *const *tables,
                                          uint32_t cid) {
    return findIn<TavuKeyGenCreatorRow, TavuKeyGenCreator>(provider, tables, cid);
}

TavuAsymOpSet *TavuAsymOpSet_new(const char *allocText) {
    TavuAsymOpSet *set = nullptr;
    // The zeroed memory matters: the release functions skip null slots, so a set can be released
    // at whatever point its build stops.
    if (tavu_sftp_calloc(&set, 1, sizeof(*set)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", allocText);
        return nullptr;
    }
    return set;
}

// Empties the slots but leaves the set record itself to the caller, as TavuAsymOpSet_fail shows by
// freeing it afterwards.
void TavuAsymOpSet_destroy(TavuAsymOpSet *set) {
    if (set == nullptr) return;
    static const uint32_t kOrder[] = {TAVU_OPSET_DIGEST, TAVU_OPSET_PAD,    TAVU_OPSET_RAW_PUB, TAVU_OPSET_RAW_PRIV,
                                      TAVU_OPSET_SIGNER, TAVU_OPSET_VERIFIER, TAVU_OPSET_CODEC};
    for (uint32_t slot : kOrder) destroyAndFree(&set->obj[slot], true);
    // The wrappers own nothing.
    destroyAndFree(&set->obj[TAVU_OPSET_SIGWR], false);
    destroyAndFree(&set->obj[TAVU_OPSET_VERWR], false);
}

void TavuAsymOpSet_free(TavuAsymOpSet *set) {
    if (set == nullptr) return;
    // Runs the destroy method on whatever fills a slot, wrapper slots included, unlike
    // TavuAsymOpSet_destroy, which only frees the wrappers. The record again stays with the
    // caller.
    for (void *&slot : set->obj) destroyAndFree(&slot, true);
}

// Consumes the set, so the caller must not use the pointer afterwards. The code is handed back
// unchanged, which lets a builder release, log and return in one statement.
uint32_t TavuAsymOpSet_fail(TavuAsymOpSet *set, bool signSet, const char *text, uint32_t code) {
    if (signSet)
        TavuAsymOpSet_destroy(set);
    else
        TavuAsymOpSet_free(set);
    tavu_sftp_free(set);
    SEC_LOG(SEC_LOG_ERROR, "%s", text);
    return code;
}

uint32_t TavuAsymSigSet_finish(TavuAsymOpSet *set, bool sign, bool withDigest, uint32_t digestCid,
                               const char *allocText, TavuAsymOpSet **out) {
    void **slot = set->obj;
    void *op = slot[sign ? TAVU_OPSET_SIGNER : TAVU_OPSET_VERIFIER];
    TavuAsymSigWr *wr = nullptr;
    if (tavu_sftp_malloc(&wr, sizeof(*wr)) != 0) return TavuAsymOpSet_fail(set, true, allocText, SEC_ERR_MALLOC_FAIL);
    // Storing the wrapper in its slot at once hands it to the set, so a later digest failure
    // releases it with the rest.
    slot[sign ? TAVU_OPSET_SIGWR : TAVU_OPSET_VERWR] = wr;
    TavuAsymSigWr_init(wr);
    if (withDigest) {
        // The allocator takes the identifier by pointer, so it is given a local copy.
        uint32_t hashId = digestCid;
        uint32_t rc = tavu_allocate_hash(&slot[TAVU_OPSET_DIGEST], &hashId);
        if (rc != SEC_SUCCESS) return TavuAsymOpSet_fail(set, true, allocText, rc);
    }
    TavuAsymWr_setObject(wr, op);
    // Without a digest the slot is still null from the zeroed allocation, and that null is what
    // the wrapper receives. The wrapper only borrows both objects; the set's slots own them.
    TavuAsymWr_setDigest(wr, slot[TAVU_OPSET_DIGEST]);
    *out = set;
    return SEC_SUCCESS;
}

TavuKeyGenSet *TavuKeyGenSet_new(const char *allocText) {
    TavuKeyGenSet *set = nullptr;
    if (tavu_sftp_calloc(&set, 1, sizeof(*set)) != 0) {
        SEC_LOG(SEC_LOG_ERROR, "%s", allocText);
        return nullptr;
    }
    return set;
}

// Unlike TavuAsymOpSet_fail, this accepts a null text and then releases without logging. The set
// pointer is invalid afterwards.
uint32_t TavuKeyGenSet_fail(TavuKeyGenSet *set, const char *text, uint32_t code) {
    TavuKeyGenSet_destroy(set);
    tavu_sftp_free(set);
    if (text != nullptr) SEC_LOG(SEC_LOG_ERROR, "%s", text);
    return code;
}

// Releases the generator before the codec and tolerates a half-built set, since null slots are
// skipped. The record itself is not freed.
void TavuKeyGenSet_destroy(TavuKeyGenSet *set) {
    if (set == nullptr) return;
    destroyAndFree(&set->gen, true);
    destroyAndFree(&set->codec, true);
}

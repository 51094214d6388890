// Tables of the symmetric interface: the creators of each direction, the
// block/key/IV sizes of every symmetric CID, and the id checks.
#include "crypto/iface/tavu_symcreat.h"
#include "crypto/sym/tavu_pad.h"
#include "crypto/sym/tavu_symciphctx.h"
#include "tavu_sftposal.h"

// Searched row by row until the null creator, so a new row has to go before the closing {0,
// nullptr}. The three AES key sizes share one creator per mode: the row fixes the mode, not the
// key length.
const TavuSymCreatorRow TavuSym_encCreators[] = {
    {CID_DES_ECB, DES_ECB_enc_creat},        {CID_DES_CBC, DES_CBC_enc_creat},
    {CID_DES_EDE_ECB, DES2_ECB_enc_creat},   {CID_DES_EDE_CBC, DES2_CBC_enc_creat},
    {CID_DES_EDE3_ECB, DES3_ECB_enc_creat},  {CID_DES_EDE3_CBC, DES3_CBC_enc_creat},
    {CID_AES128_ECB, AES_ECB_enc_creat},     {CID_AES128_CBC, AES_CBC_enc_creat},
    {CID_AES192_ECB, AES_ECB_enc_creat},     {CID_AES192_CBC, AES_CBC_enc_creat},
    {CID_AES256_ECB, AES_ECB_enc_creat},     {CID_AES256_CBC, AES_CBC_enc_creat},
    {CID_DES_CFB, DES_CFB_enc_creat},        {CID_DES_OFB, DES_OFB_enc_creat},
    {CID_DES_EDE_CFB, DES2_CFB_enc_creat},   {CID_DES_EDE_OFB, DES2_OFB_enc_creat},
    {CID_DES_EDE3_CFB, DES3_CFB_enc_creat},  {CID_DES_EDE3_OFB, DES3_OFB_enc_creat},
    {CID_AES128_CFB, AES_CFB_enc_creat},     {CID_AES128_OFB, AES_OFB_enc_creat},
    {CID_AES192_CFB, AES_CFB_enc_creat},     {CID_AES192_OFB, AES_OFB_enc_creat},
    {CID_AES256_CFB, AES_CFB_enc_creat},     {CID_AES256_OFB, AES_OFB_enc_creat},
    {CID_RC2_ECB, RC2_ECB_enc_creat},        {CID_RC2_CBC, RC2_CBC_enc_creat},
    {CID_RC2_CFB, RC2_CFB_enc_creat},        {CID_RC2_OFB, RC2_OFB_enc_creat},
    {CID_KASUMI_ECB, KASUMI_ECB_enc_creat},  {CID_KASUMI_CBC, KASUMI_CBC_enc_creat},
    {CID_KASUMI_CFB, KASUMI_CFB_enc_creat},  {CID_KASUMI_OFB, KASUMI_OFB_enc_creat},
    {CID_RC4, OPEN_RC4_creat},               {0, nullptr},
};

// The counterpart for decryption, ended by the same null creator. RC4 uses the same creator as in
// the encryption table, because xoring with the keystream both encrypts and decrypts. The KASUMI
// CIDs have no row here, so a lookup of one yields nullptr.
const TavuSymCreatorRow TavuSym_decCreators[] = {
    {CID_DES_ECB, DES_ECB_dec_creat},        {CID_DES_CBC, DES_CBC_dec_creat},
    {CID_DES_EDE_ECB, DES2_ECB_dec_creat},   {CID_DES_EDE_CBC, DES2_CBC_dec_creat},
    {CID_DES_EDE3_ECB, DES3_ECB_dec_creat},  {CID_DES_EDE3_CBC, DES3_CBC_dec_creat},
    {CID_AES128_ECB, AES_ECB_dec_creat},     {CID_AES128_CBC, AES_CBC_dec_creat},
    {CID_AES192_ECB, AES_ECB_dec_creat},     {CID_AES192_CBC, AES_CBC_dec_creat},
    {CID_AES256_ECB, AES_ECB_dec_creat},     {CID_AES256_CBC, AES_CBC_dec_creat},
    {CID_DES_CFB, DES_CFB_dec_creat},        {CID_DES_OFB, DES_OFB_dec_creat},
    {CID_DES_EDE_CFB, DES2_CFB_dec_creat},   {CID_DES_EDE_OFB, DES2_OFB_dec_creat},
    {CID_DES_EDE3_CFB, DES3_CFB_dec_creat},  {CID_DES_EDE3_OFB, DES3_OFB_dec_creat},
    {CID_AES128_CFB, AES_CFB_dec_creat},     {CID_AES128_OFB, AES_OFB_dec_creat},
    {CID_AES192_CFB, AES_CFB_dec_creat},     {CID_AES192_OFB, AES_OFB_dec_creat},
    {CID_AES256_CFB, AES_CFB_dec_creat},     {CID_AES256_OFB, AES_OFB_dec_creat},
    {CID_RC2_ECB, RC2_ECB_dec_creat},        {CID_RC2_CBC, RC2_CBC_dec_creat},
    {CID_RC2_CFB, RC2_CFB_dec_creat},        {CID_RC2_OFB, RC2_OFB_dec_creat},
    {CID_RC4, OPEN_RC4_creat},               {0, nullptr},
};

// One provider each; the provider index is always 0.
const TavuSymCreatorRow *const TavuSym_encProviders[] = {TavuSym_encCreators};
// Callers choose the direction by passing this array or the one above to CRYPT_findCreator.
const TavuSymCreatorRow *const TavuSym_decProviders[] = {TavuSym_decCreators};

// Linear scan in which the first matching row wins. The end is recognised by the null creator and
// not by the CID, so the closing row is never compared and a search for CID 0 fails. The result is
// 1 or 0.
int CRYPT_searchCreatorTable(const TavuSymCreatorRow *table, uint32_t cid, uint32_t *rowIndex) {
    for (uint32_t i = 0; table[i].creator != nullptr; i++)
        if (table[i].cid == cid) {
            // The index is optional and is written only on a hit; after a miss the caller's
            // variable keeps its old value.
            if (rowIndex != nullptr) *rowIndex = i;
            return 1;
        }
    return 0;
}

// Turns a CID into the function that builds its context; nullptr stands for an unknown provider,
// missing tables or a CID without a row.
TavuSymCreator CRYPT_findCreator(uint32_t provider, const TavuSymCreatorRow *const *tables, uint32_t cid) {
    // The provider arrays hold one element, so any index but 0 would read past their end.
    if (provider != 0 || tables == nullptr) return nullptr;
    uint32_t row = 0;
    return CRYPT_searchCreatorTable(tables[provider], cid, &row) ? tables[provider][row].creator : nullptr;
}

namespace {

// {block, key, IV}: rows 0 .. 33 by CID, 34 .. 37 for the RC2 CIDs. In each
// group of four the order is ECB, CBC, OFB, CFB.
#define TAVU_SYM_GROUP(b, k) {b, k, 0}, {b, k, b}, {b, k, b}, {b, k, b}
// Lookups index by position, so the row order must stay in step with the CID values: 0 empty, 1
// RC4, 2 .. 5 DES, 6 .. 9 SCB2, 10 .. 17 triple DES, 18 .. 29 AES, 30 .. 33 KASUMI, 34 .. 37 RC2.
// A row put in the middle would shift every later cipher. The IV size is the block size except for
// ECB and RC4, where it is 0.
const TavuSymInfo kInfo[38] = {
    {0, 0, 0},
    {1, 16, 0},                                   // RC4
    TAVU_SYM_GROUP(8, 8),                         // DES
    {16, 16, 0},  {16, 16, 16},                   // SCB2-128
    {16, 32, 0},  {16, 32, 16},                   // SCB2-256
    TAVU_SYM_GROUP(8, 16),                        // two-key triple DES
    TAVU_SYM_GROUP(8, 24),                        // three-key triple DES
    TAVU_SYM_GROUP(16, 16),                       // AES-128
    TAVU_SYM_GROUP(16, 24),                       // AES-192
    TAVU_SYM_GROUP(16, 32),                       // AES-256
    TAVU_SYM_GROUP(8, 16),                        // KASUMI
    TAVU_SYM_GROUP(8, 16),                        // RC2
};
#undef TAVU_SYM_GROUP

// The RC2 CIDs lie apart from the main range, which is why the checks and the row lookup treat
// them separately.
bool isRc2(uint32_t cid) { return cid >= CID_RC2_ECB && cid <= CID_RC2_CFB; }
// Relies on the four SCB2 CIDs being consecutive, the 128-bit pair first.
bool isScb2(uint32_t cid) { return cid >= CID_SCB2_128_ECB && cid <= CID_SCB2_256_CBC; }

} // namespace

// Covers the unbroken range from RC4 to KASUMI plus RC2. SCB2 ids pass too although neither
// creator table has a row for them, so a 1 here does not promise that CRYPT_findCreator succeeds.
int CRYPT_isSymId(uint32_t cid) { return (cid >= CID_RC4 && cid <= CID_KASUMI_CFB) || isRc2(cid); }

// Derives the mode from the position of the CID in its group of four. AES-192 CBC, for instance,
// sits in row 23, and (23 - 2) % 4 = 1 selects CBC.
uint32_t CRYPT_symMode(uint32_t cid) {
    // SCB2 has two pairs of ECB and CBC instead of a group of four; the modulo would take its
    // 256-bit ECB id for OFB. Its four ids still keep the later groups aligned.
    if (!CRYPT_isSymId(cid) || isScb2(cid)) return TAVU_SYM_MODE_NONE;
    // Must come before the subtraction below: RC4 precedes DES-ECB, so the unsigned difference
    // would wrap.
    if (cid == CID_RC4) return TAVU_SYM_MODE_STREAM;
    // Groups of four from DES on (and the RC2 group): ECB, CBC, OFB, CFB.
    const uint32_t pos = isRc2(cid) ? cid - CID_RC2_ECB : (cid - CID_DES_ECB) % 4;
    // Same order as the CIDs within a group, with OFB before CFB.
    static const uint32_t kModes[4] = {TAVU_SYM_MODE_ECB, TAVU_SYM_MODE_CBC, TAVU_SYM_MODE_OFB, TAVU_SYM_MODE_CFB};
    return kModes[pos];
}

// Gives the row of kInfo for a CID. Row 0, with all sizes zero, stands for an unknown id.
uint32_t CRYPT_symInfo(uint32_t cid) {
    if (cid <= CID_KASUMI_CFB) return cid;
    // Moves the RC2 ids onto the last four rows: 283 becomes 34 and 286 becomes 37.
    if (isRc2(cid)) return cid - 249;
    return 0;
}

// Never returns null; a row outside the table gives the all-zero row 0, so callers detect an
// unknown cipher by its zero sizes.
const TavuSymInfo *TavuSym_infoRow(uint32_t row) { return &kInfo[row < 38 ? row : 0]; }

// RC2 counts as variable whatever the mode. For other ciphers the mode alone decides: values
// outside the range from ECB to OFB count as variable.
int CRYPT_isVarKeyLen(uint32_t cid, uint32_t mode) {
    return isRc2(cid) || mode < TAVU_SYM_MODE_ECB || mode > TAVU_SYM_MODE_OFB;
}

// Zero means that the id is an SCB2 one and 1 that it is not, so a caller must not read the result
// as a plain yes.
int CRYPT_isScb2Id(uint32_t cid) { return isScb2(cid) ? 0 : 1; }

// All four must be non-null; a caller with fewer pointers to test has to fill the spare arguments
// with a non-null one.
int CRYPT_checkPtrs(const void *a, const void *b, const void *c, const void *d) {
    return a != nullptr && b != nullptr && c != nullptr && d != nullptr;
}

// Tests whether a CID belongs to the class the caller expects: 0 a broad set of ids, 1 symmetric,
// 2 public-key, 3 digests and HMACs, 4 signatures that name a digest.
int CRYPT_checkIdClass(uint32_t cid, uint32_t cls) {
    switch (cls) {
    case 0:
        // Literal ranges with gaps, so 66 .. 275 are refused, for example. A new CID outside them
        // must be added here as well as to its own class.
        return (cid >= 1 && cid <= 65) || (cid >= 276 && cid <= 279) || isRc2(cid) || (cid >= 290 && cid <= 298);
    case 1: return CRYPT_isSymId(cid);
    case 2: return (cid >= CID_RSA && cid <= CID_ECDH) || cid == CID_SM2DSA;
    case 3:
        return (cid >= CID_MD5 && cid <= CID_SHA512) || cid == CID_MD4 || cid == CID_SM3 ||
               (cid >= CID_HMAC_MD5 && cid <= CID_HMAC_SHA512) || cid == CID_HMAC_SM3;
    case 4:
        // The signature CIDs that name a digest.
        return (cid >= CID_MD5WITHRSA && cid <= CID_SHA512WITHRSAENCRYPTION) ||
               (cid >= CID_SM2DSAWITHSM3 && cid <= CID_SM2DSAWITHSHA256);
    // An unknown class accepts no id.
    default: return 0;
    }
}

// Allocates and constructs a padding object that the caller then owns. Null means either an
// unknown code or a failed allocation; only the latter is logged.
void *GetPad(uint32_t padCode) {
    if (padCode != TAVU_PAD_ISO && padCode != TAVU_PAD_PKCS) return nullptr;
    TavuPadObj *pad = nullptr;
    if (tavu_sftp_malloc(&pad, sizeof *pad) != 0) {
        SEC_LOG(SEC_LOG_FATAL, "GetPad:Memory allocation fail");
        return nullptr;
    }
    // The check at the top leaves just two codes, so the else branch can only be PKCS.
    if (padCode == TAVU_PAD_ISO)
        TavuIsoPad_ctor(pad);
    else
        TavuPkcsPad_ctor(pad);
    return pad;
}

// Accepts block and stream cipher contexts by their class. Null and an object of another class
// give the same log line and error code.
SEC_ErrCode crypt_validateSymCTX(const void *ctx) {
    if (ctx != nullptr &&
        (TavuObject_isA(ctx, &TavuBlkCiphCtx_class.base) || TavuObject_isA(ctx, &TavuStrmCiphCtx_class.base)))
        return SEC_SUCCESS;
    SEC_LOG(SEC_LOG_ERROR, "crypt_validateSymCTX: Invalid context");
    return SEC_ERR_INVALID_CTX;
}

// Takes the address of the caller's pointer so that it can be cleared, which makes a second call
// through the same variable do nothing. Other copies of the pointer are left dangling.
void CRYPT_freeSymCtx(CRYPT_SYM_CTX **ctx) {
    if (ctx == nullptr || *ctx == nullptr) return;
    TavuSym_releaseObject(*ctx);
    *ctx = nullptr;
}

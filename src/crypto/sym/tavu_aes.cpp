// AES: key schedules and table-driven block transforms over 32-bit words.
#include "crypto/sym/tavu_aes.h"

#include <array>
#include <atomic>
#include <cstring>

#include "crypto/hash/tavu_hash_bytes.h"
#include "crypto/sym/tavu_aes_impl.h"

namespace {

using Table = std::array<uint32_t, 256>;

// ---- Tables, built at compile time from the field arithmetic --------------

constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Multiplies in the AES field by shift and add: each set bit of b adds (XORs) the current doubling
// of a. For gmul(0x80, 3), r becomes 0x80, a doubles to 0x1b, and the second bit gives 0x9b.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// The operand is promoted to int before shifting, so the cast is what drops the bits pushed above
// bit 7. k must stay within 0 to 8; the S-box uses 1 to 4.
constexpr uint8_t rotl8(uint8_t x, int k) { return static_cast<uint8_t>((x << k) | (x >> (8 - k))); }

constexpr std::array<uint8_t, 256> makeSbox() {
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; x++) {
        // Multiplicative inverse as x^254 (0 maps to 0).
        uint8_t inv = 1, base = static_cast<uint8_t>(x);
        // Square and multiply: 254 is binary 11111110, so inv collects x^2, x^4 and so on up to
        // x^128, whose exponents add up to 254.
        for (int e = 254; e != 0; e >>= 1) {
            if (e & 1) inv = gmul(inv, base);
            base = gmul(base, base);
        }
        if (x == 0) inv = 0;
        // The affine step, with XOR as addition. For x = 1 the inverse is 1, the five rotations
        // combine to 0x1f, and 0x1f ^ 0x63 gives the entry 0x7c.
        s[x] = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> kSbox = makeSbox();

constexpr std::array<uint8_t, 256> makeInvSbox() {
    std::array<uint8_t, 256> si{};
    // The S-box is a permutation of the byte values, so this loop fills every slot exactly once;
    // kSbox[1] is 0x7c, hence entry 0x7c becomes 1.
    for (int x = 0; x < 256; x++) si[kSbox[x]] = static_cast<uint8_t>(x);
    return si;
}

constexpr std::array<uint8_t, 256> kInvSbox = makeInvSbox();

// k = 0 needs its own case because shifting a 32-bit value by 32 is undefined, and makeTe(0) and
// makeTd(0) do pass 0.
constexpr uint32_t ror32(uint32_t x, int k) { return k == 0 ? x : (x >> k) | (x << (32 - k)); }

constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 | d;
}

// Te0[x] = (2s, s, s, 3s): SubBytes and one MixColumns column; Te1..Te3 are
// its byte rotations.
constexpr Table makeTe(int rot) {
    Table t{};
    for (int x = 0; x < 256; x++) {
        uint8_t s = kSbox[x];
        // For x = 0, s is 0x63, 2s is 0xc6 and 3s is 0xa5, so Te0[0] is 0xc66363a5 and Te1[0] is
        // 0xa5c66363.
        t[x] = ror32(word(gmul(s, 2), s, s, gmul(s, 3)), 8 * rot);
    }
    return t;
}

// Td0[x] = (14i, 9i, 13i, 11i) with i the inverse S-box value.
constexpr Table makeTd(int rot) {
    Table t{};
    for (int x = 0; x < 256; x++) {
        uint8_t i = kInvSbox[x];
        t[x] = ror32(word(gmul(i, 14), gmul(i, 9), gmul(i, 13), gmul(i, 11)), 8 * rot);
    }
    return t;
}

// Each table serves one byte position of a column, the rotation moving its products to the rows
// that byte feeds. The eight tables take 8 KiB of constant data.
constexpr Table Te0 = makeTe(0), Te1 = makeTe(1), Te2 = makeTe(2), Te3 = makeTe(3);
constexpr Table Td0 = makeTd(0), Td1 = makeTd(1), Td2 = makeTd(2), Td3 = makeTd(3);

// Successive doublings in the AES field, held in the top byte: 0x80 doubles to 0x1b, then 0x36.
// Ten entries suffice: a 16-byte key uses all ten, a 24-byte key eight and a 32-byte key seven.
constexpr uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

// The S-box bytes as they stand in the T-tables (Te1's low byte is s).
inline uint32_t subWord(uint32_t w) {
    // Each mask keeps the one byte of its table entry that is the plain s. Te2 is Te0 turned by 16
    // bits, (s, 3s, 2s, s), so its top byte qualifies; the final encryption round picks its tables
    // the same way.
    return (Te2[w >> 24] & 0xff000000) ^ (Te3[(w >> 16) & 0xff] & 0x00ff0000) ^
           (Te0[(w >> 8) & 0xff] & 0x0000ff00) ^ (Te1[w & 0xff] & 0x000000ff);
}

// ---- Portable block transforms ---------------------------------------------

void encryptBlockTables(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    // The whole block is read into s0 to s3 before anything is stored, which is what lets out
    // equal in.
    uint32_t s0 = tavu_hash::load32be(in) ^ rk[0], s1 = tavu_hash::load32be(in + 4) ^ rk[1];
    uint32_t s2 = tavu_hash::load32be(in + 8) ^ rk[2], s3 = tavu_hash::load32be(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    // Runs rounds - 1 times, leaving the last four of the 4 * (rounds + 1) key words for the final
    // round.
    for (uint32_t r = 1; r < rounds; r++) {
        rk += 4;
        // ShiftRows lies in the choice of columns: row n of column 0 comes from column n, so the
        // bytes are taken from s0, s1, s2 and s3. The results go to t0 to t3 because each of the
        // four lines still needs the old state.
        t0 = Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 0xff] ^ Te2[(s2 >> 8) & 0xff] ^ Te3[s3 & 0xff] ^ rk[0];
        t1 = Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 0xff] ^ Te2[(s3 >> 8) & 0xff] ^ Te3[s0 & 0xff] ^ rk[1];
        t2 = Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 0xff] ^ Te2[(s0 >> 8) & 0xff] ^ Te3[s1 & 0xff] ^ rk[2];
        t3 = Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 0xff] ^ Te2[(s1 >> 8) & 0xff] ^ Te3[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // Final round: SubBytes and ShiftRows without MixColumns.
    t0 = (Te2[s0 >> 24] & 0xff000000) ^ (Te3[(s1 >> 16) & 0xff] & 0x00ff0000) ^ (Te0[(s2 >> 8) & 0xff] & 0x0000ff00) ^
         (Te1[s3 & 0xff] & 0x000000ff) ^ rk[0];
    t1 = (Te2[s1 >> 24] & 0xff000000) ^ (Te3[(s2 >> 16) & 0xff] & 0x00ff0000) ^ (Te0[(s3 >> 8) & 0xff] & 0x0000ff00) ^
         (Te1[s0 & 0xff] & 0x000000ff) ^ rk[1];
    t2 = (Te2[s2 >> 24] & 0xff000000) ^ (Te3[(s3 >> 16) & 0xff] & 0x00ff0000) ^ (Te0[(s0 >> 8) & 0xff] & 0x0000ff00) ^
         (Te1[s1 & 0xff] & 0x000000ff) ^ rk[2];
    t3 = (Te2[s3 >> 24] & 0xff000000) ^ (Te3[(s0 >> 16) & 0xff] & 0x00ff0000) ^ (Te0[(s1 >> 8) & 0xff] & 0x0000ff00) ^
         (Te1[s2 & 0xff] & 0x000000ff) ^ rk[3];
    tavu_hash::store32be(out, t0);
    tavu_hash::store32be(out + 4, t1);
    tavu_hash::store32be(out + 8, t2);
    tavu_hash::store32be(out + 12, t3);
}

// Builds one column of the last decryption round. It reads kInvSbox directly because the Td
// entries hold only the multiples 14, 9, 13 and 11, with no plain byte to mask out.
inline uint32_t invSubWordRow(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint32_t>(kInvSbox[a >> 24]) << 24 | static_cast<uint32_t>(kInvSbox[(b >> 16) & 0xff]) << 16 |
           static_cast<uint32_t>(kInvSbox[(c >> 8) & 0xff]) << 8 | kInvSbox[d & 0xff];
}

// Expects the schedule made by TavuAes_keySetupDec, not the encryption one: the Td lookups apply
// InvMixColumns before the round key is added, so the inner round keys must already have gone
// through the same transform.
void decryptBlockTables(const uint8_t *in, uint8_t *out, const uint32_t *rk, uint32_t rounds) {
    uint32_t s0 = tavu_hash::load32be(in) ^ rk[0], s1 = tavu_hash::load32be(in + 4) ^ rk[1];
    uint32_t s2 = tavu_hash::load32be(in + 8) ^ rk[2], s3 = tavu_hash::load32be(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    for (uint32_t r = 1; r < rounds; r++) {
        rk += 4;
        // Rows shift the opposite way from encryption, so column 0 draws on s0, s3, s2 and s1.
        t0 = Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 0xff] ^ Td2[(s2 >> 8) & 0xff] ^ Td3[s1 & 0xff] ^ rk[0];
        t1 = Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 0xff] ^ Td2[(s3 >> 8) & 0xff] ^ Td3[s2 & 0xff] ^ rk[1];
        t2 = Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 0xff] ^ Td2[(s0 >> 8) & 0xff] ^ Td3[s3 & 0xff] ^ rk[2];
        t3 = Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 0xff] ^ Td2[(s1 >> 8) & 0xff] ^ Td3[s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    tavu_hash::store32be(out, invSubWordRow(s0, s3, s2, s1) ^ rk[0]);
    tavu_hash::store32be(out + 4, invSubWordRow(s1, s0, s3, s2) ^ rk[1]);
    tavu_hash::store32be(out + 8, invSubWordRow(s2, s1, s0, s3) ^ rk[2]);
    tavu_hash::store32be(out + 12, invSubWordRow(s3, s2, s1, s0) ^ rk[3]);
}

// InvMixColumns of one round-key word: Td tables applied to S(x) undo the
// inverse S-box they contain.
inline uint32_t invMixWord(uint32_t w) {
    return Td0[kSbox[w >> 24]] ^ Td1[kSbox[(w >> 16) & 0xff]] ^ Td2[kSbox[(w >> 8) & 0xff]] ^ Td3[kSbox[w & 0xff]];
}

uint32_t roundsFor(uint32_t keyLen) {
    switch (keyLen) {
    case 16: return 10;
    case 24: return 12;
    case 32: return 14;
    default: return 0;
    }
}

} // namespace

// ---- Cores -------------------------------------------------------------------

int TavuAes_checkKeyBits(uint32_t keyBits, const uint8_t *key, const uint32_t *rk, const uint32_t *rounds) {
    // Only the addresses of rk and rounds are tested; nothing is read through them, so they may
    // point to uninitialised storage.
    if (key == nullptr || rk == nullptr || rounds == nullptr) return 0;
    return keyBits == 128 || keyBits == 192 || keyBits == 256;
}

int TavuAes_keySetupEnc(const uint8_t *key, uint32_t keyLen, uint32_t *rk, uint32_t *rounds) {
    // The length bound comes first because 8 * keyLen can wrap: a keyLen of 0x20000010 would give
    // 128 and pass as a 16-byte key.
    if (keyLen > 32 || !TavuAes_checkKeyBits(8 * keyLen, key, rk, rounds)) return 0;
    const uint32_t nk = keyLen / 4;
    const uint32_t nr = roundsFor(keyLen);
    const uint32_t total = 4 * (nr + 1);
    for (uint32_t i = 0; i < nk; i++) rk[i] = tavu_hash::load32be(key + 4 * i);
    // Each word is the one nk places back XORed with a value made from its predecessor. At
    // multiples of nk the predecessor is rotated left one byte, substituted and given a round
    // constant. Only 32-byte keys (nk = 8) also substitute halfway, at i = 12, 20 and so on.
    for (uint32_t i = nk; i < total; i++) {
        uint32_t t = rk[i - 1];
        if (i % nk == 0)
            t = subWord((t << 8) | (t >> 24)) ^ kRcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        rk[i] = rk[i - nk] ^ t;
    }
    *rounds = nr;
    return 1;
}

// Expands the key as for encryption, then converts the schedule in place. The first and last round
// keys are swapped but not transformed, since they are added where no InvMixColumns takes place.
int TavuAes_keySetupDec(const uint8_t *key, uint32_t keyLen, uint32_t *rk, uint32_t *rounds) {
    if (!TavuAes_keySetupEnc(key, keyLen, rk, rounds)) return 0;
    // With nr = 10 the groups at 0 and 40, 4 and 36, down to 16 and 24 trade places, and the
    // middle group at 20 stays. nr is even, so there is always such a middle group.
    const uint32_t nr = *rounds;
    // Reverse the order of the round keys.
    for (uint32_t i = 0, j = 4 * nr; i < j; i += 4, j -= 4)
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    // The equivalent inverse cipher: InvMixColumns on the inner round keys.
    for (uint32_t i = 4; i < 4 * nr; i++) rk[i] = invMixWord(rk[i]);
    return 1;
}

void TavuAes_encryptBlocksTables(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds) {
    for (uint32_t i = 0; i < count; i++) encryptBlockTables(in + 16 * i, out + 16 * i, rk, rounds);
}

void TavuAes_decryptBlocksTables(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds) {
    for (uint32_t i = 0; i < count; i++) decryptBlockTables(in + 16 * i, out + 16 * i, rk, rounds);
}

namespace {

// One setting for the whole process, shared by all cipher objects. Both implementations take the
// same rk and rounds, so a change needs no new key setup.
std::atomic<int> g_hardwareAllowed{1};

// The processor's AES instructions, unless a test has switched them off.
bool useHardware() {
    // The processor is probed once, on the first call, while the switch is read each time so that
    // a later change takes effect. Relaxed order is enough because the flag guards no other data.
    static const bool present = TavuAesNi_available() != 0;
    return present && g_hardwareAllowed.load(std::memory_order_relaxed) != 0;
}

} // namespace

// Any nonzero value is stored as 1. Setting and fetching the old value are one atomic step, so a
// caller can restore what it found.
int TavuAes_setHardware(int enable) { return g_hardwareAllowed.exchange(enable != 0 ? 1 : 0); }

int TavuAes_hardwareInUse(void) { return useHardware() ? 1 : 0; }

void TavuAes_encryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds) {
    if (useHardware())
        TavuAesNi_encryptBlocks(in, out, count, rk, rounds);
    else
        TavuAes_encryptBlocksTables(in, out, count, rk, rounds);
}

void TavuAes_decryptBlocks(const uint8_t *in, uint8_t *out, uint32_t count, const uint32_t *rk, uint32_t rounds) {
    if (useHardware())
        TavuAesNi_decryptBlocks(in, out, count, rk, rounds);
    else
        TavuAes_decryptBlocksTables(in, out, count, rk, rounds);
}

// ---- Classes -----------------------------------------------------------------

const TavuBlkCiphEnc TavuAesEnc_class = {
    {{&TavuBlkCiphEnc_class.base.base, TavuAes_destroy}, TavuAes_blockSize, TavuEmptyMethod, TavuAesEnc_setKey,
     TavuBlkCiph_process},
    TavuAesEnc_encrypt, TavuAesEnc_cbcEncrypt};

const TavuBlkCiphDec TavuAesDec_class = {
    {{&TavuBlkCiphDec_class.base.base, TavuAes_destroy}, TavuAes_blockSize, TavuEmptyMethod, TavuAesDec_setKey,
     TavuBlkCiph_process},
    TavuAesDec_decrypt, TavuAesDec_cbcDecrypt};

namespace {
// rounds = 0 marks an object without a key; TavuAesCbc_stateOf refuses a cipher in that state. The
// two directions differ here only in the class pointer.
void aesBaseCtor(TavuAes *aes, const TavuClass *cls) {
    aes->obj.cls = cls;
    aes->blockSize = TAVU_AES_BLOCK;
    aes->keyLens[0] = 16;
    aes->keyLens[1] = 24;
    aes->keyLens[2] = 32;
    std::memset(aes->rk, 0, sizeof aes->rk);
    aes->rounds = 0;
}
} // namespace

void TavuAesEnc_ctor(TavuAes *aes) { aesBaseCtor(aes, &TavuAesEnc_class.base.base); }

void TavuAesDec_ctor(TavuAes *aes) { aesBaseCtor(aes, &TavuAesDec_class.base.base); }

// The schedule is as secret as the key: in an encryptor its first words are the key itself. The
// object's own memory is not released here.
void TavuAes_destroy(void *self) {
    TavuAes *aes = static_cast<TavuAes *>(self);
    SEC_cleanse(aes->rk, sizeof aes->rk);
    SEC_cleanse(&aes->rounds, sizeof aes->rounds);
}

uint32_t TavuAes_blockSize(const void *self) { return static_cast<const TavuAes *>(self)->blockSize; }

// A null key or a wrong length is turned down before anything is written, so a failed call leaves
// the earlier schedule in force.
int TavuAesEnc_setKey(void *self, const uint8_t *key, uint32_t keyLen) {
    if (self == nullptr) return 0;
    TavuAes *aes = static_cast<TavuAes *>(self);
    return TavuAes_keySetupEnc(key, keyLen, aes->rk, &aes->rounds);
}

int TavuAesDec_setKey(void *self, const uint8_t *key, uint32_t keyLen) {
    if (self == nullptr) return 0;
    TavuAes *aes = static_cast<TavuAes *>(self);
    return TavuAes_keySetupDec(key, keyLen, aes->rk, &aes->rounds);
}

// The slot takes out before in, while the core takes in first, hence the swapped arguments. setKey
// must have succeeded beforehand, as rounds is not checked here.
int TavuAesEnc_encrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuAes *aes = static_cast<const TavuAes *>(self);
    TavuAes_encryptBlocks(in, out, count, aes->rk, aes->rounds);
    return 1;
}

int TavuAesDec_decrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count) {
    const TavuAes *aes = static_cast<const TavuAes *>(self);
    TavuAes_decryptBlocks(in, out, count, aes->rk, aes->rounds);
    return 1;
}

// CBC: the instructions along the whole chain where they are used, else the
// plain chain over the table rounds.
void TavuAesEnc_cbcEncrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain) {
    const TavuAes *aes = static_cast<const TavuAes *>(self);
    if (useHardware())
        TavuAesNi_cbcEncrypt(in, out, count, chain, aes->rk, aes->rounds);
    else
        TavuBlkCiph_cbcEncrypt(self, out, in, count, chain);
}

// Needs the inverse schedule from TavuAesDec_setKey, since CBC decryption runs the inverse cipher
// on each block. The fallback receives self in place of rk and rounds.
void TavuAesDec_cbcDecrypt(void *self, uint8_t *out, const uint8_t *in, uint32_t count, uint8_t *chain) {
    const TavuAes *aes = static_cast<const TavuAes *>(self);
    if (useHardware())
        TavuAesNi_cbcDecrypt(in, out, count, chain, aes->rk, aes->rounds);
    else
        TavuBlkCiph_cbcDecrypt(self, out, in, count, chain);
}

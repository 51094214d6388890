// The SHA-1 rounds with the x86 SHA instructions, as a macro over the
// caller's locals, so that a caller may run other work between its steps
// (the one-pass AES-CBC and HMAC-SHA1 does).
#ifndef TAVU_CRYPTO_HASH_SHA1_NI_H
#define TAVU_CRYPTO_HASH_SHA1_NI_H

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVU_SHA1_X86 1

// The big-endian word order of a message block's four registers.
#define TAVU_SHA1_NI_MASK _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL)

// Step i (1 to 19) of a block: four rounds with function func, on the locals
// abcd and msg[4] (the message ring, expanded in step with the rounds: msg1,
// xor and msg2 three, two and one steps ahead of their use) and the two E
// registers, which swap roles from step to step.
#define TAVU_SHA1_NI_STEP(i, func, eCur, eNext)                                                         \
    eCur = _mm_sha1nexte_epu32(eCur, msg[(i) % 4]);                                                \
    eNext = abcd;                                                                                  \
    if ((i) >= 3 && (i) <= 18) msg[((i) + 1) % 4] = _mm_sha1msg2_epu32(msg[((i) + 1) % 4], msg[(i) % 4]); \
    abcd = _mm_sha1rnds4_epu32(abcd, eCur, func);                                                  \
    if ((i) >= 1 && (i) <= 16) msg[((i) + 3) % 4] = _mm_sha1msg1_epu32(msg[((i) + 3) % 4], msg[(i) % 4]); \
    if ((i) >= 2 && (i) <= 17) msg[((i) + 2) % 4] = _mm_xor_si128(msg[((i) + 2) % 4], msg[(i) % 4]);

// The 80 rounds of one block over abcd and e0, given the message in msg[4]
// (e1 is scratch): hook(i) runs after step i, 0 to 19. The caller adds the
// saved state in at the end.
#define TAVU_SHA1_NI_BLOCK(hook)                                                                   \
    e0 = _mm_add_epi32(e0, msg[0]);                                                                \
    e1 = abcd;                                                                                     \
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);                                                       \
    hook(0) TAVU_SHA1_NI_STEP(1, 0, e1, e0) hook(1) TAVU_SHA1_NI_STEP(2, 0, e0, e1) hook(2)        \
    TAVU_SHA1_NI_STEP(3, 0, e1, e0) hook(3) TAVU_SHA1_NI_STEP(4, 0, e0, e1) hook(4)                \
    TAVU_SHA1_NI_STEP(5, 1, e1, e0) hook(5) TAVU_SHA1_NI_STEP(6, 1, e0, e1) hook(6)                \
    TAVU_SHA1_NI_STEP(7, 1, e1, e0) hook(7) TAVU_SHA1_NI_STEP(8, 1, e0, e1) hook(8)                \
    TAVU_SHA1_NI_STEP(9, 1, e1, e0) hook(9) TAVU_SHA1_NI_STEP(10, 2, e0, e1) hook(10)              \
    TAVU_SHA1_NI_STEP(11, 2, e1, e0) hook(11) TAVU_SHA1_NI_STEP(12, 2, e0, e1) hook(12)            \
    TAVU_SHA1_NI_STEP(13, 2, e1, e0) hook(13) TAVU_SHA1_NI_STEP(14, 2, e0, e1) hook(14)            \
    TAVU_SHA1_NI_STEP(15, 3, e1, e0) hook(15) TAVU_SHA1_NI_STEP(16, 3, e0, e1) hook(16)            \
    TAVU_SHA1_NI_STEP(17, 3, e1, e0) hook(17) TAVU_SHA1_NI_STEP(18, 3, e0, e1) hook(18)            \
    TAVU_SHA1_NI_STEP(19, 3, e1, e0) hook(19)
#define TAVU_SHA1_NI_NO_HOOK(i)

#endif

#endif

// The 32-bit Windows ABI keeps the stack aligned to 4 bytes only, and
// applications built by other compilers call the DLLs so. The cipher and
// digest entry points must give the right answer however the caller left
// the stack: their SSE code (the AES and SHA instruction paths) must not
// assume a 16-byte aligned frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/iface/tavu_crypt_sym.h"
#include "support/aes_paths.h"
#include "support/test_support.h"

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

#if defined(__i386__)
// Calls fn(arg) with the stack pointer `misalign` bytes past a 16-byte
// boundary at the call, as a caller that keeps only 4-byte alignment may
// leave it (0: the alignment GCC's own callers keep).
__attribute__((naked, noinline)) void callMisaligned(void (*)(void *), void * /*arg*/, uint32_t /*misalign*/) {
    __asm__("pushl %ebp\n"
            "movl %esp, %ebp\n"
            "movl 8(%ebp), %eax\n"
            "movl 12(%ebp), %ecx\n"
            "movl $28, %edx\n"
            "subl 16(%ebp), %edx\n"
            "andl $-16, %esp\n"
            "subl %edx, %esp\n"
            "pushl %ecx\n"
            "call *%eax\n"
            "movl %ebp, %esp\n"
            "popl %ebp\n"
            "ret\n");
}
#endif

namespace {

struct Call {
    const char *name;
    uint32_t cid;
    bool cipher; // else a digest of msg
    bool decrypt;
    const char *msg;
    const char *want;
};

// SP 800-38A F.2.1 and F.2.2 (CBC-AES128, all four blocks); FIPS 180-2
// appendix A.1 and B.1 ("abc").
const char kKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";
const char kPlain[] = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kCipher[] = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
const Call kCalls[] = {
    {"AES-128-CBC encrypt", CID_AES128_CBC, true, false, kPlain, kCipher},
    {"AES-128-CBC decrypt", CID_AES128_CBC, true, true, kCipher, kPlain},
    {"SHA-1", CID_SHA1, false, false, "616263", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA-256", CID_SHA256, false, false, "616263",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
};

struct Job {
    const Call *call;
    Bytes out;
    SEC_ErrCode rc = SEC_SUCCESS;
};

void run(void *p) {
    Job &job = *static_cast<Job *>(p);
    const Call &c = *job.call;
    const Bytes in = hex(c.msg);
    job.out.assign(in.size() + 64, 0);
    uint32_t n = 0;
    if (!c.cipher) {
        n = static_cast<uint32_t>(job.out.size());
        job.rc = CRYPT_digest(c.cid, in.data(), static_cast<uint32_t>(in.size()), job.out.data(), &n);
        job.out.resize(n);
        return;
    }
    const Bytes key = hex(kKey), iv = hex(kIv);
    CRYPT_SYM_CTX *ctx = nullptr;
    job.rc = c.decrypt ? CRYPT_decryptInit(&ctx, TAVU_SYM_ALG(c.cid, TAVU_PAD_NONE), key.data(), 16, iv.data(), 16)
                       : CRYPT_encryptInit(&ctx, TAVU_SYM_ALG(c.cid, TAVU_PAD_NONE), key.data(), 16, iv.data(), 16);
    if (job.rc != SEC_SUCCESS) return;
    job.rc = c.decrypt ? CRYPT_decryptUpdate(ctx, in.data(), static_cast<uint32_t>(in.size()), job.out.data(), &n)
                       : CRYPT_encryptUpdate(ctx, in.data(), static_cast<uint32_t>(in.size()), job.out.data(), &n);
    uint32_t m = 0;
    SEC_ErrCode fin = c.decrypt ? CRYPT_decryptFinal(&ctx, job.out.data() + n, &m)
                                : CRYPT_encryptFinal(&ctx, job.out.data() + n, &m);
    if (job.rc == SEC_SUCCESS) job.rc = fin;
    job.out.resize(n + m);
}

TEST(CryptStackAlignWin, EntryPointsWorkOnAStackOfFourByteAlignment) {
#if !defined(__i386__)
    GTEST_SKIP() << "the 4-byte stack alignment is the 32-bit ABI's";
#else
    for (const tavu_test::AesPath &path : tavu_test::aesPaths()) {
        tavu_test::AesPathScope scope(path);
        for (const Call &c : kCalls) {
            for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
                SCOPED_TRACE(std::string(c.name) + ", " + path.name + ", stack off by " + std::to_string(misalign));
                Job job;
                job.call = &c;
                callMisaligned(run, &job, misalign);
                EXPECT_EQ(SEC_SUCCESS, job.rc);
                EXPECT_EQ(c.want, toHex(job.out));
            }
        }
    }
#endif
}

} // namespace

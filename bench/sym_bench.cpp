// Symmetric cipher throughput on 32 KiB buffers (the SSH packet size)
// through the CRYPT_ interface, beside OpenSSL's EVP in the same run.
// Counters: ours and OpenSSL's MB/s, and ratio = OpenSSL time / our time
// (1.0 is parity, below 1 we are slower).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <vector>

#include "crypto/iface/tavu_crypt_sym.h"

namespace {

// The size is a multiple of both the 16-byte AES block and the 8-byte triple DES block, so with
// padding off no update leaves a partial block behind.
constexpr uint32_t kBufSize = 32 * 1024;

struct Alg {
    uint32_t cid;
    uint32_t keyLen, ivLen;
    const EVP_CIPHER *(*evp)();
};

const Alg kAes128Cbc = {CID_AES128_CBC, 16, 16, EVP_aes_128_cbc};
const Alg kAes256Cbc = {CID_AES256_CBC, 32, 16, EVP_aes_256_cbc};
const Alg kDes3Cbc = {CID_DES_EDE3_CBC, 24, 8, EVP_des_ede3_cbc};
const Alg kRc4 = {CID_RC4, 16, 0, EVP_rc4};

// Seconds OpenSSL takes for the given number of 32 KiB updates.
double opensslSeconds(const Alg &alg, bool decrypt, int64_t iterations) {
    // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so
    // both are loaded here: RC4 lives in "legacy", AES and triple DES in "default". The statics
    // make this happen once per process.
    static OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    // The extra IV byte keeps iv.data() pointing at real storage for RC4, whose ivLen is 0.
    std::vector<uint8_t> key(alg.keyLen, 0x42), iv(alg.ivLen + 1, 0x24), in(kBufSize, 0x5a), out(kBufSize + 64);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, alg.evp(), nullptr, key.data(), iv.data(), decrypt ? 0 : 1);
    // With padding on, a decrypting context holds back the last block of each update.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < iterations; i++) {
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), kBufSize);
        benchmark::DoNotOptimize(out.data());
    }
    const auto stop = std::chrono::steady_clock::now();
    EVP_CIPHER_CTX_free(ctx);
    return std::chrono::duration<double>(stop - start).count();
}

// Times our loop first, because the benchmark library picks the iteration count, then has OpenSSL
// repeat that same count. Key set-up stays outside both timed spans.
void run(benchmark::State &state, const Alg &alg, bool decrypt) {
    std::vector<uint8_t> key(alg.keyLen, 0x42), iv(alg.ivLen + 1, 0x24), in(kBufSize, 0x5a), out(kBufSize + 1024);
    const uint32_t id = TAVU_SYM_ALG(alg.cid, TAVU_PAD_NONE);
    CRYPT_SYM_CTX *ctx = nullptr;
    SEC_ErrCode rc = decrypt ? CRYPT_decryptInit(&ctx, id, key.data(), alg.keyLen, iv.data(), alg.ivLen)
                             : CRYPT_encryptInit(&ctx, id, key.data(), alg.keyLen, iv.data(), alg.ivLen);
    if (rc != SEC_SUCCESS) {
        state.SkipWithError("init failed");
        return;
    }
    uint32_t n = 0;
    // A clock of our own, the same kind as in opensslSeconds, so that the two durations can be
    // divided by each other.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (decrypt)
            CRYPT_decryptUpdate(ctx, in.data(), kBufSize, out.data(), &n);
        else
            CRYPT_encryptUpdate(ctx, in.data(), kBufSize, out.data(), &n);
        benchmark::DoNotOptimize(out.data());
    }
    const auto stop = std::chrono::steady_clock::now();
    uint32_t m = 0;
    if (decrypt)
        CRYPT_decryptFinal(&ctx, out.data(), &m);
    else
        CRYPT_encryptFinal(&ctx, out.data(), &m);

    const double ours = std::chrono::duration<double>(stop - start).count();
    // This runs after the state loop has ended, so OpenSSL's time does not enter the benchmark's
    // own figures.
    const double theirs = opensslSeconds(alg, decrypt, state.iterations());
    const double bytes = static_cast<double>(state.iterations()) * kBufSize;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // MB here means 10^6 bytes: 10000 iterations are 327.68 MB, which in 0.5 s gives 655.36 MB/s.
    // If OpenSSL needs 0.25 s, the ratio is 0.5.
    state.counters["ours_MBps"] = bytes / ours / 1e6;
    state.counters["openssl_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio"] = theirs / ours;
}

void BM_Aes128CbcEncrypt(benchmark::State &s) { run(s, kAes128Cbc, false); }
void BM_Aes128CbcDecrypt(benchmark::State &s) { run(s, kAes128Cbc, true); }
void BM_Aes256CbcEncrypt(benchmark::State &s) { run(s, kAes256Cbc, false); }
void BM_Aes256CbcDecrypt(benchmark::State &s) { run(s, kAes256Cbc, true); }
void BM_Des3CbcEncrypt(benchmark::State &s) { run(s, kDes3Cbc, false); }
void BM_Des3CbcDecrypt(benchmark::State &s) { run(s, kDes3Cbc, true); }
// RC4 XORs the data with a keystream, so decryption is the same work and has no benchmark of its
// own.
void BM_Rc4(benchmark::State &s) { run(s, kRc4, false); }

} // namespace

BENCHMARK(BM_Aes128CbcEncrypt);
BENCHMARK(BM_Aes128CbcDecrypt);
BENCHMARK(BM_Aes256CbcEncrypt);
BENCHMARK(BM_Aes256CbcDecrypt);
BENCHMARK(BM_Des3CbcEncrypt);
BENCHMARK(BM_Des3CbcDecrypt);
BENCHMARK(BM_Rc4);

BENCHMARK_MAIN();

// Throughput of the digests and HMACs beside OpenSSL's EVP in the same run.
// Each iteration times our call and OpenSSL's on the same input, one after
// the other; the counters give both rates and the ratio (ours / OpenSSL,
// above 1 means faster).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/iface/tavu_crypt_digest.h"
#include "crypto/mac/tavu_hmac_keyed.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the low byte of each state of a 32-bit xorshift generator. The seed is fixed, so runs
// repeat exactly and a shorter result is a prefix of a longer one: the 20-byte HMAC keys below
// equal the first 20 bytes of their messages.
std::vector<uint8_t> input(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 2463534242u;
    for (auto &b : v) {
        // The state has to start nonzero: from 0 all three steps give 0 again, and the whole
        // buffer would be zero bytes.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

// Runs both calls inside one iteration, so the library's own time column covers the pair and only
// the counters tell them apart. t1 ends our interval and starts OpenSSL's, leaving no gap between
// the two.
template <class Ours, class Theirs> void compare(benchmark::State &state, size_t bytes, Ours ours, Theirs theirs) {
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        theirs();
        auto t2 = Clock::now();
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tTheirs += std::chrono::duration<double>(t2 - t1).count();
    }
    // For 16384 bytes and 1000 iterations total is 16384000; with tOurs at 0.02 s that is 819.2
    // MB/s, and with tTheirs at 0.03 s the ratio is 1.5.
    const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = total / tOurs / 1e6;
    state.counters["openssl_MBps"] = total / tTheirs / 1e6;
    state.counters["ratio"] = tTheirs / tOurs;
}

// The name does three jobs: OpenSSL's fetch name, the suffix of the benchmark's name and the key
// that algo() looks up. It must therefore be a spelling OpenSSL knows.
struct Algo {
    const char *name;
    uint32_t cid;
    uint32_t hmacCid;
};

const Algo kAlgos[] = {
    {"MD4", CID_MD4, CID_HMAC_MD4},          {"MD5", CID_MD5, CID_HMAC_MD5},
    {"SHA1", CID_SHA1, CID_HMAC_SHA1},       {"SHA224", CID_SHA224, CID_HMAC_SHA224},
    {"SHA256", CID_SHA256, CID_HMAC_SHA256}, {"SHA384", CID_SHA384, CID_HMAC_SHA384},
    {"SHA512", CID_SHA512, CID_HMAC_SHA512}, {"SM3", CID_SM3, CID_HMAC_SM3},
};

void digest(benchmark::State &state, const Algo &a, size_t bytes) {
    const std::vector<uint8_t> msg = input(bytes);
    // Fetched once ahead of the loop, so the provider lookup is not part of the timing. A null
    // result skips this one benchmark and lets the others run.
    EVP_MD *md = EVP_MD_fetch(nullptr, a.name, nullptr);
    if (md == nullptr) {
        state.SkipWithError("OpenSSL lacks the digest");
        return;
    }
    uint8_t out[EVP_MAX_MD_SIZE];
    compare(
        state, bytes,
        [&] {
            uint32_t len = 0;
            CRYPT_digest(a.cid, msg.data(), static_cast<uint32_t>(msg.size()), out, &len);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            unsigned int len = 0;
            EVP_Digest(msg.data(), msg.size(), out, &len, md, nullptr);
            benchmark::DoNotOptimize(out);
        });
    EVP_MD_free(md);
}

// One MAC per call with the key set every time, as per packet in SSH.
void hmac(benchmark::State &state, const Algo &a, size_t bytes) {
    const std::vector<uint8_t> msg = input(bytes);
    const std::vector<uint8_t> key = input(20);
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // A failed fetch leaves ctx null as well, so the single check below covers both failures;
    // OpenSSL's free functions accept null.
    EVP_MAC_CTX *ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    // Length 0 makes OpenSSL measure the string itself. The cast is there because the constructor
    // takes a non-const pointer, though the name is only read.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(a.name), 0),
        OSSL_PARAM_construct_end(),
    };
    // The digest is chosen here once; the EVP_MAC_init calls in the loop pass no parameters and
    // keep it.
    if (ctx == nullptr || EVP_MAC_CTX_set_params(ctx, params) != 1) {
        state.SkipWithError("OpenSSL lacks the HMAC");
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
        return;
    }
    uint8_t out[EVP_MAX_MD_SIZE];
    compare(
        state, bytes,
        [&] {
            // Init and Final both take the handle by address. It starts null on each call, so no
            // keyed state carries over from the previous iteration.
            TavuMacCtx *m = nullptr;
            uint32_t len = 0;
            CRYPT_hmacInit(&m, a.hmacCid, key.data(), static_cast<uint32_t>(key.size()));
            CRYPT_hmacUpdate(m, msg.data(), static_cast<uint32_t>(msg.size()));
            CRYPT_hmacFinal(&m, out, &len);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            size_t len = 0;
            // Passing the key again makes OpenSSL redo its key setup per message, to match
            // CRYPT_hmacInit on our side.
            EVP_MAC_init(ctx, key.data(), key.size(), nullptr);
            EVP_MAC_update(ctx, msg.data(), msg.size());
            EVP_MAC_final(ctx, out, &len, sizeof out);
            benchmark::DoNotOptimize(out);
        });
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// HMAC-SHA1 keyed once, each message costing only its own blocks: ours (the
// SSH layer's fast path) beside OpenSSL's context re-initialised without a
// key, which restarts from the key's stored states the same way.
void hmacKeyedOnce(benchmark::State &state, size_t bytes) {
    const std::vector<uint8_t> msg = input(bytes);
    const std::vector<uint8_t> key = input(20);
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // Sets key and digest together before timing starts; later inits pass a null key and reuse
    // what this one stored.
    if (ctx == nullptr || EVP_MAC_init(ctx, key.data(), key.size(), params) != 1) {
        state.SkipWithError("OpenSSL lacks the HMAC");
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
        return;
    }
    TavuHmacKeyed keyed;
    TavuHmacSha1_keyOnce(&keyed, key.data(), static_cast<uint32_t>(key.size()));
    // Stands for the packet number that SSH authenticates ahead of the packet. The rates count msg
    // alone: at 60 bytes, 64 are authenticated but 60 are counted.
    const uint8_t seq[4] = {0, 0, 0, 7};
    uint8_t out[EVP_MAX_MD_SIZE];
    compare(
        state, bytes,
        [&] {
            TavuHmacSha1_macKeyed(&keyed, seq, 4, msg.data(), static_cast<uint32_t>(msg.size()), out);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            size_t len = 0;
            EVP_MAC_init(ctx, nullptr, 0, nullptr);
            EVP_MAC_update(ctx, seq, 4);
            EVP_MAC_update(ctx, msg.data(), msg.size());
            EVP_MAC_final(ctx, out, &len, sizeof out);
            benchmark::DoNotOptimize(out);
        });
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// Compares the characters, not the pointers, and returns a reference into the static table, which
// stays valid for the whole run. An unknown name aborts, so names used in registerAll must appear
// in kAlgos.
const Algo &algo(const char *name) {
    for (const Algo &a : kAlgos)
        if (std::string(name) == a.name) return a;
    std::abort();
}

int registerAll() {
    // MD4 lives in OpenSSL's legacy provider.
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading any provider explicitly turns off OpenSSL's automatic loading of the default one.
    // Without this line the legacy load above would leave SHA1 and the others unavailable.
    OSSL_PROVIDER_load(nullptr, "default");
    // The lambda runs long after this loop ends. Capturing a by reference works because it is
    // bound to the table element; a by-value loop variable would dangle.
    for (const Algo &a : kAlgos)
        benchmark::RegisterBenchmark((std::string("Digest_16KiB/") + a.name).c_str(),
                                     [&a](benchmark::State &s) { digest(s, a, 16384); });
    // Here the loop variable is a local pointer, so it is captured by value; the literal it points
    // to outlives the loop.
    for (const char *name : {"SHA1", "MD5"})
        benchmark::RegisterBenchmark((std::string("Hmac_16KiB/") + name).c_str(),
                                     [name](benchmark::State &s) { hmac(s, algo(name), 16384); });
    benchmark::RegisterBenchmark("Hmac_SHA1_PerPacket_32KiB",
                                 [](benchmark::State &s) { hmac(s, algo("SHA1"), 32768); });
    // The short packets of a session (window adjusts, requests) and a full one.
    for (size_t bytes : {size_t(60), size_t(32768)}) {
        // Short packets show the cost of keying best. By HMAC's definition, 60 bytes keyed per
        // call take 3 inner and 2 outer SHA-1 blocks; from stored key states, even with the 4
        // bytes of seq, they take 2 and 1.
        benchmark::RegisterBenchmark(("Hmac_SHA1_PerPacket/" + std::to_string(bytes)).c_str(),
                                     [bytes](benchmark::State &s) { hmac(s, algo("SHA1"), bytes); });
        benchmark::RegisterBenchmark(("Hmac_SHA1_KeyedOnce/" + std::to_string(bytes)).c_str(),
                                     [bytes](benchmark::State &s) { hmacKeyedOnce(s, bytes); });
    }
    return 0;
}

// Exists for its initialiser, which registers the benchmarks before main looks for them; the value
// is not used.
const int kRegistered = registerAll();

} // namespace

BENCHMARK_MAIN();

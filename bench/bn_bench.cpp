// Modular exponentiation beside OpenSSL's BN_mod_exp_mont: 1024-, 2048- and
// 4096-bit moduli, a full-size exponent on the constant-time path and the
// exponent 65537 on the sliding-window path. Both sides use a prepared
// Montgomery context, as RSA, DSA and Diffie-Hellman do. Each of our figures
// carries the ratio to OpenSSL's time measured in the same run.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/rand.h>

#include <chrono>
#include <vector>

#include "crypto/bn/tavu_bn.h"

namespace {

struct Fixture {
    BIGNUM *om = BN_new(), *oa = BN_new(), *op = BN_new(), *or_ = BN_new();
    BN_CTX *octx = BN_CTX_new();
    BN_MONT_CTX *omont = BN_MONT_CTX_new();
    Tavu_XTAVU_XBIGNUM *m = nullptr, *a = nullptr, *p = nullptr, *r = Tavu_XTAVU_XBN_new();
    Tavu_XTAVU_XBN_CTX *ctx = Tavu_XTAVU_XBN_CTX_new();
    Tavu_XTAVU_XBN_MONT_CTX *mont = Tavu_XTAVU_XBN_MONT_CTX_new();
    bool constTime;

    Fixture(int bits, bool fullExponent) : constTime(fullExponent) {
        BN_rand(om, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
        BN_rand_range(oa, om);
        if (fullExponent) BN_rand(op, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
        else BN_set_word(op, 65537);
        m = mine(om);
        a = mine(oa);
        p = mine(op);
        if (constTime) {
            BN_set_flags(op, BN_FLG_CONSTTIME);
            p->flags |= TAVU_XBN_FLG_CONSTTIME;
        }
        BN_MONT_CTX_set(omont, om, octx);
        Tavu_XTAVU_XBN_MONT_CTX_set(mont, m, ctx);
    }
    ~Fixture() {
        BN_free(om);
        BN_free(oa);
        BN_free(op);
        BN_free(or_);
        BN_CTX_free(octx);
        BN_MONT_CTX_free(omont);
        Tavu_XTAVU_XBN_free(m);
        Tavu_XTAVU_XBN_free(a);
        Tavu_XTAVU_XBN_free(p);
        Tavu_XTAVU_XBN_free(r);
        Tavu_XTAVU_XBN_CTX_free(ctx);
        Tavu_XTAVU_XBN_MONT_CTX_free(mont);
    }
    static Tavu_XTAVU_XBIGNUM *mine(const BIGNUM *o) {
        std::vector<uint8_t> be(static_cast<size_t>(BN_num_bytes(o)));
        BN_bn2bin(o, be.data());
        return Tavu_XTAVU_XBN_bin2bn(be.data(), static_cast<uint32_t>(be.size()), nullptr);
    }
    void ours() { Tavu_XTAVU_XBN_mod_exp_mont(r, a, p, m, ctx, mont); }
    void theirs() { BN_mod_exp_mont(or_, oa, op, om, octx, omont); }
    bool agree() {
        ours();
        theirs();
        BIGNUM *check = BN_new();
        std::vector<uint8_t> le(static_cast<size_t>(r->top) * 4);
        for (int i = 0; i < r->top; i++)
            for (int k = 0; k < 4; k++) le[4 * i + k] = static_cast<uint8_t>(r->d[i] >> (8 * k));
        BN_lebin2bn(le.data(), static_cast<int>(le.size()), check);
        bool same = BN_cmp(check, or_) == 0;
        BN_free(check);
        return same;
    }
};

// The best of several timed runs of about 0.1 s (the machine may be shared).
template <class F> double secondsPerCall(F &&f) {
    using clock = std::chrono::steady_clock;
    int n = 1;
    for (;;) {
        auto start = clock::now();
        for (int i = 0; i < n; i++) f();
        if (std::chrono::duration<double>(clock::now() - start).count() > 0.1) break;
        n *= 2;
    }
    double best = 1e30;
    for (int trial = 0; trial < 5; trial++) {
        auto start = clock::now();
        for (int i = 0; i < n; i++) f();
        double s = std::chrono::duration<double>(clock::now() - start).count() / n;
        if (s < best) best = s;
    }
    return best;
}

void BM_ModExpOurs(benchmark::State &state) {
    Fixture f(static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!f.agree()) {
        state.SkipWithError("results differ from OpenSSL");
        return;
    }
    for (auto _ : state) f.ours();
    // Ours and OpenSSL's, timed the same way one after the other.
    double ours = secondsPerCall([&] { f.ours(); });
    double theirs = secondsPerCall([&] { f.theirs(); });
    state.counters["openssl_us"] = theirs * 1e6;
    state.counters["ratio_vs_openssl"] = ours / theirs;
}

void BM_ModExpOpenSsl(benchmark::State &state) {
    Fixture f(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) f.theirs();
}

// {modulus bits, full-size constant-time exponent (1) or 65537 (0)}
void configs(benchmark::internal::Benchmark *b) {
    for (int bits : {1024, 2048, 4096})
        for (int full : {1, 0}) b->Args({bits, full});
    b->ArgNames({"bits", "consttime_full_exp"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ModExpOurs)->Apply(configs);
BENCHMARK(BM_ModExpOpenSsl)->Apply(configs);

} // namespace

BENCHMARK_MAIN();

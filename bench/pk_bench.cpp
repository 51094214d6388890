// Public-key operations through the CRYPT_ interface beside OpenSSL's EVP in
// the same run: RSA-2048 sign and verify, DSA-1024/160 and DSA-2048/224
// sign and verify, and a Diffie-Hellman group 14 key pair plus shared
// secret. Counters: ours and OpenSSL's operations per second, and ratio =
// OpenSSL time / our time (1.0 is parity, below 1 we are slower).
#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "tavu_sftposal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns one number of the key as big-endian bytes without leading zeros. Passing a null BIGNUM
// makes OpenSSL allocate it, so it is freed here, and wiped first because it may be a private
// value. The key must hold a number of that name.
Bytes param(const EVP_PKEY *k, const char *name) {
    BIGNUM *b = nullptr;
    EVP_PKEY_get_bn_param(k, name, &b);
    Bytes out(BN_num_bytes(b));
    BN_bn2bin(b, out.data());
    BN_clear_free(b);
    return out;
}

// The bytes are copied into the structure, so b may be a temporary; it has to fit the room in
// value. Skipping the copy when b is empty avoids handing memcpy a null pointer.
void setBig(SEC_BigInt_S *n, const Bytes &b) {
    n->length = static_cast<uint32_t>(b.size());
    if (!b.empty()) std::memcpy(n->value, b.data(), b.size());
}

// Zeroed memory gives the fields the builders below leave alone a defined value, such as a priv of
// length 0 in a public DSA key.
template <class T> T *zeroed(size_t count = 1) {
    T *p = nullptr;
    tavu_sftp_calloc(&p, count, sizeof(T));
    return p;
}

// Turns OpenSSL's RSA key into our structure. The order of kNames is the order of the numbers
// array: n and e first, so that a public key is simply the first two entries, then d, the two
// primes, their exponents and the coefficient.
SEC_PKEY_S *rsaKey(const EVP_PKEY *k, bool withPrivate) {
    static const char *const kNames[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                         OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                         OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                         OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    // The count and the kind set below both follow withPrivate and must agree: 8 numbers for a
    // pair, 2 for a public key.
    const uint32_t count = withPrivate ? 8 : 2;
    SEC_RsaKey_S *body = zeroed<SEC_RsaKey_S>();
    body->kind = withPrivate ? SEC_PKEY_KIND_PAIR : SEC_PKEY_KIND_PUBLIC;
    body->bits = static_cast<uint32_t>(EVP_PKEY_get_bits(k));
    body->numbers = zeroed<SEC_BigInt_S>(count);
    for (uint32_t i = 0; i < count; i++) setBig(&body->numbers[i], param(k, kNames[i]));
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    key->type = CID_RSA;
    key->body = body;
    return key;
}

// Here the domain parameters are p, q and g in first, second and third. The Diffie-Hellman
// benchmark below has no q and puts g in second, so the meaning of a slot depends on the key's
// type.
SEC_PKEY_S *dsaKey(const EVP_PKEY *k, bool withPrivate) {
    SEC_DlKey_S *body = zeroed<SEC_DlKey_S>();
    body->kind = withPrivate ? SEC_PKEY_KIND_PAIR : SEC_PKEY_KIND_PUBLIC;
    body->para = zeroed<SEC_DlPara_S>();
    setBig(&body->para->first, param(k, OSSL_PKEY_PARAM_FFC_P));
    setBig(&body->para->second, param(k, OSSL_PKEY_PARAM_FFC_Q));
    setBig(&body->para->third, param(k, OSSL_PKEY_PARAM_FFC_G));
    setBig(&body->pub, param(k, OSSL_PKEY_PARAM_PUB_KEY));
    if (withPrivate) setBig(&body->priv, param(k, OSSL_PKEY_PARAM_PRIV_KEY));
    SEC_PKEY_S *key = CRYPT_PKEY_new();
    key->type = CID_DSA;
    key->body = body;
    return key;
}

// Works in two stages: one context generates the domain (p, q, g), and a second one, created from
// that domain, makes the key pair. The domain object can be freed afterwards because the key holds
// what it needs. Finding the primes is slow, which is why dsa() calls this only once for each
// size.
EVP_PKEY *dsaParamsKey(int pbits, int qbits) {
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY *params = nullptr, *key = nullptr;
    EVP_PKEY_paramgen_init(pctx);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, pbits);
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, qbits);
    EVP_PKEY_paramgen(pctx, &params);
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_free(params);
    return key;
}

// Returns the total time, not the time per call, so it can be set directly against the total of
// the loop it is compared with.
double seconds(int64_t iterations, const std::function<void()> &op) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < iterations; i++) op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both times must cover state.iterations() operations, as the count is applied to each. At 400
// iterations, 0.1 s for ours is 4000 per second; if OpenSSL takes 0.08 s, the ratio is 0.8.
void report(benchmark::State &state, double ours, double theirs) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_per_s"] = n / ours;
    state.counters["openssl_per_s"] = n / theirs;
    state.counters["ratio"] = theirs / ours;
}

// Signs the message itself, not a digest, so hashing and context setup count towards OpenSSL's
// time; CRYPT_sign is given the whole message too.
Bytes opensslSign(EVP_PKEY *key, const EVP_MD *md, const Bytes &msg, bool rsa) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    EVP_DigestSignInit(ctx, &pctx, md, nullptr, key);
    // The padding mode exists for RSA only. pctx belongs to ctx and is released with it, so it has
    // no free of its own.
    if (rsa) EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    size_t len = 0;
    // With a null buffer this call only reports the largest possible length. The second call signs
    // and stores the true length, which for DSA's DER form can be smaller, hence the resize.
    EVP_DigestSign(ctx, nullptr, &len, msg.data(), msg.size());
    Bytes sig(len);
    EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size());
    sig.resize(len);
    EVP_MD_CTX_free(ctx);
    return sig;
}

bool opensslVerify(EVP_PKEY *key, const EVP_MD *md, const Bytes &msg, const Bytes &sig, bool rsa) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key);
    if (rsa) EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    // Errors come back as 0 or a negative number, so only exactly 1 counts as valid.
    bool ok = EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// One key pair as OpenSSL's object and as our private and public structures. cid and md have to
// name the same digest, or a signature from one side would fail on the other; rsa tells the
// OpenSSL helpers whether to set a padding.
struct SigAlg {
    EVP_PKEY *key;
    SEC_PKEY_S *prv;
    SEC_PKEY_S *pub;
    uint32_t cid;
    const EVP_MD *md;
    bool rsa;
};

// The key is generated on the first call and shared by the sign and verify benchmarks. The library
// may call a benchmark function several times while it settles the iteration count, so without the
// static each call would make a new key.
const SigAlg &rsa2048() {
    static const SigAlg alg = [] {
        RNGinitOnce();
        EVP_PKEY *k = EVP_RSA_gen(2048);
        return SigAlg{k, rsaKey(k, true), rsaKey(k, false), CID_SHA1, EVP_sha1(), true};
    }();
    return alg;
}

// Both sizes are built on the first call, whichever is asked for, before the caller starts its
// clock. Each digest is as long as q: SHA-1 with 160 bits, SHA-224 with 224. Any pbits other than
// 1024 selects the larger key.
const SigAlg &dsa(int pbits) {
    static const SigAlg alg1024 = [] {
        RNGinitOnce();
        EVP_PKEY *k = dsaParamsKey(1024, 160);
        return SigAlg{k, dsaKey(k, true), dsaKey(k, false), CID_SHA1, EVP_sha1(), false};
    }();
    static const SigAlg alg2048 = [] {
        RNGinitOnce();
        EVP_PKEY *k = dsaParamsKey(2048, 224);
        return SigAlg{k, dsaKey(k, true), dsaKey(k, false), CID_SHA224, EVP_sha224(), false};
    }();
    return pbits == 1024 ? alg1024 : alg2048;
}

const Bytes kMessage(256, 0x5A);

void runSign(benchmark::State &state, const SigAlg &alg) {
    // Sized for the largest DER signature and reused by every iteration; len receives the actual
    // length.
    Bytes sig(TAVU_ASYM_MAX_DER_SIG);
    uint32_t len = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (CRYPT_sign(alg.cid, alg.prv, kMessage.data(), static_cast<uint32_t>(kMessage.size()), sig.data(), &len) != 0) {
            state.SkipWithError("sign failed");
            return;
        }
        benchmark::DoNotOptimize(sig.data());
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double theirs = seconds(state.iterations(), [&] {
        Bytes s = opensslSign(alg.key, alg.md, kMessage, alg.rsa);
        benchmark::DoNotOptimize(s.data());
    });
    report(state, ours, theirs);
}

void runVerify(benchmark::State &state, const SigAlg &alg) {
    Bytes sig(TAVU_ASYM_MAX_DER_SIG);
    uint32_t len = 0;
    // Our signer makes the signature here, so the OpenSSL loop below also proves that OpenSSL
    // accepts it, and aborts if it does not.
    CRYPT_sign(alg.cid, alg.prv, kMessage.data(), static_cast<uint32_t>(kMessage.size()), sig.data(), &len);
    // opensslVerify passes sig.size(), so the unused tail has to go before the signature is
    // checked.
    sig.resize(len);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (CRYPT_verify(alg.cid, alg.pub, kMessage.data(), static_cast<uint32_t>(kMessage.size()), sig.data(), len) != 0) {
            state.SkipWithError("verify failed");
            return;
        }
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double theirs = seconds(state.iterations(), [&] {
        if (!opensslVerify(alg.key, alg.md, kMessage, sig, alg.rsa)) std::abort();
    });
    report(state, ours, theirs);
}

// DH group 14: one key pair and one shared secret with a fixed peer.
void BM_DhGroup14PairAndSecret(benchmark::State &state) {
    RNGinitOnce();
    // With a null argument OpenSSL allocates the prime, so it is freed at the end. The same value
    // feeds both sides: as bytes for ours, as a BIGNUM for OpenSSL's.
    BIGNUM *bp = BN_get_rfc3526_prime_2048(nullptr);
    Bytes p(BN_num_bytes(bp));
    BN_bn2bin(bp, p.data());
    const Bytes g = {2};

    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    BIGNUM *bg = BN_new();
    BN_set_word(bg, 2);
    // The builder keeps only a pointer to each BIGNUM until OSSL_PARAM_BLD_to_param runs, so bp
    // and bg must stay alive until then.
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, bp);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, bg);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *fctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY *dom = nullptr;
    EVP_PKEY_fromdata_init(fctx);
    // Only p and g are supplied, so dom is a domain without a key; opensslPair uses it as the
    // template for new pairs.
    EVP_PKEY_fromdata(fctx, &dom, EVP_PKEY_KEY_PARAMETERS, params);
    // Makes a fresh pair that the caller must free. It serves once for the fixed peer and then in
    // each of OpenSSL's timed iterations.
    auto opensslPair = [&] {
        EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, dom, nullptr);
        EVP_PKEY *key = nullptr;
        EVP_PKEY_keygen_init(kctx);
        EVP_PKEY_keygen(kctx, &key);
        EVP_PKEY_CTX_free(kctx);
        return key;
    };
    EVP_PKEY *peer = opensslPair();

    SEC_DlPara_S para{};
    // p goes in first and g in second; third stays empty because this group is given without a q.
    setBig(&para.first, p);
    setBig(&para.second, g);
    // Lives on the stack and points at para, so it is not passed to CRYPT_PKEY_free.
    SEC_PKEY_S paramKey = {CID_DH, &para, 1};
    SEC_PKEY_S *peerKey = CRYPT_PKEY_new();
    SEC_DlKey_S *body = zeroed<SEC_DlKey_S>();
    body->kind = SEC_PKEY_KIND_PUBLIC;
    // The peer gets its own copy of the parameters, so its structure does not point into this
    // function's stack.
    body->para = zeroed<SEC_DlPara_S>();
    *body->para = para;
    // Both sides derive against the same peer, whose public value comes from OpenSSL's pair.
    setBig(&body->pub, param(peer, OSSL_PKEY_PARAM_PUB_KEY));
    peerKey->type = CID_DH;
    peerKey->body = body;

    // A shared secret in a 2048-bit group takes at most 256 bytes, so this buffer holds either
    // side's result.
    Bytes secret(520);
    uint32_t len = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SEC_PKEY_S *own = CRYPT_PKEY_new();
        // The secret is computed only if the pair was generated. Either failure leads to the
        // branch below, which frees own before returning.
        if (CRYPT_genKeyPair(&paramKey, own) != 0 || CRYPT_computeDHKey(own, peerKey, secret.data(), &len) != 0) {
            state.SkipWithError("DH failed");
            CRYPT_PKEY_free(own);
            return;
        }
        CRYPT_PKEY_free(own);
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double theirs = seconds(state.iterations(), [&] {
        EVP_PKEY *own = opensslPair();
        EVP_PKEY_CTX *dctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
        // EVP_PKEY_derive reads the room from n and overwrites it with the secret's length, so n
        // is set again for each derivation.
        size_t n = secret.size();
        EVP_PKEY_derive_init(dctx);
        EVP_PKEY_derive_set_peer(dctx, peer);
        EVP_PKEY_derive(dctx, secret.data(), &n);
        EVP_PKEY_CTX_free(dctx);
        EVP_PKEY_free(own);
    });
    report(state, ours, theirs);
    CRYPT_PKEY_free(peerKey);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(dom);
    EVP_PKEY_CTX_free(fctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bg);
    BN_free(bp);
}

void BM_Rsa2048SignSha1(benchmark::State &s) { runSign(s, rsa2048()); }
void BM_Rsa2048VerifySha1(benchmark::State &s) { runVerify(s, rsa2048()); }
void BM_Dsa1024SignSha1(benchmark::State &s) { runSign(s, dsa(1024)); }
void BM_Dsa1024VerifySha1(benchmark::State &s) { runVerify(s, dsa(1024)); }
void BM_Dsa2048SignSha224(benchmark::State &s) { runSign(s, dsa(2048)); }
void BM_Dsa2048VerifySha224(benchmark::State &s) { runVerify(s, dsa(2048)); }

} // namespace

BENCHMARK(BM_Rsa2048SignSha1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048VerifySha1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dsa1024SignSha1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dsa1024VerifySha1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dsa2048SignSha224)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dsa2048VerifySha224)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DhGroup14PairAndSecret)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// AES-128-CBC with HMAC-SHA1 over 32 KiB packets (the SSH packet size), as
// the packet layer seals and opens them: our one pass (the fast paths on)
// and our two passes (off), beside OpenSSL in the same run: its combined
// cipher "AES-128-CBC-HMAC-SHA1" where the build offers it, else EVP
// AES-128-CBC followed by HMAC-SHA1.
// Counters: MB/s of each; ratio = OpenSSL's time / our one pass's time (1.0
// is parity, below 1 we are slower); speedup = our two passes' time / our one
// pass's time.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_cipher.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_session_context.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kPacket = 32 * 1024;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One direction of a session with aes128-cbc and hmac-sha1.
struct Direction {
    tavu_ssh_direction_state d{};
    bool encrypt;
    explicit Direction(bool enc) : encrypt(enc) {
        std::vector<uint8_t> key(16, 0x42), iv(16, 0x24);
        d.cipher = &tavu_ssh_cipher_aes128_cbc;
        if (enc) d.cipher->encrypt_init(&d.cipher_ctx, d.cipher, iv.data(), key.data());
        else d.cipher->decrypt_init(&d.cipher_ctx, d.cipher, iv.data(), key.data());
        d.mac = &tavu_ssh_mac_hmac_sha1;
        uint8_t *macKey = nullptr;
        tavu_sftp_malloc(&macKey, 20);
        std::memset(macKey, 0x33, 20);
        d.mac->set_key(&d.mac_key, macKey);
    }
    ~Direction() {
        uint8_t scratch[1024];
        if (encrypt) d.cipher->encrypt_final(&d.cipher_ctx, scratch);
        else d.cipher->decrypt_final(&d.cipher_ctx, scratch);
        d.mac->free_key(&d.mac_key, d.mac->key_len);
    }
    Direction(const Direction &) = delete;
    Direction &operator=(const Direction &) = delete;
};

// As the packet layer opens a packet: its first block (the length) before
// the rest.
void open(tavu_ssh_direction_state &d, uint8_t *packet, uint8_t *mac) {
    tavu_ssh_cipher_open_head(&d, packet, 16);
    tavu_ssh_cipher_open(&d, packet, 16, kPacket, mac);
}

// Our seconds for the iterations, with the fast paths as given.
double ours(bool encrypt, bool fast, int64_t iterations) {
    const int before = tavu_ssh_set_fast_paths_for_test(fast ? 1 : 0);
    Direction dir(encrypt);
    std::vector<uint8_t> packet(kPacket, 0x5a);
    uint8_t mac[20];
    const auto start = Clock::now();
    for (int64_t i = 0; i < iterations; i++) {
        if (encrypt) tavu_ssh_cipher_seal(&dir.d, packet.data(), kPacket, mac);
        else open(dir.d, packet.data(), mac);
        dir.d.seq++;
        benchmark::DoNotOptimize(packet.data());
        benchmark::DoNotOptimize(mac);
    }
    const auto stop = Clock::now();
    tavu_ssh_set_fast_paths_for_test(before);
    return seconds(start, stop);
}

// OpenSSL's combined cipher, or null when the build does not offer it.
EVP_CIPHER *combined() {
    static EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-128-CBC-HMAC-SHA1", nullptr);
    return c;
}

// OpenSSL's seconds and which form ran.
double openssl(bool encrypt, int64_t iterations, const char **form) {
    std::vector<uint8_t> key(16, 0x42), iv(16, 0x24), macKey(20, 0x33), in(kPacket, 0x5a), out(kPacket + 64);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    double s = 0;
    if (EVP_CIPHER *c = combined(); c != nullptr) {
        *form = "OpenSSL AES-128-CBC-HMAC-SHA1";
        EVP_CipherInit_ex2(ctx, c, key.data(), iv.data(), encrypt ? 1 : 0, nullptr);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_MAC_KEY, macKey.data(), macKey.size()),
            OSSL_PARAM_construct_end()};
        EVP_CIPHER_CTX_set_params(ctx, params);
        const auto start = Clock::now();
        for (int64_t i = 0; i < iterations; i++) {
            EVP_Cipher(ctx, out.data(), in.data(), kPacket);
            benchmark::DoNotOptimize(out.data());
        }
        s = seconds(start, Clock::now());
    } else {
        *form = "OpenSSL AES-128-CBC then HMAC-SHA1";
        EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX *m = EVP_MAC_CTX_new(hmac);
        char digest[] = "SHA1";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        uint8_t mac[20], seq[4] = {0, 0, 0, 1};
        size_t macLen = 0;
        int n = 0;
        const auto start = Clock::now();
        for (int64_t i = 0; i < iterations; i++) {
            EVP_CipherUpdate(ctx, out.data(), &n, in.data(), kPacket);
            EVP_MAC_init(m, macKey.data(), macKey.size(), params);
            EVP_MAC_update(m, seq, 4);
            EVP_MAC_update(m, encrypt ? in.data() : out.data(), kPacket);
            EVP_MAC_final(m, mac, &macLen, sizeof mac);
            benchmark::DoNotOptimize(out.data());
            benchmark::DoNotOptimize(mac);
        }
        s = seconds(start, Clock::now());
        EVP_MAC_CTX_free(m);
        EVP_MAC_free(hmac);
    }
    EVP_CIPHER_CTX_free(ctx);
    return s;
}

void run(benchmark::State &state, bool encrypt) {
    // The timed loop is our one pass; the other two run as many packets after it.
    const int before = tavu_ssh_set_fast_paths_for_test(1);
    Direction dir(encrypt);
    std::vector<uint8_t> packet(kPacket, 0x5a);
    uint8_t mac[20];
    const auto start = Clock::now();
    for (auto _ : state) {
        if (encrypt) tavu_ssh_cipher_seal(&dir.d, packet.data(), kPacket, mac);
        else open(dir.d, packet.data(), mac);
        dir.d.seq++;
        benchmark::DoNotOptimize(packet.data());
        benchmark::DoNotOptimize(mac);
    }
    const double onePass = seconds(start, Clock::now());
    tavu_ssh_set_fast_paths_for_test(before);
    const double twoPasses = ours(encrypt, false, state.iterations());
    const char *form = "";
    const double theirs = openssl(encrypt, state.iterations(), &form);
    const double bytes = static_cast<double>(state.iterations()) * kPacket;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetLabel(form);
    state.counters["one_pass_MBps"] = bytes / onePass / 1e6;
    state.counters["two_pass_MBps"] = bytes / twoPasses / 1e6;
    state.counters["openssl_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio"] = theirs / onePass;
    state.counters["speedup"] = twoPasses / onePass;
}

void BM_Aes128CbcHmacSha1Seal(benchmark::State &s) { run(s, true); }
void BM_Aes128CbcHmacSha1Open(benchmark::State &s) { run(s, false); }

} // namespace

BENCHMARK(BM_Aes128CbcHmacSha1Seal);
BENCHMARK(BM_Aes128CbcHmacSha1Open);

BENCHMARK_MAIN();

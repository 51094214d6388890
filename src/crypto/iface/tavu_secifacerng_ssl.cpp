// Random-number functions of the CRYPT_ interface: the library generator is
// an X9.31 generator over AES-128, keyed and seeded from the kernel's entropy
// source.
#include "crypto/iface/tavu_secifacerng_ssl.h"

#include "crypto/common/sec_oid.h"
#include "crypto/rng/tavu_ansix931.h"
#include "crypto/sym/tavu_aes.h"
#include "tavu_sftposal.h"

std::atomic<void *> TavuDefaultRng{nullptr};

const TavuRngCreatorRow TavuRngCreatorTable[] = {
    {CID_RNG_SW, RNG_SW_creat},
    {0, nullptr},
};

namespace {

constexpr uint32_t kNotBuilt = 0xFFFFFFFF;
constexpr uint32_t kKeyLen = 16;
constexpr uint32_t kSeedLen = 16;

// The library generator and its parts live for the whole process.
TavuAes g_aes;
TavuDtSource g_dt;
TavuAnsiX931 g_gen;
bool g_built = false; // guarded by the build lock
std::atomic<TAVU_RWLOCK *> g_genLock{nullptr};
std::atomic<uint32_t> g_onceFlag{kNotBuilt};

std::atomic<TavuEntropySource> g_entropy{nullptr};
std::atomic<void *> g_dtOverride{nullptr};

// Serialises building. Made of std::atomic alone, so it works before anything
// is initialised and is independent of the log's lock.
std::atomic_flag g_buildBusy = ATOMIC_FLAG_INIT;

class BuildGuard {
  public:
    BuildGuard() {
        while (g_buildBusy.test_and_set(std::memory_order_acquire)) g_buildBusy.wait(true, std::memory_order_relaxed);
    }
    ~BuildGuard() {
        g_buildBusy.clear(std::memory_order_release);
        g_buildBusy.notify_all();
    }
    BuildGuard(const BuildGuard &) = delete;
    BuildGuard &operator=(const BuildGuard &) = delete;
};

int drawEntropy(void *buf, size_t len) {
    TavuEntropySource source = g_entropy.load();
    return source != nullptr ? source(buf, len) : tavu_sftp_get_entropy(buf, len);
}

// Holds the generator's own lock (when it exists) for the scope.
class GenLock {
  public:
    GenLock() : lock_(g_genLock.load()) { ok_ = lock_ == nullptr || tavu_sftp_rwlock_wrlock(lock_) == 0; }
    ~GenLock() {
        if (ok_ && lock_ != nullptr) tavu_sftp_rwlock_unlock(lock_);
    }
    bool ok() const { return ok_; }
    GenLock(const GenLock &) = delete;
    GenLock &operator=(const GenLock &) = delete;

  private:
    TAVU_RWLOCK *lock_;
    bool ok_;
};

// V from the entropy source; on failure the generator stays unseeded.
bool seedFromEntropy() {
    uint8_t seed[kSeedLen];
    GenLock held;
    if (!held.ok()) return false;
    bool ok = drawEntropy(seed, sizeof seed) == 0 && TavuAnsiX931_seed(&g_gen, seed, sizeof seed) == 1;
    if (!ok) TavuAnsiX931_seed(&g_gen, nullptr, 0);
    SEC_cleanse(seed, sizeof seed);
    return ok;
}

// A fresh key from the entropy source into the built generator's encryptor;
// runs under the build lock.
int setKeyLocked() {
    uint8_t key[kKeyLen];
    GenLock held;
    if (!held.ok()) return 0;
    int rc = 0;
    if (drawEntropy(key, sizeof key) == 0)
        rc = TavuBlkCiph_setKeyOf(&g_aes, key, sizeof key);
    // Without a fresh key nothing may be produced.
    if (rc != 1) TavuAnsiX931_seed(&g_gen, nullptr, 0);
    SEC_cleanse(key, sizeof key);
    return rc;
}

// Builds (once) and keys the generator; runs under the build lock.
SEC_ErrCode buildLocked() {
    if (!g_built) {
        if (g_genLock.load() == nullptr) {
            TAVU_RWLOCK *lock = nullptr;
            if (tavu_sftp_rwlock_create(&lock) != 0) {
                SEC_LOG(SEC_LOG_FATAL, "RNGinit: Lock creation failed");
                return TAVU_RNG_ERR_GEN_FAIL;
            }
            g_genLock.store(lock);
        }
        TavuAesEnc_ctor(&g_aes);
        TavuDtSource_ctor(&g_dt);
        void *dt = g_dtOverride.load();
        TavuAnsiX931_init(&g_gen, &g_aes, dt != nullptr ? dt : &g_dt);
        TavuAnsiX931_setLock(&g_gen, g_genLock.load());
        g_built = true;
    }
    bool ok = setKeyLocked() == 1 && seedFromEntropy();
    uint32_t row = 0;
    if (CRYPT_findRngCreator(TavuRngCreatorTable, &row) == 1)
        TavuRngCreatorTable[row].creator();
    else
        SEC_LOG(SEC_LOG_ERROR, "RNGinit: Invalid Algorithm Id");
    if (!ok) {
        SEC_LOG(SEC_LOG_FATAL, "RNGinit: Entropy source failed");
        return TAVU_RNG_ERR_GEN_FAIL;
    }
    return SEC_SUCCESS;
}

} // namespace

SEC_ErrCode CRYPT_random(uint8_t *out, uint32_t len) {
    RNGinitOnce();
    if (out == nullptr || len == 0) {
        SEC_LOG(SEC_LOG_ERROR, "CRYPT_random: SEC_ERR_INVALID_ARG");
        return SEC_ERR_INVALID_ARG;
    }
    return TavuRng_generate(TavuDefaultRng.load(), out, len) != 0 ? SEC_SUCCESS : SEC_ERR_INVALID_ARG;
}

SEC_ErrCode RNGinitOnce(void) {
    if (g_onceFlag.load(std::memory_order_acquire) == 0) return SEC_SUCCESS;
    BuildGuard guard;
    if (g_onceFlag.load(std::memory_order_relaxed) == 0) return SEC_SUCCESS;
    SEC_ErrCode rc = buildLocked();
    if (rc == SEC_SUCCESS) g_onceFlag.store(0, std::memory_order_release);
    return rc;
}

SEC_ErrCode RNGinit(void) {
    BuildGuard guard;
    SEC_ErrCode rc = buildLocked();
    if (rc == SEC_SUCCESS) g_onceFlag.store(0, std::memory_order_release);
    return rc;
}

int RNGsetKey(void) {
    BuildGuard guard;
    // Before the build there is no encryptor to key; the build keys it.
    if (!g_built) return 0;
    return setKeyLocked();
}

int RNG_SW_creat(void) {
    TavuDefaultRng.store(&g_gen);
    return 1;
}

int CRYPT_findRngCreator(const TavuRngCreatorRow *table, uint32_t *index) {
    if (table == nullptr || index == nullptr) return 0;
    for (uint32_t i = 0; table[i].cid != 0 || table[i].creator != nullptr; i++) {
        if (table[i].cid == CID_RNG_SW) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

void RNG_setEntropySourceForTest(TavuEntropySource source) { g_entropy.store(source); }

void RNG_setDtSourceForTest(void *dtSource) { g_dtOverride.store(dtSource); }

void RNG_resetForTest(void) {
    BuildGuard guard;
    g_onceFlag.store(kNotBuilt, std::memory_order_release);
    TavuDefaultRng.store(nullptr);
    if (g_built) {
        GenLock held;
        TavuAnsiX931_seed(&g_gen, nullptr, 0);
    }
    g_built = false;
}

// OpenSSL as the tests' oracle (not built for Windows: the Windows build
// leaves out the tests that need it).
#include "support/test_support.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdlib>

namespace tavu_test {

namespace {
OSSL_PROVIDER *g_legacy = nullptr;
OSSL_PROVIDER *g_default = nullptr;

// Unloads the providers at exit so that the leak checker sees them freed.
void unloadProviders() {
    if (g_legacy != nullptr) OSSL_PROVIDER_unload(g_legacy);
    if (g_default != nullptr) OSSL_PROVIDER_unload(g_default);
    g_legacy = g_default = nullptr;
}
} // namespace

bool loadOpenSslLegacy() {
    static bool loaded = [] {
        g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        g_default = OSSL_PROVIDER_load(nullptr, "default");
        std::atexit(unloadProviders);
        return g_legacy != nullptr && g_default != nullptr;
    }();
    return loaded;
}

Bytes opensslDigest(const char *name, const Bytes &msg) {
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) return {};
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    int ok = EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr);
    EVP_MD_free(md);
    out.resize(ok ? len : 0);
    return out;
}

Bytes opensslHmac(const char *name, const Bytes &key, const Bytes &msg) {
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) return {};
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    static const uint8_t none = 0;
    const uint8_t *ok = HMAC(md, key.empty() ? &none : key.data(), static_cast<int>(key.size()), msg.data(),
                             msg.size(), out.data(), &len);
    EVP_MD_free(md);
    out.resize(ok != nullptr ? len : 0);
    return out;
}

} // namespace tavu_test

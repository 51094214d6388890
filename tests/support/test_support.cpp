#include "support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavu_test {

Bytes hex(const std::string &text) {
    Bytes out;
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '\t' || c == ':') continue;
        else throw std::invalid_argument("bad hex digit");
        if (hi < 0) hi = v;
        else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    if (hi >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string toHex(const uint8_t *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < len; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

static bool isDir(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string vectorsDir() {
    if (const char *env = std::getenv("TAVU_VECTORS_DIR"); env != nullptr && isDir(env)) return env;
    // Beside the project, or beside the folder of its worktrees.
    for (const char *up : {"/../shared/vectors", "/../../shared/vectors"}) {
        std::string beside = std::string(TAVU_SOURCE_DIR) + up;
        if (isDir(beside)) return beside;
    }
    return "";
}

bool readFile(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

std::string makeTempDir(const std::string &prefix) {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::string(buf.data());
}

uint64_t TestRng::next() {
    // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Bytes TestRng::bytes(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(next());
    return b;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc > 0) return true;
        if (rc == 0) {
            ADD_FAILURE() << "no data from the peer within " << timeoutMs << " ms";
            return false;
        }
        if (errno != EINTR) return false;
    }
}

int runCommand(const std::string &cmd, std::string *out) {
    FILE *p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    int rc = ::pclose(p);
    if (out != nullptr) *out = s;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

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

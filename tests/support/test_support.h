// Helpers shared by the tests.
#ifndef TAVU_TEST_SUPPORT_H
#define TAVU_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavu_test {

using Bytes = std::vector<uint8_t>;

// "00ff10" -> {0x00, 0xff, 0x10}; whitespace is ignored.
Bytes hex(const std::string &text);
std::string toHex(const uint8_t *data, size_t len);
inline std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }

// The project's source folder, as this process names it.
std::string sourceDir();

// Folder of the shared test vectors (../shared/vectors beside the project,
// or $TAVU_VECTORS_DIR); empty when absent. Tests that need it call
// GTEST_SKIP() with a clear message when it is empty.
std::string vectorsDir();

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string &path, std::string *out);

// A new empty temporary folder, removed by the caller (or left in /tmp).
std::string makeTempDir(const std::string &prefix);

// Deterministic pseudo-random bytes for tests (not for secrets).
class TestRng {
  public:
    explicit TestRng(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next();
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    Bytes bytes(size_t n);

  private:
    uint64_t state_;
};

// How long a test waits for a peer (a server, a child process, the other
// end of a socket pair) before it fails instead of hanging.
constexpr int kPeerTimeoutMs = 5000;

// Waits until fd has bytes to read (or its end); false after timeoutMs.
bool waitReadable(int fd, int timeoutMs = kPeerTimeoutMs);

// Runs a shell command, returns its exit status and captures stdout.
int runCommand(const std::string &cmd, std::string *out = nullptr);

// Loads OpenSSL's legacy provider (MD4, DES, RC2, RC4 as oracles); false
// when unavailable.
bool loadOpenSslLegacy();

// OpenSSL's digest and HMAC of a message, by OpenSSL's digest name ("SHA1",
// "MD4" after loadOpenSslLegacy(), ...); empty when the name is unknown.
Bytes opensslDigest(const char *name, const Bytes &msg);
Bytes opensslHmac(const char *name, const Bytes &key, const Bytes &msg);

} // namespace tavu_test

#endif

/*
 * Converts between hex text and bytes, finds the source and test vector folders, reads files,
 * makes temporary folders and generates repeatable pseudo-random bytes. The vector lookup builds
 * its fallback paths on the source folder. On Windows the temporary folder's name comes from the
 * generator and the hex encoder, elsewhere from mkdtemp. Bad hex and a temporary folder that
 * cannot be made throw, while a missing vector folder or unopenable file is reported by the return
 * value.
 */
#include "support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tavu_test {

Bytes hex(const std::string &text) {
    Bytes out;
    // The pending high digit, or -1 when none is pending, since 0 is a valid digit: "0f" stores 0,
    // then pushes 0 << 4 | 15 = 15. Separators leave it alone, so "0 f" gives the same byte.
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
    std::error_code ec;
    // The error_code overload returns false for a missing path instead of throwing.
    return std::filesystem::is_directory(p, ec);
}

std::string sourceDir() {
#if defined(_WIN32)
    // Cross-built on Linux and run under Wine: the Linux root is drive Z:.
    if (TAVU_SOURCE_DIR[0] == '/') return std::string("Z:") + TAVU_SOURCE_DIR;
#endif
    return TAVU_SOURCE_DIR;
}

std::string vectorsDir() {
    // A variable that does not name a folder is ignored, and the search goes on below.
    if (const char *env = std::getenv("TAVU_VECTORS_DIR"); env != nullptr && isDir(env)) return env;
    // Beside the project, or beside the folder of its worktrees.
    for (const char *up : {"/../shared/vectors", "/../../shared/vectors"}) {
        std::string beside = sourceDir() + up;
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
#if defined(_WIN32)
    // The user's temporary folder, under a name no other test process has
    // taken (create_directory fails on an existing one).
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    TestRng rng(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; attempt++) {
        std::filesystem::path dir = base / (prefix + toHex(rng.bytes(6)));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) return dir.string();
    }
    throw std::runtime_error("no new temporary folder");
#else
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::string(buf.data());
#endif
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
    // Each byte takes one whole step of the generator, so bytes(2) then bytes(3) yields the same
    // sequence as bytes(5).
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(next());
    return b;
}

} // namespace tavu_test

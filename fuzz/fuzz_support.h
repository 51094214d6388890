// Helpers shared by the fuzz targets.
#ifndef TAVU_FUZZ_SUPPORT_H
#define TAVU_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavu_fuzz {

// A zero-terminated copy of the input (a zero byte inside ends the text, as
// it would in a file read as text).
inline std::string text(const uint8_t *data, size_t size) { return std::string(reinterpret_cast<const char *>(data), size); }

// One scratch file per fuzzing process, rewritten for each input, for the
// readers that take a file name.
inline const std::string &scratchPath() {
    static const std::string path = [] {
        const char *dir = std::getenv("TMPDIR");
        std::string p = std::string(dir != nullptr && dir[0] != 0 ? dir : "/tmp") + "/tavu_fuzz_XXXXXX";
        int fd = ::mkstemp(p.data());
        if (fd >= 0) ::close(fd);
        std::atexit([] { std::remove(scratchPath().c_str()); });
        return p;
    }();
    return path;
}

inline const char *writeScratch(const uint8_t *data, size_t size) {
    const std::string &path = scratchPath();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path.c_str();
}

// The passphrase of the encrypted seeds (scripts/fuzz makes them with it).
inline const char kPass[] = "fuzz pass";
inline const uint8_t *passBytes() { return reinterpret_cast<const uint8_t *>(kPass); }
inline uint32_t passLen() { return sizeof kPass - 1; }

} // namespace tavu_fuzz

#endif

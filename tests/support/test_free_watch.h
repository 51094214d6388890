// Include in exactly one file of a test program: replaces tavu_sftp_free
// there, so that the test sees a copy of every block the library frees while
// freeWatch is set (to check that secrets were wiped before release).
#ifndef TAVU_TEST_FREE_WATCH_H
#define TAVU_TEST_FREE_WATCH_H

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "tavu_sftposal.h"

namespace tavu_test {
inline std::atomic<bool> freeWatch{false};
inline std::vector<std::vector<uint8_t>> freedBlocks;
} // namespace tavu_test

extern "C" void tavu_sftp_free(void *p) {
    if (tavu_test::freeWatch.load() && p != nullptr) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        tavu_test::freedBlocks.emplace_back(b, b + malloc_usable_size(p));
    }
    using FreeFn = void (*)(void *);
    static FreeFn real = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "tavu_sftp_free"));
    real(p);
}

#endif

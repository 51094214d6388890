// Include in exactly one file of a test program: replaces tavu_sftp_free
// there, so that the test sees a copy of every block the library frees while
// freeWatch is set (to check that secrets were wiped before release). The
// allocators are replaced too, to remember each block's requested size: the
// copy covers what was asked for, not the allocator's larger usable block,
// whose tail the library never owned (and which the sanitizers' allocators
// do not have, so a count over it differs between builds).
#ifndef TAVU_TEST_FREE_WATCH_H
#define TAVU_TEST_FREE_WATCH_H

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tavu_sftposal.h"

namespace tavu_test {
inline std::atomic<bool> freeWatch{false};
inline std::vector<std::vector<uint8_t>> freedBlocks;

// Never destroyed: the library may still free blocks while the program ends.
inline std::mutex &requestedSizesLock() {
    static std::mutex *m = new std::mutex;
    return *m;
}
inline std::unordered_map<const void *, size_t> &requestedSizes() {
    static auto *sizes = new std::unordered_map<const void *, size_t>;
    return *sizes;
}
inline void noteRequested(const void *p, size_t size) {
    std::lock_guard<std::mutex> hold(requestedSizesLock());
    requestedSizes()[p] = size;
}
// The requested size of a live block (forgotten here), or its usable size
// when it came from elsewhere.
inline size_t takeRequested(void *p) {
    std::lock_guard<std::mutex> hold(requestedSizesLock());
    auto it = requestedSizes().find(p);
    if (it == requestedSizes().end()) return malloc_usable_size(p);
    size_t size = it->second;
    requestedSizes().erase(it);
    return size;
}
template <class Fn> Fn nextDefinition(const char *name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }
} // namespace tavu_test

extern "C" int tavu_sftp_malloc(void **out, size_t size) {
    using Fn = int (*)(void **, size_t);
    static Fn real = tavu_test::nextDefinition<Fn>("tavu_sftp_malloc");
    int rc = real(out, size);
    if (rc == 0) tavu_test::noteRequested(*out, size);
    return rc;
}

extern "C" int tavu_sftp_calloc(void **out, size_t count, size_t size) {
    using Fn = int (*)(void **, size_t, size_t);
    static Fn real = tavu_test::nextDefinition<Fn>("tavu_sftp_calloc");
    int rc = real(out, count, size);
    // The real allocator refused a product that overflows.
    if (rc == 0) tavu_test::noteRequested(*out, count * size);
    return rc;
}

extern "C" int tavu_sftp_realloc(void **inout, size_t size) {
    using Fn = int (*)(void **, size_t);
    static Fn real = tavu_test::nextDefinition<Fn>("tavu_sftp_realloc");
    void *before = inout != nullptr ? *inout : nullptr;
    int rc = real(inout, size);
    if (rc == 0) {
        if (before != nullptr) tavu_test::takeRequested(before);
        tavu_test::noteRequested(*inout, size);
    }
    return rc;
}

extern "C" void tavu_sftp_free(void *p) {
    if (p != nullptr) {
        size_t size = tavu_test::takeRequested(p);
        if (tavu_test::freeWatch.load()) {
            const uint8_t *b = static_cast<const uint8_t *>(p);
            tavu_test::freedBlocks.emplace_back(b, b + size);
        }
    }
    using FreeFn = void (*)(void *);
    static FreeFn real = tavu_test::nextDefinition<FreeFn>("tavu_sftp_free");
    real(p);
}

#endif

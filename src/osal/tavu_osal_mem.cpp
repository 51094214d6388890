// Memory services of the OS layer, with a counting and failure-injection seam
// for tests.
#include "tavu_sftposal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Counts the blocks handed out across the process and lets a test make requests fail from a chosen
// point in that count. Every allocator asks allocAllowed first, then calls the C library, and adds
// one only on success, so a refused or failed request leaves the count as it was.
std::atomic<uint64_t> g_allocs{0};
std::atomic<uint64_t> g_failAt{0}; // absolute count at which failing starts; 0: never

bool allocAllowed() {
    uint64_t failAt = g_failAt.load(std::memory_order_relaxed);
    if (failAt != 0 && g_allocs.load(std::memory_order_relaxed) + 1 >= failAt) return false;
    return true;
}
} // namespace

extern "C" {

uint64_t tavu_sftp_mem_alloc_count(void) { return g_allocs.load(std::memory_order_relaxed); }

// With 10 counted, k = 3 stores 13: two more requests succeed, the third fails, and so do later
// ones until a new call, because failures don't advance the count.
void tavu_sftp_mem_fail_after(uint64_t k) {
    g_failAt.store(k == 0 ? 0 : g_allocs.load(std::memory_order_relaxed) + k, std::memory_order_relaxed);
}

int tavu_sftp_malloc(void **out, size_t size) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (!allocAllowed()) return -1;
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return -1;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    *out = p;
    return 0;
}

int tavu_sftp_calloc(void **out, size_t count, size_t size) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (size != 0 && count > SIZE_MAX / size) return -1;
    if (!allocAllowed()) return -1;
    void *p = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (p == nullptr) return -1;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    *out = p;
    return 0;
}

int tavu_sftp_new(void **out, size_t size) { return tavu_sftp_calloc(out, 1, size); }

int tavu_sftp_realloc(void **inout, size_t size) {
    if (inout == nullptr) return -1;
    if (!allocAllowed()) return -1;
    // The result goes to p first: on failure *inout still holds the old block, which stays valid
    // and the caller's.
    void *p = std::realloc(*inout, size == 0 ? 1 : size);
    if (p == nullptr) return -1;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    *inout = p;
    return 0;
}

void tavu_sftp_free(void *p) { std::free(p); }

} // extern "C"

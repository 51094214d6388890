// The fast-path switch.
#include "ssh/tavu_ssh_fast_paths.h"

#include <atomic>

namespace {

std::atomic<int> g_fastPaths{1};

} // namespace

bool tavu_ssh_fast_paths(void) { return g_fastPaths.load(std::memory_order_relaxed) != 0; }

// Any non-zero value is stored as 1; passing the returned value back restores the earlier setting.
int tavu_ssh_set_fast_paths_for_test(int on) { return g_fastPaths.exchange(on != 0 ? 1 : 0); }

#include "ssh/tavu_ssh_lib.h"

#include <atomic>

#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"

namespace {
// Set by the first successful start-up and never cleared.
std::atomic<bool> g_started{false};
} // namespace

int tavu_ssh_lib_init(void) {
    if (g_started.load()) return 0;
    // Every secret of the SSH client comes from this generator: without it
    // the library must not start.
    if (RNGinitOnce() != SEC_SUCCESS) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "SSH Library Initialization failed: no random generator");
        return -1;
    }
    g_started.store(true);
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "SSH Library Initialization");
    return 0;
}

void tavu_ssh_lib_fini(void) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "SSH Library Closure (Fini)");
    tavu_ssh_error_free(1);
    tavu_ssh_lock_destroy_all();
}

// Growable buffers.
#include "ssh/tavu_ssh_utility.h"

#include <cstring>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

// Replaces a buffer with a larger block, copying the old contents across and leaving the original
// untouched on failure.
const uint32_t kFuncGrowBuffer = 66;

} // namespace

int tavu_ssh_grow_buffer(uint8_t **data, uint32_t *capacity, uint32_t needed) {
    uint64_t cap = *capacity;
    uint64_t size = needed;
    // With capacity 8192, a need of 9000 gives 16384, while 20000 gives exactly 20000. The 64-bit
    // arithmetic keeps the doubling from wrapping before the limit is tested.
    if (needed < 20000 && needed < 2 * cap) size = 2 * cap;
    if (size > TAVU_SSH_MAX_BUFFER) {
        tavu_ssh_error_push(kFuncGrowBuffer, TAVU_SSH_ERR_PAYLOAD_TOO_BIG);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Very big data for Malloc");
        return -1;
    }
    uint8_t *fresh = nullptr;
    if (tavu_sftp_malloc(&fresh, static_cast<size_t>(size)) != 0) {
        tavu_ssh_error_push(kFuncGrowBuffer, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
        return -1;
    }
    // Never more than the old block holds, nor more than the new one takes.
    uint64_t keep = cap < size ? cap : size;
    if (keep != 0) {
        // A capacity without a block is inconsistent, so there is nothing to copy from and the
        // call fails.
        if (*data == nullptr) {
            tavu_ssh_error_push(kFuncGrowBuffer, TAVU_SSH_ERR_REALLOC);
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
            tavu_sftp_free(fresh);
            return -1;
        }
        std::memcpy(fresh, *data, static_cast<size_t>(keep));
    }
    // Freed only after the copy, once nothing can fail any more.
    tavu_sftp_free(*data);
    *data = fresh;
    *capacity = static_cast<uint32_t>(size);
    return 0;
}

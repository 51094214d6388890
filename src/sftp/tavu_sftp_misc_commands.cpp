// Locks, stop flag and byte counters of an SFTP context.
#include "sftp/tavu_sftp_misc_commands.h"

#include <cstring>

#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Guards the stop flag with one reader-writer lock and the two byte counters with another, so that
// threads other than the one running a command can stop it or read its progress. The functions
// below go through one lock routine: take the lock, do the work, release. A lock that cannot be
// taken is logged but does not prevent the work; only the release is then left out.
const char *baseName(const char *file) {
    if (file == nullptr) return "";
    const char *slash = std::strrchr(file, '/');
    return slash == nullptr ? file : slash + 1;
}

// Adds n to a counter as its (low, high) word pair.
void addWithCarry(uint64_t *value, uint32_t n) {
    // The helper works on two 32-bit halves, so the value is split and put together again:
    // 0x100000005 gives low 5 and high 1.
    uint32_t low = static_cast<uint32_t>(*value);
    uint32_t high = static_cast<uint32_t>(*value >> 32);
    tavu_sftp_u64_add(&low, &high, n);
    *value = (static_cast<uint64_t>(high) << 32) | low;
}

} // namespace

int tavu_sftp_lock_op(tavu_sftp_ctx *ctx, uint32_t index, uint32_t op, const char *file, int line) {
    // A bad context or index returns -1 without a log line; the locks array is not touched.
    if (ctx == nullptr || index >= TAVU_SFTP_LOCK_COUNT) return -1;
    TAVU_RWLOCK *lock = ctx->locks[index];
    int rc = 0;
    const char *fmt = nullptr;
    switch (op) {
    case TAVU_SFTP_LOCK_OP_READ:
        rc = tavu_sftp_rwlock_rdlock(lock);
        fmt = "Read Lock Acquire failed in file %s                             at line %d for %s lock";
        break;
    case TAVU_SFTP_LOCK_OP_WRITE:
        rc = tavu_sftp_rwlock_wrlock(lock);
        fmt = "Write Lock Acquire failed in file %s                             at line %d for %s lock";
        break;
    case TAVU_SFTP_LOCK_OP_UNLOCK:
        rc = tavu_sftp_rwlock_unlock(lock);
        fmt = "UnLocking failed in file %s at line %d for %s lock";
        break;
    default:
        // An unknown operation reports success although no lock was touched.
        return 0;
    }
    // The three formats take the same arguments in the same order (file, line, lock name), so a
    // new format must follow it. The lock names sit in the packet name table from entry 19 on, so
    // index 0 reads entry 19.
    if (rc == -1) TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, fmt, baseName(file), line, tavu_sftp_packet_name(19 + index));
    return rc;
}

void tavu_sftp_clear_stop_flag(tavu_sftp_ctx *ctx) {
    int rc = tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_ERROR, TAVU_SFTP_LOCK_OP_WRITE, __FILE__, __LINE__);
    ctx->stop_flag = 0;
    // A lock that was not taken must not be released, hence the test of rc. The flag is cleared in
    // either case.
    if (rc == 0) tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_ERROR, TAVU_SFTP_LOCK_OP_UNLOCK, __FILE__, __LINE__);
}

void tavu_sftp_add_bytes_received(tavu_sftp_ctx *ctx, uint32_t n) {
    // The update reads, adds and writes back, so it needs the writer lock; two adders running at
    // once could otherwise lose one amount.
    int rc = tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_WRITE, __FILE__, __LINE__);
    addWithCarry(&ctx->statistics.bytes_received, n);
    if (rc == 0) tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_UNLOCK, __FILE__, __LINE__);
}

void tavu_sftp_add_bytes_sent(tavu_sftp_ctx *ctx, uint32_t n) {
    int rc = tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_WRITE, __FILE__, __LINE__);
    addWithCarry(&ctx->statistics.bytes_sent, n);
    if (rc == 0) tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_UNLOCK, __FILE__, __LINE__);
}

void tavu_sftp_zero_statistics(tavu_sftp_ctx *ctx) {
    int rc = tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_WRITE, __FILE__, __LINE__);
    // Both counters are reset under one hold of the lock, so a reader holding it cannot see one
    // old and one zeroed value.
    ctx->statistics.bytes_received = 0;
    ctx->statistics.bytes_sent = 0;
    if (rc == 0) tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_UNLOCK, __FILE__, __LINE__);
}

int tavu_sftp_get_statistics(tavu_sftp_ctx *ctx, tavu_sftp_statistics *out) {
    if (ctx == nullptr || out == nullptr) {
        tavu_ssh_error_push(TAVU_SFTP_FUNC_MISC, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    // A read lock is enough for copying, and it lets several readers run side by side while
    // keeping the adders out.
    int rc = tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_READ, __FILE__, __LINE__);
    *out = ctx->statistics;
    if (rc == 0) tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_STATISTICS, TAVU_SFTP_LOCK_OP_UNLOCK, __FILE__, __LINE__);
    return 0;
}

void tavu_sftp_stop_command(tavu_sftp_ctx *ctx) {
    if (ctx == nullptr) {
        tavu_ssh_error_push(TAVU_SFTP_FUNC_MISC, TAVU_SFTP_ERR_INVALID_PARAM);
        return;
    }
    int rc = tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_ERROR, TAVU_SFTP_LOCK_OP_WRITE, __FILE__, __LINE__);
    // Only the request is recorded here; the function returns without waiting for the running
    // command to notice it.
    ctx->stop_flag = 1;
    if (rc == 0) tavu_sftp_lock_op(ctx, TAVU_SFTP_LOCK_ERROR, TAVU_SFTP_LOCK_OP_UNLOCK, __FILE__, __LINE__);
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO,
                 "[SFTP CONTEXT :%p]API : tavu_sftp_stop_command , sftp command is stoped by user",
                 static_cast<void *>(ctx));
}

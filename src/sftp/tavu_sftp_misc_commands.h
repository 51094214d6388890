// The context's two reader-writer locks ("Statistics" and "Error"), the
// stop flag and the byte counters they guard.
#ifndef TAVU_SFTP_MISC_COMMANDS_H
#define TAVU_SFTP_MISC_COMMANDS_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

enum : uint32_t {
    TAVU_SFTP_LOCK_OP_READ = 1,
    TAVU_SFTP_LOCK_OP_WRITE = 2,
    TAVU_SFTP_LOCK_OP_UNLOCK = 3,
};

// Takes (1 read, 2 write) or releases (3) the lock of that index; returns the
// OS layer's result. A failure is logged with the caller's source file and
// line and otherwise ignored: the caller goes on.
int tavu_sftp_lock_op(tavu_sftp_ctx *ctx, uint32_t index, uint32_t op, const char *file, int line);

// Each under its lock.
void tavu_sftp_clear_stop_flag(tavu_sftp_ctx *ctx);
void tavu_sftp_add_bytes_received(tavu_sftp_ctx *ctx, uint32_t n);
void tavu_sftp_add_bytes_sent(tavu_sftp_ctx *ctx, uint32_t n);
void tavu_sftp_zero_statistics(tavu_sftp_ctx *ctx);

// Copies both byte counters (one consistent pair) into out: 0, or -1 with
// 14008 for a NULL argument. May run on any thread.
int tavu_sftp_get_statistics(tavu_sftp_ctx *ctx, tavu_sftp_statistics *out);
// Asks the command running on another thread to stop at its next packet
// read or write; dropped when no command runs. Takes only the "Error" lock.
void tavu_sftp_stop_command(tavu_sftp_ctx *ctx);

#endif

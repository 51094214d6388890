// The library log shared by the SSH client, the SFTP client and the public
// API: a message goes to the caller's log callback when one is set, else to
// the size-limited log file. All settings and the one line buffer are
// guarded by the "Log" lock; the callbacks run inside it and must not log.
#ifndef TAVU_SSH_LOG_H
#define TAVU_SSH_LOG_H

#include <cstdarg>
#include <cstdint>

#include "tavu_sftposal.h"

enum : uint32_t {
    TAVU_SSH_LOG_DISABLED = 0,
    TAVU_SSH_LOG_FATAL = 1,
    TAVU_SSH_LOG_ERROR = 2,
    TAVU_SSH_LOG_INFO = 3,
    TAVU_SSH_LOG_DEBUG = 4,
};

enum : uint32_t {
    TAVU_SSH_LOG_LINE_SIZE = 2303,              // one message with its header and line feed
    TAVU_SSH_LOG_PATH_MAX = 1024,
    TAVU_SSH_LOG_DEFAULT_LIMIT = 10u << 20,     // bytes
};

// Receives every enabled message instead of the file: the text without
// header, its length without the line feed that ends it, the base name of
// the caller's source file (NULL when none was given) and the line.
typedef void (*tavu_ssh_log_cb)(uint32_t level, const char *text, uint32_t length, const char *file, int line);
// Called when a message would take the file past its size limit, with the
// addresses of the file handle and of the running size; it may close the
// file and put another handle and size in their place. That message is not
// written. Returns 0 or a failure the log ignores.
typedef int (*tavu_ssh_log_full_cb)(TAVU_FILE **file, int32_t *size);

// "DISABLED", "FATAL", "ERROR", "INFO", "DEBUG", else "UNKNOWN".
const char *tavu_ssh_log_level_name(uint32_t level);

// Setters clear the calling thread's error ring first (all but
// tavu_ssh_log_set_callback); a failure pushes its error word and gives -1.
int tavu_ssh_log_set_level(uint32_t level);            // 0..4, else 12001
uint32_t tavu_ssh_log_get_level(void);
int tavu_ssh_log_set_file(const char *path);           // appends; 12003..12005
int tavu_ssh_log_close_file(void);                     // 12005 without a file
int tavu_ssh_log_set_max_size(uint32_t megabytes);     // 1..10, else 12002
int tavu_ssh_log_set_full_callback(tavu_ssh_log_full_cb cb);
int tavu_ssh_log_set_callback(tavu_ssh_log_cb cb);

// 0 when a message of this level would be written (level 0..4, not above the
// configured one, and a callback or file exists), else -1. Call it inside
// the "Log" lock.
int tavu_ssh_log_is_enabled(uint32_t level);

// Writes one message: 0, or -1 when it is not written (disabled, no output,
// or a text that does not fit the line buffer: such a message is dropped
// whole, never cut).
int tavu_ssh_log_message(uint32_t level, const char *file, int line, const char *fmt, ...)
    __attribute__((format(TAVU_PRINTF_FORMAT, 4, 5)));

// Formats into buf of size bytes: the characters written, or -1 when the
// text does not fit or formatting fails (nothing is cut).
int tavu_ssh_snprintf_bounded(char *buf, uint32_t size, const char *fmt, ...)
    __attribute__((format(TAVU_PRINTF_FORMAT, 3, 4)));

#define TAVU_SSH_LOG(level, ...) tavu_ssh_log_message((level), __FILE__, __LINE__, __VA_ARGS__)

#endif

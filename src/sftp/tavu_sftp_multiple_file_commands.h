// Multiple-file commands: each takes a list of names, each possibly with
// '*' and '?' in its last component, and lists what matches or acts on
// every match. Results go into the context's two result blocks; a full
// block returns -1 (14033 or 14034) with the command's place kept, and the
// caller empties the block and calls again with the same list pointer and
// count. A pending condition returns -1 the same way.
#ifndef TAVU_SFTP_MULTIPLE_FILE_COMMANDS_H
#define TAVU_SFTP_MULTIPLE_FILE_COMMANDS_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

// Steps of a multiple-file command (the context's multi state).
enum : uint32_t {
    TAVU_SFTP_MULTI_QUERY = 55,
    TAVU_SFTP_MULTI_SPLIT = 62,
    TAVU_SFTP_MULTI_PLAIN = 64,
    TAVU_SFTP_MULTI_FILE_OR_DIR = 65,
    TAVU_SFTP_MULTI_RECORD_FILE = 66,
    TAVU_SFTP_MULTI_ENUMERATE = 67,
    TAVU_SFTP_MULTI_TAKE = 68,
    TAVU_SFTP_MULTI_ERROR_ENTRY = 69,
    TAVU_SFTP_MULTI_RUN = 70,
    TAVU_SFTP_MULTI_NEXT_INPUT = 71,
    TAVU_SFTP_MULTI_WILDCARDS = 72,
    TAVU_SFTP_MULTI_REJOIN = 73,
    TAVU_SFTP_MULTI_CANONICAL = 74,
    TAVU_SFTP_MULTI_CANCEL_REMOTE = 77,
    TAVU_SFTP_MULTI_CANCEL_LOCAL = 78,
    TAVU_SFTP_MULTI_QUEUE_DONE = 79,
};

// 0 when name holds '*' or '?', else -1 (also for an empty or NULL name).
int tavu_sftp_has_wildcard(const char *name);
// 0 when pattern covers the whole name, else -1: '*' matches any run (the
// empty one too), '?' exactly one character, everything else itself.
int tavu_sftp_wildcard_match(const char *pattern, const char *name);

// Lists the local names matching each input into the attribute block (the
// last component of each name). 0, or -1 (14031 when some input failed).
int tavu_sftp_list_local_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count);

// Download (to the local working directory), upload (to the remote working
// directory), delete files, delete directories: each on every match of each
// input. One status entry per name acted on. 0, or -1 (14031 when some
// input or file failed; 14034 when the status block is full).
int tavu_sftp_get_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count);
int tavu_sftp_put_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count);
int tavu_sftp_delete_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count);
int tavu_sftp_delete_directories(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count);
// Sets the permission bits add and clears remove (both below 512, not
// overlapping, not both 0) on every match; the special bits are dropped.
int tavu_sftp_modify_permission(tavu_sftp_ctx *ctx, const char *const *list, uint32_t add, uint32_t remove,
                                uint32_t count);
// Ends a multiple-file command that waits for its caller (full block):
// entries not yet taken are dropped, an open directory is closed. 0, or -1
// (14067 nothing runs, 14068 not a multiple-file command, 14069 pending).
int tavu_sftp_cancel_multiple_command(tavu_sftp_ctx *ctx);

#endif

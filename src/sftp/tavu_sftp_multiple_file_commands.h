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

#endif

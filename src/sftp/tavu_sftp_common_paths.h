// Remote paths: the caller's remote names made canonical against the remote
// working directory, the server's resolution of a path (REALPATH of its
// parent, the last component kept as written), and the STAT or LSTAT step
// that follows. Each step can be repeated after a pending return.
#ifndef TAVU_SFTP_COMMON_PATHS_H
#define TAVU_SFTP_COMMON_PATHS_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

// Minor states of the path steps.
enum : uint32_t {
    TAVU_SFTP_PATH_RESOLVE = 6,
    TAVU_SFTP_PATH_REALPATH_REPLY = 7,
    TAVU_SFTP_PATH_STAT = 9,
    TAVU_SFTP_PATH_ATTRS_REPLY = 21,
};

// The canonical form of path (length bytes): relative paths below the
// remote working directory (its wildcards escaped in state 23), runs of '/'
// folded, trailing '/' removed, "." and ".." kept. Into the context's
// canonical path (14024 when 4,097 characters or more), or, with out, into
// a new buffer the caller frees. 0 or -1.
int tavu_sftp_canonical_path(tavu_sftp_ctx *ctx, const char *path, uint32_t length, char **out);
// The canonical path of directory + '/' + name into the context.
int tavu_sftp_join_path(tavu_sftp_ctx *ctx, const char *directory, const char *name);
// Minors 6 and 7: the server's real path of path into the canonical path
// (in state 10 the whole path; otherwise its parent, with the last
// component appended as written); ends in minor 9.
int tavu_sftp_resolve_path(tavu_sftp_ctx *ctx, const char *path);
// Minors 9 and 21: STAT (17) or LSTAT (7) of the canonical path into the
// context's attributes. Any reply but ATTRS fails (STATUS with its code,
// another type with 14019).
int tavu_sftp_stat_step(tavu_sftp_ctx *ctx, uint32_t type);
// Minors 6 to 21: resolve and stat (LSTAT in state 14 unless follow links
// is set, STAT otherwise); the attributes go to out; ends in minor 6.
int tavu_sftp_get_remote_attrs(tavu_sftp_ctx *ctx, const char *path, tavu_sftp_attrs *out);

#endif

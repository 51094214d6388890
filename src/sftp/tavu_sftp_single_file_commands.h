// Commands on one path: the local ones (attributes, working directory) and
// the remote ones (working directory, attributes, mkdir, nested mkdir,
// delete, rename), each repeatable after a pending return with the same
// arguments; and the steps on one remote path that the multiple-file
// commands reuse.
#ifndef TAVU_SFTP_SINGLE_FILE_COMMANDS_H
#define TAVU_SFTP_SINGLE_FILE_COMMANDS_H

#include "sftp/tavu_sftp_context.h"

// Attributes of a local file or directory, named relative to the local
// working directory or absolutely. 0 or -1; the state does not change.
int tavu_sftp_get_local_file_attr(tavu_sftp_ctx *ctx, const char *name, tavu_sftp_attrs *out);
// Makes path ("." and ".." resolved, relative to the current local working
// directory) the new local working directory once it is known to be an
// enterable directory; the process's current directory stays as it is.
// Needs a connected context only: it sends nothing, so it also runs while
// another command is pending. 0 or -1.
int tavu_sftp_set_local_work_dir(tavu_sftp_ctx *ctx, const char *path);

// Minor states of the remote commands (besides the path steps 6, 7, 9, 21).
enum : uint32_t {
    TAVU_SFTP_ONE_ACTION_REPLY = 20,
    TAVU_SFTP_ONE_MKDIR_STAT_REPLY = 23,
    TAVU_SFTP_ONE_MKDIR_EXISTS = 24,
    TAVU_SFTP_ONE_DELETE_CHECK = 25,
    TAVU_SFTP_ONE_SETSTAT = 29,
    TAVU_SFTP_ONE_WORKDIR_CHECK = 30,
    TAVU_SFTP_ONE_REMOVE = 31,
    TAVU_SFTP_ONE_RENAME = 46,
    TAVU_SFTP_ONE_MKDIR = 47,
};
// Result of the mkdir steps when the directory exists.
enum : int { TAVU_SFTP_DIR_EXISTS = -7 };

int tavu_sftp_set_remote_work_dir(tavu_sftp_ctx *ctx, const char *path);
// LSTAT of the path (STAT while the follow-links flag is 1).
int tavu_sftp_get_remote_file_attr(tavu_sftp_ctx *ctx, const char *path, tavu_sftp_attrs *out);
// 14021 when the directory exists, 14020 when the path is a file.
int tavu_sftp_make_directory(tavu_sftp_ctx *ctx, const char *path);
// Every missing directory of the path; 14022 when all existed.
int tavu_sftp_make_deep_directory(tavu_sftp_ctx *ctx, const char *path);
int tavu_sftp_delete_file(tavu_sftp_ctx *ctx, const char *path);
int tavu_sftp_delete_directory(tavu_sftp_ctx *ctx, const char *path);
int tavu_sftp_rename(tavu_sftp_ctx *ctx, const char *oldPath, const char *newPath);

// Steps on one path from the current minor state, for the multiple-file
// commands: delete (kind 12 file, 13 directory), permission change, and
// mkdir from minor 9 on the canonical path (0 created, -7 exists).
int tavu_sftp_delete_one(tavu_sftp_ctx *ctx, const char *path, uint32_t kind);
int tavu_sftp_change_permission_one(tavu_sftp_ctx *ctx, const char *path, uint32_t add, uint32_t remove);
int tavu_sftp_mkdir_steps(tavu_sftp_ctx *ctx, const char *path);

#endif

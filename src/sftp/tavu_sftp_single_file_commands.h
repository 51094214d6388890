// Commands on one path: the local ones (attributes, working directory).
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

#endif

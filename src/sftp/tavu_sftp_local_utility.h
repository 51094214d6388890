// Local paths of the SFTP client: every local name is resolved against the
// context's own local working directory, with '/' as the separator. Paths
// may start with a drive ("C:"); where the process directory has none the
// drive prefix stays empty and a path starting with '/' is taken as it is.
// The remote paths share the normalisation.
#ifndef TAVU_SFTP_LOCAL_UTILITY_H
#define TAVU_SFTP_LOCAL_UTILITY_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

// Replaces every '\\' in the first length bytes of path by '/'.
void tavu_sftp_to_forward_slashes(uint32_t length, char *path);
// In place: runs of '/' become one, trailing '/' go (a '/' at index 0
// stays); while the state is 11 "/." and "/.." components are resolved, and
// ".." never climbs above the drive or the root.
void tavu_sftp_normalize_path(tavu_sftp_ctx *ctx, char *path);
// Copies src to dest with '\\' before every '*', '?', '[', '\\' and ']';
// dest holds twice the length of src plus one.
void tavu_sftp_escape_wildcards(char *dest, const char *src);
// The SFTP client's own absolute form of input (inputLen bytes) against the
// base directory into out, which the caller zeroed and sized for at least
// inputLen + baseLen + 3 bytes. 0, or -1 with 14009 when the formed path has
// 260 characters or more.
int tavu_sftp_form_local_path(tavu_sftp_ctx *ctx, const char *input, uint32_t inputLen, char *out, const char *base,
                              uint32_t baseLen);
// input formed against the local working directory into a new buffer in
// *out (freed by the caller with tavu_sftp_free). 0 or -1 (14009, 14028).
int tavu_sftp_local_absolute_path(tavu_sftp_ctx *ctx, const char *input, char **out);
// At connect: the process directory becomes the local working directory.
// 0, or -1 with 14001.
int tavu_sftp_init_local_work_dir(tavu_sftp_ctx *ctx);
// The absolute local path of a transfer into the context's local path
// buffer, made by the OS layer ("." and ".." resolved). 0, or -1 with
// 14058, 14009 or 14028.
int tavu_sftp_set_transfer_local_path(tavu_sftp_ctx *ctx, const char *input);
// Starts enumerating the local directory (formed against the local working
// directory) into the context's local enumeration fields: the OS layer's
// result, or -1.
int tavu_sftp_open_local_dir(tavu_sftp_ctx *ctx, const char *directory);
// Attributes of a local path (flags 0xF). 0, or -1 with 14009, 14028 or
// 14050.
int tavu_sftp_get_local_attrs(tavu_sftp_ctx *ctx, const char *name, tavu_sftp_attrs *out);

// A name that came from the server and is to become a local file name in
// the local working directory: 0, or -1 with 14058 when it is empty, "." or
// "..", or holds '/', '\\' or ':' (so the file can only land directly
// inside that directory).
int tavu_sftp_check_local_name(const char *name);
// The test of tavu_sftp_check_local_name without its log line and error word:
// true when the name is one plain component.
bool tavu_sftp_is_plain_local_name(const char *name);

#endif

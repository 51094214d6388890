// Directory reading for the multiple-file commands: each name of a remote or
// local directory that passes the filter and the pattern becomes an
// attribute entry, with its attributes fetched for that name. Both
// enumerations can pause (full attribute block, pending request) and go on
// at the next call.
#ifndef TAVU_SFTP_SINGLE_MULTIPLE_FILES_INTERFACE_H
#define TAVU_SFTP_SINGLE_MULTIPLE_FILES_INTERFACE_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

// Directory states.
enum : uint32_t {
    TAVU_SFTP_DIR_CLOSE_ON_ERROR = 26,
    TAVU_SFTP_DIR_OPEN_SENT = 37,
    TAVU_SFTP_DIR_SEND_READDIR = 38,
    TAVU_SFTP_DIR_READDIR_SENT = 39, // locally: the enumeration is open
    TAVU_SFTP_DIR_WALK = 40,
    TAVU_SFTP_DIR_NAME_REPLY = 45,
    TAVU_SFTP_DIR_END = 50,
};

// Reads the HANDLE of an OPENDIR into the directory handle: 0;
// TAVU_SFTP_INPUT_FAILED when the server refused (STATUS, 14038 + code,
// directory state 36); -1 for any other failure or reply.
int tavu_sftp_read_dir_handle(tavu_sftp_ctx *ctx);

// One entry of the NAME entries in listing (len bytes, the reply's bytes
// after its count) at offset: its file name at *nameOffset, *nameLen bytes,
// and the offset of the next entry. -1 when any length of the entry runs
// past len or the name holds a zero byte; nothing is read outside listing.
int tavu_sftp_next_name_entry(const uint8_t *listing, uint32_t len, uint32_t offset, uint32_t *nameOffset,
                              uint32_t *nameLen, uint32_t *next);

// The entry name for an enumerated name: the first prefix-length characters
// of the input without trailing separators ('\\' too on the local side), a
// '/' when the prefix is not empty, then the name. NULL when it cannot be
// allocated (14028); freed by the caller.
char *tavu_sftp_entry_name(const tavu_sftp_ctx *ctx, const char *input, const char *name, bool local);

// True for the commands that act on what they match (they skip "." and "..").
inline bool tavu_sftp_is_action_command(const tavu_sftp_ctx *ctx) {
    return ctx->state != TAVU_SFTP_STATE_MULTI_LIST_LOCAL;
}

// Enumerates the local directory dir (absolute) with pattern, recording one
// attribute entry per match for input. 0 when complete, TAVU_SFTP_INPUT_FAILED
// (-9) for a failure of this input (its code on the ring), -1 when the
// attribute block is full with names left (the next call goes on with
// them) or on a failure that ends the command.
int tavu_sftp_enumerate_local_dir(tavu_sftp_ctx *ctx, const char *dir, const char *pattern, const char *input);
// The same for the remote directory dir (canonical, as the server is to
// see it) with OPENDIR, READDIR and CLOSE; each matching entry costs a
// REALPATH and a STAT. A reply whose counts or lengths run past its bytes
// fails this input (14043) after the handle is closed.
int tavu_sftp_enumerate_remote_dir(tavu_sftp_ctx *ctx, const char *dir, const char *pattern, const char *input);
// Ends an open local enumeration.
void tavu_sftp_end_local_dir(tavu_sftp_ctx *ctx);

#endif

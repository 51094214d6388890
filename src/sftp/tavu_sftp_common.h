// Checks of the replies the SFTP client reads: STATUS codes and their text,
// VERSION, the NAME of a REALPATH, the HANDLE of an OPEN or OPENDIR, ATTRS
// and the STATUS of an action. Each works on the reply that stands in the
// context's receive buffer (from its type byte on) with its length, as the
// transport leaves it there, and checks every length and count in it
// before use.
#ifndef TAVU_SFTP_COMMON_H
#define TAVU_SFTP_COMMON_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

enum : uint32_t { TAVU_SFTP_STATUS_TEXT_SIZE = 1024 };

// Result of a directory open that the server refused (a failure of that one
// input).
enum : int { TAVU_SFTP_INPUT_FAILED = -9 };

// Pushes 14038 + code for the STATUS codes 0 to 7; nothing for others.
void tavu_sftp_push_status_error(uint32_t code);
// 0 when the reply is a STATUS with exactly the expected code; otherwise -1
// with the server's code pushed (14038 + code for codes 0 to 7), or 14043
// for a STATUS too short to hold a code, or 14019 for another type.
int tavu_sftp_check_status(tavu_sftp_ctx *ctx, uint32_t len, uint32_t expected);
// The readable form of the STATUS reply into text (1,024 bytes the caller
// zeroed): the code, its name and, when present, the server's message cut
// to what fits. Returns the characters written.
int tavu_sftp_format_status(char *text, tavu_sftp_ctx *ctx, uint32_t len);

// VERSION 3: 0. Anything else: 14025, -1.
int tavu_sftp_process_version(tavu_sftp_ctx *ctx, uint32_t len);
// NAME with one entry whose name is shorter than room: dest is zeroed over
// room and receives the name, 0. Otherwise -1: 14026 (count not 1), 14027
// (name too long), 14043 (entry runs past the reply), 14038 + code (STATUS),
// 14019 for other types.
int tavu_sftp_process_realpath(tavu_sftp_ctx *ctx, uint32_t len, char *dest, uint32_t room);
// HANDLE of an OPEN into the file handle: 0. A handle of 0 or more than 256
// bytes, or one that runs past the reply: 14043, -1. STATUS: 14059, then
// 14038 + code, -1. Other types: 14019, -1.
int tavu_sftp_process_file_handle(tavu_sftp_ctx *ctx, uint32_t len);
// HANDLE of an OPENDIR into the directory handle: 0 (same limits as above).
// STATUS: directory state 36, 14038 + code, TAVU_SFTP_INPUT_FAILED. Other
// types: -1.
int tavu_sftp_process_dir_handle(tavu_sftp_ctx *ctx, uint32_t len);
// ATTRS into the context's attributes: 0. STATUS: its text is logged (with
// the wording of the file-open sequence when openSequence is non-zero),
// 14038 + code, -1. A malformed block: 14043; another type: 14019.
int tavu_sftp_process_attrs(tavu_sftp_ctx *ctx, uint32_t len, int openSequence);
// STATUS of REMOVE, RMDIR, RENAME or SETSTAT: 0 for code 0; another code
// pushes 14038 + code; another type pushes 14019. -1 on failure.
int tavu_sftp_process_action_status(tavu_sftp_ctx *ctx, uint32_t len);

#endif

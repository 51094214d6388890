// The SFTP client's request transport over its SSH channel: one request
// written from the send buffer, one reply read into the receive buffer and
// matched to an outstanding request by its id, the stop test, the handling
// of pending and time-out conditions, one sender per request type, and the
// READ and WRITE windows of the transfers with up to 12 requests in flight.
//
// Every function returns 0, or -1 with the reason as the newest error word
// on the calling thread's ring. After a pending condition (2001 to 2003,
// 14055) the caller repeats the same call: a request cut while it was
// written is written again unchanged (same bytes, same request id), and a
// reply cut while it was read is continued where it stopped.
#ifndef TAVU_SFTP_COMMON_TRANSPORT_H
#define TAVU_SFTP_COMMON_TRANSPORT_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

// Results of the DATA reply handler besides 0 and -1.
enum : int { TAVU_SFTP_TRANSFER_DONE = -8 };

// ---- u64 values as (low, high) word pairs ----------------------------------
// Adds value with carry into the pair.
void tavu_sftp_u64_add(uint32_t *low, uint32_t *high, uint32_t value);
// 0 when a is not below b, -1 when it is.
int tavu_sftp_u64_compare(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh);
// 0 when equal, -1 otherwise.
int tavu_sftp_u64_equal(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh);
// The remote size of the context's attributes.
uint64_t tavu_sftp_attrs_size(const tavu_sftp_attrs *attrs);

// ---- Transport -------------------------------------------------------------
// The reason code of the newest word on the calling thread's ring (left
// there), 0 when it is empty.
uint32_t tavu_sftp_newest_code(void);
// 0 for the codes after which a command keeps its place for a repeated
// call (2001 to 2004, 14004, 14055), -1 otherwise.
int tavu_sftp_is_pending_code(uint32_t code);
// 0 when the running command must stop (the stop flag is set and a command
// runs), -1 otherwise; a flag set while no command runs is dropped here.
int tavu_sftp_is_stopped(tavu_sftp_ctx *ctx);
// Writes the request standing in the send buffer (send length bytes).
int tavu_sftp_write_packet(tavu_sftp_ctx *ctx);
// Reads replies into *buf (the context's receive buffer, grown up to 1 MiB
// with *cap) until one answers the context's request id or one of the
// outstanding READ or WRITE requests (during connect's VERSION step any
// reply is taken); others are dropped. Its length (from the type byte on)
// goes to *len and its id to the context's reply id.
int tavu_sftp_read_packet(tavu_sftp_ctx *ctx, uint8_t **buf, uint32_t *cap, uint32_t *len);
// read_packet on the context's own receive buffer.
int tavu_sftp_read_reply(tavu_sftp_ctx *ctx, uint32_t *len);

// ---- Request senders (build once, write; a pending write is resent) --------
int tavu_sftp_send_init(tavu_sftp_ctx *ctx);
int tavu_sftp_send_realpath(tavu_sftp_ctx *ctx, const char *path);
// STAT (type 17) or LSTAT (type 7) of the canonical path.
int tavu_sftp_send_stat(tavu_sftp_ctx *ctx, uint32_t type);
// OPEN of the canonical path with the flags and permissions of the state.
int tavu_sftp_send_open(tavu_sftp_ctx *ctx);
// CLOSE of the file handle; once it went out (or failed other than
// pending) the local file is closed unless the transfer is in memory.
int tavu_sftp_close_file_handle(tavu_sftp_ctx *ctx);
// CLOSE of the directory handle (its length is set to 0).
int tavu_sftp_close_dir_handle(tavu_sftp_ctx *ctx);
int tavu_sftp_send_opendir(tavu_sftp_ctx *ctx, const char *path);
int tavu_sftp_send_readdir(tavu_sftp_ctx *ctx);
// REMOVE (kind 12) or RMDIR (kind 13).
int tavu_sftp_send_remove(tavu_sftp_ctx *ctx, const char *path, uint32_t kind);
int tavu_sftp_send_mkdir(tavu_sftp_ctx *ctx, const char *path);
int tavu_sftp_send_rename(tavu_sftp_ctx *ctx, const char *oldPath, const char *newPath);
int tavu_sftp_send_setstat(tavu_sftp_ctx *ctx, const char *path, uint32_t permissions);

// ---- Transfer windows --------------------------------------------------------
// Drops every outstanding READ or WRITE (their late replies are skipped by
// id).
void tavu_sftp_drop_outstanding(tavu_sftp_ctx *ctx);
// Sends READs until 12 are in flight or the file offset reached the remote
// size (at least one when none is in flight); the rest of a short DATA is
// asked for first.
int tavu_sftp_send_reads(tavu_sftp_ctx *ctx);
// Reads one reply to an outstanding READ and stores its data at the
// request's offset: 0 to go on, TAVU_SFTP_TRANSFER_DONE once every byte up
// to the remote size arrived, -1 on failure (14048, 14049, 14046, 14043,
// 14019, or the server's STATUS).
int tavu_sftp_read_data_reply(tavu_sftp_ctx *ctx);
// Sends WRITEs of the next chunks until 12 are in flight or the source is
// used up.
int tavu_sftp_send_writes(tavu_sftp_ctx *ctx);
// Reads one reply to an outstanding WRITE: 0 for STATUS OK; -1 for any
// other STATUS (its code) or reply type (14019).
int tavu_sftp_read_write_reply(tavu_sftp_ctx *ctx);
// The bytes below which every byte of the running download has arrived.
uint64_t tavu_sftp_download_contiguous(const tavu_sftp_ctx *ctx);
// Pushes the error of a server STATUS refusing a transfer step: 14038 +
// code for codes 0 to 7, 14042 (failure) for the codes that have no word.
void tavu_sftp_push_transfer_status(uint32_t code);

#endif

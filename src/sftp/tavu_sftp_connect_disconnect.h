// Opening and closing the SFTP channel of an authenticated SSH session:
// connect opens a "session" channel, starts the "sftp" subsystem,
// negotiates version 3, learns the remote working directory and records the
// local one; disconnect closes the channel and resets the context.
#ifndef TAVU_SFTP_CONNECT_DISCONNECT_H
#define TAVU_SFTP_CONNECT_DISCONNECT_H

#include "sftp/tavu_sftp_context.h"

// 0 once connected (state 3), or -1 with the reason on the error ring; after
// a pending condition call again with the same context.
int tavu_sftp_connect(tavu_sftp_ctx *ctx);
// From idle: closes the channel, frees it and resets the context fully
// (state 0, counters zeroed). 0 or -1 (14013 when a command is half done or
// nothing is connected; a pending close is repeated by calling again).
int tavu_sftp_disconnect(tavu_sftp_ctx *ctx);

#endif

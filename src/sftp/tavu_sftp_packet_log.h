// The SFTP packet log: while it is on, each request written and each reply
// accepted is described in a readable text that goes to the caller's
// packet callback, or else to the library log at level 4.
#ifndef TAVU_SFTP_PACKET_LOG_H
#define TAVU_SFTP_PACKET_LOG_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

enum : uint32_t {
    TAVU_SFTP_LOG_TEXT_SIZE = 4096,
    TAVU_SFTP_LOG_PIECE = 1792, // characters per library log message
};

enum : uint32_t {
    TAVU_SFTP_DIRECTION_RECEIVED = 0,
    TAVU_SFTP_DIRECTION_SENT = 1,
};

// Value 1 switches the log on (its text buffer is allocated once), 0 off
// (the buffer is released). 0, or -1 with 14008 (other values, NULL
// context) or 14028.
int tavu_set_sftp_packet_log(tavu_sftp_ctx *ctx, uint32_t value);
// Stores the callback and its user data (NULL sends the texts to the
// library log again). 0, or -1 with 14008 for a NULL context.
int tavu_set_sftp_packet_callback(tavu_sftp_ctx *ctx, tavu_sftp_packet_log_cb cb, void *userData);

// Describes the request in the send buffer (send length bytes).
void tavu_sftp_describe_request(tavu_sftp_ctx *ctx);
// Describes a reply of len bytes (from its type byte on).
void tavu_sftp_describe_reply(const uint8_t *reply, tavu_sftp_ctx *ctx, uint32_t len);

#endif

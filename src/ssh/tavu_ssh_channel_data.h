// The channel operations the SFTP client uses: create a "session" channel,
// open it, start the "sftp" subsystem, write and read data under the
// windows of both sides, close and free it.
//
// Every operation returns -1 on failure with the reason as the newest error
// word. When the packet layer reports a pending code the operation keeps its
// step; call it again with the same channel (and, for a write, the same data
// pointer and length) to continue. Only one channel operation may be pending
// per session.
#ifndef TAVU_SSH_CHANNEL_DATA_H
#define TAVU_SSH_CHANNEL_DATA_H

#include <cstdint>

#include "ssh/tavu_ssh_channel_int.h"

// Pending channel steps of the session (a read is never recorded).
enum : uint32_t {
    TAVU_SSH_CHANNEL_OP_OPEN = 1,
    TAVU_SSH_CHANNEL_OP_WRITE = 2,
    TAVU_SSH_CHANNEL_OP_SUBSYSTEM = 3,
    TAVU_SSH_CHANNEL_OP_READ = 7,
    TAVU_SSH_CHANNEL_OP_CLOSE = 8,
};

enum : uint32_t { TAVU_SSH_SUBSYSTEM_SFTP = 0 };

// A new idle channel appended to the session's list: windows of
// windowParam << 20 bytes (windowParam 512 to 1024), maxPacket 128 to 32768.
// Null on failure.
tavu_ssh_channel_ctx *tavu_ssh_channel_create(tavu_ssh_session_ctx *session, uint32_t windowParam,
                                              uint32_t maxPacket);
// 0 once the server confirmed the channel.
int tavu_ssh_channel_open(tavu_ssh_channel_ctx *channel);
// 0 once the server accepted the subsystem (kind 0: "sftp").
int tavu_ssh_channel_subsystem(tavu_ssh_channel_ctx *channel, uint32_t kind);
// 0 when all len bytes were sent.
int tavu_ssh_channel_write(tavu_ssh_channel_ctx *channel, const uint8_t *data, uint32_t len);
// Where a message of len bytes may be written so that the next
// tavu_ssh_channel_write(channel, address, len) sends it as one CHANNEL_DATA
// without copying it: inside the session's send buffer, valid until the next
// call on the session. Null when that write could not send it from there
// (then build the message elsewhere); nothing is pushed.
uint8_t *tavu_ssh_channel_write_room(tavu_ssh_channel_ctx *channel, uint32_t len);
// Bytes copied into buf (at most size, above 0), or -1.
int tavu_ssh_channel_read(tavu_ssh_channel_ctx *channel, uint8_t *buf, uint32_t size);
// 0 once both sides closed the channel.
int tavu_ssh_channel_close(tavu_ssh_channel_ctx *channel);
// Releases the channel, unlinks it from its session and clears *channel.
void tavu_ssh_channel_free(tavu_ssh_channel_ctx **channel);

// The checks every operation makes first: 0 when the operation may run.
int tavu_ssh_channel_api_check(tavu_ssh_channel_ctx *channel, uint32_t op);
// Reads until the server's WINDOW_ADJUST for the channel arrives: 0 or -1.
int tavu_ssh_channel_wait_window(tavu_ssh_channel_ctx *channel);

#endif

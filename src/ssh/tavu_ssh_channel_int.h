// Connection-protocol channels: the channel record, the session's channel
// list, and the handling of channel messages that arrive while the caller
// waits for something else (kept in the channel's queue, its "packet
// brigade").
#ifndef TAVU_SSH_CHANNEL_INT_H
#define TAVU_SSH_CHANNEL_INT_H

#include <cstdint>

#include "ssh/tavu_ssh_session_context.h"

// Channel states.
enum : uint32_t {
    TAVU_SSH_CHANNEL_IDLE = 0,
    TAVU_SSH_CHANNEL_OPEN_SENT = 1,
    TAVU_SSH_CHANNEL_OPEN = 2,
    TAVU_SSH_CHANNEL_SUBSYSTEM_SENT = 3,
    TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED = 4,
    TAVU_SSH_CHANNEL_DATA_ALLOWED = 8,
    TAVU_SSH_CHANNEL_CLOSE_SENT = 9,
    TAVU_SSH_CHANNEL_CLOSED = 10,
};

// One received message kept for its channel.
struct tavu_ssh_channel_packet {
    tavu_ssh_channel_packet *next;
    tavu_ssh_channel_packet *prev;
    uint8_t *msg; // owned copy
    uint32_t len;
    uint8_t type;
};

struct tavu_ssh_channel_queue {
    tavu_ssh_channel_packet *first;
    tavu_ssh_channel_packet *last;
};

struct tavu_ssh_channel_ctx {
    tavu_ssh_session_ctx *session; // null once the session was reset
    tavu_ssh_channel_queue *queue;
    tavu_ssh_channel_ctx *next;
    tavu_ssh_channel_ctx *prev;
    tavu_ssh_buffer data; // the last CHANNEL_DATA message read
    uint32_t read_offset;
    const uint8_t *pending_data;
    uint32_t pending_len;
    uint32_t pending_sent;
    uint32_t local_id;
    uint32_t state;
    char type[8];
    uint32_t local_id_copy;
    uint32_t local_max_packet;
    uint32_t local_window_size;
    uint32_t local_window_remaining;
    uint8_t close_sent;
    uint32_t remote_id;
    uint32_t remote_max_packet;
    uint32_t remote_initial_window;
    uint32_t remote_window;
    uint8_t close_received;
    uint8_t eof_received;
    char *env_name;
    char *terminal_modes;
};

// The session's channel with this local id, or null.
tavu_ssh_channel_ctx *tavu_ssh_channel_find(tavu_ssh_session_ctx *session, uint32_t localId);
// Empties the channel's queue.
void tavu_ssh_channel_empty_queue(tavu_ssh_channel_ctx *channel);
// Empties every channel's queue, marks the channels closed and detaches them
// from the session (their owners still free them); the list becomes empty.
void tavu_ssh_channel_cleanup(tavu_ssh_session_ctx *session);

#endif

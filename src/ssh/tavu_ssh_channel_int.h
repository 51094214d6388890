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
    // The rest of the last CHANNEL_DATA while it is still in the session's
    // packet buffer (view_len bytes at view); moved into data before that
    // buffer is reused.
    const uint8_t *view;
    uint32_t view_len;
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
// Takes a received message for the channel: 91, 92, 94, 99 and 100 are
// queued (a CHANNEL_DATA uses up local window), 93 adds to the remote
// window, 95 uses up local window and is dropped, 96 and 97 set the EOF and
// close flags, 98 is refused when it wants a reply. 0, or -1 with an error
// word.
int tavu_ssh_channel_dispatch(tavu_ssh_channel_ctx *channel, const uint8_t *msg, uint32_t len, uint8_t type);
// Moves the first queued message of the awaited type (a 92 also answers 91,
// a 100 also answers 99) into the caller's buffer: 0, or -1 when none is
// queued (or the buffer cannot take it).
int tavu_ssh_channel_take_queued(tavu_ssh_channel_ctx *channel, uint8_t type, uint8_t **out, uint32_t *cap,
                                 uint32_t *len);
// Takes n bytes of server data (CHANNEL_DATA or EXTENDED_DATA) from the local
// window: 0, or -1 with (funcId, 7007) when they exceed the local maximum
// packet or the window left, which the server must never do.
int tavu_ssh_channel_use_window(tavu_ssh_channel_ctx *channel, uint32_t n, uint32_t funcId);
// Sends a WINDOW_ADJUST when the local window is running low: 0 or -1.
int tavu_ssh_channel_check_window(tavu_ssh_channel_ctx *channel);
// Whether that check would send a WINDOW_ADJUST now.
bool tavu_ssh_channel_window_adjust_due(const tavu_ssh_channel_ctx *channel);
// Sends (or resends) the WINDOW_ADJUST that restores the local window: 0, or
// -1 (also when it is pending).
int tavu_ssh_channel_send_window_adjust(tavu_ssh_channel_ctx *channel);
// Empties the channel's queue.
void tavu_ssh_channel_empty_queue(tavu_ssh_channel_ctx *channel);
// Empties every channel's queue, marks the channels closed and detaches them
// from the session (their owners still free them); the list becomes empty.
void tavu_ssh_channel_cleanup(tavu_ssh_session_ctx *session);

#endif

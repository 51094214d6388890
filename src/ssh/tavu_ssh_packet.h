// Binary packets over the session's socket: compression, padding, MAC and
// encryption on the way out; first-block decryption, length checks,
// decryption, MAC check and decompression on the way in. Transport messages
// that arrive while the caller waits for something else are handled here,
// channel messages are routed to their channels, and rekeying is started.
//
// Both calls may return a pending code (2001 to 2004); the caller then calls
// again with the same arguments and the layer continues where it stopped.
// Any other socket failure resets the session and gives 7004.
#ifndef TAVU_SSH_PACKET_H
#define TAVU_SSH_PACKET_H

#include <cstdint>

#include "ssh/tavu_ssh_session_context.h"

// Message numbers.
enum : uint8_t {
    TAVU_SSH_MSG_DISCONNECT = 1,
    TAVU_SSH_MSG_IGNORE = 2,
    TAVU_SSH_MSG_UNIMPLEMENTED = 3,
    TAVU_SSH_MSG_DEBUG = 4,
    TAVU_SSH_MSG_SERVICE_REQUEST = 5,
    TAVU_SSH_MSG_SERVICE_ACCEPT = 6,
    TAVU_SSH_MSG_KEXINIT = 20,
    TAVU_SSH_MSG_NEWKEYS = 21,
    TAVU_SSH_MSG_USERAUTH_FAILURE = 51,
    TAVU_SSH_MSG_USERAUTH_SUCCESS = 52,
    TAVU_SSH_MSG_USERAUTH_BANNER = 53,
    TAVU_SSH_MSG_USERAUTH_60 = 60, // PASSWD_CHANGEREQ or PK_OK, by method
    TAVU_SSH_MSG_GLOBAL_REQUEST = 80,
    TAVU_SSH_MSG_REQUEST_SUCCESS = 81,
    TAVU_SSH_MSG_REQUEST_FAILURE = 82,
    TAVU_SSH_MSG_TRANSPORT_LAST = 89,
    TAVU_SSH_MSG_CHANNEL_OPEN = 90,
    TAVU_SSH_MSG_CHANNEL_OPEN_CONFIRMATION = 91,
    TAVU_SSH_MSG_CHANNEL_OPEN_FAILURE = 92,
    TAVU_SSH_MSG_CHANNEL_WINDOW_ADJUST = 93,
    TAVU_SSH_MSG_CHANNEL_DATA = 94,
    TAVU_SSH_MSG_CHANNEL_EXTENDED_DATA = 95,
    TAVU_SSH_MSG_CHANNEL_EOF = 96,
    TAVU_SSH_MSG_CHANNEL_CLOSE = 97,
    TAVU_SSH_MSG_CHANNEL_REQUEST = 98,
    TAVU_SSH_MSG_CHANNEL_SUCCESS = 99,
    TAVU_SSH_MSG_CHANNEL_FAILURE = 100,
};

// Results of tavu_ssh_check_rekey and tavu_ssh_handle_channel_packet beyond 0.
enum : int {
    TAVU_SSH_REKEY_DONE = 10,
    TAVU_SSH_KEEP_READING = -16,
    TAVU_SSH_WINDOW_ADJUST_RECEIVED = -23,
};

// 0, a pending code, 7004, -1, or another failure code.
int tavu_ssh_packet_write(tavu_ssh_session_ctx *s, const uint8_t *payload, uint32_t len);
// Where a payload of len bytes may be built in place, in the send buffer at
// its final offset, so that it is never copied: write it there and pass that
// address to tavu_ssh_packet_write. Null when it must be built elsewhere
// (compression, a packet still waiting to be sent, the fast paths off). The
// room lasts until the next packet is written. A payload that has to wait
// for other packets moves to Wtbuffdata (its length unchanged); the repeated
// write passes tavu_ssh_packet_resend_address.
uint8_t *tavu_ssh_packet_room(tavu_ssh_session_ctx *s, uint32_t len);
// The payload address a write repeated after a pending code passes: the room
// when the waiting packet was built in place, else Wtbuffdata.
const uint8_t *tavu_ssh_packet_resend_address(const tavu_ssh_session_ctx *s);
// Reads until a message for the caller arrives: one of the awaited type for
// a transport wait (channelId 0; a USERAUTH_FAILURE or type 60 also answers
// a wait for 52), or any message for the awaited channel. The payload goes
// into *out (capacity *cap, grown when needed) with its length in *len.
int tavu_ssh_packet_read(tavu_ssh_session_ctx *s, uint8_t **out, uint32_t *cap, uint32_t *len, uint32_t channelId,
                         uint32_t type);
// As tavu_ssh_packet_read, but without compression the payload is not
// copied: *payload points at it in the session's receive buffers, where it
// was decrypted, valid until the next packet is read; with compression it is in *out and *payload is
// *out.
int tavu_ssh_packet_read_view(tavu_ssh_session_ctx *s, uint8_t **out, uint32_t *cap, uint32_t *len,
                              const uint8_t **payload, uint32_t channelId, uint32_t type);
// A reader that goes on using a payload it got by view: keep(holder) runs
// once, before the packet buffer is reused, to take its own copy. Null
// keep: nothing held.
void tavu_ssh_packet_hold_view(tavu_ssh_session_ctx *s, void (*keep)(void *holder), void *holder);
// Socket mode (TAVU_SOCK_BLOCKING, _NONBLOCKING, _TIMED) and time-out in
// milliseconds for the session's response time-out.
void tavu_ssh_set_socket_mode(const tavu_ssh_session_ctx *s, int *mode, int *timeoutMs);
// The SSH code of a send (write != 0) or receive result in the given mode.
uint32_t tavu_ssh_map_socket_error(int result, int write, int mode);
// 0 nothing done; 10 a rekey just completed; 4001 the clock failed; else the
// key exchange's result.
int tavu_ssh_check_rekey(tavu_ssh_session_ctx *s);
// What a received payload is: 0 the caller's, -16 handled here (keep
// reading), 7004 the server disconnected, -1 a channel failed to take it.
int tavu_ssh_handle_channel_packet(const uint8_t *payload, uint32_t len, tavu_ssh_session_ctx *s,
                                   uint32_t channelId, uint32_t type);

// Queues an answer of at most TAVU_SSH_REPLY_SIZE bytes that the protocol
// owes the server. Queued answers are sent, oldest first, before the next
// message of any caller and while a read waits, once the connection is
// established and no other packet is half sent.
void tavu_ssh_queue_reply(tavu_ssh_session_ctx *s, const uint8_t *msg, uint32_t len);

// Test seam: the key exchange that a rekey runs (null: tavu_ssh_kex_run).
typedef int (*tavu_ssh_kex_driver)(tavu_ssh_session_ctx *s);
void tavu_ssh_set_kex_driver_for_test(tavu_ssh_kex_driver driver);

#endif

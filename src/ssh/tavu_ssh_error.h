// Per-thread error ring of the SSH client, the SFTP client and the public
// API. An error word is (function id << 16) | reason code; the function id
// names the call site that pushed it, 0 marks an empty slot. Each thread
// that has pushed owns one node holding its last 20 words, in a tree keyed
// by thread id.
#ifndef TAVU_SSH_ERROR_H
#define TAVU_SSH_ERROR_H

#include <cstdint>

#include "crypto/common/tavu_avl.h"
#include "ssh/tavu_ssh_error_codes.h"

enum { TAVU_SSH_ERR_RING_SIZE = 20 };

struct tavu_ssh_err_node {
    TavuAvlNode head;  // height, thread id, greater and smaller child
    int32_t index;     // slot of the newest word; -1 after a clear
    uint32_t ring[TAVU_SSH_ERR_RING_SIZE];
};

inline uint32_t tavu_ssh_error_word(uint32_t funcId, uint32_t reason) {
    return (funcId << 16) | (reason & 0xFFFFu);
}

// Pushes (funcId << 16) | reason for the calling thread; when the ring is
// full the oldest word is overwritten. A node that cannot be allocated drops
// the word.
void tavu_ssh_error_push(uint32_t funcId, uint32_t reason);
// Removes and returns the calling thread's newest word; 0 when none is left.
uint32_t tavu_ssh_error_pop(void);
// Copies the calling thread's words, newest first, into out (20 words the
// caller has zeroed), stopping at the first empty slot; the ring is kept.
// Returns 0.
int tavu_ssh_error_get_all(uint32_t out[TAVU_SSH_ERR_RING_SIZE]);
// Empties the calling thread's ring.
void tavu_ssh_error_clear(void);
// English text of a reason code (the low 16 bits of the argument count, so a
// whole word may be passed); "Unknown" for a code without text.
const char *tavu_ssh_error_text(uint32_t code);
// all == 0: frees the calling thread's node; otherwise frees every node.
void tavu_ssh_error_free(int all);

#endif

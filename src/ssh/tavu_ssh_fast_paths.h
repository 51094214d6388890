// One switch over the fast paths of the transfer path (the one-pass cipher
// and MAC, the HMAC keyed once per key, and the like). Each fast path stands
// in for a plain one with the same results and wire bytes; turning them off
// lets the same tests run over the plain paths on one machine.
#ifndef TAVU_SSH_FAST_PATHS_H
#define TAVU_SSH_FAST_PATHS_H

// True unless a test turned the fast paths off. Cheap: read per packet.
bool tavu_ssh_fast_paths(void);

// Test seam: 0 sends every fast path down the plain path it stands in for,
// non-zero (the default) lets them run. Returns the previous setting.
int tavu_ssh_set_fast_paths_for_test(int on);

#endif

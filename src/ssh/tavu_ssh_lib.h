// One-time start-up of the SSH client and its closure.
#ifndef TAVU_SSH_LIB_H
#define TAVU_SSH_LIB_H

// The first successful call of the process builds the library's random
// generator and logs "SSH Library Initialization"; later calls return 0 at
// once, also after tavu_ssh_lib_fini. Returns 0, or -1 when the generator
// cannot be built (the kernel's entropy source failed): the library is then
// not started and the next call tries again.
int tavu_ssh_lib_init(void);

// Frees every thread's error ring and destroys the library locks. The random
// generator and the started flag outlive it.
void tavu_ssh_lib_fini(void);

#endif

// Bounded growth of the packet, key-exchange and SFTP buffers.
#ifndef TAVU_SSH_UTILITY_H
#define TAVU_SSH_UTILITY_H

#include <cstdint>

// The library's limit on one packet or payload, and on any growable buffer.
enum : uint32_t { TAVU_SSH_MAX_BUFFER = 0x100000 };

// Replaces *data (capacity *capacity) with a block of at least needed bytes,
// keeping the old contents: small buffers double (needed < 20000 and below
// twice the capacity), larger requests get exactly what they need. 0, or -1
// (7029 beyond 1 MiB, 4002 when allocation fails) leaving the buffer as it
// was. Callers call it only when their data would not fit.
int tavu_ssh_grow_buffer(uint8_t **data, uint32_t *capacity, uint32_t needed);

#endif

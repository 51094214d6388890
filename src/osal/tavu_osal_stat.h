// The file status snapshot of the OS layer, filled by each platform's
// tavu_sftp_get_stat and read by the shared accessors.
#ifndef TAVU_OSAL_STAT_H
#define TAVU_OSAL_STAT_H

#include <cstdint>

#include "tavu_sftposal.h"

struct tavu_sftp_stat {
    uint64_t size;
    uint32_t mode;
    uint32_t uid;
    uint32_t gid;
    uint32_t atime;
    uint32_t mtime;
};

#endif

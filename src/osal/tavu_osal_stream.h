// The file handle of the OS layer, a C stdio stream, and what every
// platform's file services share about it.
#ifndef TAVU_OSAL_STREAM_H
#define TAVU_OSAL_STREAM_H

#include <cstddef>
#include <cstdio>

#include "tavu_sftposal.h"

struct tavu_sftp_file {
    FILE *fp;
    void *buffer; // the stream's own buffer when one was given, or NULL
    bool used;    // a read, write or seek happened: the buffer is fixed
};

namespace tavu_osal {

// The library's modes carry Windows letters: 'n' (no commit to disk) and 't'
// (text) are dropped, since files are always binary. Writes what is left
// into out and says whether it is a standard C mode.
bool standardMode(const char *mode, char *out, size_t room);

// The stdio origin of a TAVU_SEEK_* value, or -1.
int toWhence(int origin);

} // namespace tavu_osal

#endif

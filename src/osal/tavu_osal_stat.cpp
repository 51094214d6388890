// File status of the OS layer: a snapshot of stat() (read through the
// accessors of tavu_osal_stat_fields.cpp).
#include "osal/tavu_osal_stat.h"

#include <sys/stat.h>

extern "C" {

int tavu_sftp_get_stat(const char *path, TAVU_STAT **out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return -1;
    TAVU_STAT *s = nullptr;
    if (tavu_sftp_malloc(&s, sizeof *s) != 0) return -1;
    s->size = static_cast<uint64_t>(st.st_size);
    s->mode = static_cast<uint32_t>(st.st_mode);
    s->uid = static_cast<uint32_t>(st.st_uid);
    s->gid = static_cast<uint32_t>(st.st_gid);
    // SFTP carries 32-bit times.
    s->atime = static_cast<uint32_t>(st.st_atime);
    s->mtime = static_cast<uint32_t>(st.st_mtime);
    *out = s;
    return 0;
}

} // extern "C"

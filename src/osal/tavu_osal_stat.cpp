// File status of the OS layer: a snapshot of stat() with accessors.
#include "tavu_sftposal.h"

#include <sys/stat.h>

struct tavu_sftp_stat {
    uint64_t size;
    uint32_t mode;
    uint32_t uid;
    uint32_t gid;
    uint32_t atime;
    uint32_t mtime;
};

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

uint64_t tavu_sftp_get_size(const TAVU_STAT *st) { return st == nullptr ? 0 : st->size; }
uint32_t tavu_sftp_get_mode(const TAVU_STAT *st) { return st == nullptr ? 0 : st->mode; }
uint32_t tavu_sftp_get_uid(const TAVU_STAT *st) { return st == nullptr ? 0 : st->uid; }
uint32_t tavu_sftp_get_gid(const TAVU_STAT *st) { return st == nullptr ? 0 : st->gid; }
uint32_t tavu_sftp_get_access_time(const TAVU_STAT *st) { return st == nullptr ? 0 : st->atime; }
uint32_t tavu_sftp_get_modify_time(const TAVU_STAT *st) { return st == nullptr ? 0 : st->mtime; }

} // extern "C"

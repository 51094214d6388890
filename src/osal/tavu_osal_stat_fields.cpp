// Accessors of the OS layer's file status snapshot (every platform).
#include "osal/tavu_osal_stat.h"

extern "C" {

// Each accessor reads one field of a snapshot that the caller keeps, and gives 0 for a null one,
// so 0 may also be a real value, such as an empty file's size.
uint64_t tavu_sftp_get_size(const TAVU_STAT *st) { return st == nullptr ? 0 : st->size; }
uint32_t tavu_sftp_get_mode(const TAVU_STAT *st) { return st == nullptr ? 0 : st->mode; }
uint32_t tavu_sftp_get_uid(const TAVU_STAT *st) { return st == nullptr ? 0 : st->uid; }
uint32_t tavu_sftp_get_gid(const TAVU_STAT *st) { return st == nullptr ? 0 : st->gid; }
uint32_t tavu_sftp_get_access_time(const TAVU_STAT *st) { return st == nullptr ? 0 : st->atime; }
uint32_t tavu_sftp_get_modify_time(const TAVU_STAT *st) { return st == nullptr ? 0 : st->mtime; }

} // extern "C"

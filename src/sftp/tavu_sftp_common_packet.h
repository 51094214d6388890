// SFTP version 3 on the wire: the request builders, the attribute block
// decoder, and the names of packet types and STATUS codes.
//
// Every builder writes one whole request (its u32 length field first) from
// the start of buf, a send buffer of TAVU_SFTP_SEND_BUFFER_SIZE bytes, and
// stores its total size (length field included) in *total. It returns 0, or
// -1 (14008 pushed, nothing written) when the request would not fit.
#ifndef TAVU_SFTP_COMMON_PACKET_H
#define TAVU_SFTP_COMMON_PACKET_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

enum : uint32_t { TAVU_SFTP_PROTOCOL_VERSION = 3 };

// Packet types.
enum : uint8_t {
    TAVU_SSH_FXP_INIT = 1,
    TAVU_SSH_FXP_VERSION = 2,
    TAVU_SSH_FXP_OPEN = 3,
    TAVU_SSH_FXP_CLOSE = 4,
    TAVU_SSH_FXP_READ = 5,
    TAVU_SSH_FXP_WRITE = 6,
    TAVU_SSH_FXP_LSTAT = 7,
    TAVU_SSH_FXP_FSTAT = 8,
    TAVU_SSH_FXP_SETSTAT = 9,
    TAVU_SSH_FXP_FSETSTAT = 10,
    TAVU_SSH_FXP_OPENDIR = 11,
    TAVU_SSH_FXP_READDIR = 12,
    TAVU_SSH_FXP_REMOVE = 13,
    TAVU_SSH_FXP_MKDIR = 14,
    TAVU_SSH_FXP_RMDIR = 15,
    TAVU_SSH_FXP_REALPATH = 16,
    TAVU_SSH_FXP_STAT = 17,
    TAVU_SSH_FXP_RENAME = 18,
    TAVU_SSH_FXP_STATUS = 101,
    TAVU_SSH_FXP_HANDLE = 102,
    TAVU_SSH_FXP_DATA = 103,
    TAVU_SSH_FXP_NAME = 104,
    TAVU_SSH_FXP_ATTRS = 105,
};

// STATUS codes the client acts on.
enum : uint32_t {
    TAVU_SSH_FX_OK = 0,
    TAVU_SSH_FX_EOF = 1,
    TAVU_SSH_FX_NO_SUCH_FILE = 2,
    TAVU_SSH_FX_PERMISSION_DENIED = 3,
    TAVU_SSH_FX_FAILURE = 4,
    TAVU_SSH_FX_BAD_MESSAGE = 5,
    TAVU_SSH_FX_NO_CONNECTION = 6,
    TAVU_SSH_FX_CONNECTION_LOST = 7,
    TAVU_SSH_FX_NO_SUCH_PATH = 10,
};

// Attribute flags.
enum : uint32_t {
    TAVU_SSH_FILEXFER_ATTR_SIZE = 0x1,
    TAVU_SSH_FILEXFER_ATTR_UIDGID = 0x2,
    TAVU_SSH_FILEXFER_ATTR_PERMISSIONS = 0x4,
    TAVU_SSH_FILEXFER_ATTR_ACMODTIME = 0x8,
    TAVU_SSH_FILEXFER_ATTR_EXTENDED = 0x80000000u,
};

// OPEN flags.
enum : uint32_t {
    TAVU_SSH_FXF_READ = 0x01,
    TAVU_SSH_FXF_WRITE = 0x02,
    TAVU_SSH_FXF_APPEND = 0x04,
    TAVU_SSH_FXF_CREAT = 0x08,
    TAVU_SSH_FXF_TRUNC = 0x10,
};

// Permission bits: the file type and the directory type.
enum : uint32_t {
    TAVU_SFTP_S_IFMT = 0xF000,
    TAVU_SFTP_S_IFDIR = 0x4000,
};

// 0 when the attributes report permissions and they are a directory's.
int tavu_sftp_attrs_is_directory(const tavu_sftp_attrs *attrs);

// Name of a request type 0..18 ("TAVU_SSH_FXP_..."), of the locks at 19
// ("Statistics") and 20 ("Error"); "Unknown" for 0 and anything beyond.
const char *tavu_sftp_packet_name(uint32_t type);
// Name of a STATUS code ("TAVU_SSH_FX_..."); "Unknown" from 32 on.
const char *tavu_sftp_status_name(uint32_t code);

int tavu_sftp_build_init(uint8_t *buf, uint32_t *total);
// permissions 0: attribute flags 0; else flags 0x4 and the permissions.
int tavu_sftp_build_open(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pflags,
                         uint32_t permissions);
int tavu_sftp_build_close(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen);
int tavu_sftp_build_read(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen,
                         uint64_t offset, uint32_t length);
// Offset of a WRITE's data in the send buffer for a handle length.
inline uint32_t tavu_sftp_write_data_offset(uint32_t handleLen) { return 25 + handleLen; }
// The data (dataLen bytes) must already stand at tavu_sftp_write_data_offset.
int tavu_sftp_build_write(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen,
                          uint64_t offset, uint32_t dataLen);
// type 7: LSTAT; any other value: STAT.
int tavu_sftp_build_stat(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t type);
int tavu_sftp_build_realpath(uint8_t *buf, uint32_t *total, uint32_t id, const char *path);
int tavu_sftp_build_opendir(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pathLen);
int tavu_sftp_build_readdir(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen);
int tavu_sftp_build_remove(uint8_t *buf, uint32_t *total, uint32_t id, const char *path);
int tavu_sftp_build_rmdir(uint8_t *buf, uint32_t *total, uint32_t id, const char *path);
int tavu_sftp_build_mkdir(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pathLen);
int tavu_sftp_build_setstat(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pathLen,
                            uint32_t permissions);
int tavu_sftp_build_rename(uint8_t *buf, uint32_t *total, uint32_t id, const char *oldPath, const char *newPath);

// Bytes of the attribute block at attrs, where avail bytes remain: the
// flags, the groups they announce and the extended pairs; 0 when the block
// runs past avail.
uint32_t tavu_sftp_attrs_length(const uint8_t *attrs, uint32_t avail);
// Decodes the block into out, writing only the fields whose flag is set
// (the flags word always). 0, or -1 leaving out untouched when the block
// runs past avail.
int tavu_sftp_parse_attrs(tavu_sftp_attrs *out, const uint8_t *attrs, uint32_t avail);

#endif

// SFTP version 3 request builders and the attribute block.
#include "sftp/tavu_sftp_common_packet.h"

#include <cstring>

#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Builds SFTP requests straight into the caller's send buffer and decodes the attribute block of
// replies. A builder adds up the size of its fields, has Request::begin check that sum and write
// length and type, then appends the fields in protocol order; the total to send comes back through
// total. The size given to begin is the only bounds check, so it must match the fields written
// after it. For attributes, blockLength checks the whole block first and tavu_sftp_parse_attrs
// then reads it without further tests.
const uint32_t kFunc = TAVU_SFTP_FUNC_PACKET;

// Indexed by packet type, so the order is fixed: TAVU_SSH_FXP_RENAME is type 18. The last two
// entries are not packet types.
const char *const kPacketNames[21] = {
    "Unknown",
    "TAVU_SSH_FXP_INIT",
    "TAVU_SSH_FXP_VERSION",
    "TAVU_SSH_FXP_OPEN",
    "TAVU_SSH_FXP_CLOSE",
    "TAVU_SSH_FXP_READ",
    "TAVU_SSH_FXP_WRITE",
    "TAVU_SSH_FXP_LSTAT",
    "TAVU_SSH_FXP_FSTAT",
    "TAVU_SSH_FXP_SETSTAT",
    "TAVU_SSH_FXP_FSETSTAT",
    "TAVU_SSH_FXP_OPENDIR",
    "TAVU_SSH_FXP_READDIR",
    "TAVU_SSH_FXP_REMOVE",
    "TAVU_SSH_FXP_MKDIR",
    "TAVU_SSH_FXP_RMDIR",
    "TAVU_SSH_FXP_REALPATH",
    "TAVU_SSH_FXP_STAT",
    "TAVU_SSH_FXP_RENAME",
    "Statistics",
    "Error",
};

// Indexed by status code, 0 to 31; the entry at 32 serves all higher codes.
const char *const kStatusNames[33] = {
    "TAVU_SSH_FX_OK",
    "TAVU_SSH_FX_EOF",
    "TAVU_SSH_FX_NO_SUCH_FILE",
    "TAVU_SSH_FX_PERMISSION_DENIED",
    "TAVU_SSH_FX_FAILURE",
    "TAVU_SSH_FX_BAD_MESSAGE",
    "TAVU_SSH_FX_NO_CONNECTION",
    "TAVU_SSH_FX_CONNECTION_LOST",
    "TAVU_SSH_FX_OP_UNSUPPORTED",
    "TAVU_SSH_FX_INVALID_HANDLE",
    "TAVU_SSH_FX_NO_SUCH_PATH",
    "TAVU_SSH_FX_FILE_ALREADY_EXISTS",
    "TAVU_SSH_FX_WRITE_PROTECT",
    "TAVU_SSH_FX_NO_MEDIA",
    "TAVU_SSH_FX_NO_SPACE_ON_FILESYSTEM",
    "TAVU_SSH_FX_QUOTA_EXCEEDED",
    "TAVU_SSH_FX_UNKNOWN_PRINCIPAL",
    "TAVU_SSH_FX_LOCK_CONFLICT",
    "TAVU_SSH_FX_DIR_NOT_EMPTY",
    "TAVU_SSH_FX_NOT_A_DIRECTORY",
    "TAVU_SSH_FX_INVALID_FILENAME",
    "TAVU_SSH_FX_LINK_LOOP",
    "TAVU_SSH_FX_CANNOT_DELETE",
    "TAVU_SSH_FX_INVALID_PARAMETER",
    "TAVU_SSH_FX_FILE_IS_A_DIRECTORY",
    "TAVU_SSH_FX_BYTE_RANGE_LOCK_CONFLICT",
    "TAVU_SSH_FX_BYTE_RANGE_LOCK_REFUSED",
    "TAVU_SSH_FX_DELETE_PENDING",
    "TAVU_SSH_FX_FILE_CORRUPT",
    "TAVU_SSH_FX_OWNER_INVALID",
    "TAVU_SSH_FX_GROUP_INVALID",
    "TAVU_SSH_FX_NO_MATCHING_BYTE_RANGE_LOCK",
    "Unknown",
};

// Writes one request: the header (length, type and, unless INIT, the id) is
// put in front by begin() once the caller announced the body size.
class Request {
  public:
    // Both pointers are borrowed, and buf must have room for TAVU_SFTP_SEND_BUFFER_SIZE bytes, the
    // limit begin() checks against.
    Request(uint8_t *buf, uint32_t *total) : buf_(buf), total_(total) {}

    // Room for a request whose fields after the type byte take body bytes;
    // false (14008 pushed) when it would not fit the send buffer.
    bool begin(uint8_t type, uint64_t body) {
        // The length field counts the type byte and the body but not its own 4 bytes. INIT has a
        // body of 4, so the length is 5 and the total 9. The sum is kept in 64 bits so that large
        // string lengths cannot wrap past the check.
        uint64_t length = 1 + body;
        if (buf_ == nullptr || total_ == nullptr || length + 4 > TAVU_SFTP_SEND_BUFFER_SIZE) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Request does not fit in the send buffer");
            return false;
        }
        // Reached only when everything fits; a refused request leaves the buffer and the total
        // untouched.
        pos_ = 0;
        u32(static_cast<uint32_t>(length));
        buf_[pos_++] = type;
        *total_ = static_cast<uint32_t>(length + 4);
        return true;
    }
    // The writers from here on do not check bounds; they rely on the body size announced to
    // begin().
    void u32(uint32_t v) {
        tavu_ssh_put_uint32(buf_ + pos_, v);
        pos_ += 4;
    }
    // High half first, as SFTP numbers are big-endian.
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v >> 32));
        u32(static_cast<uint32_t>(v));
    }
    void bytes(const void *data, uint32_t len) { pos_ += tavu_ssh_put_string(buf_ + pos_, data, len); }

  private:
    uint8_t *buf_;
    uint32_t *total_;
    uint32_t pos_ = 0;
};

// A null text counts as empty, so path builders send an empty string for it.
uint64_t textLength(const char *s) { return s == nullptr ? 0 : tavu_sftp_strlen(s); }

// A request that carries only one string after its id.
int buildOneString(uint8_t *buf, uint32_t *total, uint8_t type, uint32_t id, const void *data, uint64_t len) {
    Request r(buf, total);
    // Body: the id, the string's length field and the string. A 4-byte handle makes a body of 12
    // and a total of 17. Null data is accepted only with length 0.
    if ((data == nullptr && len != 0) || !r.begin(type, 4 + 4 + len)) {
        // With null data begin() was never called, so its error has to be pushed here; in the
        // other case begin() has already pushed one.
        if (data == nullptr && len != 0) tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    r.u32(id);
    r.bytes(data, static_cast<uint32_t>(len));
    return 0;
}

// Bytes of an attribute block, 0 when it runs past avail; with log, each
// group found is reported at level 4.
uint32_t blockLength(const uint8_t *attrs, uint32_t avail, bool log) {
    // A valid block has at least its 4-byte flags word, so 0 is free to mean failure.
    if (attrs == nullptr || avail < 4) return 0;
    uint32_t flags = tavu_ssh_get_uint32(attrs);
    // Adds up the groups the flags announce: size and permissions give 4 + 8 + 4 = 16 bytes.
    uint64_t len = 4;
    if (flags & TAVU_SSH_FILEXFER_ATTR_SIZE) {
        if (log) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Size attribute is present");
        len += 8;
    }
    if (flags & TAVU_SSH_FILEXFER_ATTR_UIDGID) {
        if (log) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "UIDGID is present");
        len += 8;
    }
    if (flags & TAVU_SSH_FILEXFER_ATTR_PERMISSIONS) {
        if (log) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Permission is present");
        len += 4;
    }
    if (flags & TAVU_SSH_FILEXFER_ATTR_ACMODTIME) {
        if (log) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Access and modified time are present");
        len += 8;
    }
    // Must come before the extended part, where avail - len would otherwise wrap.
    if (len > avail) return 0;
    if (flags & TAVU_SSH_FILEXFER_ATTR_EXTENDED) {
        // The extended pairs are stepped over, so that whatever follows the
        // block is read from its own place.
        tavu_ssh_reader r;
        tavu_ssh_reader_init(&r, attrs + len, avail - static_cast<uint32_t>(len));
        uint32_t count = 0;
        // A pair is two strings with a 4-byte length each, so it takes at least 8 bytes. With 20
        // bytes left, a count above 2 is refused before the loop starts.
        if (tavu_ssh_read_uint32(&r, &count) != 0 || count > r.left / 8) return 0;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *data = nullptr;
            uint32_t n = 0;
            if (tavu_ssh_read_string(&r, &data, &n) != 0 || tavu_ssh_read_string(&r, &data, &n) != 0) return 0;
        }
        // What the reader has not consumed is taken off the whole, so the result covers the fixed
        // groups, the count and the pairs.
        len = avail - r.left;
    }
    return static_cast<uint32_t>(len);
}

} // namespace

// Answers 0 for yes and -1 for no, so it must not be used as a plain truth value. Without
// permissions in the block the type is unknown, which also counts as no.
int tavu_sftp_attrs_is_directory(const tavu_sftp_attrs *attrs) {
    if ((attrs->flags & TAVU_SSH_FILEXFER_ATTR_PERMISSIONS) == 0) return -1;
    // The whole type field is compared, not a single bit: with the usual POSIX values a block
    // device (060000) contains the directory bit (040000) too.
    return (attrs->permissions & TAVU_SFTP_S_IFMT) == TAVU_SFTP_S_IFDIR ? 0 : -1;
}

// Type 0 and all types from 21 up share the name Unknown, the reply types from 101 on included.
const char *tavu_sftp_packet_name(uint32_t type) { return type < 21 ? kPacketNames[type] : kPacketNames[0]; }

const char *tavu_sftp_status_name(uint32_t code) { return kStatusNames[code < 32 ? code : 32]; }

int tavu_sftp_build_init(uint8_t *buf, uint32_t *total) {
    Request r(buf, total);
    if (!r.begin(TAVU_SSH_FXP_INIT, 4)) return -1;
    // The version stands where other requests carry their id.
    r.u32(TAVU_SFTP_PROTOCOL_VERSION);
    return 0;
}

int tavu_sftp_build_open(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pflags,
                         uint32_t permissions) {
    uint64_t len = textLength(path);
    Request r(buf, total);
    // The last term is the optional mode. For a 2-byte path with permissions the body is 4 + 4 + 2
    // + 4 + 4 + 4 = 22 and the total 27.
    if (!r.begin(TAVU_SSH_FXP_OPEN, 4 + 4 + len + 4 + 4 + (permissions != 0 ? 4 : 0))) return -1;
    r.u32(id);
    r.bytes(path, static_cast<uint32_t>(len));
    r.u32(pflags);
    // Zero means that no mode is given: the attribute block is then just an empty flags word, and
    // the size above leaves out the value.
    if (permissions == 0) {
        r.u32(0);
    } else {
        r.u32(TAVU_SSH_FILEXFER_ATTR_PERMISSIONS);
        r.u32(permissions);
    }
    return 0;
}

int tavu_sftp_build_close(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen) {
    return buildOneString(buf, total, TAVU_SSH_FXP_CLOSE, id, handle, handleLen);
}

int tavu_sftp_build_read(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen,
                         uint64_t offset, uint32_t length) {
    Request r(buf, total);
    // Id, handle with its length field, 64-bit offset and the byte count wanted.
    if (!r.begin(TAVU_SSH_FXP_READ, 4 + 4 + static_cast<uint64_t>(handleLen) + 8 + 4)) return -1;
    r.u32(id);
    r.bytes(handle, handleLen);
    r.u64(offset);
    r.u32(length);
    return 0;
}

int tavu_sftp_build_write(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen,
                          uint64_t offset, uint32_t dataLen) {
    Request r(buf, total);
    // dataLen is counted although no data is written here, so the total covers fields and data
    // together. The caller must have put the data at byte 25 + handleLen of the buffer, which is
    // 29 for a 4-byte handle.
    uint64_t body = 4 + 4 + static_cast<uint64_t>(handleLen) + 8 + 4 + dataLen;
    if (!r.begin(TAVU_SSH_FXP_WRITE, body)) return -1;
    r.u32(id);
    // The data is already in place behind the fields written here.
    r.bytes(handle, handleLen);
    r.u64(offset);
    r.u32(dataLen);
    return 0;
}

int tavu_sftp_build_stat(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t type) {
    // Any type other than LSTAT is sent as STAT, so no foreign type byte can reach the request.
    uint8_t t = type == TAVU_SSH_FXP_LSTAT ? TAVU_SSH_FXP_LSTAT : TAVU_SSH_FXP_STAT;
    return buildOneString(buf, total, t, id, path, textLength(path));
}

int tavu_sftp_build_realpath(uint8_t *buf, uint32_t *total, uint32_t id, const char *path) {
    return buildOneString(buf, total, TAVU_SSH_FXP_REALPATH, id, path, textLength(path));
}

int tavu_sftp_build_opendir(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pathLen) {
    return buildOneString(buf, total, TAVU_SSH_FXP_OPENDIR, id, path, pathLen);
}

int tavu_sftp_build_readdir(uint8_t *buf, uint32_t *total, uint32_t id, const uint8_t *handle, uint32_t handleLen) {
    return buildOneString(buf, total, TAVU_SSH_FXP_READDIR, id, handle, handleLen);
}

int tavu_sftp_build_remove(uint8_t *buf, uint32_t *total, uint32_t id, const char *path) {
    return buildOneString(buf, total, TAVU_SSH_FXP_REMOVE, id, path, textLength(path));
}

int tavu_sftp_build_rmdir(uint8_t *buf, uint32_t *total, uint32_t id, const char *path) {
    return buildOneString(buf, total, TAVU_SSH_FXP_RMDIR, id, path, textLength(path));
}

int tavu_sftp_build_mkdir(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pathLen) {
    Request r(buf, total);
    if ((path == nullptr && pathLen != 0) || !r.begin(TAVU_SSH_FXP_MKDIR, 4 + 4 + static_cast<uint64_t>(pathLen) + 4))
        return -1;
    r.u32(id);
    r.bytes(path, pathLen);
    // An attribute block with no flags set: the request names no mode for the new directory.
    r.u32(0);
    return 0;
}

int tavu_sftp_build_setstat(uint8_t *buf, uint32_t *total, uint32_t id, const char *path, uint32_t pathLen,
                            uint32_t permissions) {
    Request r(buf, total);
    if ((path == nullptr && pathLen != 0) ||
        !r.begin(TAVU_SSH_FXP_SETSTAT, 4 + 4 + static_cast<uint64_t>(pathLen) + 4 + 4))
        return -1;
    r.u32(id);
    r.bytes(path, pathLen);
    // Only the permissions are flagged, so the request carries no other attribute. Unlike in
    // tavu_sftp_build_open, a value of 0 is sent as a real mode.
    r.u32(TAVU_SSH_FILEXFER_ATTR_PERMISSIONS);
    r.u32(permissions);
    return 0;
}

int tavu_sftp_build_rename(uint8_t *buf, uint32_t *total, uint32_t id, const char *oldPath, const char *newPath) {
    uint64_t oldLen = textLength(oldPath);
    uint64_t newLen = textLength(newPath);
    Request r(buf, total);
    // Both lengths are still 64-bit here; the casts below lose nothing because begin() has bounded
    // their sum.
    if (!r.begin(TAVU_SSH_FXP_RENAME, 4 + 4 + oldLen + 4 + newLen)) return -1;
    r.u32(id);
    r.bytes(oldPath, static_cast<uint32_t>(oldLen));
    r.bytes(newPath, static_cast<uint32_t>(newLen));
    return 0;
}

// Tells a caller how far to step to pass the block, extended pairs included; 0 means that it does
// not fit in avail.
uint32_t tavu_sftp_attrs_length(const uint8_t *attrs, uint32_t avail) { return blockLength(attrs, avail, true); }

int tavu_sftp_parse_attrs(tavu_sftp_attrs *out, const uint8_t *attrs, uint32_t avail) {
    // On failure out is left untouched. After this check the reads below need no bounds tests, as
    // long as they take the groups in the order blockLength counts them.
    if (out == nullptr || blockLength(attrs, avail, false) == 0) return -1;
    const uint8_t *p = attrs;
    // Groups whose flag is not set keep whatever out held before, so readers must test flags
    // before using a field.
    out->flags = tavu_ssh_get_uint32(p);
    p += 4;
    if (out->flags & TAVU_SSH_FILEXFER_ATTR_SIZE) {
        // The 64-bit size is kept as two halves: 5 GiB arrives as high 1 and low 0x40000000.
        out->size_high = tavu_ssh_get_uint32(p);
        out->size_low = tavu_ssh_get_uint32(p + 4);
        p += 8;
    }
    if (out->flags & TAVU_SSH_FILEXFER_ATTR_UIDGID) {
        out->uid = tavu_ssh_get_uint32(p);
        out->gid = tavu_ssh_get_uint32(p + 4);
        p += 8;
    }
    if (out->flags & TAVU_SSH_FILEXFER_ATTR_PERMISSIONS) {
        out->permissions = tavu_ssh_get_uint32(p);
        p += 4;
    }
    if (out->flags & TAVU_SSH_FILEXFER_ATTR_ACMODTIME) {
        out->atime_low = tavu_ssh_get_uint32(p);
        // Version 3 times have 32 bits, so the high halves are cleared rather than left with old
        // values.
        out->atime_high = 0;
        out->mtime_low = tavu_ssh_get_uint32(p + 4);
        out->mtime_high = 0;
    }
    return 0;
}

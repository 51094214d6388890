// SSH-2 wire encoding and decoding.
#include "ssh/tavu_ssh_enc_dec.h"

#include <cstring>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftposal.h"

namespace {

// Moves SSH-2 values between variables and byte buffers in layers. The put functions write at an
// address; the get functions decode at one and, for length-prefixed values, return the bytes
// consumed, with 0 for failure. The read functions run these at a tavu_ssh_reader and move it only
// on success. Reading an mpint or a name-list starts with tavu_ssh_get_string, so the check
// against the message end sits in one place. Nothing is kept between calls, and tavu_ssh_get_mpint
// alone allocates.
const uint32_t kFuncGetMpint = 67;

} // namespace

// Writes the value as big-endian bytes and reloads these as a native integer, so it needs no test
// of the host's byte order: on a little-endian host 0x01020304 becomes 0x04030201, on a big-endian
// one it stays.
uint32_t tavu_ssh_htonl(uint32_t value) {
    uint8_t b[4];
    tavu_ssh_put_uint32(b, value);
    uint32_t out;
    std::memcpy(&out, b, 4);
    return out;
}

uint32_t tavu_ssh_ntohl(uint32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    return tavu_ssh_get_uint32(b);
}

void tavu_ssh_put_uint32(uint8_t *dst, uint32_t value) {
    dst[0] = static_cast<uint8_t>(value >> 24);
    dst[1] = static_cast<uint8_t>(value >> 16);
    dst[2] = static_cast<uint8_t>(value >> 8);
    dst[3] = static_cast<uint8_t>(value);
}

void tavu_ssh_put_byte(uint8_t *dst, uint8_t value) { dst[0] = value; }

void tavu_ssh_put_boolean(uint8_t *dst, int value) { dst[0] = value != 0 ? 1 : 0; }

uint32_t tavu_ssh_put_string(uint8_t *dst, const void *src, uint32_t len) {
    tavu_ssh_put_uint32(dst, len);
    // The guard lets src be null for an empty string, since memcpy must not get a null pointer
    // even for zero bytes.
    if (len != 0) std::memcpy(dst + 4, src, len);
    return len + 4;
}

uint32_t tavu_ssh_put_mpint(uint8_t *dst, const uint8_t *magnitude, uint32_t len) {
    // Stops with one byte left, so an all-zero magnitude reaches the zero test below as a single
    // 00.
    while (len > 1 && magnitude[0] == 0) {
        magnitude++;
        len--;
    }
    // Zero is written as an empty string, four length bytes and nothing else. Testing len first
    // keeps an empty magnitude from being read.
    if (len == 0 || magnitude[0] == 0) {
        tavu_ssh_put_uint32(dst, 0);
        return 4;
    }
    // An mpint is signed, so a set top bit would read as negative without a zero byte in front.
    // The magnitude 00 80 loses its zero above and goes out as 00 00 00 02 00 80, six bytes.
    if (magnitude[0] > 0x7F) {
        tavu_ssh_put_uint32(dst, len + 1);
        dst[4] = 0;
        std::memcpy(dst + 5, magnitude, len);
        return len + 5;
    }
    return tavu_ssh_put_string(dst, magnitude, len);
}

uint32_t tavu_ssh_build_name_list(uint8_t *dst, const uint32_t *ids, uint32_t idCount,
                                  const tavu_ssh_algo_name *table, uint32_t rows) {
    // Leaves room for the length field, which is known only once the names are written.
    uint32_t pos = 4;
    for (uint32_t i = 0; i < idCount; i++) {
        const char *name = nullptr;
        for (uint32_t r = 0; r < rows; r++) {
            // The first row with the id supplies the name, so row order matters when a table gives
            // one id several names.
            if (table[r].id == ids[i]) {
                name = table[r].name;
                break;
            }
        }
        if (name == nullptr) continue;
        // The comma depends on whether something has been written, not on i, so skipped ids leave
        // no stray comma. Names "a" and "bc" with an unknown id between them give "a,bc", length
        // 4, result 8.
        if (pos > 4) dst[pos++] = ',';
        size_t n = std::strlen(name);
        std::memcpy(dst + pos, name, n);
        pos += static_cast<uint32_t>(n);
    }
    tavu_ssh_put_uint32(dst, pos - 4);
    return pos;
}

uint32_t tavu_ssh_get_uint32(const uint8_t *src) {
    // Each byte is widened before the shift; otherwise it would be promoted to int, and a first
    // byte of 0x80 or more would be shifted into the sign bit.
    return static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
           static_cast<uint32_t>(src[2]) << 8 | static_cast<uint32_t>(src[3]);
}

void tavu_ssh_get_byte(const uint8_t *src, uint8_t *out) { *out = src[0]; }

uint32_t tavu_ssh_get_string(const uint8_t *src, uint32_t avail, const uint8_t **data, uint32_t *len) {
    *data = nullptr;
    *len = 0;
    if (src == nullptr || avail < 4) return 0;
    uint32_t n = tavu_ssh_get_uint32(src);
    // Comparing with avail - 4 instead of n + 4 with avail matters: a length field of 0xFFFFFFFF
    // would wrap the sum to 3 and pass.
    if (n > avail - 4) return 0;
    *len = n;
    if (n != 0) *data = src + 4;
    // At least 4 on success, even for an empty string, which is what lets 0 stand for failure
    // throughout the readers built on this.
    return n + 4;
}

// The bytes are copied because the result outlives the message and may drop its first byte.
uint32_t tavu_ssh_get_mpint(const uint8_t *src, uint32_t avail, uint8_t **out, uint32_t *len) {
    *out = nullptr;
    *len = 0;
    const uint8_t *data = nullptr;
    uint32_t n = 0;
    uint32_t used = tavu_ssh_get_string(src, avail, &data, &n);
    if (used == 0) return 0;
    // The string has been checked against the message, so this allocation
    // is never larger than what the peer actually sent.
    uint8_t *buf = nullptr;
    if (tavu_sftp_malloc(&buf, n) != 0) {
        tavu_ssh_error_push(kFuncGetMpint, TAVU_SSH_ERR_MALLOC);
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Malloc failed");
        return 0;
    }
    if (n != 0) {
        std::memcpy(buf, data, n);
        // Removes the sign byte only; further zeros stay. A lone 00 becomes length 0, with memmove
        // asked to move nothing.
        if (buf[0] == 0) {
            std::memmove(buf, buf + 1, n - 1);
            n--;
        }
    }
    *out = buf;
    *len = n;
    // Counts the bytes on the wire, not the shortened length: 00 00 00 02 00 80 returns 6 while
    // *len is 1. Using *len to advance would put the next read one byte short.
    return used;
}

// The name is a slice of a message without a terminating zero, hence the explicit length.
// Comparing lengths first keeps memcmp inside both strings and stops a prefix from matching a
// longer name.
int32_t tavu_ssh_algo_id_by_name(const char *name, uint32_t len, const tavu_ssh_algo_name *table, uint32_t rows) {
    for (uint32_t r = 0; r < rows; r++) {
        const char *rowName = table[r].name;
        if (rowName != nullptr && std::strlen(rowName) == len && std::memcmp(rowName, name, len) == 0)
            return static_cast<int32_t>(table[r].id);
    }
    return -1;
}

uint32_t tavu_ssh_parse_name_list(const uint8_t *src, uint32_t avail, uint32_t *ids, uint32_t capacity,
                                  uint32_t *count, const tavu_ssh_algo_name *table, uint32_t rows) {
    *count = 0;
    const uint8_t *list = nullptr;
    uint32_t listLen = 0;
    uint32_t used = tavu_ssh_get_string(src, avail, &list, &listLen);
    if (used == 0) return 0;
    const char *p = reinterpret_cast<const char *>(list);
    uint32_t start = 0;
    // For an empty list the pointer is null, and this test keeps it from being read.
    while (start < listLen) {
        uint32_t end = start;
        while (end < listLen && p[end] != ',') end++;
        int32_t id = tavu_ssh_algo_id_by_name(p + start, end - start, table, rows);
        // When ids is full the walk goes on without storing. Names that occur twice are stored
        // twice. With capacity 2, a list of one unknown and three known names yields the ids of
        // the first two known ones.
        if (id != -1 && *count < capacity) ids[(*count)++] = static_cast<uint32_t>(id);
        start = end + 1; // past the comma; a final comma ends the walk
    }
    return used;
}

int tavu_ssh_read_byte(tavu_ssh_reader *r, uint8_t *out) {
    if (r->left < 1) return -1;
    tavu_ssh_get_byte(r->pos, out);
    r->pos++;
    r->left--;
    return 0;
}

// Reads through a local byte, so *out is untouched when the message has ended.
int tavu_ssh_read_boolean(tavu_ssh_reader *r, int *out) {
    uint8_t b = 0;
    if (tavu_ssh_read_byte(r, &b) != 0) return -1;
    *out = b != 0 ? 1 : 0;
    return 0;
}

int tavu_ssh_read_uint32(tavu_ssh_reader *r, uint32_t *out) {
    if (r->left < 4) return -1;
    *out = tavu_ssh_get_uint32(r->pos);
    r->pos += 4;
    r->left -= 4;
    return 0;
}

namespace {

// Turns a byte count into the 0 or -1 of the readers. It relies on the get functions having
// checked used against r->left; otherwise left would wrap.
int advance(tavu_ssh_reader *r, uint32_t used) {
    if (used == 0) return -1;
    r->pos += used;
    r->left -= used;
    return 0;
}

} // namespace

int tavu_ssh_read_string(tavu_ssh_reader *r, const uint8_t **data, uint32_t *len) {
    return advance(r, tavu_ssh_get_string(r->pos, r->left, data, len));
}

// On success the caller owns *out. A failed allocation also leaves the cursor in place, so -1 does
// not prove that the message was too short.
int tavu_ssh_read_mpint(tavu_ssh_reader *r, uint8_t **out, uint32_t *len) {
    return advance(r, tavu_ssh_get_mpint(r->pos, r->left, out, len));
}

// Succeeds with *count 0 when the list holds no known name; the caller has to test the count as
// well as the result.
int tavu_ssh_read_name_list(tavu_ssh_reader *r, uint32_t *ids, uint32_t capacity, uint32_t *count,
                            const tavu_ssh_algo_name *table, uint32_t rows) {
    return advance(r, tavu_ssh_parse_name_list(r->pos, r->left, ids, capacity, count, table, rows));
}

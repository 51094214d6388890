// SSH-2 wire types (byte, boolean, uint32, string, mpint, name-list) written
// and read at a cursor in a caller's buffer, and network byte order.
//
// Writers assume the caller sized the destination. Readers of length-prefixed
// values take the bytes remaining in the message and fail (result 0) rather
// than read past them; the fixed-size readers expect the caller to have
// checked that 1 or 4 bytes remain. tavu_ssh_reader wraps all of them with
// the remaining count kept for the caller.
#ifndef TAVU_SSH_ENC_DEC_H
#define TAVU_SSH_ENC_DEC_H

#include <cstdint>

// One row of an algorithm name table: the SSH client's id and the wire name.
struct tavu_ssh_algo_name {
    uint32_t id;
    const char *name;
};

uint32_t tavu_ssh_htonl(uint32_t value);
uint32_t tavu_ssh_ntohl(uint32_t value);

void tavu_ssh_put_uint32(uint8_t *dst, uint32_t value);
void tavu_ssh_put_byte(uint8_t *dst, uint8_t value);
// Writes 1 for any non-zero value, else 0.
void tavu_ssh_put_boolean(uint8_t *dst, int value);
// uint32 length and the bytes; returns len + 4.
uint32_t tavu_ssh_put_string(uint8_t *dst, const void *src, uint32_t len);
// An mpint from a big-endian magnitude of len bytes (leading zeros are
// dropped, a 0x00 byte added when the top bit is set); returns the bytes
// written: at most len + 5.
uint32_t tavu_ssh_put_mpint(uint8_t *dst, const uint8_t *magnitude, uint32_t len);
// A name-list of the names of the given ids, in their order; ids the table
// does not hold are skipped. Returns 4 + the list length.
uint32_t tavu_ssh_build_name_list(uint8_t *dst, const uint32_t *ids, uint32_t idCount,
                                  const tavu_ssh_algo_name *table, uint32_t rows);

uint32_t tavu_ssh_get_uint32(const uint8_t *src);
void tavu_ssh_get_byte(const uint8_t *src, uint8_t *out);
// Reads a string in place from src, where avail bytes remain: *data points
// just behind the length field (NULL for length 0), nothing is copied.
// Returns len + 4, or 0 (with *data NULL and *len 0) when fewer than 4 bytes
// remain or the string runs past them.
uint32_t tavu_ssh_get_string(const uint8_t *src, uint32_t avail, const uint8_t **data, uint32_t *len);
// Copies an mpint into a new buffer (free it with tavu_sftp_free); one
// leading 0x00 byte is removed. Returns len + 4 as on the wire, or 0 (with
// *out NULL and *len 0) when it runs past avail or allocation fails.
uint32_t tavu_ssh_get_mpint(const uint8_t *src, uint32_t avail, uint8_t **out, uint32_t *len);
// Turns a name-list into the ids of the names the table holds, in list
// order; unknown names are dropped, ids beyond capacity too. Returns the
// bytes consumed (L + 4), or 0 when the list does not fit in avail.
uint32_t tavu_ssh_parse_name_list(const uint8_t *src, uint32_t avail, uint32_t *ids, uint32_t capacity,
                                  uint32_t *count, const tavu_ssh_algo_name *table, uint32_t rows);
// The id of the row whose name has exactly these bytes, or -1.
int32_t tavu_ssh_algo_id_by_name(const char *name, uint32_t len, const tavu_ssh_algo_name *table, uint32_t rows);

// A read cursor over one received message. Each read returns 0 and advances,
// or -1 and leaves the cursor where it was when the value runs past the
// message end.
struct tavu_ssh_reader {
    const uint8_t *pos;
    uint32_t left;
};

inline void tavu_ssh_reader_init(tavu_ssh_reader *r, const uint8_t *data, uint32_t len) {
    r->pos = data;
    r->left = data == nullptr ? 0 : len;
}
int tavu_ssh_read_byte(tavu_ssh_reader *r, uint8_t *out);
// Any non-zero byte reads as 1.
int tavu_ssh_read_boolean(tavu_ssh_reader *r, int *out);
int tavu_ssh_read_uint32(tavu_ssh_reader *r, uint32_t *out);
int tavu_ssh_read_string(tavu_ssh_reader *r, const uint8_t **data, uint32_t *len);
int tavu_ssh_read_mpint(tavu_ssh_reader *r, uint8_t **out, uint32_t *len);
int tavu_ssh_read_name_list(tavu_ssh_reader *r, uint32_t *ids, uint32_t capacity, uint32_t *count,
                            const tavu_ssh_algo_name *table, uint32_t rows);

#endif

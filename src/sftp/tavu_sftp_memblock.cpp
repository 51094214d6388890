// The attribute and status result blocks.
#include "sftp/tavu_sftp_memblock.h"

#include <cstddef>
#include <cstring>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Stores results in two rings of fixed-size slots, where a slot is an entry head followed by its
// path bytes. Adding writes the slot at head plus count and raises the count; popping hands out a
// pointer to the slot at head and moves head on, so entries leave in the order they came. Storage
// has to be installed before entries can be added. Both adders return -1 in two cases, when there
// was no room and when the entry just stored took the last slot, so a caller cannot read -1 as
// "not stored".
const uint32_t kFunc = TAVU_SFTP_FUNC_MEMBLOCK;

// A backslash separates components only where the platform's own file separator is a backslash;
// elsewhere it is an ordinary name character.
bool isSeparator(char c) { return c == '/' || (c == '\\' && tavu_sftp_file_sep_char() == '\\'); }

// The last component of name (trailing separators dropped) as start and
// length; a name of separators only is kept as it is.
void lastComponent(const char *name, size_t len, size_t *start, size_t *n) {
    // Example: "docs/a.txt/" has length 11. The trailing slash brings end to 10, the scan back
    // stops at b = 5, and the result is start 5, length 5: "a.txt".
    size_t end = len;
    while (end > 0 && isSeparator(name[end - 1])) end--;
    if (end == 0) {
        *start = 0;
        *n = len;
        return;
    }
    size_t b = end;
    while (b > 0 && !isSeparator(name[b - 1])) b--;
    *start = b;
    *n = end - b;
}

// The slot for the next entry of a block, zeroed.
uint8_t *nextSlot(tavu_sftp_mem_block *b, uint32_t entrySize) {
    // The ring wraps: with capacity 4, head 3 and count 2 the next slot is (3 + 2) % 4 = 1. The
    // callers test for a full block first, which also keeps a capacity of 0 away from the
    // division.
    uint32_t slot = (b->head + b->count) % b->capacity;
    uint8_t *p = b->storage + static_cast<size_t>(slot) * entrySize;
    // Zeroing removes the slot's former entry and supplies the NUL after the path, since the
    // adders copy only the name's characters.
    std::memset(p, 0, entrySize);
    return p;
}

// Takes the oldest entry of a block.
uint8_t *popSlot(tavu_sftp_mem_block *b, uint32_t entrySize) {
    // Storage that was not installed counts as an empty block, and the capacity test protects the
    // modulo below.
    if (b->storage == nullptr || b->count == 0 || b->capacity == 0) return nullptr;
    uint8_t *p = b->storage + static_cast<size_t>(b->head) * entrySize;
    // The bytes stay where they are; only the bookkeeping changes. With a capacity of 1 the very
    // next add overwrites the entry just returned.
    b->head = (b->head + 1) % b->capacity;
    b->count--;
    return p;
}

// Copied bytewise because the caller's storage need not be aligned for a 32-bit word.
void putWord(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

} // namespace

int tavu_sftp_set_memory_blocks(tavu_sftp_ctx *ctx, uint8_t *attrStorage, uint8_t *statusStorage,
                                uint32_t attrCapacity, uint32_t statusCapacity, uint32_t pathSize) {
    tavu_ssh_error_clear();
    if (ctx == nullptr || attrStorage == nullptr || statusStorage == nullptr || attrCapacity == 0 ||
        statusCapacity == 0 || pathSize == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Invalid parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    // A new storage starts empty: a head or count left from the old one
    // would point past the new ring.
    ctx->attr_block = {attrStorage, 0, 0, attrCapacity, pathSize};
    ctx->status_block = {statusStorage, 0, 0, statusCapacity, pathSize};
    return 0;
}

tavu_sftp_attr_entry *tavu_sftp_pop_attr_entry(tavu_sftp_ctx *ctx) {
    if (ctx == nullptr) return nullptr;
    uint8_t *p = popSlot(&ctx->attr_block, tavu_sftp_attr_entry_size(ctx->attr_block.path_size));
    return reinterpret_cast<tavu_sftp_attr_entry *>(p);
}

tavu_sftp_status_entry *tavu_sftp_pop_status_entry(tavu_sftp_ctx *ctx) {
    if (ctx == nullptr) return nullptr;
    uint8_t *p = popSlot(&ctx->status_block, tavu_sftp_status_entry_size(ctx->status_block.path_size));
    return reinterpret_cast<tavu_sftp_status_entry *>(p);
}

// Only the positions are reset, so the installed storage, capacities and path size remain in use.
void tavu_sftp_empty_memory_blocks(tavu_sftp_ctx *ctx) {
    ctx->attr_block.head = 0;
    ctx->attr_block.count = 0;
    ctx->status_block.head = 0;
    ctx->status_block.count = 0;
}

int tavu_sftp_add_attr_entry(tavu_sftp_ctx *ctx, uint32_t code, const tavu_sftp_attrs *attrs, const char *name) {
    tavu_sftp_mem_block *b = &ctx->attr_block;
    if (b->count >= b->capacity) {
        // Never over the oldest entry, which the caller has not taken yet.
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_ATTR_BLOCK_FULL);
        return -1;
    }
    const uint32_t pathSize = b->path_size;
    uint8_t *slot = nextSlot(b, tavu_sftp_attr_entry_size(pathSize));
    char *path = reinterpret_cast<char *>(slot + sizeof(tavu_sftp_attr_entry));
    // This replaces whatever code was passed, and it comes before the attribute copy so that a
    // nameless entry keeps zero attributes.
    if (name == nullptr) code = TAVU_SFTP_ERR_ENTRY_NO_NAME;
    if (code == 0 && attrs != nullptr)
        std::memcpy(slot + offsetof(tavu_sftp_attr_entry, attrs), attrs, sizeof(tavu_sftp_attrs));
    if (name != nullptr) {
        size_t len = tavu_sftp_strlen(name);
        size_t start = 0, n = len;
        if (ctx->state == TAVU_SFTP_STATE_MULTI_LIST_LOCAL && (code == 0 || code == TAVU_SFTP_ERR_OUTPUT_TRUNCATED))
            lastComponent(name, len, &start, &n);
        // The limit applies to the part that is kept. With a path size of 8, "dir/sub/file.txt"
        // fits once it is reduced to "file.txt". A cut turns a success into a failure, so
        // attributes already copied are cleared again.
        if (n > pathSize) {
            n = pathSize;
            code = TAVU_SFTP_ERR_OUTPUT_TRUNCATED;
            std::memset(slot + offsetof(tavu_sftp_attr_entry, attrs), 0, sizeof(tavu_sftp_attrs));
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_OUTPUT_TRUNCATED);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "output truncated");
        }
        std::memcpy(path, name + start, n);
    }
    putWord(slot + offsetof(tavu_sftp_attr_entry, code), code);
    putWord(slot + offsetof(tavu_sftp_attr_entry, input_index), ctx->input_index);
    // The flag is only raised here; a later successful entry does not lower it.
    if (code != 0) ctx->some_failed = -1;
    b->count++;
    // With capacity 2 the second add stores its entry and returns -1, while a third one returns -1
    // at the top and stores nothing.
    if (b->count >= b->capacity) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_ATTR_BLOCK_FULL);
        return -1;
    }
    return 0;
}

int tavu_sftp_add_status_entry(tavu_sftp_ctx *ctx, uint32_t code, uint32_t inputIndex, const char *name) {
    tavu_sftp_mem_block *b = &ctx->status_block;
    if (b->count >= b->capacity) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BLOCK_FULL);
        return -1;
    }
    const uint32_t pathSize = b->path_size;
    uint8_t *slot = nextSlot(b, tavu_sftp_status_entry_size(pathSize));
    putWord(slot + offsetof(tavu_sftp_status_entry, code), code);
    putWord(slot + offsetof(tavu_sftp_status_entry, input_index), inputIndex);
    if (name != nullptr) {
        size_t n = tavu_sftp_strlen(name);
        // Unlike in an attribute entry, a cut here is silent: the code stays as given and no error
        // is pushed.
        if (n > pathSize) n = pathSize;
        std::memcpy(slot + sizeof(tavu_sftp_status_entry), name, n);
    }
    if (code != 0) ctx->some_failed = -1;
    b->count++;
    if (b->count >= b->capacity) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BLOCK_FULL);
        return -1;
    }
    return 0;
}

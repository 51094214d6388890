// The two result blocks of the multiple-file commands: caller-supplied rings
// of attribute entries (one per matched name) and status entries (one per
// name acted on). A block that fills up stops the command; the caller takes
// the entries out and calls the command again.
#ifndef TAVU_SFTP_MEMBLOCK_H
#define TAVU_SFTP_MEMBLOCK_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

// The fixed head of an attribute entry; the path (path size + 4 bytes,
// NUL-terminated) follows it. The fields are aligned when the storage is and
// the path size is a multiple of 4.
struct tavu_sftp_attr_entry {
    uint32_t code;        // result code, 0 for success
    uint32_t input_index; // position of the input in the caller's list
    tavu_sftp_attrs attrs; // zero unless the code is 0
};
// The fixed head of a status entry; the path follows as above.
struct tavu_sftp_status_entry {
    uint32_t code;
    uint32_t input_index;
};

inline char *tavu_sftp_attr_entry_path(tavu_sftp_attr_entry *e) {
    return reinterpret_cast<char *>(e) + sizeof(tavu_sftp_attr_entry);
}
inline char *tavu_sftp_status_entry_path(tavu_sftp_status_entry *e) {
    return reinterpret_cast<char *>(e) + sizeof(tavu_sftp_status_entry);
}

// Installs the caller's storage as the two blocks, both empty. Clears the
// error ring; 0, or -1 with 14008 for a NULL or zero argument.
int tavu_sftp_set_memory_blocks(tavu_sftp_ctx *ctx, uint8_t *attrStorage, uint8_t *statusStorage,
                                uint32_t attrCapacity, uint32_t statusCapacity, uint32_t pathSize);
// The oldest entry, taken out of its block, or NULL when the block is empty.
// It stays valid until a new entry reuses its slot.
tavu_sftp_attr_entry *tavu_sftp_pop_attr_entry(tavu_sftp_ctx *ctx);
tavu_sftp_status_entry *tavu_sftp_pop_status_entry(tavu_sftp_ctx *ctx);

// Drops every entry of both blocks.
void tavu_sftp_empty_memory_blocks(tavu_sftp_ctx *ctx);
// The entry for the current input (ctx->input_index). A NULL name is stored
// with code 14066 and an empty path; a name longer than the path size is cut
// to it with code 14023 (pushed). In the listing (state 30) a successful
// or cut entry keeps only the name's last component. A full block takes no
// entry (-1, 14033). A non-zero code sets the
// some-failed flag. 0, or -1 with 14033 pushed when the entry filled the
// block (the entry is stored).
int tavu_sftp_add_attr_entry(tavu_sftp_ctx *ctx, uint32_t code, const tavu_sftp_attrs *attrs, const char *name);
// The same for a status entry of the given input index, the name cut to
// the path size; -1 with 14034 when the block is now full.
int tavu_sftp_add_status_entry(tavu_sftp_ctx *ctx, uint32_t code, uint32_t inputIndex, const char *name);
inline bool tavu_sftp_attr_block_full(const tavu_sftp_ctx *ctx) {
    return ctx->attr_block.count >= ctx->attr_block.capacity;
}
inline bool tavu_sftp_status_block_full(const tavu_sftp_ctx *ctx) {
    return ctx->status_block.count >= ctx->status_block.capacity;
}

#endif

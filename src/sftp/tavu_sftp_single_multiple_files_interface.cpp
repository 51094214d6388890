// Remote and local directory reading of the multiple-file commands.
#include "sftp/tavu_sftp_single_multiple_files_interface.h"

#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_memblock.h"
#include "sftp/tavu_sftp_multiple_file_commands.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

const uint32_t kFunc = TAVU_SFTP_FUNC_DIR_READ;

void pushCode(uint32_t code) { tavu_ssh_error_push(kFunc, code); }

// A zeroed text buffer of n bytes, or NULL with 14028.
char *allocText(size_t n) {
    char *out = nullptr;
    if (tavu_sftp_calloc(&out, 1, n) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        pushCode(TAVU_SFTP_ERR_MALLOC);
        return nullptr;
    }
    return out;
}

bool isDotName(const char *name) { return tavu_sftp_strcmp(name, ".") == 0 || tavu_sftp_strcmp(name, "..") == 0; }

// The filter of both enumerations: the action commands never act on "."
// and "..", and every name must match the pattern.
bool passes(const tavu_sftp_ctx *ctx, const char *name, const char *pattern) {
    if (tavu_sftp_is_action_command(ctx) && isDotName(name)) return false;
    return tavu_sftp_wildcard_match(pattern, name) == 0;
}

// Records one local name: its attributes under dir, the entry named after
// the input's prefix. The result of adding the entry (-1: block full).
int recordLocalName(tavu_sftp_ctx *ctx, const char *dir, const char *name, const char *input) {
    ctx->nothing_matched = 0;
    uint32_t code = 0;
    tavu_sftp_attrs attrs = {};
    size_t nameLen = tavu_sftp_strlen(name);
    if (nameLen > ctx->attr_block.path_size) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "output truncated");
        ctx->some_failed = -1;
        code = TAVU_SFTP_ERR_OUTPUT_TRUNCATED;
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Attaching file name to directory");
        size_t dirLen = tavu_sftp_strlen(dir);
        char *full = allocText(dirLen + nameLen + 2);
        if (full == nullptr) return TAVU_SFTP_INPUT_FAILED;
        std::memcpy(full, dir, dirLen);
        size_t pos = dirLen;
        if (pos == 0 || full[pos - 1] != '/') full[pos++] = '/';
        std::memcpy(full + pos, name, nameLen);
        if (tavu_sftp_get_local_attrs(ctx, full, &attrs) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to get local file attributes");
            ctx->some_failed = -1;
            uint32_t word = tavu_ssh_error_pop();
            tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
            code = word & 0xFFFFu;
        }
        tavu_sftp_free(full);
    }
    char *entryName = tavu_sftp_entry_name(ctx, input, name, true);
    int rc = tavu_sftp_add_attr_entry(ctx, entryName != nullptr ? code : TAVU_SFTP_ERR_NAME_COPY, &attrs,
                                      entryName != nullptr ? entryName : name);
    tavu_sftp_free(entryName);
    return rc;
}

} // namespace

int tavu_sftp_next_name_entry(const uint8_t *listing, uint32_t len, uint32_t offset, uint32_t *nameOffset,
                              uint32_t *nameLen, uint32_t *next) {
    if (listing == nullptr || offset > len) return -1;
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, listing + offset, len - offset);
    const uint8_t *name = nullptr, *longName = nullptr;
    uint32_t n = 0, longLen = 0;
    if (tavu_ssh_read_string(&r, &name, &n) != 0 || tavu_ssh_read_string(&r, &longName, &longLen) != 0) return -1;
    if (n != 0 && std::memchr(name, 0, n) != nullptr) return -1;
    uint32_t attrLen = tavu_sftp_attrs_length(r.pos, r.left);
    if (attrLen == 0) return -1;
    *nameOffset = offset + 4; // after its length field (an empty name has no bytes to point at)
    *nameLen = n;
    *next = static_cast<uint32_t>(r.pos - listing) + attrLen;
    return 0;
}

char *tavu_sftp_entry_name(const tavu_sftp_ctx *ctx, const char *input, const char *name, bool local) {
    size_t prefix = ctx->input_prefix_len;
    size_t inputLen = input != nullptr ? tavu_sftp_strlen(input) : 0;
    if (prefix > inputLen) prefix = inputLen;
    size_t keep = prefix;
    while (keep > 0 && (input[keep - 1] == '/' || (local && input[keep - 1] == '\\'))) keep--;
    size_t nameLen = tavu_sftp_strlen(name);
    char *out = allocText(keep + nameLen + 2);
    if (out == nullptr) return nullptr;
    if (keep != 0) std::memcpy(out, input, keep);
    size_t pos = keep;
    if (prefix != 0) out[pos++] = '/';
    std::memcpy(out + pos, name, nameLen);
    return out;
}

void tavu_sftp_end_local_dir(tavu_sftp_ctx *ctx) {
    if (ctx->local_dir != nullptr) tavu_sftp_closedir(ctx->local_dir);
    ctx->local_dir = nullptr;
    ctx->dir_state = TAVU_SFTP_DIR_NONE;
}

int tavu_sftp_enumerate_local_dir(tavu_sftp_ctx *ctx, const char *dir, const char *pattern, const char *input) {
    switch (ctx->dir_state) {
    case TAVU_SFTP_DIR_NONE: {
        tavu_sftp_attrs attrs = {};
        if (tavu_sftp_get_local_attrs(ctx, dir, &attrs) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Failed to get local file attributes");
            return TAVU_SFTP_INPUT_FAILED;
        }
        if (tavu_sftp_check_directory(attrs.permissions) != 0) {
            pushCode(TAVU_SFTP_ERR_NOT_DIRECTORY);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Path is not a directory");
            return TAVU_SFTP_INPUT_FAILED;
        }
        if (tavu_sftp_open_local_dir(ctx, dir) != 0) {
            tavu_sftp_end_local_dir(ctx);
            pushCode(TAVU_SFTP_ERR_LOCAL_OPENDIR);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Unable to open the directory");
            return TAVU_SFTP_INPUT_FAILED;
        }
        ctx->dir_state = TAVU_SFTP_DIR_READDIR_SENT;
        break;
    }
    case TAVU_SFTP_DIR_READDIR_SENT:
        // The current name was read before the block filled.
        break;
    case TAVU_SFTP_DIR_END:
        tavu_sftp_end_local_dir(ctx);
        return 0;
    default:
        pushCode(TAVU_SFTP_ERR_INVALID_STATE);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Default case -- Failure ");
        return -1;
    }
    for (;;) {
        int rc = 0;
        if (passes(ctx, ctx->local_name, pattern)) rc = recordLocalName(ctx, dir, ctx->local_name, input);
        if (rc == TAVU_SFTP_INPUT_FAILED) {
            tavu_sftp_end_local_dir(ctx);
            return TAVU_SFTP_INPUT_FAILED;
        }
        // The next name is read before a full block stops the enumeration,
        // so that a block filled by the directory's last name ends it.
        if (tavu_sftp_readdir(ctx->local_dir, ctx->local_name, sizeof ctx->local_name) != 0) {
            ctx->dir_state = TAVU_SFTP_DIR_END;
            tavu_sftp_end_local_dir(ctx);
            return 0;
        }
        if (rc != 0) return -1;
    }
}

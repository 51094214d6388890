// The multiple-file commands: the input machine that turns each input into
// queued attribute entries, the dispatch that acts on them, cancel and the
// wildcard functions.
#include "sftp/tavu_sftp_multiple_file_commands.h"

#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_memblock.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_single_multiple_files_interface.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

const uint32_t kFunc = TAVU_SFTP_FUNC_MULTI;

const char kAll[] = "*";

struct CommandTexts {
    int32_t state;
    const char *partial; // some input or file failed
    const char *stop;    // stopped early
};

const CommandTexts kTexts[] = {
    {TAVU_SFTP_STATE_MULTI_LIST_LOCAL, "The SFTP error occurred in listing one or more local files",
     "SSH error or memory block full in listing local files"},
};

const CommandTexts &textsOf(int32_t state) {
    for (const CommandTexts &t : kTexts)
        if (t.state == state) return t;
    return kTexts[0];
}

// The step's outcome inside the input machine.
enum class Step { Next, Stop, Finished };

bool localSide(const tavu_sftp_ctx *ctx) {
    return ctx->state == TAVU_SFTP_STATE_MULTI_LIST_LOCAL || ctx->state == TAVU_SFTP_STATE_MULTI_PUT;
}

bool isListing(const tavu_sftp_ctx *ctx) { return ctx->state == TAVU_SFTP_STATE_MULTI_LIST_LOCAL; }

const char *currentInput(const tavu_sftp_ctx *ctx) { return ctx->input_list[ctx->input_index]; }

// The newest word's reason code, left on the ring.
uint32_t newestCode() {
    uint32_t word = tavu_ssh_error_pop();
    if (word != 0) tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
    return word & 0xFFFFu;
}

bool isSeparator(const tavu_sftp_ctx *ctx, char c) { return c == '/' || (localSide(ctx) && c == '\\'); }

void freeDirCopy(tavu_sftp_ctx *ctx) {
    tavu_sftp_free(ctx->dir_copy);
    ctx->dir_copy = nullptr;
    ctx->pattern = nullptr;
}

char *copyText(const char *s) {
    size_t n = tavu_sftp_strlen(s);
    char *out = nullptr;
    if (tavu_sftp_calloc(&out, 1, n + 1) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return nullptr;
    }
    std::memcpy(out, s, n);
    return out;
}

// Records a code for the current input: an entry named after the input as
// written. The result of adding it (-1: the block is full).
int recordInput(tavu_sftp_ctx *ctx, uint32_t code, const tavu_sftp_attrs *attrs = nullptr) {
    return tavu_sftp_add_attr_entry(ctx, code, attrs, currentInput(ctx));
}

// The current input is done: the listing moves to the next one; the action
// commands act on what it queued first (a full attribute block is no reason
// to stop them).
Step inputDone(tavu_sftp_ctx *ctx, int addResult) {
    ctx->input_complete = -1;
    if (isListing(ctx)) {
        ctx->input_index++;
        ctx->multi_state = TAVU_SFTP_MULTI_NEXT_INPUT;
        return Step::Next;
    }
    if (addResult != 0 && newestCode() == TAVU_SFTP_ERR_ATTR_BLOCK_FULL) tavu_ssh_error_pop();
    ctx->multi_state = TAVU_SFTP_MULTI_TAKE;
    return Step::Next;
}

// A failed step: conditions that end or pause the whole command stop it
// (true); any other code belongs to the input or file concerned (false).
bool failureStops(tavu_sftp_ctx *ctx) {
    uint32_t code = newestCode();
    if ((code >= TAVU_SSH_ERR_NONBLOCK_WRITE && code <= TAVU_SSH_ERR_TIMEOUT_READ) || code == TAVU_SFTP_ERR_PENDING ||
        code == TAVU_SFTP_ERR_STOPPED_PENDING) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non blocking error occurred");
        ctx->dir_pending = 1;
        return true;
    }
    bool ssh = (code >= 1001 && code <= 13010) || code == TAVU_SFTP_ERR_COMMAND_TIMEOUT ||
               code == TAVU_SFTP_ERR_STATUS_NO_CONNECTION || code == TAVU_SFTP_ERR_STATUS_CONNECTION_LOST;
    if (code != TAVU_SFTP_ERR_STOPPED && !ssh) return false;
    if (ssh) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "SSH errors or SFTP command timeout");
    freeDirCopy(ctx);
    tavu_sftp_end_local_dir(ctx);
    // The context's failure rule: back to idle, or a full reset when the
    // session or channel is gone.
    tavu_sftp_classify_error(ctx, -1);
    return true;
}

// Step 71: an input without a name, an empty input, or on to 74.
Step startInput(tavu_sftp_ctx *ctx) {
    ctx->nothing_matched = -1;
    ctx->input_enumerated = 0;
    ctx->input_prefix_len = 0;
    freeDirCopy(ctx);
    const char *input = currentInput(ctx);
    if (input == nullptr) return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_ENTRY_NO_NAME));
    if (input[0] != '\0') {
        ctx->multi_state = TAVU_SFTP_MULTI_CANONICAL;
        return Step::Next;
    }
    ctx->dir_copy = copyText(localSide(ctx) ? ctx->local_work_dir : ctx->remote_work_dir);
    if (ctx->dir_copy == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Canonify failed");
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_WORK_DIR_COPY));
    }
    ctx->pattern = kAll;
    if (!isListing(ctx)) return inputDone(ctx, recordInput(ctx, 0));
    ctx->input_enumerated = 1;
    ctx->multi_state = TAVU_SFTP_MULTI_ENUMERATE;
    return Step::Next;
}

// Step 74: the input's absolute form becomes the directory copy.
Step canonicalInput(tavu_sftp_ctx *ctx) {
    const char *input = currentInput(ctx);
    int rc = -1;
    if (localSide(ctx)) rc = tavu_sftp_local_absolute_path(ctx, input, &ctx->dir_copy);
    if (rc != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Canonify failed");
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_CANONIFY));
    }
    ctx->multi_state = TAVU_SFTP_MULTI_SPLIT;
    return Step::Next;
}

// Length of the root at the start of an absolute path: "/" or "C:/".
size_t rootLength(const char *path) {
    if (path[0] == '/') return 1;
    if (path[0] != '\0' && path[1] == ':' && path[2] == '/') return 3;
    return 0;
}

// Step 62: the directory copy becomes "directory\0pattern".
Step splitInput(tavu_sftp_ctx *ctx) {
    char *copy = ctx->dir_copy;
    size_t len = tavu_sftp_strlen(copy);
    size_t root = rootLength(copy);
    if (root != 0 && len == root) {
        ctx->pattern = kAll;
        ctx->input_prefix_len = 1;
        if (!isListing(ctx)) return inputDone(ctx, recordInput(ctx, 0));
        ctx->input_enumerated = 1;
        ctx->multi_state = TAVU_SFTP_MULTI_ENUMERATE;
        return Step::Next;
    }
    const char *slash = tavu_sftp_strrchr(copy, '/');
    size_t cut = slash != nullptr ? static_cast<size_t>(slash - copy) : 0;
    size_t dirLen = slash == nullptr ? 0 : (cut + 1 <= root ? root : cut);
    size_t patStart = slash != nullptr ? cut + 1 : 0;
    char *split = nullptr;
    if (tavu_sftp_calloc(&split, 1, len + 3) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_CANONIFY));
    }
    std::memcpy(split, copy, dirLen);
    std::memcpy(split + dirLen + 1, copy + patStart, len - patStart);
    tavu_sftp_free(copy);
    ctx->dir_copy = split;
    ctx->pattern = split + dirLen + 1;
    ctx->multi_state = TAVU_SFTP_MULTI_WILDCARDS;
    return Step::Next;
}

// True when the input as written holds a wildcard before its last
// component. Only the input is looked at: the working directory it is
// relative to may hold '*', '?' or '[' as ordinary characters.
bool wildcardInDirectory(const tavu_sftp_ctx *ctx, const char *input) {
    size_t end = tavu_sftp_strlen(input);
    while (end > 0 && isSeparator(ctx, input[end - 1])) end--;
    while (end > 0 && !isSeparator(ctx, input[end - 1])) end--;
    for (size_t i = 0; i < end; i++)
        if (input[i] == '*' || input[i] == '?') return true;
    return false;
}

// Start of the last occurrence of needle in hay, or 0 when there is none.
size_t lastOccurrence(const char *hay, const char *needle) {
    size_t h = tavu_sftp_strlen(hay), n = tavu_sftp_strlen(needle);
    if (n == 0 || n > h) return 0;
    for (size_t i = h - n + 1; i-- > 0;)
        if (std::memcmp(hay + i, needle, n) == 0) return i;
    return 0;
}

// Step 72.
Step analyseWildcards(tavu_sftp_ctx *ctx) {
    const char *input = currentInput(ctx);
    if (wildcardInDirectory(ctx, input)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Wildcard input in directory part");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_WILDCARD_DIR);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "parsing failed");
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_WILDCARD_DIR));
    }
    if (tavu_sftp_has_wildcard(ctx->pattern) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non Wildcard input");
        ctx->input_prefix_len = static_cast<uint32_t>(tavu_sftp_strlen(input));
        ctx->multi_state = TAVU_SFTP_MULTI_PLAIN;
        return Step::Next;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Wildcard input in file part");
    ctx->input_prefix_len = static_cast<uint32_t>(lastOccurrence(input, ctx->pattern));
    ctx->input_enumerated = 1;
    ctx->multi_state = TAVU_SFTP_MULTI_ENUMERATE;
    return Step::Next;
}

// Step 73: the directory copy names the input itself again.
Step rejoinInput(tavu_sftp_ctx *ctx) {
    size_t dirLen = tavu_sftp_strlen(ctx->dir_copy);
    size_t patLen = tavu_sftp_strlen(ctx->pattern);
    char *joined = nullptr;
    if (tavu_sftp_calloc(&joined, 1, dirLen + patLen + 2) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_MALLOC));
    }
    std::memcpy(joined, ctx->dir_copy, dirLen);
    size_t pos = dirLen;
    if (pos == 0 || joined[pos - 1] != '/') joined[pos++] = '/';
    std::memcpy(joined + pos, ctx->pattern, patLen);
    tavu_sftp_free(ctx->dir_copy);
    ctx->dir_copy = joined;
    ctx->pattern = kAll;
    ctx->multi_state = TAVU_SFTP_MULTI_QUERY;
    return Step::Next;
}

// Steps 55 and 65 (listing): a directory is enumerated, a file recorded.
Step queryInput(tavu_sftp_ctx *ctx) {
    tavu_sftp_attrs attrs = {};
    if (tavu_sftp_get_local_attrs(ctx, ctx->dir_copy, &attrs) != 0) {
        if (failureStops(ctx)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non-Blocking or SSH error occurred in file or dir detection");
            return Step::Stop;
        }
        return inputDone(ctx, recordInput(ctx, newestCode()));
    }
    if (tavu_sftp_check_directory(attrs.permissions) == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "The input is a directory");
        ctx->input_enumerated = 1;
        ctx->multi_state = TAVU_SFTP_MULTI_ENUMERATE;
        return Step::Next;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "The input is a file");
    return inputDone(ctx, recordInput(ctx, 0, &attrs));
}

// Step 67: the directory copy enumerated with the pattern.
Step enumerateInput(tavu_sftp_ctx *ctx) {
    const char *input = currentInput(ctx);
    int rc = tavu_sftp_enumerate_local_dir(ctx, ctx->dir_copy, ctx->pattern, input);
    if (rc == 0) {
        if (ctx->nothing_matched == -1) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NO_MATCH);
            return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_NO_MATCH));
        }
        return inputDone(ctx, tavu_sftp_attr_block_full(ctx) ? -1 : 0);
    }
    if (rc == TAVU_SFTP_INPUT_FAILED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Input list error occurred");
        return inputDone(ctx, recordInput(ctx, newestCode()));
    }
    if (newestCode() == TAVU_SFTP_ERR_ATTR_BLOCK_FULL) {
        ctx->input_complete = 0;
        if (isListing(ctx)) return Step::Stop;
        tavu_ssh_error_pop();
        ctx->multi_state = TAVU_SFTP_MULTI_TAKE;
        return Step::Next;
    }
    if (failureStops(ctx)) return Step::Stop;
    ctx->dir_state = TAVU_SFTP_DIR_NONE;
    return inputDone(ctx, recordInput(ctx, newestCode()));
}

// Runs the inputs from the current step on.
Step runInputs(tavu_sftp_ctx *ctx) {
    for (;;) {
        Step s = Step::Next;
        switch (ctx->multi_state) {
        case TAVU_SFTP_MULTI_NEXT_INPUT:
            if (ctx->input_index >= ctx->input_count) return Step::Finished;
            if (isListing(ctx) && tavu_sftp_attr_block_full(ctx)) {
                if (newestCode() != TAVU_SFTP_ERR_ATTR_BLOCK_FULL)
                    tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_ATTR_BLOCK_FULL);
                return Step::Stop;
            }
            s = startInput(ctx);
            break;
        case TAVU_SFTP_MULTI_CANONICAL:
            s = canonicalInput(ctx);
            break;
        case TAVU_SFTP_MULTI_SPLIT:
            s = splitInput(ctx);
            break;
        case TAVU_SFTP_MULTI_WILDCARDS:
            s = analyseWildcards(ctx);
            break;
        case TAVU_SFTP_MULTI_PLAIN:
            if (!isListing(ctx)) {
                s = inputDone(ctx, recordInput(ctx, 0));
            } else {
                ctx->multi_state = TAVU_SFTP_MULTI_REJOIN;
            }
            break;
        case TAVU_SFTP_MULTI_REJOIN:
            s = rejoinInput(ctx);
            break;
        case TAVU_SFTP_MULTI_QUERY:
        case TAVU_SFTP_MULTI_FILE_OR_DIR:
        case TAVU_SFTP_MULTI_RECORD_FILE:
            s = queryInput(ctx);
            break;
        case TAVU_SFTP_MULTI_ENUMERATE:
            s = enumerateInput(ctx);
            break;
        default:
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid state");
            freeDirCopy(ctx);
            tavu_sftp_end_local_dir(ctx);
            tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
            return Step::Stop;
        }
        if (s != Step::Next) return s;
    }
}

// The start of a command, from idle or as a repeated call. 0 to run, -1
// refused (the context unchanged).
int beginCommand(tavu_sftp_ctx *ctx, int32_t state, const char *const *list, uint32_t count) {
    const bool listing = state == TAVU_SFTP_STATE_MULTI_LIST_LOCAL;
    if (ctx == nullptr || list == nullptr || count == 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Invalid parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    if (ctx->state < TAVU_SFTP_STATE_IDLE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Connection not established");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NOT_ESTABLISHED);
        return -1;
    }
    if (ctx->state == TAVU_SFTP_STATE_IDLE) {
        tavu_sftp_clear_stop_flag(ctx);
        ctx->state = state;
        ctx->multi_state = TAVU_SFTP_MULTI_NEXT_INPUT;
        ctx->minor_state = TAVU_SFTP_MINOR_START;
        ctx->dir_state = TAVU_SFTP_DIR_NONE;
        ctx->input_list = list;
        ctx->input_count = count;
        ctx->input_index = 0;
        ctx->some_failed = 0;
        ctx->input_complete = -1;
        ctx->dir_pending = 0;
        if (!listing) ctx->resume_flag = 0;
        tavu_sftp_empty_memory_blocks(ctx);
        return 0;
    }
    if (ctx->state != state) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Incorrect API called");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_WRONG_COMMAND);
        return -1;
    }
    if (ctx->input_list != list || ctx->input_count != count) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", listing ? "Invalid list" : "Invalid input list");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LIST_CHANGED);
        return -1;
    }
    if (listing && tavu_sftp_attr_block_full(ctx)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Memory block full");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_ATTR_BLOCK_STILL_FULL);
        return -1;
    }
    if (!listing && tavu_sftp_status_block_full(ctx)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "status memory block is full");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BLOCK_STILL_FULL);
        return -1;
    }
    ctx->dir_pending = 0;
    return 0;
}

// Runs a started command to its end or its next stop.
int runCommand(tavu_sftp_ctx *ctx) {
    const int32_t state = ctx->state;
    const CommandTexts &texts = textsOf(state);
    Step s = runInputs(ctx);
    if (s == Step::Stop) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", texts.stop);
        return -1;
    }
    if (isListing(ctx))
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "All the inputs are listed");
    else
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "All the inputs operation are performed");
    freeDirCopy(ctx);
    tavu_sftp_end_local_dir(ctx);
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    if (ctx->some_failed != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", texts.partial);
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MULTI_FAILED);
        return -1;
    }
    return 0;
}

} // namespace

int tavu_sftp_has_wildcard(const char *name) {
    if (name == nullptr) return -1;
    for (const char *p = name; *p != '\0'; p++)
        if (*p == '*' || *p == '?') return 0;
    return -1;
}

int tavu_sftp_wildcard_match(const char *pattern, const char *name) {
    if (pattern == nullptr || name == nullptr) return -1;
    // Greedy with one backtrack point: only the last '*' seen ever needs
    // retrying, so the work is bounded by the lengths and no recursion
    // depth is set by the input.
    const char *p = pattern, *n = name;
    const char *star = nullptr, *retry = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            while (*p == '*') p++;
            star = p;
            retry = n;
        } else if (*p == '?' || (*p != '\0' && *p == *n)) {
            p++;
            n++;
        } else if (star != nullptr) {
            p = star;
            n = ++retry;
        } else {
            return -1;
        }
    }
    while (*p == '*') p++;
    return *p == '\0' ? 0 : -1;
}

int tavu_sftp_list_local_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count) {
    tavu_ssh_error_clear();
    if (beginCommand(ctx, TAVU_SFTP_STATE_MULTI_LIST_LOCAL, list, count) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "The input is invalid");
        return -1;
    }
    return runCommand(ctx);
}

// The multiple-file commands: the input machine that turns each input into
// queued attribute entries, the dispatch that acts on them, cancel and the
// wildcard functions.
#include "sftp/tavu_sftp_multiple_file_commands.h"

#include <cstddef>
#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_common_paths.h"
#include "sftp/tavu_sftp_common_transport.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_memblock.h"
#include "sftp/tavu_sftp_misc_commands.h"
#include "sftp/tavu_sftp_single_file_commands.h"
#include "sftp/tavu_sftp_single_multiple_files_interface.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Runs commands over a list of inputs as a resumable state machine: the position lives in the
// context, so a call that stops can be repeated with the same arguments. Each input is made
// absolute, split into directory and pattern, and enumerated or queued as attribute entries. The
// listing leaves those entries to the caller. The other commands take them out again one by one,
// run the single-file operation and write a status entry for each. Cancel gives up a stopped
// command and returns the context to idle.
const uint32_t kFunc = TAVU_SFTP_FUNC_MULTI;

// The pattern field points either at this constant or into the directory copy. It is therefore
// never freed on its own.
const char kAll[] = "*";

// Log texts for one command, looked up by its state.
struct CommandTexts {
    int32_t state;
    const char *partial; // some input or file failed
    const char *stop;    // stopped early
};

const CommandTexts kTexts[] = {
    {TAVU_SFTP_STATE_MULTI_LIST_LOCAL, "The SFTP error occurred in listing one or more local files",
     "SSH error or memory block full in listing local files"},
    {TAVU_SFTP_STATE_MULTI_GET, "SFTP error occurred in one or many files in downloading files",
     "SSH error or status memory block full in downloading files"},
    {TAVU_SFTP_STATE_MULTI_PUT, "SFTP error occurred in one or many files in uploading files",
     "SSH error or status memory block full in uploading files"},
    {TAVU_SFTP_STATE_MULTI_DELETE_FILES, "SFTP error occurred in one or many files in deleting files",
     "SSH error or status memory block full in deleting files"},
    {TAVU_SFTP_STATE_MULTI_DELETE_DIRS, "SFTP error occurred in one or many files in deleting directories",
     "SSH error or status memory block full in deleting directories"},
    {TAVU_SFTP_STATE_MULTI_CHMOD, "SFTP error occurred in one or many files in modifying permission",
     "SSH error or status memory block full in modifying permission"},
};

const CommandTexts &textsOf(int32_t state) {
    for (const CommandTexts &t : kTexts)
        if (t.state == state) return t;
    // An unlisted state falls back to the first row, so the caller always gets a valid reference.
    return kTexts[0];
}

// The step's outcome inside the input machine.
enum class Step { Next, Stop, Finished };

// Tells which file system the inputs name: the listing and the upload read local paths, the other
// commands remote ones.
bool localSide(const tavu_sftp_ctx *ctx) {
    return ctx->state == TAVU_SFTP_STATE_MULTI_LIST_LOCAL || ctx->state == TAVU_SFTP_STATE_MULTI_PUT;
}

bool isListing(const tavu_sftp_ctx *ctx) { return ctx->state == TAVU_SFTP_STATE_MULTI_LIST_LOCAL; }

// Valid only while the input index is below the count. The element itself may be null, which
// startInput handles.
const char *currentInput(const tavu_sftp_ctx *ctx) { return ctx->input_list[ctx->input_index]; }

// The newest word's reason code, left on the ring.
uint32_t newestCode() {
    // The ring is read by popping, so the word is split and pushed back: 0x00050012 is function 5,
    // reason 18. An empty ring gives 0 and stays empty.
    uint32_t word = tavu_ssh_error_pop();
    if (word != 0) tavu_ssh_error_push(word >> 16, word & 0xFFFFu);
    return word & 0xFFFFu;
}

// On the remote side a backslash is an ordinary name character and must not split a path.
bool isSeparator(const tavu_sftp_ctx *ctx, char c) { return c == '/' || (localSide(ctx) && c == '\\'); }

void freeDirCopy(tavu_sftp_ctx *ctx) {
    tavu_sftp_free(ctx->dir_copy);
    ctx->dir_copy = nullptr;
    // The pattern may point into the buffer just freed, so both fields have to be cleared
    // together.
    ctx->pattern = nullptr;
}

char *copyText(const char *s) {
    size_t n = tavu_sftp_strlen(s);
    char *out = nullptr;
    // The extra byte comes back zeroed and ends the string.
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
    // Marks that the input has no more names to deliver. The queue-done step reads it to choose
    // between the next input and more of this one.
    ctx->input_complete = -1;
    if (isListing(ctx)) {
        ctx->input_index++;
        ctx->multi_state = TAVU_SFTP_MULTI_NEXT_INPUT;
        return Step::Next;
    }
    // For the action commands a full queue is normal, since they drain it themselves, so only that
    // one word is removed. Any other error stays on the ring.
    if (addResult != 0 && newestCode() == TAVU_SFTP_ERR_ATTR_BLOCK_FULL) tavu_ssh_error_pop();
    ctx->multi_state = TAVU_SFTP_MULTI_TAKE;
    return Step::Next;
}

// A failed step: conditions that end or pause the whole command stop it
// (true); any other code belongs to the input or file concerned (false).
bool failureStops(tavu_sftp_ctx *ctx) {
    uint32_t code = newestCode();
    // Pending conditions must be tested first: they leave the step, the directory copy and the
    // enumeration untouched, so the repeated call goes on at the same place. The flag set here
    // makes cancel refuse in the meantime.
    if ((code >= TAVU_SSH_ERR_NONBLOCK_WRITE && code <= TAVU_SSH_ERR_TIMEOUT_READ) || code == TAVU_SFTP_ERR_PENDING ||
        code == TAVU_SFTP_ERR_STOPPED_PENDING) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non blocking error occurred");
        ctx->dir_pending = 1;
        return true;
    }
    bool ssh = (code >= 1001 && code <= 13010) || code == TAVU_SFTP_ERR_COMMAND_TIMEOUT ||
               code == TAVU_SFTP_ERR_STATUS_NO_CONNECTION || code == TAVU_SFTP_ERR_STATUS_CONNECTION_LOST;
    // Codes outside these groups are left on the ring for the caller, which records them against
    // the input or file.
    if (code != TAVU_SFTP_ERR_STOPPED && !ssh) return false;
    if (ssh) TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "SSH errors or SFTP command timeout");
    // The command cannot be resumed after this, so what it holds is released before the context is
    // reset.
    freeDirCopy(ctx);
    tavu_sftp_end_local_dir(ctx);
    // The context's failure rule: back to idle, or a full reset when the
    // session or channel is gone.
    tavu_sftp_classify_error(ctx, -1);
    return true;
}

// Step 71: an input without a name, an empty input, or on to 74.
Step startInput(tavu_sftp_ctx *ctx) {
    // Assumes no match for each new input; if the value is still -1 when the enumeration ends, the
    // input is reported as matching nothing.
    ctx->nothing_matched = -1;
    ctx->input_enumerated = 0;
    ctx->input_prefix_len = 0;
    // The previous input's copy is freed here and not when that input was done, because entryPath
    // still needs the directory while the queued entries are worked off.
    freeDirCopy(ctx);
    const char *input = currentInput(ctx);
    if (input == nullptr) return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_ENTRY_NO_NAME));
    if (input[0] != '\0') {
        ctx->multi_state = TAVU_SFTP_MULTI_CANONICAL;
        return Step::Next;
    }
    // An empty input stands for the working directory. It is duplicated because the directory copy
    // is later freed, which must not hit the context's own path.
    ctx->dir_copy = copyText(localSide(ctx) ? ctx->local_work_dir : ctx->remote_work_dir);
    if (ctx->dir_copy == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Canonify failed");
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_WORK_DIR_COPY));
    }
    ctx->pattern = kAll;
    // An action command does not expand the directory: it queues the empty name itself and leaves
    // input_enumerated at 0.
    if (!isListing(ctx)) return inputDone(ctx, recordInput(ctx, 0));
    ctx->input_enumerated = 1;
    ctx->multi_state = TAVU_SFTP_MULTI_ENUMERATE;
    return Step::Next;
}

// Step 74: the input's absolute form becomes the directory copy.
Step canonicalInput(tavu_sftp_ctx *ctx) {
    const char *input = currentInput(ctx);
    int rc = -1;
    if (localSide(ctx))
        rc = tavu_sftp_local_absolute_path(ctx, input, &ctx->dir_copy);
    else
        // Not escaped: the path goes to the server as it stands, and only
        // the input's last component is ever a pattern.
        rc = tavu_sftp_canonical_path(ctx, input, static_cast<uint32_t>(tavu_sftp_strlen(input)), &ctx->dir_copy);
    // The entry gets the general code for a failed path whatever the cause was; a more precise
    // word pushed by the callee remains on the ring.
    if (rc != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Canonify failed");
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_CANONIFY));
    }
    ctx->multi_state = TAVU_SFTP_MULTI_SPLIT;
    return Step::Next;
}

// Length of the root at the start of an absolute path: "/" or "C:/".
size_t rootLength(const char *path) {
    // "/x" gives 1, "C:/x" gives 3, and "C:x" or "x" gives 0. The tests run left to right, so no
    // character after the terminator is read.
    if (path[0] == '/') return 1;
    if (path[0] != '\0' && path[1] == ':' && path[2] == '/') return 3;
    return 0;
}

// Step 62: the directory copy becomes "directory\0pattern".
Step splitInput(tavu_sftp_ctx *ctx) {
    char *copy = ctx->dir_copy;
    size_t len = tavu_sftp_strlen(copy);
    size_t root = rootLength(copy);
    // A bare root has no last component to split off, so the whole directory is meant.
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
    // The root keeps its slash, other directories lose theirs. "/home/a*" has cut 5 and root 1,
    // giving "/home" and "a*"; "/a*" has cut 0, so dirLen becomes 1 and the directory is "/";
    // "C:/a" has cut 2 and keeps "C:/".
    size_t dirLen = slash == nullptr ? 0 : (cut + 1 <= root ? root : cut);
    size_t patStart = slash != nullptr ? cut + 1 : 0;
    char *split = nullptr;
    // A kept root slash makes the result longer than the source: "/a*" (3 characters) becomes "/",
    // NUL, "a*", NUL, which is 5 bytes. In general len + 2 are needed at most.
    if (tavu_sftp_calloc(&split, 1, len + 3) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_CANONIFY));
    }
    std::memcpy(split, copy, dirLen);
    // The byte skipped between the two parts is still zero and ends the directory string.
    std::memcpy(split + dirLen + 1, copy + patStart, len - patStart);
    tavu_sftp_free(copy);
    ctx->dir_copy = split;
    // Points into the same buffer, so it lives exactly as long as the directory copy.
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
    // Searches from the back. The decrement inside the condition lets i reach 0 without the
    // unsigned value wrapping. A match at 0 and no match give the same result, and both mean that
    // no prefix precedes the needle.
    for (size_t i = h - n + 1; i-- > 0;)
        if (std::memcmp(hay + i, needle, n) == 0) return i;
    return 0;
}

// Step 72.
Step analyseWildcards(tavu_sftp_ctx *ctx) {
    const char *input = currentInput(ctx);
    // Refused before the pattern is looked at, because only one directory is enumerated per input
    // and a wildcard in its path would need several.
    if (wildcardInDirectory(ctx, input)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Wildcard input in directory part");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_WILDCARD_DIR);
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "parsing failed");
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_WILDCARD_DIR));
    }
    // The test function returns 0 when it finds a wildcard, so a non-zero result means a plain
    // name.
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
    // Room for both parts, a slash and the NUL: "/home" and "a.txt" take 5 + 5 + 2 = 12 bytes.
    if (tavu_sftp_calloc(&joined, 1, dirLen + patLen + 2) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
        return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_MALLOC));
    }
    std::memcpy(joined, ctx->dir_copy, dirLen);
    size_t pos = dirLen;
    // A root directory already ends in a slash, so "/" and "a" become "/a" and not "//a".
    if (pos == 0 || joined[pos - 1] != '/') joined[pos++] = '/';
    std::memcpy(joined + pos, ctx->pattern, patLen);
    // Freed only now because the pattern copied above lies inside this buffer. The pattern is then
    // moved to the constant so that it does not dangle.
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
        // A failure that belongs to this input alone falls through and is recorded, and the
        // listing goes on with the next input.
        if (failureStops(ctx)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non-Blocking or SSH error occurred in file or dir detection");
            return Step::Stop;
        }
        return inputDone(ctx, recordInput(ctx, newestCode()));
    }
    // A result of 0 means the permissions describe a directory.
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
    int rc = localSide(ctx) ? tavu_sftp_enumerate_local_dir(ctx, ctx->dir_copy, ctx->pattern, input)
                            : tavu_sftp_enumerate_remote_dir(ctx, ctx->dir_copy, ctx->pattern, input);
    if (rc == 0) {
        // The enumeration itself succeeded but delivered no name. That counts as a failure of this
        // input.
        if (ctx->nothing_matched == -1) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NO_MATCH);
            return inputDone(ctx, recordInput(ctx, TAVU_SFTP_ERR_NO_MATCH));
        }
        // The last name may have filled the block exactly. Passing -1 lets inputDone remove the
        // block-full word for an action command.
        return inputDone(ctx, tavu_sftp_attr_block_full(ctx) ? -1 : 0);
    }
    if (rc == TAVU_SFTP_INPUT_FAILED) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Input list error occurred");
        return inputDone(ctx, recordInput(ctx, newestCode()));
    }
    if (newestCode() == TAVU_SFTP_ERR_ATTR_BLOCK_FULL) {
        // Zero says that this input still has names to come. The listing stops with the step
        // unchanged, so the repeated call continues the enumeration; an action command empties the
        // queue first and then comes back here.
        ctx->input_complete = 0;
        if (isListing(ctx)) return Step::Stop;
        tavu_ssh_error_pop();
        ctx->multi_state = TAVU_SFTP_MULTI_TAKE;
        return Step::Next;
    }
    if (failureStops(ctx)) return Step::Stop;
    // The enumeration broke off for this input alone, so its directory state must not carry over
    // into the next one.
    ctx->dir_state = TAVU_SFTP_DIR_NONE;
    return inputDone(ctx, recordInput(ctx, newestCode()));
}

// True when nothing is left to act on after the current entry.
bool nothingLeft(const tavu_sftp_ctx *ctx) {
    // The index moves on only after the queue has been emptied, so the current input is still
    // counted here: with 3 inputs the last one has index 2, and 2 + 1 >= 3 holds.
    return ctx->attr_block.count == 0 && ctx->input_complete == -1 && ctx->input_index + 1 >= ctx->input_count;
}

// A status entry for the current attribute entry; a full status block
// stops the command unless nothing is left to do.
Step statusDone(tavu_sftp_ctx *ctx, uint32_t code) {
    // The entry was already popped, but its slot remains intact: new attribute entries are added
    // only after the queue has run empty.
    const tavu_sftp_attr_entry *e = reinterpret_cast<const tavu_sftp_attr_entry *>(ctx->current_entry);
    const char *name = reinterpret_cast<const char *>(ctx->current_entry + sizeof(tavu_sftp_attr_entry));
    uint32_t index = 0;
    std::memcpy(&index, reinterpret_cast<const uint8_t *>(e) + offsetof(tavu_sftp_attr_entry, input_index),
                sizeof index);
    int rc = tavu_sftp_add_status_entry(ctx, code, index, name);
    // Set before the full-block test, so that a repeated call takes the next entry and does not
    // run the finished one again.
    ctx->multi_state = TAVU_SFTP_MULTI_TAKE;
    // When the very last entry fills the block, the command is allowed to finish, as there is
    // nothing to call again for.
    if (rc != 0 && !nothingLeft(ctx)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "status memory block full in file operation");
        return Step::Stop;
    }
    return Step::Next;
}

// What one transfer leaves behind: nothing of it may reach the next file.
void resetFileFields(tavu_sftp_ctx *ctx) {
    // The single-file operations are resumed from these fields, so a leftover handle or offset
    // would be taken for progress of the new file.
    ctx->transfer_progress = 0;
    std::memset(ctx->file_handle, 0, sizeof ctx->file_handle);
    ctx->file_handle_len = 0;
    ctx->file_offset = 0;
    ctx->content_count = 0;
    ctx->content_size = 0;
    ctx->local_position = 0;
    ctx->resume_flag = 0;
    ctx->deferred_error = 0;
    tavu_sftp_drop_outstanding(ctx);
}

// Step 68: the next queued entry, with the per-file fields of the last
// file cleared.
Step takeEntry(tavu_sftp_ctx *ctx) {
    tavu_sftp_attr_entry *e = tavu_sftp_pop_attr_entry(ctx);
    // An empty queue is not yet the end of the input; the next step decides whether more names
    // follow.
    if (e == nullptr) {
        ctx->multi_state = TAVU_SFTP_MULTI_QUEUE_DONE;
        return Step::Next;
    }
    // A local file still open from the previous entry is closed before the next one starts. A
    // failure is only logged, because that entry already has its status.
    if (ctx->local_file != nullptr) {
        if (tavu_sftp_fclose(static_cast<TAVU_FILE *>(ctx->local_file)) != 0)
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "fclose failed");
        ctx->local_file = nullptr;
    }
    resetFileFields(ctx);
    tavu_sftp_clear_stop_flag(ctx);
    ctx->minor_state = TAVU_SFTP_MINOR_START;
    ctx->current_entry = reinterpret_cast<uint8_t *>(e);
    ctx->multi_state = TAVU_SFTP_MULTI_ERROR_ENTRY;
    return Step::Next;
}

// The path step 70 acts on: inside the enumerated directory, or the queued
// name as written. False when it is too long.
bool entryPath(tavu_sftp_ctx *ctx) {
    const char *name = reinterpret_cast<const char *>(ctx->current_entry + sizeof(tavu_sftp_attr_entry));
    char *out = ctx->entry_path;
    size_t room = sizeof ctx->entry_path;
    // Clearing the whole buffer ends the path and leaves nothing of a longer previous one.
    std::memset(out, 0, room);
    if (ctx->input_enumerated == 0) {
        size_t n = tavu_sftp_strlen(name);
        // The comparison keeps one byte for the NUL: a buffer of 10 takes at most 9 characters.
        if (n >= room) return false;
        std::memcpy(out, name, n);
        return true;
    }
    // Only the last component of the queued name is used; the absolute directory replaces the
    // rest. With directory "/home/u/logs" and name "logs/a.txt" the result is
    // "/home/u/logs/a.txt".
    const char *slash = tavu_sftp_strrchr(name, '/');
    const char *last = slash != nullptr ? slash + 1 : name;
    size_t dirLen = tavu_sftp_strlen(ctx->dir_copy), n = tavu_sftp_strlen(last);
    // The length test comes first because an empty directory has no last character to look at.
    bool sep = dirLen == 0 || ctx->dir_copy[dirLen - 1] != '/';
    if (dirLen + (sep ? 1 : 0) + n >= room) return false;
    std::memcpy(out, ctx->dir_copy, dirLen);
    if (sep) out[dirLen++] = '/';
    std::memcpy(out + dirLen, last, n);
    return true;
}

// The last component of a remote path, which a download names its local
// file after.
const char *lastComponentOf(const char *path) {
    const char *slash = tavu_sftp_strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Step 70: the command on one path.
int runOne(tavu_sftp_ctx *ctx) {
    const char *path = ctx->entry_path;
    // The context keeps its multiple-file state throughout; for deletes the single-file state is
    // handed over as an argument to tell files from directories.
    switch (ctx->state) {
    case TAVU_SFTP_STATE_MULTI_GET:
        // A name from the server becomes a local file name: it must not
        // lead out of the local working directory.
        if (ctx->input_enumerated != 0 && ctx->minor_state == TAVU_SFTP_MINOR_START &&
            tavu_sftp_check_local_name(lastComponentOf(path)) != 0)
            return -1;
        return tavu_sftp_download_one(ctx, path, nullptr);
    case TAVU_SFTP_STATE_MULTI_DELETE_FILES:
        return tavu_sftp_delete_one(ctx, path, TAVU_SFTP_STATE_DELETE_FILE);
    case TAVU_SFTP_STATE_MULTI_DELETE_DIRS:
        return tavu_sftp_delete_one(ctx, path, TAVU_SFTP_STATE_DELETE_DIR);
    case TAVU_SFTP_STATE_MULTI_CHMOD:
        return tavu_sftp_change_permission_one(ctx, path, ctx->perm_add, ctx->perm_remove);
    case TAVU_SFTP_STATE_MULTI_PUT:
        return tavu_sftp_upload_one(ctx, path, nullptr);
    default:
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
        return -1;
    }
}

Step runEntry(tavu_sftp_ctx *ctx) {
    // The path is built again on every entry to this step, also when a pending operation is
    // resumed. Neither the entry nor the directory copy has changed by then, so the path comes out
    // the same.
    if (!entryPath(ctx)) {
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_PATH_TOO_LONG);
        return statusDone(ctx, TAVU_SFTP_ERR_PATH_TOO_LONG);
    }
    if (runOne(ctx) == 0) return statusDone(ctx, 0);
    // On a pending condition the step stays at run, and the repeated call re-enters the same file
    // with its minor state kept.
    if (failureStops(ctx)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non-Blocking or SSH error occurred in dispatching the command");
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "The command is not executed");
        return Step::Stop;
    }
    // Any other failure concerns this file only: it goes into the status entry and the command
    // carries on.
    uint32_t code = newestCode();
    if (code == TAVU_SFTP_ERR_UPLOAD_CLOSED || code == TAVU_SFTP_ERR_DOWNLOAD_CLOSED) {
        // The cause lies under the word that says the handle was closed.
        tavu_ssh_error_pop();
        code = newestCode();
    }
    return statusDone(ctx, code);
}

// Runs the inputs from the current step on.
Step runInputs(tavu_sftp_ctx *ctx) {
    // Every step stores its successor in the context before returning, so leaving the loop at any
    // point keeps the position. Only a stop or the end of the inputs leaves it.
    for (;;) {
        Step s = Step::Next;
        switch (ctx->multi_state) {
        case TAVU_SFTP_MULTI_NEXT_INPUT:
            if (ctx->input_index >= ctx->input_count) return Step::Finished;
            // The listing needs a free slot before it starts another input, because each input
            // yields at least one entry. The action commands find their queue drained at this
            // point.
            if (isListing(ctx) && tavu_sftp_attr_block_full(ctx)) {
                // The add that filled the block may have pushed this word already; a second copy
                // is avoided.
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
            // An action command queues a plain name without asking whether it exists; the
            // operation itself finds that out.
            if (!isListing(ctx)) {
                s = inputDone(ctx, recordInput(ctx, 0));
            } else {
                ctx->multi_state = TAVU_SFTP_MULTI_REJOIN;
            }
            break;
        case TAVU_SFTP_MULTI_REJOIN:
            s = rejoinInput(ctx);
            break;
        // The three steps share one handler, which queries the attributes and decides between
        // directory and file in one go.
        case TAVU_SFTP_MULTI_QUERY:
        case TAVU_SFTP_MULTI_FILE_OR_DIR:
        case TAVU_SFTP_MULTI_RECORD_FILE:
            s = queryInput(ctx);
            break;
        case TAVU_SFTP_MULTI_ENUMERATE:
            s = enumerateInput(ctx);
            break;
        case TAVU_SFTP_MULTI_TAKE:
            s = takeEntry(ctx);
            break;
        case TAVU_SFTP_MULTI_ERROR_ENTRY: {
            uint32_t code = 0;
            std::memcpy(&code, ctx->current_entry + offsetof(tavu_sftp_attr_entry, code), sizeof code);
            // An input that failed while it was being prepared is not acted on. Its code goes
            // straight into a status entry, so the caller still gets a result for it.
            if (code != 0)
                s = statusDone(ctx, code);
            else
                ctx->multi_state = TAVU_SFTP_MULTI_RUN;
            break;
        }
        case TAVU_SFTP_MULTI_RUN:
            s = runEntry(ctx);
            break;
        case TAVU_SFTP_MULTI_QUEUE_DONE:
            ctx->minor_state = TAVU_SFTP_MINOR_START;
            // Zero means the enumeration was interrupted by a full queue, so the rest of the same
            // input is fetched before the index moves.
            if (ctx->input_complete == 0) {
                ctx->multi_state = TAVU_SFTP_MULTI_ENUMERATE;
            } else {
                ctx->input_index++;
                ctx->multi_state = TAVU_SFTP_MULTI_NEXT_INPUT;
            }
            break;
        default:
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_STATE);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid state");
            // An unknown step cannot be continued. Everything is released and the context made
            // idle, so that the next call starts afresh.
            freeDirCopy(ctx);
            tavu_sftp_end_local_dir(ctx);
            tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
            return Step::Stop;
        }
        if (s != Step::Next) return s;
    }
}

// The first checks of every command: a context (and, for the commands, a
// list of at least one input) and a connection. True when refused.
bool refusedArguments(tavu_sftp_ctx *ctx, bool needList, const char *const *list, uint32_t count) {
    // Cancel has no list of its own and passes needList as false.
    if (ctx == nullptr || (needList && (list == nullptr || count == 0))) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Invalid parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return true;
    }
    if (ctx->state < TAVU_SFTP_STATE_IDLE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Connection not established");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_NOT_ESTABLISHED);
        return true;
    }
    return false;
}

// The start of a command, from idle or as a repeated call. 0 to run, -1
// refused (the context unchanged).
int beginCommand(tavu_sftp_ctx *ctx, int32_t state, const char *const *list, uint32_t count) {
    const bool listing = state == TAVU_SFTP_STATE_MULTI_LIST_LOCAL;
    if (refusedArguments(ctx, true, list, count)) return -1;
    // From idle every field the machine reads is set anew and old entries are dropped, including
    // attribute entries the caller has not taken.
    if (ctx->state == TAVU_SFTP_STATE_IDLE) {
        tavu_sftp_clear_stop_flag(ctx);
        ctx->state = state;
        ctx->multi_state = TAVU_SFTP_MULTI_NEXT_INPUT;
        ctx->minor_state = TAVU_SFTP_MINOR_START;
        ctx->dir_state = TAVU_SFTP_DIR_NONE;
        // Only the pointer is stored, so the caller's array and strings must stay valid and
        // unchanged until the command ends or is cancelled.
        ctx->input_list = list;
        ctx->input_count = count;
        ctx->input_index = 0;
        ctx->some_failed = 0;
        ctx->input_complete = -1;
        ctx->dir_pending = 0;
        ctx->detect_done = 0;
        ctx->parse_done = 0;
        if (!listing) ctx->resume_flag = 0;
        tavu_sftp_empty_memory_blocks(ctx);
        return 0;
    }
    if (ctx->state != state) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Incorrect API called");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_WRONG_COMMAND);
        return -1;
    }
    // Compares the pointer and the count, not the contents: an equal list at another address is
    // refused.
    if (ctx->input_list != list || ctx->input_count != count) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", listing ? "Invalid list" : "Invalid input list");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_LIST_CHANGED);
        return -1;
    }
    // A repeated listing could store nothing while the block is full, so the caller has to take
    // out at least one entry first.
    if (listing && tavu_sftp_attr_block_full(ctx)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Memory block full");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_ATTR_BLOCK_STILL_FULL);
        return -1;
    }
    // The action commands report through the status block, so that is the one which needs room
    // here.
    if (!listing && tavu_sftp_status_block_full(ctx)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "status memory block is full");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_STATUS_BLOCK_STILL_FULL);
        return -1;
    }
    // Cleared for the new attempt; failureStops sets it again if the operation is still pending.
    ctx->dir_pending = 0;
    return 0;
}

// Runs a started command to its end or its next stop.
int runCommand(tavu_sftp_ctx *ctx) {
    // Read before the machine runs, because a fatal error resets the context and the matching log
    // text could no longer be found.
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
    // The command has run through all inputs here and the context is idle again. The -1 tells only
    // that at least one entry carries a failure code.
    if (ctx->some_failed != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "%s", texts.partial);
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MULTI_FAILED);
        return -1;
    }
    return 0;
}

} // namespace

// Returns 0 when a wildcard is found and -1 when not, so the result must not be used as a truth
// value. A null name counts as having none.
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
    // Example: "a*b" against "acbb". The star sets retry to 1; 'c' fails, so retry becomes 2; the
    // 'b' there ends the pattern too early, so retry becomes 3, and the last 'b' completes the
    // match.
    const char *star = nullptr, *retry = nullptr;
    while (*n != '\0') {
        // Tested before the literal comparison, so a star in the pattern stays a wildcard even
        // when the name has a star at that place.
        if (*p == '*') {
            while (*p == '*') p++;
            star = p;
            retry = n;
        } else if (*p == '?' || (*p != '\0' && *p == *n)) {
            p++;
            n++;
        } else if (star != nullptr) {
            // The star takes one more character of the name, and the pattern starts again right
            // after the star.
            p = star;
            n = ++retry;
        } else {
            return -1;
        }
    }
    while (*p == '*') p++;
    // Leftover stars match nothing at all, but any other leftover fails: "ab?" does not match
    // "ab".
    return *p == '\0' ? 0 : -1;
}

// The results stay in the attribute block for the caller to pop. After a stop on a full block, the
// caller takes entries out and repeats the call with the same list and count.
int tavu_sftp_list_local_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count) {
    tavu_ssh_error_clear();
    if (beginCommand(ctx, TAVU_SFTP_STATE_MULTI_LIST_LOCAL, list, count) != 0) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "The input is invalid");
        return -1;
    }
    return runCommand(ctx);
}

namespace {

// Shared by the commands without extra arguments. They use the attribute block as their own queue,
// so the caller reads results from the status block only.
int actionCommand(tavu_sftp_ctx *ctx, int32_t state, const char *const *list, uint32_t count) {
    tavu_ssh_error_clear();
    if (beginCommand(ctx, state, list, count) != 0) return -1;
    return runCommand(ctx);
}

} // namespace

int tavu_sftp_get_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count) {
    return actionCommand(ctx, TAVU_SFTP_STATE_MULTI_GET, list, count);
}

int tavu_sftp_put_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count) {
    return actionCommand(ctx, TAVU_SFTP_STATE_MULTI_PUT, list, count);
}

int tavu_sftp_delete_files(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count) {
    return actionCommand(ctx, TAVU_SFTP_STATE_MULTI_DELETE_FILES, list, count);
}

int tavu_sftp_delete_directories(tavu_sftp_ctx *ctx, const char *const *list, uint32_t count) {
    return actionCommand(ctx, TAVU_SFTP_STATE_MULTI_DELETE_DIRS, list, count);
}

int tavu_sftp_modify_permission(tavu_sftp_ctx *ctx, const char *const *list, uint32_t add, uint32_t remove,
                                uint32_t count) {
    tavu_ssh_error_clear();
    if (refusedArguments(ctx, true, list, count)) return -1;
    if (ctx->state == TAVU_SFTP_STATE_IDLE) {
        uint32_t code = 0;
        // The masks are checked before anything is stored. Values up to 511 fit the nine
        // permission bits, and a bit may not be both added and removed: add 6 with remove 2 shares
        // bit 2 and is refused.
        if (add >= 512 || remove >= 512)
            code = TAVU_SFTP_ERR_PERM_RANGE;
        else if ((add & remove) != 0)
            code = TAVU_SFTP_ERR_PERM_OVERLAP;
        else if (add == 0 && remove == 0)
            code = TAVU_SFTP_ERR_PERM_EMPTY;
        if (code != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Invalid command");
            tavu_ssh_error_push(kFunc, code);
            return -1;
        }
        // The arguments and the state have passed the same checks as in beginCommand, so the start
        // below cannot refuse and leave new masks without a command.
        ctx->perm_add = add;
        ctx->perm_remove = remove;
    } else if (ctx->state == TAVU_SFTP_STATE_MULTI_CHMOD) {
        // A repeated call must keep the masks, or the files of one command would end up with
        // different changes.
        if (add != ctx->perm_add || remove != ctx->perm_remove) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_PERM_CHANGED);
            return -1;
        }
    } else {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Incorrect API called");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_WRONG_COMMAND);
        return -1;
    }
    if (beginCommand(ctx, TAVU_SFTP_STATE_MULTI_CHMOD, list, count) != 0) return -1;
    return runCommand(ctx);
}

int tavu_sftp_cancel_multiple_command(tavu_sftp_ctx *ctx) {
    tavu_ssh_error_clear();
    if (refusedArguments(ctx, false, nullptr, 0)) return -1;
    if (ctx->state == TAVU_SFTP_STATE_IDLE) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Already in the command idle state");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_CANCEL_IDLE);
        return -1;
    }
    // This relies on the numeric order of the states: single-file commands lie below the
    // multiple-file ones, and the cancel state above them.
    if (ctx->state < TAVU_SFTP_STATE_MULTI_GET - 1) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Only Multiple file APIs are supported");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_CANCEL_NOT_MULTI);
        return -1;
    }
    // A repeated cancel finds the state already changed and skips the setup, going straight on
    // with closing the directory.
    if (ctx->state < TAVU_SFTP_STATE_CANCEL_MULTI) {
        // An operation is half done on the connection, so the command has to be repeated until it
        // is no longer pending.
        if (ctx->dir_pending != 0) {
            tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_CANCEL_PENDING);
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "The previous API is in non-block pending condition");
            return -1;
        }
        // The side is derived from the state, so it has to be noted here before the next line
        // overwrites the state.
        ctx->multi_state = localSide(ctx) ? TAVU_SFTP_MULTI_CANCEL_LOCAL : TAVU_SFTP_MULTI_CANCEL_REMOTE;
        ctx->state = TAVU_SFTP_STATE_CANCEL_MULTI;
        tavu_sftp_empty_memory_blocks(ctx);
        // From here on the caller's list is no longer referenced.
        ctx->input_list = nullptr;
        ctx->input_index = 0;
        ctx->input_count = 0;
        freeDirCopy(ctx);
        if (ctx->listing != nullptr) tavu_sftp_free(ctx->listing);
        ctx->listing = nullptr;
        ctx->listing_capacity = 0;
        ctx->listing_len = 0;
    }
    if (ctx->multi_state == TAVU_SFTP_MULTI_CANCEL_REMOTE) {
        // A CLOSE cut while it was written goes out again unchanged.
        bool open = ctx->dir_handle_len != 0 || ctx->pending_kind == TAVU_SFTP_PENDING_WRITE;
        // Only a close still waiting to be written keeps the cancel unfinished. After any other
        // failure the context goes back to idle and the cancel counts as done.
        if (open && tavu_sftp_close_dir_handle(ctx) != 0 && ctx->pending_kind == TAVU_SFTP_PENDING_WRITE) return -1;
    } else {
        tavu_sftp_end_local_dir(ctx);
    }
    ctx->dir_state = TAVU_SFTP_DIR_NONE;
    tavu_sftp_reset_context(ctx, TAVU_SFTP_RESET_IDLE);
    return 0;
}

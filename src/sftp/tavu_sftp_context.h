// The SFTP client's per-session context: where the running command stands,
// its request ids, buffers, remote handles, working directories, callbacks,
// result blocks, locks and byte counters; its creation and release, the
// return to idle and the full reset, the rule that decides after a failure
// what the context keeps, and the common frame of every command.
#ifndef TAVU_SFTP_CONTEXT_H
#define TAVU_SFTP_CONTEXT_H

#include <cstdint>

#include "sftp/tavu_sftp_error_codes.h"
#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_session_context.h"
#include "tavu_sftposal.h"

// Major states.
enum : int32_t {
    TAVU_SFTP_STATE_NONE = 0,
    TAVU_SFTP_STATE_CONNECTING = 1,
    TAVU_SFTP_STATE_IDLE = 3,
    TAVU_SFTP_STATE_PUT_FILE = 4,
    TAVU_SFTP_STATE_PUT_CONTENT = 5,
    TAVU_SFTP_STATE_GET_FILE = 6,
    TAVU_SFTP_STATE_GET_CONTENT = 7,
    TAVU_SFTP_STATE_SET_REMOTE_DIR = 10,
    TAVU_SFTP_STATE_SET_LOCAL_DIR = 11,
    TAVU_SFTP_STATE_DELETE_FILE = 12,
    TAVU_SFTP_STATE_DELETE_DIR = 13,
    TAVU_SFTP_STATE_GET_REMOTE_ATTR = 14,
    TAVU_SFTP_STATE_RENAME = 18,
    TAVU_SFTP_STATE_MKDIR = 19,
    TAVU_SFTP_STATE_DEEP_MKDIR = 20,
    TAVU_SFTP_STATE_DISCONNECTING = 21,
    TAVU_SFTP_STATE_CANONIFY_ESCAPED = 23,
    TAVU_SFTP_STATE_MULTI_GET = 25,
    TAVU_SFTP_STATE_MULTI_DELETE_FILES = 26,
    TAVU_SFTP_STATE_MULTI_DELETE_DIRS = 27,
    TAVU_SFTP_STATE_MULTI_CHMOD = 29,
    TAVU_SFTP_STATE_MULTI_LIST_LOCAL = 30,
    TAVU_SFTP_STATE_MULTI_PUT = 31,
    TAVU_SFTP_STATE_CANCEL_MULTI = 32,
};

// The minor state every single-file command and transfer starts in.
enum : uint32_t { TAVU_SFTP_MINOR_START = 6 };
// Directory state while no remote or local directory is open.
enum : uint32_t { TAVU_SFTP_DIR_NONE = 36 };

// Pending kinds.
enum : uint32_t {
    TAVU_SFTP_PENDING_NONE = 0,
    TAVU_SFTP_PENDING_READ = 1,
    TAVU_SFTP_PENDING_WRITE = 2,
};

// Sizes and limits.
enum : uint32_t {
    TAVU_SFTP_SEND_BUFFER_SIZE = 33792,
    TAVU_SFTP_RECV_BUFFER_INITIAL = 33792,
    TAVU_SFTP_PATH_BUFFER_INITIAL = 256,
    TAVU_SFTP_CANONICAL_PATH_SIZE = 4097,
    TAVU_SFTP_REMOTE_DIR_SIZE = 4098,
    TAVU_SFTP_LOCAL_DIR_SIZE = 261,
    TAVU_SFTP_LOCAL_PATH_MAX = 260, // a formed local path is shorter
    TAVU_SFTP_HANDLE_SIZE = 256,
    TAVU_SFTP_MAX_OUTSTANDING = 12,
    TAVU_SFTP_READ_SIZE = 31744,
    TAVU_SFTP_WRITE_MAX = 32768,
    // The local file's buffer in a transfer: a download's replies of 31,744
    // bytes then reach the disk in page-aligned writes of 256 KiB instead of
    // a 4 KiB and an odd-sized write each, which costs the system twice as
    // much; an upload reads its source 256 KiB at a time.
    TAVU_SFTP_LOCAL_FILE_BUFFER = 256 * 1024,
    TAVU_SFTP_CAUSES_ROOM = 2047, // printable characters of the causes field
    TAVU_SFTP_DEFAULT_PATH_SIZE = 1024,
    TAVU_SFTP_LOCAL_NAME_SIZE = 261,
    TAVU_SFTP_ENTRY_PATH_SIZE = 4096, // at most 4,095 characters
};

// Lock indexes.
enum : uint32_t {
    TAVU_SFTP_LOCK_STATISTICS = 0,
    TAVU_SFTP_LOCK_ERROR = 1,
    TAVU_SFTP_LOCK_COUNT = 2,
};

// Byte counters; the head of the context, copied as a whole.
struct tavu_sftp_statistics {
    uint64_t bytes_received; // reply lengths, their length fields not counted
    uint64_t bytes_sent;     // request sizes with their length fields
};

// Decoded SFTP attributes; only the fields whose flag is set are valid.
struct tavu_sftp_attrs {
    uint32_t flags;
    uint32_t size_low;
    uint32_t size_high;
    uint32_t uid;
    uint32_t gid;
    uint32_t permissions;
    uint32_t atime_low;
    uint32_t atime_high; // always 0
    uint32_t mtime_low;
    uint32_t mtime_high; // always 0
};

// One of the two caller-supplied ring buffers of results.
struct tavu_sftp_mem_block {
    uint8_t *storage; // caller-owned (or the context's default storage)
    uint32_t head;
    uint32_t count;
    uint32_t capacity;
    uint32_t path_size;
};

// Entry sizes of the result blocks for a path size.
inline uint32_t tavu_sftp_attr_entry_size(uint32_t pathSize) { return pathSize + 52; }
inline uint32_t tavu_sftp_status_entry_size(uint32_t pathSize) { return pathSize + 12; }

// -1 refuses overwriting the local file; any other value allows it.
typedef int (*tavu_sftp_file_overwrite_cb)(const char *localName, void *userData);
// 1 continues the existing file; direction 0 download, 1 upload.
typedef int (*tavu_sftp_file_resume_cb)(uint32_t direction, const char *first, const char *second, void *userData);
// Receives each packet description (direction 0 received, 1 sent); the text
// belongs to the context. The result is ignored.
typedef int (*tavu_sftp_packet_log_cb)(uint32_t packetType, uint32_t direction, const char *text, uint32_t length,
                                       void *userData);

struct tavu_sftp_ctx {
    tavu_sftp_statistics statistics;
    uint32_t read_remainder;
    uint64_t transfer_progress;
    int32_t state;
    uint32_t minor_state;
    uint32_t dir_state;
    uint32_t multi_state;
    uint32_t request_id;
    uint32_t outstanding_ids[TAVU_SFTP_MAX_OUTSTANDING];
    uint32_t outstanding_count;
    // What each outstanding READ or WRITE covers, so that a reply found by
    // its id (servers may answer out of order) lands at its own offset.
    uint64_t outstanding_offsets[TAVU_SFTP_MAX_OUTSTANDING];
    uint32_t outstanding_lengths[TAVU_SFTP_MAX_OUTSTANDING];
    uint32_t resend_mask;   // entries whose READ still has to go out (the rest of a short DATA)
    uint32_t reply_id;      // request id of the reply last accepted
    uint32_t discard_reply; // 1 while a reply too large to keep is read past
    uint64_t local_position; // where the next download write lands in the local file
    tavu_ssh_channel_ctx *channel; // owned
    tavu_ssh_session_ctx *session; // not owned
    tavu_sftp_attrs attrs;
    uint32_t pending_kind;
    const void *first_input;
    const void *second_input;
    uint32_t first_input_len;
    uint32_t second_input_len;
    uint32_t created_flag;
    char *local_path;
    uint32_t local_path_capacity;
    char *remote_path;
    char *rename_source;
    uint32_t remote_path_capacity;
    char *name;
    uint32_t name_capacity;
    uint32_t kept_component;
    char canonical_path[TAVU_SFTP_CANONICAL_PATH_SIZE];
    char component[TAVU_SFTP_CANONICAL_PATH_SIZE]; // the last component while its parent is resolved
    uint32_t deferred_error;
    uint32_t follow_links;
    uint32_t stop_flag; // "Error" lock
    uint32_t resume_flag;
    tavu_sftp_file_overwrite_cb overwrite_cb;
    void *overwrite_data;
    tavu_sftp_file_resume_cb resume_cb;
    void *resume_data;
    uint32_t packet_log_on;
    tavu_sftp_packet_log_cb packet_cb;
    void *packet_data;
    TAVU_RWLOCK *locks[TAVU_SFTP_LOCK_COUNT];
    uint8_t send_buffer[TAVU_SFTP_SEND_BUFFER_SIZE];
    uint32_t send_length;
    // The message being sent when it was built in the channel's write room
    // instead of send_buffer; null otherwise.
    const uint8_t *send_message;
    uint32_t reply_length;
    uint32_t bytes_read;
    uint32_t recv_capacity;
    uint8_t *recv_buffer; // the last reply from its type byte on
    uint8_t length_bytes[4];
    uint32_t log_text_capacity;
    char *log_text;
    uint8_t file_handle[TAVU_SFTP_HANDLE_SIZE];
    uint8_t dir_handle[TAVU_SFTP_HANDLE_SIZE];
    uint32_t file_handle_len; // 0: no handle
    uint32_t dir_handle_len;
    uint64_t file_offset;
    void *local_file; // TAVU_FILE *, or the caller's buffer in states 5 and 7
    uint32_t content_count;
    uint32_t content_size;
    // Multiple-file commands.
    uint32_t input_index;
    int32_t input_complete;
    uint32_t input_count;
    uint32_t input_prefix_len;
    uint32_t perm_add;
    uint32_t perm_remove;
    uint8_t *current_entry;
    const char *const *input_list;
    const char *pattern; // inside dir_copy, or a constant
    char *dir_copy;      // owned
    uint32_t input_enumerated; // the queued entries come from a directory listing
    int32_t some_failed;
    int32_t nothing_matched;
    // Directory reading.
    uint32_t deferred_code;
    int32_t deferred_result;
    uint32_t parse_done;
    uint32_t detect_done;
    uint32_t dir_pending;
    uint8_t *listing; // owned
    uint32_t listing_capacity;
    uint32_t listing_len; // bytes of NAME entries in the listing buffer
    uint32_t entries_left;
    uint32_t walk_offset;
    uint32_t name_offset;
    TAVU_DIR *local_dir;
    char local_name[TAVU_SFTP_LOCAL_NAME_SIZE];
    char entry_path[TAVU_SFTP_ENTRY_PATH_SIZE]; // the path a multiple-file command acts on
    char walk_path[TAVU_SFTP_ENTRY_PATH_SIZE];  // the remote entry whose attributes are fetched
    tavu_sftp_mem_block attr_block;
    tavu_sftp_mem_block status_block;
    uint8_t *default_attr_storage;
    uint8_t *default_status_storage;
    char remote_work_dir[TAVU_SFTP_REMOTE_DIR_SIZE];
    char local_work_dir[TAVU_SFTP_LOCAL_DIR_SIZE];
    char process_dir[TAVU_SFTP_LOCAL_DIR_SIZE];
    char drive_prefix[2]; // zeros where paths have no drive
};

// A new context for an SSH session, or NULL (error word pushed). Clears the
// calling thread's error ring first.
tavu_sftp_ctx *tavu_sftp_create_context(tavu_ssh_session_ctx *session);
// Releases the context and sets *ctx to NULL; 14008 for a NULL pointer or
// context. Caller-installed result blocks are not freed.
void tavu_sftp_free_context(tavu_sftp_ctx **ctx);

enum { TAVU_SFTP_RESET_FULL = 0, TAVU_SFTP_RESET_IDLE = 1 };
// Mode 1: back to idle; mode 0: full reset (channel released, state 0,
// counters zeroed).
void tavu_sftp_reset_context(tavu_sftp_ctx *ctx, int mode);
// Releases the context's SFTP channel, if any. The channel layer provides
// the release; connect is the only place that creates a channel.
void tavu_sftp_release_channel(tavu_sftp_ctx *ctx);

// 0 when result is 0; otherwise applies the failure rule with the newest
// word on the calling thread's ring (left on the ring) and returns -1.
int tavu_sftp_classify_error(tavu_sftp_ctx *ctx, int result);

// The first check of every single-file command: 0; -1 for a NULL context or
// name (14008) or a context not yet connected (14007); -12 for an empty
// name (14008).
int tavu_sftp_check_input(tavu_sftp_ctx *ctx, const char *name);

// Appends one "Error code: ..." line per word of the calling thread's ring,
// newest first, to text (which holds used characters of its 2,048 bytes);
// returns the new length. The ring is kept.
uint32_t tavu_sftp_build_error_causes(char *text, uint32_t used);

// The start of a command: from idle, clears the stop flag, keeps the inputs
// and enters state/startMinor; in the command's own state, the inputs must
// be those kept (pointers and lengths), else 14014 and mismatchText; in any
// other state 14013 and wrongText. 0 to run the command, -1 refused (the
// context unchanged).
int tavu_sftp_begin_command(tavu_sftp_ctx *ctx, int32_t state, uint32_t startMinor, const void *first,
                            uint32_t firstLen, const void *second, uint32_t secondLen, const char *mismatchText,
                            const char *wrongText);

// The end of a failed command: the failure rule, then the failure text
// (which ends in "Possible causes:\n"; callers pass "null" for a missing
// name) and the causes lines in the SSH session's causes field, logged at
// level 2. Returns -1.
int tavu_sftp_command_failed(tavu_sftp_ctx *ctx, int result, const char *fmt, ...)
    __attribute__((format(TAVU_PRINTF_FORMAT, 3, 4)));

#endif

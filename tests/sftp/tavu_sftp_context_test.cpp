// SFTP context life cycle, the two resets, the failure rule and the frame
// of a command.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_context.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "support/test_free_watch.h"
#include "support/test_support.h"

namespace {

// Builds a string from the whole byte range of a captured block, so a zero byte ahead of the
// marker does not end the search. An empty list also gives false, so a caller that expects false
// must check separately that something was captured.
bool anyFreedBlockHolds(const std::string &marker) {
    for (const auto &b : tavu_test::freedBlocks)
        if (std::string(b.begin(), b.end()).find(marker) != std::string::npos) return true;
    return false;
}

// The ring is seeded with another code first, so comparing it with a one-element vector proves two
// things: the old word is gone and the refusal pushed exactly one new one.
TEST(TavuSftpContext, CreationNeedsASession) {
    tavu_test::LogCapture log;
    tavu_ssh_error_push(1, 1); // cleared first
    EXPECT_EQ(nullptr, tavu_sftp_create_context(nullptr));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, tavu_test::ringCodes());
    EXPECT_TRUE(log.has("SSH session context is NULL"));
}

TEST(TavuSftpContext, NewContextStartsUnconnectedWithItsBuffers) {
    tavu_test::SftpContext c;
    tavu_sftp_ctx *ctx = c.get();
    EXPECT_EQ(TAVU_SFTP_STATE_NONE, ctx->state);
    EXPECT_EQ(c.session(), ctx->session);
    EXPECT_EQ(nullptr, ctx->channel);
    EXPECT_EQ(33792u, ctx->recv_capacity);
    EXPECT_NE(nullptr, ctx->recv_buffer);
    EXPECT_EQ(256u, ctx->local_path_capacity);
    EXPECT_EQ(256u, ctx->remote_path_capacity);
    EXPECT_EQ(256u, ctx->name_capacity);
    // Both blocks must begin empty, with room for one entry, on the context's own default storage.
    // The two storage checks below tie each block to its own default, so swapping them would fail.
    for (const tavu_sftp_mem_block *b : {&ctx->attr_block, &ctx->status_block}) {
        EXPECT_EQ(1u, b->capacity);
        EXPECT_EQ(1024u, b->path_size);
        EXPECT_EQ(0u, b->head);
        EXPECT_EQ(0u, b->count);
    }
    EXPECT_EQ(ctx->default_attr_storage, ctx->attr_block.storage);
    EXPECT_EQ(ctx->default_status_storage, ctx->status_block.storage);
    EXPECT_NE(nullptr, ctx->locks[0]);
    EXPECT_NE(nullptr, ctx->locks[1]);
    EXPECT_EQ(0u, ctx->packet_log_on);
    EXPECT_EQ(nullptr, ctx->packet_cb);
}

// Fails the first allocation, then the second, and so on until creation succeeds. A null result
// must go with either an empty ring or the single malloc code. The limit of 40 only keeps the loop
// finite: if creation kept failing, the count at the end would be 39 and not 9.
TEST(TavuSftpContext, EveryFailedAllocationLeavesNothingBehind) {
    tavu_ssh_session_ctx *session = tavu_ssh_get_session_context(nullptr);
    ASSERT_NE(nullptr, session);
    int failures = 0;
    for (uint64_t k = 1; k < 40; k++) {
        tavu_sftp_mem_fail_after(k);
        tavu_sftp_ctx *ctx = tavu_sftp_create_context(session);
        // Turns the forced failure off before anything else allocates, whichever way the creation
        // went. The next pass arms it again with its own k.
        tavu_sftp_mem_fail_after(0);
        if (ctx != nullptr) {
            // Reached with k = 10, when nine allocations have each failed once and no tenth one is
            // left to fail.
            tavu_sftp_free_context(&ctx);
            break;
        }
        failures++;
        std::vector<uint32_t> pushed = tavu_test::ringCodes();
        // The context and its buffers report 14028; a lock that cannot be
        // created only logs.
        EXPECT_TRUE(pushed.empty() || pushed == std::vector<uint32_t>{TAVU_SFTP_ERR_MALLOC}) << k;
    }
    // A change in the number of allocations made by context creation changes this count, so the
    // number has to be updated together with that code.
    EXPECT_EQ(9, failures); // context, 6 buffers, 2 locks
    tavu_ssh_free_session_context(&session);
}

TEST(TavuSftpContext, ReleaseWipesTheBuffersAndClearsThePointer) {
    tavu_ssh_session_ctx *session = tavu_ssh_get_session_context(nullptr);
    tavu_sftp_ctx *ctx = tavu_sftp_create_context(session);
    ASSERT_NE(nullptr, ctx);
    const std::string sent = "sent-request-marker";
    const std::string got = "received-reply-marker";
    // The markers lie 100 and 200 bytes into the buffers, so a wipe that covers just the first
    // bytes would leave them to be found.
    std::memcpy(ctx->send_buffer + 100, sent.data(), sent.size());
    std::memcpy(ctx->recv_buffer + 200, got.data(), got.size());
    tavu_test::freedBlocks.clear();
    // The watch is on for the release alone. The strings sent and got hold the same text in memory
    // of their own, and that memory is freed at the end of the test, when the watch is off and
    // cannot produce a false match.
    tavu_test::freeWatch = true;
    tavu_sftp_free_context(&ctx);
    tavu_test::freeWatch = false;
    EXPECT_EQ(nullptr, ctx);
    // Without this check the two searches below would also pass if the watch had recorded nothing.
    EXPECT_FALSE(tavu_test::freedBlocks.empty());
    EXPECT_FALSE(anyFreedBlockHolds(sent));
    EXPECT_FALSE(anyFreedBlockHolds(got));
    EXPECT_TRUE(tavu_test::ringCodes().empty());

    // A pointer that holds NULL, and a NULL pointer, free nothing.
    tavu_test::LogCapture log;
    // ctx is NULL here because the release above cleared it, so this is the double release a
    // caller might make. It reports an invalid parameter and frees nothing.
    tavu_sftp_free_context(&ctx);
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, tavu_test::ringCodes());
    tavu_sftp_free_context(nullptr);
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INVALID_PARAM}, tavu_test::ringCodes());
    EXPECT_TRUE(log.has("Input parameter is not valid"));
    tavu_ssh_free_session_context(&session);
}

// A context in the middle of a download.
void dirty(tavu_sftp_ctx *ctx, int32_t state, void *localFile) {
    ctx->state = state;
    ctx->minor_state = 14;
    ctx->dir_state = 40;
    ctx->multi_state = 71;
    ctx->pending_kind = TAVU_SFTP_PENDING_READ;
    ctx->transfer_progress = 5000;
    // The field has two meanings, chosen by the state: an open file in a file transfer, or the
    // caller's buffer in a memory transfer. That is why the parameter is a void pointer and has to
    // match the state passed with it.
    ctx->local_file = localFile;
    ctx->file_handle_len = 4;
    std::memcpy(ctx->file_handle, "hndl", 4);
    ctx->dir_handle_len = 3;
    ctx->file_offset = 1234;
    ctx->content_count = 7;
    ctx->content_size = 8;
    ctx->stop_flag = 1;
    ctx->outstanding_count = 2;
    ctx->outstanding_ids[0] = 10;
    ctx->outstanding_ids[1] = 11;
    // Any non-null address will do, because a remembered input is compared by its address and
    // length.
    ctx->first_input = ctx;
    ctx->second_input = ctx;
    ctx->first_input_len = 3;
    ctx->second_input_len = 4;
    ctx->created_flag = 1;
    std::strcpy(ctx->local_path, "/l");
    std::strcpy(ctx->remote_path, "/r");
    std::strcpy(ctx->name, "n");
    ctx->kept_component = 1;
    ctx->reply_length = 99;
    ctx->bytes_read = 3;
    // The first number is bytes_received and the second is bytes_sent, as the checks after the
    // idle reset show.
    ctx->statistics = {100, 200};
    ctx->request_id = 42;
}

// Holds what both resets have in common and expects a context filled by dirty(), which sets the
// request id to 42. Fields that the resets treat differently, such as dir_state, reply_length and
// the statistics, are left to the calling test.
void expectCommandFieldsCleared(const tavu_sftp_ctx *ctx) {
    EXPECT_EQ(0u, ctx->pending_kind);
    EXPECT_EQ(0u, ctx->transfer_progress);
    EXPECT_EQ(nullptr, ctx->local_file);
    EXPECT_EQ(0u, ctx->file_handle_len);
    // dirty() put an 'h' in this byte, so a reset that cleared only the length would fail here.
    EXPECT_EQ(0, ctx->file_handle[0]);
    EXPECT_EQ(0u, ctx->dir_handle_len);
    EXPECT_EQ(0u, ctx->file_offset);
    EXPECT_EQ(0u, ctx->content_count);
    EXPECT_EQ(0u, ctx->content_size);
    EXPECT_EQ(0u, ctx->stop_flag);
    EXPECT_EQ(0u, ctx->outstanding_count);
    EXPECT_EQ(0u, ctx->outstanding_ids[0]);
    EXPECT_EQ(0u, ctx->outstanding_ids[1]);
    EXPECT_EQ(nullptr, ctx->first_input);
    EXPECT_EQ(nullptr, ctx->second_input);
    // dirty() sets these to 3, 4, 1 and 1. The values are too small to wrap, so the sum is zero
    // only if all four were cleared.
    EXPECT_EQ(0u, ctx->first_input_len + ctx->second_input_len + ctx->created_flag + ctx->kept_component);
    EXPECT_EQ('\0', ctx->local_path[0]);
    EXPECT_EQ('\0', ctx->remote_path[0]);
    EXPECT_EQ('\0', ctx->name[0]);
    EXPECT_EQ(42u, ctx->request_id); // request ids run on for the context's life
}

TEST(TavuSftpContext, BackToIdleKeepsCountersAndDirectoryReading) {
    tavu_test::SftpContext c;
    std::string path = tavu_test::makeTempDir("tavu_sftp_ctx_") + "/local";
    TAVU_FILE *f = nullptr;
    // A real open file is needed because the reset closes whatever local_file holds when the state
    // is GET_FILE.
    ASSERT_EQ(0, tavu_sftp_fopen(&f, path.c_str(), "wb"));
    dirty(c.get(), TAVU_SFTP_STATE_GET_FILE, f);
    tavu_sftp_reset_context(c.get(), TAVU_SFTP_RESET_IDLE); // closes f
    expectCommandFieldsCleared(c.get());
    // A reply cut by a time-out is continued by the next read.
    EXPECT_EQ(99u, c->reply_length);
    EXPECT_EQ(3u, c->bytes_read);
    EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c->state);
    EXPECT_EQ(0u, c->minor_state);
    // The directory and multi-file states outlive a single command's reset, so a larger operation
    // can go on after one of its commands has ended. Only the minor state goes back to zero.
    EXPECT_EQ(40u, c->dir_state);
    EXPECT_EQ(71u, c->multi_state);
    EXPECT_EQ(100u, c->statistics.bytes_received);
    EXPECT_EQ(200u, c->statistics.bytes_sent);
    std::remove(path.c_str());
}

TEST(TavuSftpContext, FullResetForgetsEverything) {
    tavu_test::SftpContext c;
    // In a memory transfer the field holds the caller's buffer, which must
    // not be closed as a file.
    char callerBuffer[16] = {};
    for (int32_t state : {TAVU_SFTP_STATE_PUT_CONTENT, TAVU_SFTP_STATE_GET_CONTENT}) {
        SCOPED_TRACE(state);
        // Filled again in each pass, since the reset of the pass before has cleared the fields and
        // a second reset would otherwise have nothing to prove.
        dirty(c.get(), state, callerBuffer);
        // The listing comes from the client's own allocator because the full reset releases it as
        // well as clearing the pointer and the capacity.
        ASSERT_EQ(0, tavu_sftp_malloc(&c->listing, 64));
        c->listing_capacity = 64;
        tavu_sftp_reset_context(c.get(), TAVU_SFTP_RESET_FULL);
        expectCommandFieldsCleared(c.get());
        EXPECT_EQ(0u, c->reply_length + c->bytes_read);
        EXPECT_EQ(TAVU_SFTP_STATE_NONE, c->state);
        EXPECT_EQ(0u, c->minor_state + c->dir_state + c->multi_state);
        EXPECT_EQ(nullptr, c->listing);
        EXPECT_EQ(0u, c->listing_capacity);
        EXPECT_EQ(0u, c->statistics.bytes_received);
        EXPECT_EQ(0u, c->statistics.bytes_sent);
        EXPECT_EQ(nullptr, c->channel);
    }
}

TEST(TavuSftpContext, FailureRuleDecidesWhatTheContextKeeps) {
    // KEEP leaves the state and minor state alone so the command can be called again. IDLE ends
    // the command but keeps the directory state and the statistics. FULL takes the context back to
    // unconnected.
    enum Outcome { KEEP, IDLE, FULL };
    struct Case {
        int32_t state;
        uint32_t code; // 0: nothing on the ring
        Outcome outcome;
    };
    const int32_t GET = TAVU_SFTP_STATE_GET_FILE;
    const int32_t CONNECTING = TAVU_SFTP_STATE_CONNECTING;
    const int32_t DISCONNECTING = TAVU_SFTP_STATE_DISCONNECTING;
    // The outcome depends on the state as well as the code. Code 7029 sends a download back to
    // idle but resets a connect fully, and the client's own pending code keeps a download's place
    // but not a connect's, while 2004 keeps both.
    const Case cases[] = {
        // Pending and time-out codes of the SSH client keep the place, also
        // while connecting.
        {GET, 2001, KEEP},
        {GET, 2002, KEEP},
        {GET, 2003, KEEP},
        {GET, 2004, KEEP},
        {CONNECTING, 2004, KEEP},
        {DISCONNECTING, 2001, KEEP},
        // Codes after which the session is gone.
        {GET, 3001, FULL},
        {GET, 3018, FULL},
        {GET, 3022, FULL},
        {GET, 4008, FULL},
        {GET, 4009, FULL},
        {GET, 4010, FULL},
        {GET, 4012, FULL},
        {GET, 4013, FULL},
        {GET, 7004, FULL},
        {GET, 7022, FULL},
        {GET, 7023, FULL},
        // Other SSH codes end only the command, unless connecting or
        // disconnecting.
        {GET, 4011, IDLE},
        {GET, 7029, IDLE},
        {GET, 1001, IDLE},
        {GET, 13010, IDLE},
        {GET, 13011, IDLE},
        {CONNECTING, 7029, FULL},
        {DISCONNECTING, 5001, FULL},
        // The SFTP client's own codes.
        {GET, TAVU_SFTP_ERR_COMMAND_TIMEOUT, IDLE},
        {GET, TAVU_SFTP_ERR_PENDING, KEEP},
        {GET, TAVU_SFTP_ERR_STOPPED_PENDING, KEEP},
        {GET, TAVU_SFTP_ERR_STOPPED, IDLE},
        {GET, TAVU_SFTP_ERR_STATUS_NO_CONNECTION, FULL},
        {GET, TAVU_SFTP_ERR_STATUS_CONNECTION_LOST, FULL},
        {GET, TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, IDLE},
        {CONNECTING, TAVU_SFTP_ERR_VERSION, FULL},
        {CONNECTING, TAVU_SFTP_ERR_PENDING, FULL},
        {DISCONNECTING, TAVU_SFTP_ERR_UNEXPECTED_PACKET, IDLE},
        // Public API codes count as others.
        {GET, 25003, IDLE},
        // Nothing on the ring.
        {GET, 0, IDLE},
        {CONNECTING, 0, FULL},
    };
    tavu_test::SftpContext c;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.state) + "/" + std::to_string(k.code));
        // One context serves all rows, so the fields are set again before each. Minor state 13
        // tells KEEP from the other two outcomes; directory state 40 and the 5 received bytes tell
        // IDLE from FULL.
        c->state = k.state;
        c->minor_state = 13;
        c->dir_state = 40;
        c->statistics = {5, 6};
        tavu_ssh_error_clear();
        if (k.code != 0) tavu_ssh_error_push(77, k.code);
        // Whole words are compared, not just codes, so a change to the other number pushed with
        // the code would show too.
        std::vector<uint32_t> before = ringWords();
        EXPECT_EQ(-1, tavu_sftp_classify_error(c.get(), -1));
        EXPECT_EQ(before, ringWords()); // the word is looked at, not taken
        switch (k.outcome) {
        case KEEP:
            EXPECT_EQ(k.state, c->state);
            EXPECT_EQ(13u, c->minor_state);
            break;
        case IDLE:
            EXPECT_EQ(TAVU_SFTP_STATE_IDLE, c->state);
            EXPECT_EQ(0u, c->minor_state);
            EXPECT_EQ(40u, c->dir_state);
            EXPECT_EQ(5u, c->statistics.bytes_received);
            break;
        case FULL:
            EXPECT_EQ(TAVU_SFTP_STATE_NONE, c->state);
            EXPECT_EQ(0u, c->dir_state);
            EXPECT_EQ(0u, c->statistics.bytes_received);
            break;
        }
    }
    // A success changes nothing.
    c->state = GET;
    c->minor_state = 13;
    // The ring is still empty from the last row, and a download that failed with an empty ring
    // goes to idle. The state and minor state are therefore kept because of the zero result alone.
    EXPECT_EQ(0, tavu_sftp_classify_error(c.get(), 0));
    EXPECT_EQ(GET, c->state);
    EXPECT_EQ(13u, c->minor_state);
}

// States 0 and 1 count as not established, while 3 and 6 are accepted. An empty name gives -12
// where a null one gives -1, although both push the same code, so a caller can tell them apart
// only by the result.
TEST(TavuSftpContext, InputCheckOfSingleFileCommands) {
    tavu_test::SftpContext c;
    struct Case {
        tavu_sftp_ctx *ctx;
        int32_t state;
        const char *name;
        int result;
        uint32_t code;
    };
    const Case cases[] = {
        {nullptr, 3, "a", -1, TAVU_SFTP_ERR_INVALID_PARAM},
        {c.get(), 3, nullptr, -1, TAVU_SFTP_ERR_INVALID_PARAM},
        {c.get(), 0, "a", -1, TAVU_SFTP_ERR_NOT_ESTABLISHED},
        {c.get(), 1, "a", -1, TAVU_SFTP_ERR_NOT_ESTABLISHED},
        {c.get(), 3, "", -12, TAVU_SFTP_ERR_INVALID_PARAM},
        {c.get(), 3, "a", 0, 0},
        {c.get(), 6, "a", 0, 0},
    };
    for (const Case &k : cases) {
        tavu_ssh_error_clear();
        // Set through c even in the row that passes a null context, where it has no effect on the
        // call.
        c->state = k.state;
        EXPECT_EQ(k.result, tavu_sftp_check_input(k.ctx, k.name));
        // Code 0 stands for an empty ring, so it becomes an empty vector and not a vector holding
        // a zero.
        EXPECT_EQ(k.code == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{k.code}, tavu_test::ringCodes());
    }
}

TEST(TavuSftpContext, RepeatedCallMustPassTheSameInputs) {
    tavu_test::SftpContext c;
    tavu_test::LogCapture log;
    char path[] = "dir/file";
    char copy[] = "dir/file";
    c->state = TAVU_SFTP_STATE_IDLE;
    c->stop_flag = 1;
    // Starting from idle records the command, its first minor state and the addresses and lengths
    // of its inputs. It also drops the stop flag set above, so a stop left from earlier does not
    // end the new command.
    ASSERT_EQ(0, tavu_sftp_begin_command(c.get(), TAVU_SFTP_STATE_DELETE_FILE, TAVU_SFTP_MINOR_START, path, 8, nullptr,
                                         0, "Send the previously sent input again", "Invalid command"));
    EXPECT_EQ(TAVU_SFTP_STATE_DELETE_FILE, c->state);
    EXPECT_EQ(6u, c->minor_state);
    EXPECT_EQ(0u, c->stop_flag);
    EXPECT_EQ(path, c->first_input);
    EXPECT_EQ(8u, c->first_input_len);

    // The command got as far as minor state 31, then a pending return.
    c->minor_state = 31;
    // The same call again is taken as a continuation: it succeeds without going back to the start,
    // and the minor state stays at 31.
    EXPECT_EQ(0, tavu_sftp_begin_command(c.get(), TAVU_SFTP_STATE_DELETE_FILE, TAVU_SFTP_MINOR_START, path, 8, nullptr,
                                         0, "Send the previously sent input again", "Invalid command"));
    EXPECT_EQ(31u, c->minor_state);

    // An equal string at another address, or another length, is another input.
    struct Case {
        const void *first;
        uint32_t len;
        const void *second;
    };
    // Each case changes one thing: the address of the first input, its length, or the second input
    // from null to a pointer.
    for (const Case &k : {Case{copy, 8, nullptr}, Case{path, 7, nullptr}, Case{path, 8, copy}}) {
        // Both are emptied, or the code and log line of the case before could satisfy the checks
        // of this one.
        tavu_ssh_error_clear();
        log.clear();
        EXPECT_EQ(-1,
                  tavu_sftp_begin_command(c.get(), TAVU_SFTP_STATE_DELETE_FILE, TAVU_SFTP_MINOR_START, k.first, k.len,
                                          k.second, 0, "Send the previously sent input again", "Invalid command"));
        EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_INPUT_CHANGED}, tavu_test::ringCodes());
        EXPECT_TRUE(log.has("Send the previously sent input again"));
        // The refusal must leave the pending command as it was, so that a later call with the
        // right inputs can still finish it.
        EXPECT_EQ(TAVU_SFTP_STATE_DELETE_FILE, c->state);
        EXPECT_EQ(31u, c->minor_state);
        EXPECT_EQ(path, c->first_input);
    }

    // Another command while this one is pending.
    tavu_ssh_error_clear();
    // The inputs match the pending command's, so only the command differs, and the code must be
    // the one for a wrong command and not for changed input.
    EXPECT_EQ(-1, tavu_sftp_begin_command(c.get(), TAVU_SFTP_STATE_MKDIR, TAVU_SFTP_MINOR_START, path, 8, nullptr, 0,
                                          "Send the previously sent input again", "Invalid command"));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_WRONG_COMMAND}, tavu_test::ringCodes());
    EXPECT_TRUE(log.has("Invalid command"));
    EXPECT_EQ(TAVU_SFTP_STATE_DELETE_FILE, c->state);
    EXPECT_EQ(31u, c->minor_state);
}

TEST(TavuSftpContext, PossibleCausesListTheRingNewestFirst) {
    tavu_test::SftpContext c;
    tavu_test::LogCapture log;
    tavu_ssh_error_clear();
    // Pushed oldest first, so the expected text lists them in reverse: 2004, 14040, 3018. The
    // middle one has no entry in the text table and is printed as Unknown.
    tavu_ssh_error_push(75, 3018);
    tavu_ssh_error_push(503, TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE);
    tavu_ssh_error_push(12, TAVU_SSH_ERR_TIMEOUT_READ);
    c->state = TAVU_SFTP_STATE_DELETE_FILE;
    EXPECT_EQ(-1, tavu_sftp_command_failed(c.get(), -1,
                                           "[SFTP CONTEXT :%p]API: tavu_sftp_delete_file- Delete failed for remote "
                                           "file: %s. Possible causes:\n",
                                           static_cast<void *>(c.get()), "null"));
    char head[128];
    std::snprintf(head, sizeof head, "[SFTP CONTEXT :%p]API: tavu_sftp_delete_file- Delete failed",
                  static_cast<void *>(c.get()));
    const std::string want = std::string(head) +
                             " for remote file: null. Possible causes:\n"
                             "Error code: 2004, Error Description: Timeout error for packet read\n"
                             "Error code: 14040, Error Description: Unknown\n"
                             "Error code: 3018, Error Description: Socket connection reset by peer, causes session "
                             "to disconnect\n";
    // The same finished text goes to the session's causes buffer and to the log, and the ring
    // still holds its three words afterwards.
    EXPECT_EQ(want, std::string(c.session()->causes));
    EXPECT_TRUE(log.has(want));
    EXPECT_EQ(3u, ringWords().size());
    // The newest word, a time-out, kept the command's place.
    EXPECT_EQ(TAVU_SFTP_STATE_DELETE_FILE, c->state);

    // Lines that no longer fit below 2,047 characters are left out whole.
    tavu_ssh_error_clear();
    for (int i = 0; i < 20; i++) tavu_ssh_error_push(1, 3014); // the longest text
    char text[TAVU_SSH_CAUSES_SIZE] = {};
    uint32_t used = tavu_sftp_build_error_causes(text, 0);
    // The returned length does not count the terminating zero.
    EXPECT_EQ(std::strlen(text), used);
    EXPECT_LE(used, 2047u);
    std::string all(text);
    EXPECT_EQ('\n', all.back());
    size_t lines = 0;
    for (char ch : all) lines += ch == '\n';
    const std::string one = std::string("Error code: 3014, Error Description: ") + tavu_ssh_error_text(3014) + "\n";
    // Integer division gives the number of whole lines that fit. With a line of 120 characters it
    // would be 17 lines and 2,040 characters, as an eighteenth would reach 2,160. The text must be
    // long enough for 20 lines not to fit, which takes at least 103 characters a line.
    EXPECT_EQ(2047 / one.size(), lines);
    EXPECT_EQ(20u, ringWords().size());
}

} // namespace

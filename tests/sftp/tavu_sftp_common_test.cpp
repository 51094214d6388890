// Reply checks on hand-made replies: the damaged and unusual ones a real
// server does not send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;

// A STATUS reply (request id 7) with a message and an empty language tag.
Bytes status(uint32_t code, const std::string &message) {
    // Replies here begin at the type byte, without the length field that requests carry.
    Bytes b = {101, 0, 0, 0, 7};
    // Highest byte first: the shifts 24, 16, 8 and 0 turn code 3 into 00 00 00 03.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(code >> s));
    uint32_t n = static_cast<uint32_t>(message.size());
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(n >> s));
    b.insert(b.end(), message.begin(), message.end());
    // The length of the empty language tag. A reply built here is 17 bytes plus the message.
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

// A HANDLE reply carrying n bytes.
Bytes handle(uint32_t n) {
    // Nine bytes come before the handle: type, id and length. The length written is the real one;
    // tests that need a false one cut the reply afterwards.
    Bytes b = {102,
               0,
               0,
               0,
               7,
               static_cast<uint8_t>(n >> 24),
               static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n)};
    // Counting bytes show a copy that starts at the wrong place. The first is 0, so code that took
    // the handle for a C string would lose it.
    for (uint32_t i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(i));
    return b;
}

class SftpReplyTest : public ::testing::Test {
  protected:
    // The ring belongs to the thread and outlives a test, while the context is new for each one.
    // Clearing here also drops what creating the context may have pushed.
    void SetUp() override { tavu_ssh_error_clear(); }
    std::string format(const Bytes &reply) {
        char text[TAVU_SFTP_STATUS_TEXT_SIZE];
        std::memset(text, 0, sizeof text);
        // ctx_.reply copies the bytes into the receive buffer and returns their length. Arguments
        // are evaluated before the call, so the buffer is filled by the time the function reads
        // it.
        int n = tavu_sftp_format_status(text, ctx_.get(), ctx_.reply(reply));
        // The return value is the text length without the terminator, also when the text was cut.
        EXPECT_EQ(static_cast<int>(std::strlen(text)), n);
        return text;
    }
    tavu_test::SftpContext ctx_;
};

TEST_F(SftpReplyTest, StatusTexts) {
    const std::string head = "SFTP packet received type : TAVU_SSH_FXP_STATUS,Status Code : ";
    EXPECT_EQ(head + "2, Status string: TAVU_SSH_FX_NO_SUCH_FILE, Reason: No such file",
              format(status(2, "No such file")));
    EXPECT_EQ(head + "32, Status string: Unknown, Reason: x", format(status(32, "x")));
    // An empty message: 13 bytes before the language tag, no reason.
    Bytes empty = status(4, "");
    // 13 is type 1 + id 4 + code 4 + message length 4, so the reply ends right where the message
    // would begin.
    empty.resize(13);
    EXPECT_EQ(head + "4, Status string: TAVU_SSH_FX_FAILURE", format(empty));
    // A message longer than the reply holds is cut to what is there.
    Bytes cut = hex("65 00000007 00000001 00000064 616263");
    // The message length claims 0x64 = 100 bytes and three are there. The formatter has to limit
    // the copy by the reply length.
    EXPECT_EQ(head + "1, Status string: TAVU_SSH_FX_EOF, Reason: abc", format(cut));
    // A long message fills the text up to 1,023 characters.
    std::string text = format(status(3, std::string(3000, 'm')));
    const std::string prefix = head + "3, Status string: TAVU_SSH_FX_PERMISSION_DENIED, Reason: ";
    // The prefix counts towards the 1,023 characters, so the message gets what the prefix leaves.
    EXPECT_EQ(prefix + std::string(1023 - prefix.size(), 'm'), text);
}

TEST_F(SftpReplyTest, StatusCodesBecomeErrorWords) {
    // Runs past 7 on purpose, to cover both sides of the last code that has an error word.
    for (uint32_t code = 0; code < 12; code++) {
        tavu_ssh_error_clear();
        tavu_sftp_push_status_error(code);
        if (code <= 7) {
            // The word is 14038 plus the code, so code 3 gives 14041. Code 0 pushes one as well,
            // which means callers must sort out success before they call this.
            EXPECT_EQ(std::vector<uint32_t>{14038 + code}, tavu_test::ringCodes()) << code;
        } else {
            EXPECT_TRUE(tavu_test::ringCodes().empty()) << code;
        }
    }
    struct Case {
        const char *name;
        Bytes reply;
        uint32_t expected;
        int result;
        std::vector<uint32_t> pushed;
    };
    // Success means that the code equals the expected one, not that it is 0: the first row expects
    // 1 (EOF) and gets it. The row with code 8 fails and leaves the ring empty, so a caller has to
    // go by the result and not by the ring. A code needs nine bytes of reply; the short row has
    // seven.
    const Case cases[] = {
        {"the expected code", status(1, "eof"), 1, 0, {}},
        {"another code", status(3, "denied"), 0, -1, {TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED}},
        {"a code beyond 7 pushes nothing", status(8, "unsupported"), 0, -1, {}},
        {"too short for a code", hex("65 00000007 0000"), 0, -1, {TAVU_SFTP_ERR_STATUS_BAD_MESSAGE}},
        {"not a status", handle(4), 0, -1, {TAVU_SFTP_ERR_UNEXPECTED_PACKET}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tavu_ssh_error_clear();
        EXPECT_EQ(c.result, tavu_sftp_check_status(ctx_.get(), ctx_.reply(c.reply), c.expected));
        EXPECT_EQ(c.pushed, tavu_test::ringCodes());
    }
}

TEST_F(SftpReplyTest, OnlyVersionThreeIsAccepted) {
    tavu_test::LogCapture log;
    EXPECT_EQ(0, tavu_sftp_process_version(ctx_.get(), ctx_.reply(hex("02 00000003"))));
    // Extensions after the version are ignored.
    EXPECT_EQ(0, tavu_sftp_process_version(ctx_.get(), ctx_.reply(hex("02 00000003 00000001 61 00000001 62"))));
    EXPECT_TRUE(tavu_test::ringCodes().empty());
    // The last reply is a STATUS with a 3 where a VERSION reply has its version. It is refused
    // because of its type, so the type must be checked before the number is trusted.
    for (const char *reply : {"02 00000004", "02 00000006", "02 0000", "65 00000003 00000000"}) {
        SCOPED_TRACE(reply);
        tavu_ssh_error_clear();
        EXPECT_EQ(-1, tavu_sftp_process_version(ctx_.get(), ctx_.reply(hex(reply))));
        EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_VERSION}, tavu_test::ringCodes());
    }
    // The log is not cleared between the replies, so this searches the lines of all of them.
    EXPECT_TRUE(log.anyContains("SFTP Version negotiation failed. Server version is : 6"));
}

TEST_F(SftpReplyTest, RealPathNeedsOneNameThatFits) {
    struct Case {
        const char *name;
        const char *reply;
        int result;
        std::vector<uint32_t> pushed;
    };
    // The room is 8 bytes including the terminator, so a name may have 7 characters; "/abcdefg"
    // has 8 and is refused. "name past the reply" claims 16 bytes where four follow. The second
    // row shows that nothing behind the first name is needed.
    const Case cases[] = {
        {"one name", "68 00000007 00000001 00000004 2f616263 00000000 00000000", 0, {}},
        {"long name and attributes not needed", "68 00000007 00000001 00000004 2f616263", 0, {}},
        {"two names",
         "68 00000007 00000002 00000001 61 00000000 00000000 00000001 62 00000000 00000000",
         -1,
         {TAVU_SFTP_ERR_NAME_COUNT}},
        {"no name", "68 00000007 00000000", -1, {TAVU_SFTP_ERR_NAME_COUNT}},
        {"name past the reply", "68 00000007 00000001 00000010 2f616263", -1, {TAVU_SFTP_ERR_STATUS_BAD_MESSAGE}},
        {"count missing", "68 00000007 0000", -1, {TAVU_SFTP_ERR_STATUS_BAD_MESSAGE}},
        {"a name as long as the room",
         "68 00000007 00000001 00000008 2f61626364656667",
         -1,
         {TAVU_SFTP_ERR_NAME_TOO_LONG}},
        {"another type", "66 00000007 00000001 61", -1, {TAVU_SFTP_ERR_UNEXPECTED_PACKET}},
        {"status", "65 00000007 00000003 00000000 00000000", -1, {TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tavu_ssh_error_clear();
        char dest[8];
        // A fill that appears in none of the names, so that any write to the destination shows.
        std::memset(dest, 'z', sizeof dest);
        EXPECT_EQ(c.result, tavu_sftp_process_realpath(ctx_.get(), ctx_.reply(hex(c.reply)), dest, sizeof dest));
        EXPECT_EQ(c.pushed, tavu_test::ringCodes());
        if (c.result == 0) {
            // All 8 bytes are compared: the four characters are followed by zeros to the end of
            // the room, not by one terminator and old content.
            EXPECT_EQ(0, std::memcmp("/abc\0\0\0\0", dest, 8));
        } else {
            // A failed reply must not touch the destination, not even with the part of a name that
            // would have fitted.
            EXPECT_EQ(std::string(8, 'z'), std::string(dest, 8));
        }
    }
}

TEST_F(SftpReplyTest, HandlesAreCheckedBeforeTheyAreKept) {
    // 256 is the longest handle accepted; 257 is among the refused ones below.
    for (uint32_t n : {1u, 4u, 256u}) {
        SCOPED_TRACE(n);
        tavu_ssh_error_clear();
        ASSERT_EQ(0, tavu_sftp_process_file_handle(ctx_.get(), ctx_.reply(handle(n))));
        ASSERT_EQ(n, ctx_->file_handle_len);
        // Skips the 9 bytes of type, id and length, to compare the handle alone.
        EXPECT_EQ(0, std::memcmp(handle(n).data() + 9, ctx_->file_handle, n));
        // The same reply goes through the directory variant, which keeps its own copy and length.
        ASSERT_EQ(0, tavu_sftp_process_dir_handle(ctx_.get(), ctx_.reply(handle(n))));
        ASSERT_EQ(n, ctx_->dir_handle_len);
        EXPECT_TRUE(tavu_test::ringCodes().empty());
    }
    // The loop left 256 in both lengths. They are set to 0 so that the checks below can tell if a
    // bad reply stored one.
    ctx_->file_handle_len = ctx_->dir_handle_len = 0;
    Bytes pastEnd = handle(16);
    // handle(16) is 25 bytes long. Cut to 20, it holds 11 of the 16 bytes it announces.
    pastEnd.resize(20);
    for (const Bytes &bad : {handle(257), handle(0), pastEnd}) {
        tavu_ssh_error_clear();
        EXPECT_EQ(-1, tavu_sftp_process_file_handle(ctx_.get(), ctx_.reply(bad)));
        EXPECT_EQ(-1, tavu_sftp_process_dir_handle(ctx_.get(), ctx_.reply(bad)));
        EXPECT_EQ(0u, ctx_->file_handle_len);
        EXPECT_EQ(0u, ctx_->dir_handle_len);
        // One word from each of the two calls, newest first; being equal, their order does not
        // show.
        EXPECT_EQ((std::vector<uint32_t>{TAVU_SFTP_ERR_STATUS_BAD_MESSAGE, TAVU_SFTP_ERR_STATUS_BAD_MESSAGE}),
                  tavu_test::ringCodes());
    }
    // Other reply types are unexpected packets.
    tavu_ssh_error_clear();
    // 0x67 is 103, a DATA reply. It gets a different reason code from a HANDLE reply with a bad
    // length.
    EXPECT_EQ(-1, tavu_sftp_process_file_handle(ctx_.get(), ctx_.reply(hex("67 00000007 00000000"))));
    EXPECT_EQ(-1, tavu_sftp_process_dir_handle(ctx_.get(), ctx_.reply(hex("67 00000007 00000000"))));
    EXPECT_EQ((std::vector<uint32_t>{TAVU_SFTP_ERR_UNEXPECTED_PACKET, TAVU_SFTP_ERR_UNEXPECTED_PACKET}),
              tavu_test::ringCodes());
    // A refused OPENDIR fails that one input and closes the directory state.
    tavu_ssh_error_clear();
    // Set by hand so that the change to TAVU_SFTP_DIR_NONE checked below can come from nothing but
    // the call.
    ctx_->dir_state = 37;
    EXPECT_EQ(TAVU_SFTP_INPUT_FAILED, tavu_sftp_process_dir_handle(ctx_.get(), ctx_.reply(status(3, "denied"))));
    EXPECT_EQ(TAVU_SFTP_DIR_NONE, ctx_->dir_state);
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED}, tavu_test::ringCodes());
}

TEST_F(SftpReplyTest, AttributeReplies) {
    tavu_test::LogCapture log;
    // The path is set first because the expected log texts for STATUS replies end with it.
    std::strcpy(ctx_->canonical_path, "/p");
    // Extended pairs are stepped over; the groups before them are kept.
    ASSERT_EQ(0, tavu_sftp_process_attrs(ctx_.get(),
                                         ctx_.reply(hex("69 00000007 80000005 00000000 00001000 000081ed 00000001 "
                                                        "00000001 61 00000001 62")),
                                         0));
    // The flags are kept as received, including the top bit for the extended pairs, although the
    // pairs themselves are not stored.
    EXPECT_EQ(0x80000005u, ctx_->attrs.flags);
    EXPECT_EQ(0x1000u, ctx_->attrs.size_low);
    EXPECT_EQ(0x81edu, ctx_->attrs.permissions);

    struct Case {
        const char *name;
        Bytes reply;
        int openSequence;
        std::vector<uint32_t> pushed;
        const char *logged;
    };
    // The third argument changes how the log line for a STATUS begins; result and error word
    // follow the same rule in both rows. The texts are matched as they are logged, spelling
    // included. The cut block announces a size, which needs 8 bytes, and has 2.
    const Case cases[] = {
        {"status",
         status(2, "No such file"),
         0,
         {TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE},
         "Received status message from server. Error String :\n\t\t SFTP packet received type : "
         "TAVU_SSH_FXP_STATUS,Status Code : 2, Status string: TAVU_SSH_FX_NO_SUCH_FILE, Reason: No such file, "
         "Canonical Path: /p"},
        {"status in the open sequence",
         status(3, "Permission denied"),
         1,
         {TAVU_SFTP_ERR_STATUS_PERMISSION_DENIED},
         "Status packet recieved.Error String :\n\t\t SFTP packet received type : TAVU_SSH_FXP_STATUS,Status Code : "
         "3, Status string: TAVU_SSH_FX_PERMISSION_DENIED, Reason: Permission denied, Canonical Path: /p"},
        {"block past the reply", hex("69 00000007 00000001 0000"), 0, {TAVU_SFTP_ERR_STATUS_BAD_MESSAGE}, nullptr},
        {"another type", handle(3), 0, {TAVU_SFTP_ERR_UNEXPECTED_PACKET}, "Unexpected packet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tavu_ssh_error_clear();
        log.clear();
        // Holds what the last good reply stored, so a failing reply is shown to keep older
        // attributes instead of clearing them.
        tavu_sftp_attrs before = ctx_->attrs;
        EXPECT_EQ(-1, tavu_sftp_process_attrs(ctx_.get(), ctx_.reply(c.reply), c.openSequence));
        EXPECT_EQ(c.pushed, tavu_test::ringCodes());
        EXPECT_EQ(0, std::memcmp(&before, &ctx_->attrs, sizeof before));
        // A null text means that the row makes no claim about the log.
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.anyContains(c.logged));
        }
    }
}

TEST_F(SftpReplyTest, ActionStatus) {
    tavu_test::LogCapture log;
    EXPECT_EQ(0, tavu_sftp_process_action_status(ctx_.get(), ctx_.reply(status(0, "Success"))));
    EXPECT_TRUE(log.has("Received status ok response"));
    // tavu_sftp_push_status_error(0) would push a word, so the success case has to return without
    // going through it.
    EXPECT_TRUE(tavu_test::ringCodes().empty());
    EXPECT_EQ(-1, tavu_sftp_process_action_status(ctx_.get(), ctx_.reply(status(4, "Failure"))));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_STATUS_FAILURE}, tavu_test::ringCodes());
    tavu_ssh_error_clear();
    // A HANDLE is well formed but does not answer an action, so the type alone makes it fail.
    EXPECT_EQ(-1, tavu_sftp_process_action_status(ctx_.get(), ctx_.reply(handle(2))));
    EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_UNEXPECTED_PACKET}, tavu_test::ringCodes());
    EXPECT_TRUE(log.has("Unexpected packet"));
}

} // namespace

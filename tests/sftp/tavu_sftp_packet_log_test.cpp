// The packet log: its switch and callback, the texts of requests and
// replies, and how long texts reach the library log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sftp/sftp_server_pipe.h"
#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_packet_log.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;

// One call of the log callback, kept by value so a test can compare it after the describing
// function has returned.
struct Packet {
    uint32_t type;
    uint32_t direction;
    std::string text;
};

// Matches the callback signature, with userData carrying the vector to fill. The strlen check
// holds the log to a terminated text with no embedded zero byte, whose length excludes the
// terminator. The text is copied, so later changes to the log's buffer cannot alter a stored
// packet.
int collect(uint32_t type, uint32_t direction, const char *text, uint32_t length, void *userData) {
    EXPECT_EQ(std::strlen(text), length);
    static_cast<std::vector<Packet> *>(userData)->push_back({type, direction, std::string(text, length)});
    return 0;
}

// Pointer text differs between platforms and runs, so expected texts are built at run time with %p
// instead of being fixed strings.
std::string ptr(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Appends in network byte order, highest byte first: 0x00000102 becomes 00 00 01 02. The shift
// count must stay signed, because the loop ends when it falls from 0 to -8.
void putU32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// SFTP strings are a four-byte length followed by the raw bytes with no terminator, so "a" becomes
// 00 00 00 01 61.
void putString(Bytes &b, const std::string &s) {
    putU32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A NAME reply with these file names, each with a long name and size-only
// attributes.
Bytes nameReply(const std::vector<std::string> &names) {
    // Packet type 104 and request id 9. Replies start at the type byte here, without the four-byte
    // packet length that requests carry.
    Bytes b = {104, 0, 0, 0, 9};
    putU32(b, static_cast<uint32_t>(names.size()));
    for (const std::string &n : names) {
        putString(b, n);
        putString(b, "-rw-r--r-- 1 u g 1 Jan 1 00:00 " + n);
        // Attribute flags of 1 announce only a size, which follows as a high and a low word. Each
        // entry therefore ends in 12 attribute bytes.
        putU32(b, 1);
        putU32(b, 0);
        putU32(b, 1);
    }
    return b;
}

// The NAME text as the log writes it.
std::string nameText(const void *ctx, const std::vector<std::string> &names) {
    std::string t = "SFTP Context : " + ptr(ctx) +
                    "\nSFTP packet received type : TAVU_SSH_FXP_NAME \nCount : " + std::to_string(names.size()) + "\n";
    // The count line above gives the full number of names, but at most ten entries are written
    // out. In the same way, Path Size is the full length even when the path is cut to its last
    // 1,024 characters.
    for (size_t i = 0; i < names.size() && i < 10; i++) {
        const std::string &n = names[i];
        std::string shown = n.size() > 1024 ? n.substr(n.size() - 1024) : n;
        t += std::to_string(i + 1) + ". Path Size : " + std::to_string(n.size()) + " \nPath : " + shown + " \n";
    }
    return t;
}

// Runs each packet through the describing functions with the log on and collect as callback, so a
// test compares one returned string. The context and the packet list live as long as the fixture,
// which keeps the registered pointers valid throughout a test.
class SftpPacketLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, tavu_set_sftp_packet_log(ctx_.get(), 1));
        ASSERT_EQ(0, tavu_set_sftp_packet_callback(ctx_.get(), &collect, &packets_));
    }
    // The text of one reply, through the callback.
    std::string reply(const Bytes &bytes) {
        // Drops packets of earlier calls, so the check for exactly one packet covers this reply
        // alone. When the callback is not called, the helper returns "<nothing>", which no real
        // packet text equals.
        packets_.clear();
        uint32_t len = ctx_.reply(bytes);
        tavu_sftp_describe_reply(ctx_->recv_buffer, ctx_.get(), len);
        if (packets_.empty()) return "<nothing>";
        EXPECT_EQ(1u, packets_.size());
        EXPECT_EQ(bytes[0], packets_[0].type);
        EXPECT_EQ(TAVU_SFTP_DIRECTION_RECEIVED, packets_[0].direction);
        return packets_[0].text;
    }
    // The text of the request a builder leaves in the send buffer.
    template <class F> std::string request(F build) {
        // The builder reports the packet size through total. That size must be stored in
        // send_length before describing, since the describing function receives only the context
        // and has no length argument.
        packets_.clear();
        uint32_t total = 0;
        EXPECT_EQ(0, build(ctx_->send_buffer, &total));
        ctx_->send_length = total;
        tavu_sftp_describe_request(ctx_.get());
        if (packets_.empty()) return "<nothing>";
        EXPECT_EQ(1u, packets_.size());
        // Requests begin with a four-byte packet length, so the type is at index 4, while a reply
        // has it at index 0.
        EXPECT_EQ(ctx_->send_buffer[4], packets_[0].type);
        EXPECT_EQ(TAVU_SFTP_DIRECTION_SENT, packets_[0].direction);
        return packets_[0].text;
    }
    std::string head() const { return "SFTP Context : " + ptr(ctx_.get()) + "\n"; }

    tavu_test::SftpContext ctx_;
    std::vector<Packet> packets_;
};

// Follows one context through on, on again, a bad value, off, and a failed allocation. The order
// matters: each step checks the state left by the one before.
TEST(TavuSftpPacketLog, SwitchAndCallbackSetters) {
    tavu_test::SftpContext c;
    tavu_test::LogCapture log;
    ASSERT_EQ(0, tavu_set_sftp_packet_log(c.get(), 1));
    EXPECT_EQ(1u, c->packet_log_on);
    EXPECT_EQ(4096u, c->log_text_capacity);
    char *first = c->log_text;
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(0, tavu_set_sftp_packet_log(c.get(), 1)); // the first buffer stays
    EXPECT_EQ(first, c->log_text);
    EXPECT_TRUE(log.has("tavu_set_sftp_packet_log passed with parameter 1"));

    // Empties the error ring first, so that a size of 1 proves the rejected call recorded exactly
    // one error. The low 16 bits of a ring word hold the error code.
    tavu_ssh_error_clear();
    EXPECT_EQ(-1, tavu_set_sftp_packet_log(c.get(), 2));
    EXPECT_EQ(1u, ringWords().size());
    EXPECT_EQ(TAVU_SFTP_ERR_INVALID_PARAM, ringWords()[0] & 0xFFFFu);
    // A rejected value leaves the switch as it was, here still on.
    EXPECT_EQ(1u, c->packet_log_on);
    EXPECT_TRUE(log.anyContains("tavu_set_sftp_packet_log failed due to invalid parameters , uiValue : 2, sftp "
                                "context : "));
    EXPECT_EQ(-1, tavu_set_sftp_packet_log(nullptr, 1));

    ASSERT_EQ(0, tavu_set_sftp_packet_log(c.get(), 0));
    EXPECT_EQ(0u, c->packet_log_on);
    EXPECT_EQ(nullptr, c->log_text);
    EXPECT_EQ(0u, c->log_text_capacity);

    // Makes the next library allocation fail. The switch has just been turned off and its buffer
    // released, so turning it on must allocate again; with a buffer still present, the failure
    // would not be reached. The 0 afterwards ends the forced failure before the remaining checks.
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(-1, tavu_set_sftp_packet_log(c.get(), 1));
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(TAVU_SFTP_ERR_MALLOC, ringWords()[0] & 0xFFFFu);
    EXPECT_EQ(0u, c->packet_log_on);

    // Only the address of data matters. No packet is described in this test, so collect never runs
    // and never treats the int as a vector.
    int data = 0;
    EXPECT_EQ(0, tavu_set_sftp_packet_callback(c.get(), &collect, &data));
    EXPECT_EQ(&data, c->packet_data);
    EXPECT_TRUE(log.has("sftp packet callback set successfully"));
    EXPECT_EQ(-1, tavu_set_sftp_packet_callback(nullptr, &collect, &data));
    EXPECT_TRUE(log.has("setting sftp packet callback failed due to invalid parameters"));
}

TEST_F(SftpPacketLogTest, RequestTexts) {
    const std::string h = head() + "SFTP packet sent type : ";
    std::strcpy(ctx_->canonical_path, "/canon");
    // The second byte is above 0x7F on purpose. The log prints handle bytes as sign-extended
    // 32-bit values, so 0x81 appears as 0xffffff81, while 'h' appears as 0x68.
    const uint8_t hnd[] = {'h', 0x81};
    EXPECT_EQ(h + "TAVU_SSH_FXP_INIT \nVersion : 3",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_init(b, t); }));
    // The open mode is printed in decimal: 0x1A is 16 + 8 + 2 = 26.
    EXPECT_EQ(h + "TAVU_SSH_FXP_OPEN\nPath size : 6\nPath : /canon\nOpen Mode : 26",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_open(b, t, 1, "/canon", 0x1A, 0644); }));
    EXPECT_EQ(h + "TAVU_SSH_FXP_CLOSE\nHandle Length : 2 \nHandle : 0x68 0xffffff81 ",
              request([&](uint8_t *b, uint32_t *t) { return tavu_sftp_build_close(b, t, 2, hnd, 2); }));
    EXPECT_EQ(h + "TAVU_SSH_FXP_READDIR\nHandle Length : 2 \nHandle : 0x68 0xffffff81 ",
              request([&](uint8_t *b, uint32_t *t) { return tavu_sftp_build_readdir(b, t, 2, hnd, 2); }));
    // The 64-bit offset is shown as two 32-bit halves: 0x100000002 gives High 1 and Low 2.
    EXPECT_EQ(h + "TAVU_SSH_FXP_READ\nHandle Length : 2 \nHandle : 0x68 0xffffff81 \nFile read/write offset : High - "
                  "1 Low - 2 \nFile read/write requested size : 31744 \n",
              request([&](uint8_t *b, uint32_t *t) {
                  return tavu_sftp_build_read(b, t, 3, hnd, 2, 0x100000002ull, TAVU_SFTP_READ_SIZE);
              }));
    EXPECT_EQ(h + "TAVU_SSH_FXP_WRITE\nHandle Length : 2 \nHandle : 0x68 0xffffff81 \nFile read/write offset : High "
                  "- 0 Low - 9 \nFile read/write requested size : 5 \n",
              request([&](uint8_t *b, uint32_t *t) { return tavu_sftp_build_write(b, t, 3, hnd, 2, 9, 5); }));
    // The old path's text comes from rename_source, not from the packet. With no source set it
    // reads "null", although the size, 4, is still that of "/old" in the request.
    EXPECT_EQ(h + "TAVU_SSH_FXP_RENAME \nOld Path Size: 4 \nOld Path : null \nNew Path Size: 6 \nNew Path : /canon \n",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_rename(b, t, 4, "/old", "/canon"); }));
    char source[] = "/old";
    ctx_->rename_source = source;
    EXPECT_EQ(h + "TAVU_SSH_FXP_RENAME \nOld Path Size: 4 \nOld Path : /old \nNew Path Size: 6 \nNew Path : /canon \n",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_rename(b, t, 4, "/old", "/canon"); }));
    // rename_source points to a local array, so it is reset before that array goes out of scope.
    ctx_->rename_source = nullptr;
    // The last argument of the stat builder is the packet type: 7 gives LSTAT here and 17 gives
    // STAT further down.
    EXPECT_EQ(h + "TAVU_SSH_FXP_LSTAT \nPath Size: 6 \nPath : /canon \n",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_stat(b, t, 5, "/canon", 7); }));
    EXPECT_EQ(h + "TAVU_SSH_FXP_SETSTAT \nPath Size: 6 \nPath : /canon \n",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_setstat(b, t, 5, "/canon", 6, 0600); }));
    EXPECT_EQ(h + "TAVU_SSH_FXP_MKDIR \nPath Size: 6 \nPath : /canon \n",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_mkdir(b, t, 5, "/canon", 6); }));
    // canonical_path still holds "/canon", yet the text shows ".", so REALPATH prints the path in
    // the request. OPENDIR does the same with "/dir".
    EXPECT_EQ(h + "TAVU_SSH_FXP_REALPATH \nPath Size: 1 \nPath : .",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_realpath(b, t, 6, "."); }));
    EXPECT_EQ(h + "TAVU_SSH_FXP_OPENDIR \nPath Size: 4 \nPath : /dir",
              request([](uint8_t *b, uint32_t *t) { return tavu_sftp_build_opendir(b, t, 6, "/dir", 4); }));

    // Long paths are shown by their last 1,024 characters.
    std::string longPath = "/" + std::string(1500, 'a') + std::string(1024, 'b');
    // The path has 1 + 1,500 + 1,024 = 2,525 characters. Its last 1,024 are all 'b', so a cut that
    // started one character early would show an 'a'.
    EXPECT_EQ(h + "TAVU_SSH_FXP_REALPATH \nPath Size: 2525 \nPath : " + std::string(1024, 'b'),
              request([&](uint8_t *b, uint32_t *t) { return tavu_sftp_build_realpath(b, t, 6, longPath.c_str()); }));
    std::strcpy(ctx_->canonical_path, longPath.c_str());
    EXPECT_EQ(h + "TAVU_SSH_FXP_STAT \nPath Size: 2525 \nPath : " + std::string(1024, 'b') + " \n",
              request([&](uint8_t *b, uint32_t *t) { return tavu_sftp_build_stat(b, t, 7, longPath.c_str(), 17); }));

    // Types the client never sends are not described.
    EXPECT_EQ("<nothing>", request([](uint8_t *b, uint32_t *t) {
                  int rc = tavu_sftp_build_close(b, t, 8, reinterpret_cast<const uint8_t *>("h"), 1);
                  b[4] = TAVU_SSH_FXP_FSTAT;
                  return rc;
              }));
}

TEST_F(SftpPacketLogTest, ReplyTexts) {
    const std::string h = head() + "SFTP packet received type : ";
    EXPECT_EQ(h + "TAVU_SSH_FXP_VERSION \nVersion : 3", reply(hex("02 00000003")));
    EXPECT_EQ(h + "TAVU_SSH_FXP_STATUS \nStatus Code : 2, Status string TAVU_SSH_FX_NO_SUCH_FILE\nError String Len : "
                  "12, Error String : No such file",
              reply(hex("65 00000007 00000002 0000000c 4e6f2073756368206669 6c65 00000000")));
    // Code 0x28 is 40, which has no name in the log's table. An empty message also leaves out the
    // whole "Error String" line.
    EXPECT_EQ(h + "TAVU_SSH_FXP_STATUS \nStatus Code : 40, Status string Unknown\n",
              reply(hex("65 00000007 00000028 00000000")));
    // A zero byte prints as a bare "0" without the 0x prefix, and 0x7f is the largest byte that is
    // not sign-extended.
    EXPECT_EQ(h + "TAVU_SSH_FXP_HANDLE\nHandle Length : 3 \nHandle : 0 0x7f 0xffffff80 ",
              reply(hex("66 00000007 00000003 007f80")));
    // A handle longer than the reply: only the bytes present are shown.
    EXPECT_EQ(h + "TAVU_SSH_FXP_HANDLE\nHandle Length : 9 \nHandle : 0x1 ", reply(hex("66 00000007 00000009 01")));
    EXPECT_EQ(h + "TAVU_SSH_FXP_DATA\nData Size received : 4\n", reply(hex("67 00000007 00000004 61626364")));
    // Flags 0x0f select all four groups, read in the order size, ids, permissions, times. Numbers
    // print in decimal, so 0x81a4 becomes 33188 and 0x3e8 becomes 1000. The next case sets only
    // flag 4, and the fields without a flag leave no line.
    EXPECT_EQ(h + "TAVU_SSH_FXP_ATTRS \nSize : High: 1 Low: 2 \nIds : UserId: 1000 GroupId: 100 \nPermission : 33188 "
                  "\nAcess time : 1500000000 ,Modified time : 1600000000 \n",
              reply(hex("69 00000007 0000000f 00000001 00000002 000003e8 00000064 000081a4 59682f00 5f5e1000")));
    EXPECT_EQ(h + "TAVU_SSH_FXP_ATTRS \nPermission : 16877 \n", reply(hex("69 00000007 00000004 000041ed")));
    // Type 0xc8 gets no name; its decimal value, 200, stands alone on the line.
    EXPECT_EQ(h + "200\n", reply(hex("c8 00000007")));

    // The long name sits in the middle. The entry "c" comes out right only if reading advances by
    // the full 3,024 bytes and not by the 1,024 shown.
    std::vector<std::string> names = {"a", std::string(2000, 'x') + std::string(1024, 'y'), "c"};
    EXPECT_EQ(nameText(ctx_.get(), names), reply(nameReply(names)));
    // A count of 1 stops after the first entry, whatever follows.
    Bytes one = nameReply({"only"});
    // Removes the last 5 of the entry's 12 attribute bytes, so the attributes are incomplete. The
    // text must still be whole, as the last entry's name does not depend on them.
    one.resize(one.size() - 5);
    EXPECT_EQ(nameText(ctx_.get(), {"only"}), reply(one));
}

// Each name has 1,001 characters and makes an entry of about 1,031. Ten of them pass 8,192 but
// stay below 12,288, so the 4,096-byte buffer ends at three times its first size.
TEST_F(SftpPacketLogTest, TextGrowsForNamesAndFailsWithoutMemory) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; i++) names.push_back(std::to_string(i) + std::string(1000, 'n'));
    EXPECT_EQ(nameText(ctx_.get(), names), reply(nameReply(names)));
    EXPECT_EQ(3u * 4096u, ctx_->log_text_capacity);

    // A fresh buffer that cannot grow: nothing is emitted.
    ASSERT_EQ(0, tavu_set_sftp_packet_log(ctx_.get(), 0));
    ASSERT_EQ(0, tavu_set_sftp_packet_log(ctx_.get(), 1));
    tavu_test::LogCapture log;
    tavu_sftp_mem_fail_after(1);
    std::string text = reply(nameReply(names));
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ("<nothing>", text);
    EXPECT_TRUE(log.has("Reallocation failed in packet dump log for size 8192"));
}

// The library log gets long texts in pieces of 1,792 characters.
class SftpPacketPiecesTest : public SftpPacketLogTest {
  protected:
    // A HANDLE reply whose text has exactly `length` characters (bytes
    // 0x80 and up print as 11 characters, 0x10 as 5, 0x01 as 4, 0 as 2).
    Bytes handleOfText(size_t length) {
        const std::string fixed =
            head() + "SFTP packet received type : TAVU_SSH_FXP_HANDLE\nHandle Length : 256 \nHandle : ";
        // The fixed part contains the pointer, so what the handle must fill is known only at run
        // time. A length shorter than the fixed part would wrap around and find no match. With a
        // 14-character pointer the fixed part is 108, so 1,792 leaves 1,684: 68 bytes of 0x80, 184
        // of 0x10 and 4 of 0x01 give 748 + 920 + 16.
        size_t want = length - fixed.size();
        const int n = 256;
        for (int a = 0; a <= n; a++)
            for (int b = 0; a + b <= n; b++)
                for (int c = 0; a + b + c <= n; c++) {
                    size_t sum = 11u * a + 5u * b + 4u * c + 2u * (n - a - b - c);
                    if (sum != want) continue;
                    Bytes r = {102, 0, 0, 0, 7, 0, 0, 1, 0};
                    r.insert(r.end(), a, 0x80);
                    r.insert(r.end(), b, 0x10);
                    r.insert(r.end(), c, 0x01);
                    // Zeros fill up the rest, so the handle has 256 bytes for every mix, matching
                    // the length 00 00 01 00 in the header and the "256" in the fixed text.
                    r.insert(r.end(), n - a - b - c, 0x00);
                    return r;
                }
        ADD_FAILURE() << "no handle gives " << length;
        return {};
    }
    // The library log lines the text of a reply becomes.
    std::vector<std::string> logged(const Bytes &r, std::string *text) {
        *text = reply(r);
        // The same reply is described twice: first through the callback for the full text, then
        // without one, which sends the text to the library log. The capture starts only after the
        // switch, and the callback is restored at the end so that a test can call this helper
        // again.
        EXPECT_EQ(0, tavu_set_sftp_packet_callback(ctx_.get(), nullptr, nullptr));
        tavu_test::LogCapture log;
        uint32_t len = ctx_.reply(r);
        tavu_sftp_describe_reply(ctx_->recv_buffer, ctx_.get(), len);
        // The packet texts, not the attribute walk's debug lines.
        std::vector<std::string> lines;
        // Every logged packet piece starts with a line feed, which tells it apart from the other
        // lines.
        for (const std::string &l : log.lines())
            if (!l.empty() && l[0] == '\n') lines.push_back(l);
        EXPECT_EQ(0, tavu_set_sftp_packet_callback(ctx_.get(), &collect, &packets_));
        return lines;
    }
    // Pieces after the first repeat the context, so each can be matched to its connection. The
    // first needs only a line feed, as the text itself opens with the context.
    std::string later() const { return "\nSFTP Context : " + ptr(ctx_.get()) + "\n "; }
};

TEST_F(SftpPacketPiecesTest, ShortTextIsOneMessage) {
    std::string text;
    std::vector<std::string> lines = logged(handleOfText(1792), &text);
    ASSERT_EQ(1792u, text.size());
    EXPECT_EQ(std::vector<std::string>{"\n" + text}, lines);
}

// The rest is the single space after the last handle byte. It is still logged, since only line
// feeds are trimmed from the end.
TEST_F(SftpPacketPiecesTest, OneCharacterMoreIsAPieceAndARest) {
    std::string text;
    std::vector<std::string> lines = logged(handleOfText(1793), &text);
    ASSERT_EQ(1793u, text.size());
    EXPECT_EQ((std::vector<std::string>{"\n" + text.substr(0, 1792), later() + text.substr(1792)}), lines);
}

TEST_F(SftpPacketPiecesTest, LongTextIsCutAndTrailingNewlinesGo) {
    // NAME texts, which end in a line feed, of exactly the asked length.
    auto namesFor = [&](size_t length) {
        std::vector<std::string> names;
        // Entries of about 530 characters until fewer than 1,000 are left.
        while (nameText(ctx_.get(), names).size() + 1000 < length) names.push_back(std::string(500, 'q'));
        names.push_back(std::string(100, 'z')); // from 100 to 999 each more character adds one
        while (nameText(ctx_.get(), names).size() < length && names.back().size() < 999) names.back() += 'z';
        // The method works only while no more than ten names are needed, as further ones add no
        // entry text. With a 14-character pointer, 5,000 takes eight names of 500, reaching 4,319,
        // then a ninth entry of 29 fixed characters and 652 of 'z'.
        EXPECT_EQ(length, nameText(ctx_.get(), names).size());
        return names;
    };
    std::string text;
    std::vector<std::string> lines = logged(nameReply(namesFor(5000)), &text);
    ASSERT_EQ(5000u, text.size());
    ASSERT_EQ('\n', text.back());
    // 5,000 splits into 1,792 + 1,792 + 1,416, and the last piece loses its final line feed,
    // leaving 1,415.
    EXPECT_EQ((std::vector<std::string>{"\n" + text.substr(0, 1792), later() + text.substr(1792, 1792),
                                        later() + text.substr(3584, 1415)}),
              lines);

    // A rest made only of the final line feed is not logged.
    lines = logged(nameReply(namesFor(1792 * 2 + 1)), &text);
    ASSERT_EQ(3585u, text.size());
    EXPECT_EQ((std::vector<std::string>{"\n" + text.substr(0, 1792), later() + text.substr(1792, 1792)}), lines);
}

// A set callback replaces the library log for packet texts; they do not go to both.
TEST_F(SftpPacketLogTest, CallbackKeepsTextsOutOfTheLibraryLog) {
    tavu_test::LogCapture log;
    reply(hex("02 00000003"));
    EXPECT_EQ(1u, packets_.size());
    EXPECT_FALSE(log.anyContains("TAVU_SSH_FXP_VERSION"));
}

TEST_F(SftpPacketLogTest, NameReplyOfARealServerShowsTenEntries) {
    namespace fs = std::filesystem;
    std::string dir = fs::canonical(tavu_test::makeTempDir("tavu_sftp_log_")).string();
    // Fifty files plus "." and ".." give the 52 names expected below, which the server must
    // deliver in a single reply.
    for (int i = 0; i < 50; i++) std::ofstream(dir + "/entry_" + std::to_string(i)) << i;
    tavu_test::SftpServerPipe server;
    if (!server.start(dir)) FAIL() << "OpenSSH's sftp-server is missing (scripts/test installs openssh-server)";
    uint32_t total = 0;
    // The protocol requires INIT before any other request, and the directory can be read only with
    // the handle that OPENDIR returns.
    ASSERT_EQ(0, tavu_sftp_build_init(ctx_->send_buffer, &total));
    ASSERT_GT(server.exchange(ctx_.get(), total), 0u);
    ASSERT_EQ(0, tavu_sftp_build_opendir(ctx_->send_buffer, &total, 1, ".", 1));
    uint32_t len = server.exchange(ctx_.get(), total);
    ASSERT_EQ(TAVU_SSH_FXP_HANDLE, ctx_->recv_buffer[0]);
    // The handle bytes begin at index 9, after the type (1), the request id (4) and the handle
    // length (4).
    Bytes handle(ctx_->recv_buffer + 9, ctx_->recv_buffer + len);
    ASSERT_EQ(
        0, tavu_sftp_build_readdir(ctx_->send_buffer, &total, 2, handle.data(), static_cast<uint32_t>(handle.size())));
    len = server.exchange(ctx_.get(), total);
    ASSERT_EQ(TAVU_SSH_FXP_NAME, ctx_->recv_buffer[0]);
    ASSERT_EQ(52u, (uint32_t{ctx_->recv_buffer[5]} << 24) | (uint32_t{ctx_->recv_buffer[6]} << 16) |
                       (uint32_t{ctx_->recv_buffer[7]} << 8) | ctx_->recv_buffer[8]);

    // The server's directory order is not fixed, so the test checks the count, the numbering and
    // the number of paths instead of comparing the whole text.
    packets_.clear();
    tavu_sftp_describe_reply(ctx_->recv_buffer, ctx_.get(), len);
    ASSERT_EQ(1u, packets_.size());
    const std::string &text = packets_[0].text;
    EXPECT_NE(std::string::npos, text.find("TAVU_SSH_FXP_NAME \nCount : 52\n"));
    EXPECT_NE(std::string::npos, text.find("\n10. Path Size : "));
    EXPECT_EQ(std::string::npos, text.find("\n11. Path Size : "));
    size_t shown = 0;
    for (size_t p = text.find("\nPath : "); p != std::string::npos; p = text.find("\nPath : ", p + 1)) shown++;
    EXPECT_EQ(10u, shown);
    fs::remove_all(dir);
}

} // namespace

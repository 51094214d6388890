/*
 * Exercises the calling thread's error ring and the table that turns error codes into text. A push
 * packs two 16-bit numbers into one word; the ring keeps the newest twenty words, and a pop takes
 * the newest away, giving 0 once nothing is left. The tests compare ringWords(), which lists the
 * content newest first, with words computed from the push numbers. The fixture frees the ring
 * after each test, so each starts without one. The text tests use no ring and check the lookup
 * over the whole 16-bit code range.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "tavu_sftposal.h"

namespace {


// Words k..1 (newest first) as tavu_ssh_error_push(k, 1000 + k) makes them.
std::vector<uint32_t> pushedDownTo(uint32_t newest, uint32_t oldest) {
    std::vector<uint32_t> w;
    // The oldest number must be at least 1: k is unsigned, so "k >= 0" would hold forever and the
    // loop would not end. pushedDownTo(25, 6) gives 20 words, from 25 << 16 | 1025 down to 6 << 16
    // | 1006.
    for (uint32_t k = newest; k >= oldest; k--) w.push_back(k << 16 | (1000 + k));
    return w;
}

class TavuSshErrorRing : public testing::Test {
  protected:
    // Without this, words from one test would show up in the next, and ThreadWithoutNode would no
    // longer meet a thread that has no ring.
    void TearDown() override { tavu_ssh_error_free(1); }
};

TEST_F(TavuSshErrorRing, ThreadWithoutNode) {
    // Before its first push a thread has no ring at all. Pop, get all, clear and free must each
    // cope with that, and 0 is the answer for "no error".
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    uint32_t out[TAVU_SSH_ERR_RING_SIZE] = {};
    EXPECT_EQ(0, tavu_ssh_error_get_all(out));
    for (uint32_t w : out) EXPECT_EQ(0u, w);
    tavu_ssh_error_clear();
    tavu_ssh_error_free(0);
    EXPECT_EQ(0u, tavu_ssh_error_pop());
}

TEST_F(TavuSshErrorRing, WordForm) {
    tavu_ssh_error_push(75, 25009);
    tavu_ssh_error_push(0x1ABCD, 0x12345); // only 16 bits of each count
    // Both numbers are cut to their lower 16 bits before they are joined: 0x1ABCD becomes 0xABCD
    // and 0x12345 becomes 0x2345. Without the cut, the extra bit of the second number would spill
    // into the first.
    EXPECT_EQ(0xABCD2345u, tavu_ssh_error_pop());
    EXPECT_EQ((75u << 16) | 25009u, tavu_ssh_error_pop());
    EXPECT_EQ(0u, tavu_ssh_error_pop());
}

TEST_F(TavuSshErrorRing, TwentyPushesPopNewestFirstThenEmpty) {
    for (uint32_t k = 1; k <= 20; k++) tavu_ssh_error_push(k, 1000 + k);
    EXPECT_EQ(pushedDownTo(20, 1), ringWords());
    for (uint32_t k = 20; k >= 1; k--) EXPECT_EQ(k << 16 | (1000 + k), tavu_ssh_error_pop());
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    // Popping an empty ring a second time must change nothing, or the push below would land in the
    // wrong place.
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    // The ring index went down to -1: the next push lands in slot 0 and is
    // the only word.
    tavu_ssh_error_push(7, 7);
    EXPECT_EQ(std::vector<uint32_t>{7u << 16 | 7u}, ringWords());
}

TEST_F(TavuSshErrorRing, TwentyFivePushesKeepTheLastTwenty) {
    // Pushes 21 to 25 overwrite the words of pushes 1 to 5, so exactly 6 to 25 remain.
    for (uint32_t k = 1; k <= 25; k++) tavu_ssh_error_push(k, 1000 + k);
    EXPECT_EQ(pushedDownTo(25, 6), ringWords());
    EXPECT_EQ(pushedDownTo(25, 6), ringWords()); // get all leaves the ring as it was
    for (uint32_t k = 25; k >= 6; k--) EXPECT_EQ(k << 16 | (1000 + k), tavu_ssh_error_pop());
    EXPECT_EQ(0u, tavu_ssh_error_pop());
}

TEST_F(TavuSshErrorRing, PopsWrapFromSlotZeroToNineteen) {
    for (uint32_t k = 1; k <= 23; k++) tavu_ssh_error_push(k, 1000 + k); // newest in slot 2
    // Pushes 21, 22 and 23 went to slots 0, 1 and 2. These five pops therefore take slots 2, 1 and
    // 0 and then go on at 19 and 18, which hold pushes 20 and 19. Words 18 to 4 stay.
    for (uint32_t k = 23; k >= 19; k--) EXPECT_EQ(k << 16 | (1000 + k), tavu_ssh_error_pop());
    EXPECT_EQ(pushedDownTo(18, 4), ringWords());
    // Lands in slot 18, the one emptied last, and so sits in front of the 15 words that are left
    // without overwriting any of them.
    tavu_ssh_error_push(99, 99);
    std::vector<uint32_t> want = {99u << 16 | 99u};
    for (uint32_t w : pushedDownTo(18, 4)) want.push_back(w);
    EXPECT_EQ(want, ringWords());
}

TEST_F(TavuSshErrorRing, ClearThenOnePush) {
    for (uint32_t k = 1; k <= 5; k++) tavu_ssh_error_push(k, 1000 + k);
    tavu_ssh_error_clear();
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    EXPECT_TRUE(ringWords().empty());
    tavu_ssh_error_push(3, 3001);
    EXPECT_EQ(std::vector<uint32_t>{3u << 16 | 3001u}, ringWords());
}

TEST_F(TavuSshErrorRing, FreeOwnNodeThenStartAgain) {
    tavu_ssh_error_push(1, 1001);
    tavu_ssh_error_free(0);
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    // The push after the free has to set up a new ring, and nothing of the old one may reappear:
    // word 1 is gone for good.
    tavu_ssh_error_push(2, 1002);
    EXPECT_EQ(std::vector<uint32_t>{2u << 16 | 1002u}, ringWords());
}

TEST_F(TavuSshErrorRing, NodeAllocationFailureDropsTheWord) {
    // The first push of a thread needs memory for its ring. If that fails, the word is lost
    // without any sign to the caller, but the thread is not left in a broken state. The later push
    // uses 1002 instead of 1001 to show which of the two arrived.
    tavu_sftp_mem_fail_after(1);
    tavu_ssh_error_push(1, 1001);
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    tavu_ssh_error_push(1, 1002);
    EXPECT_EQ(std::vector<uint32_t>{1u << 16 | 1002u}, ringWords());
}

TEST(TavuSshErrorText, Lookup) {
    // The codes sit at the edges of the groups, where an off-by-one in the table would show: 1000
    // and 1021 are unknown while 1001 and 1020 have a text. The last two rows are complete error
    // words, whose upper half the lookup must ignore, so a popped word can be passed in directly.
    struct Case {
        uint32_t code;
        const char *text;
    } cases[] = {
        {0, "Unknown"},
        {1000, "Unknown"},
        {1001, "No key exchange algorithm matched with server"},
        {1020, "Compression init failed"},
        {1021, "Unknown"},
        {2000, "Unknown"},
        {2001, "Non-Blocking error for packet write"},
        {2004, "Timeout error for packet read"},
        {2005, "Unknown"},
        {3001, "A socket has been closed; causing the session to disconnect"},
        {3012, "2 Socket operation was not supported, causing session to disconnect"},
        {3022, "Unknown socket error, causes session to disconnect"},
        {3023, "Unknown"},
        {4001, "System clock fails"},
        {4018, "File seek failed"},
        {5001, "Password authentication failed"},
        {5017, "Server authentication types do not match with that of client"},
        {6001, "Key loading failed"},
        {6031, "Private key is not of rsa type"},
        {6032, "Unknown"},
        {7001, "Channel open has failed"},
        {7029, "Payload/Data size of more than 1MB is not supported"},
        {7030, "Unknown"},
        {8001, "Version exchange failed"},
        {8010, "Invalid packet from server"},
        {9001, "DH group key exchange failed while sending DH parameter request"},
        {9004, "DH group key exchange failed while receiving SSH_MSG_KEX_DH_GEX_REPLY"},
        {10001, "DH G1 key exchange failed while sending SSH_MSG_KEXDH_INIT request"},
        {10002, "DH G1 key exchange failed while receiving SSH_MSG_KEXDH_REPLY message"},
        {10003, "Unknown"},
        {11001, "Version send from client failed"},
        {11003, "Received version is not matching with client"},
        {12001, "The log level you are trying to set is invalid"},
        {12005, "Error in closing the file"},
        {13001, "Passing invalid parameters"},
        {13010, "Invalid socket mode, only blocking mode is supported"},
        {13011, "Unknown"},
        {14003, "Unknown"},
        {25009, "Unknown"},
        {(75u << 16) | 3001u, "A socket has been closed; causing the session to disconnect"},
        {(66u << 16) | 7029u, "Payload/Data size of more than 1MB is not supported"},
    };
    for (const Case &c : cases) EXPECT_STREQ(c.text, tavu_ssh_error_text(c.code)) << c.code;
}

TEST(TavuSshErrorText, EveryGroupHasItsCountOfTexts) {
    // Group first code and number of texts.
    const uint32_t groups[13][2] = {{1001, 20}, {2001, 4},  {3001, 22}, {4001, 18},  {5001, 17},
                                    {6001, 31}, {7001, 29}, {8001, 10}, {9001, 4},   {10001, 2},
                                    {11001, 3}, {12001, 5}, {13001, 10}};
    std::set<uint32_t> known;
    for (const auto &g : groups)
        for (uint32_t k = 0; k < g[1]; k++) known.insert(g[0] + k);
    std::set<std::string> texts;
    // Going through all 65536 codes also catches texts that answer outside their group, which a
    // check of the known codes alone would miss.
    for (uint32_t code = 0; code <= 0xFFFF; code++) {
        std::string text = tavu_ssh_error_text(code);
        if (known.count(code)) {
            EXPECT_NE("Unknown", text) << code;
            texts.insert(text);
        } else {
            // Stops at the first wrong code, where going on could print tens of thousands of
            // failures.
            ASSERT_EQ("Unknown", text) << code;
        }
    }
    EXPECT_EQ(175u, known.size());
    // Two groups share "System clock fails"; every other text is its own.
    EXPECT_EQ(174u, texts.size());
}

} // namespace

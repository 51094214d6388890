// The callback adapters between the cores' plain callbacks and the
// application's callback objects.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "api/tavu_sftp_session_callbacks.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "ssh/tavu_ssh_error.h"
#include "tavu_sftp_interface_functions_wrp.h"

namespace {

// Application side of the callbacks. Each slot writes its arguments into one string for the test
// to compare, then hands back the preset answer and result. With throwIt set it throws before
// recording anything, so neither the record nor the output argument changes.
class Recorder : public SFTP_SessionCallBacks {
  public:
    int32_t passwordCallBack(SFTP_String ip, uint32_t port, SFTP_String user, SFTP_String &pw) override {
        if (throwIt) throw std::runtime_error("slot");
        seen = std::string(ip.c_str()) + ":" + std::to_string(port) + ":" + user.c_str();
        pw = answer.c_str();
        return result;
    }
    int32_t passphraseCallBack(SFTP_String file, SFTP_String comment, SFTP_String &pass) override {
        if (throwIt) throw std::runtime_error("slot");
        seen = std::string(file.c_str()) + "|" + comment.c_str();
        pass = answer.c_str();
        return result;
    }
    bool fileOverwriteCallBack(uint32_t zero, SFTP_String name) override {
        if (throwIt) throw std::runtime_error("slot");
        seen = std::to_string(zero) + name.c_str();
        // This slot answers with a bool, so the shared integer result is reduced to zero or not
        // zero.
        return result != 0;
    }
    int32_t serverVerifyCallBack(const uint8_t *fp, uint32_t len, SFTP_String b64, SFTP_String &file) override {
        if (throwIt) throw std::runtime_error("slot");
        // The fingerprint is raw bytes with a length and need not end in a zero, so the string is
        // built from pointer and length.
        seen = std::string(reinterpret_cast<const char *>(fp), len) + "|" + b64.c_str();
        file = answer.c_str();
        return result;
    }
    bool throwIt = false;
    int32_t result = 0;
    std::string answer;
    std::string seen;
};

// Resuming has a callback interface of its own, apart from the session callbacks, and therefore
// needs its own recorder.
class Resume : public SFTP_ResumeCallBack {
  public:
    bool fileResumeCallBack(uint32_t direction, SFTP_String a, SFTP_String b) override {
        if (throwIt) throw std::runtime_error("slot");
        seen = std::to_string(direction) + a.c_str() + "," + b.c_str();
        return yes;
    }
    bool throwIt = false;
    bool yes = true;
    std::string seen;
};

class CallbackTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, SFTP_initLibrary());
        // The server verify adapter is handed the session itself as its context, so the tests need
        // the implementation class and not just the public interface. The cast gives null if the
        // object is of another type.
        session_ = dynamic_cast<SFTP_Session_Wrp_Impl *>(SFTP_getNewSession());
        ASSERT_NE(nullptr, session_);
        // Done last, so that words left by the setup cannot be taken for words pushed by an
        // adapter.
        tavu_ssh_error_clear();
    }
    void TearDown() override {
        // The session goes before the library is shut down. The recorder is a member and still
        // exists at this point, so a session that was given its address never outlives it.
        SFTP_freeSession(session_);
        SFTP_finiLibrary();
    }
    SFTP_Session_Wrp_Impl *session_ = nullptr;
    Recorder rec_;
};

TEST_F(CallbackTest, PasswordIsCopiedWithinItsLimit) {
    SFTP_PasswordCbContext ctx;
    ctx.serverIP = "10.0.0.9";
    ctx.serverPort = 2200;
    ctx.callBacks = &rec_;
    uint8_t buf[255] = {};
    uint32_t len = 0;
    rec_.answer = "hunter2";
    rec_.result = 7;
    // The user name comes with a length and no terminating zero. Passing 4 for these 5 bytes shows
    // that the adapter does not read on to the X.
    const uint8_t user[] = {'d', 'a', 'v', 'e', 'X'};
    EXPECT_EQ(7, passwordCB_Wrp(user, 4, buf, &len, &ctx));
    EXPECT_EQ("10.0.0.9:2200:dave", rec_.seen);
    EXPECT_EQ(7u, len);
    EXPECT_EQ(0, std::memcmp(buf, "hunter2", 7));

    // 300 bytes are not passed on.
    uint8_t buf2[255] = {};
    // An answer that is too long leaves buffer and length as they were instead of being cut,
    // because a shortened password would just be a wrong one. The slot's result 7 is still
    // returned.
    uint32_t len2 = 0;
    rec_.answer = std::string(300, 'x');
    EXPECT_EQ(7, passwordCB_Wrp(user, 4, buf2, &len2, &ctx));
    EXPECT_EQ(0u, len2);
    EXPECT_EQ(0, buf2[0]);
}

TEST_F(CallbackTest, PassphraseWithAndWithoutComment) {
    uint8_t buf[255] = {};
    uint32_t len = 0;
    rec_.answer = "pass phrase";
    rec_.result = 0;
    EXPECT_EQ(0, passphraseCB_Wrp("/k/id", "my comment", buf, &len, &rec_));
    EXPECT_EQ("/k/id|my comment", rec_.seen);
    EXPECT_EQ(11u, len);
    // A null comment reaches the slot as an empty string, so the application never has to deal
    // with a null pointer.
    EXPECT_EQ(0, passphraseCB_Wrp("/k/id", nullptr, buf, &len, &rec_));
    EXPECT_EQ("/k/id|", rec_.seen);
}

// The defaults differ on purpose of the caller: a missing secret or an unverified server key stops
// the work, while overwriting and resuming have an answer that lets the transfer go on.
TEST_F(CallbackTest, WithoutCallbackObjectsEachAdapterRefusesOrGoesOn) {
    SFTP_PasswordCbContext ctx;
    uint8_t buf[255] = {};
    uint32_t len = 0;
    char name[1024] = {};
    const uint8_t fp[] = {1, 2};
    EXPECT_EQ(-1, passwordCB_Wrp(reinterpret_cast<const uint8_t *>("u"), 1, buf, &len, &ctx));
    EXPECT_EQ(-1, passphraseCB_Wrp("k", nullptr, buf, &len, nullptr));
    EXPECT_EQ(2, serverVerifyCB_Wrp(fp, 2, "AAAA", name, session_)); // no callbacks set: rejected
    EXPECT_EQ(0, fileOverwriteCB_Wrp("f", nullptr));                 // overwritten silently
    EXPECT_EQ(0, fileResumeCB_Wrp(0, "a", "b", nullptr));            // no resume
    // A missing callback object is no error in itself, so nothing may be pushed; a slot that
    // throws does push a word.
    EXPECT_EQ(0u, tavu_ssh_error_pop());
}

TEST_F(CallbackTest, ServerVerifyAnswerAndKeyFile) {
    ASSERT_EQ(0, session_->setCallBacks(&rec_));
    const uint8_t fp[] = {'F', 'P'};
    char name[1024] = {};
    rec_.result = 1;
    rec_.answer = "/tmp/known_key";
    EXPECT_EQ(1, serverVerifyCB_Wrp(fp, 2, "QUJD", name, session_));
    EXPECT_EQ("FP|QUJD", rec_.seen);
    EXPECT_STREQ("/tmp/known_key", name);

    // A name that does not fit stays out of the buffer, so nothing is saved.
    char name2[1024] = {};
    // 1024 characters need 1025 bytes with the terminating zero, one more than the buffer has. The
    // verdict 1 is still returned.
    rec_.answer = std::string(1024, 'n');
    EXPECT_EQ(1, serverVerifyCB_Wrp(fp, 2, "QUJD", name2, session_));
    EXPECT_EQ(0, name2[0]);
    // Results other than the usual ones are handed through unchanged, so judging them is left to
    // the caller of the adapter.
    rec_.result = 5;
    EXPECT_EQ(5, serverVerifyCB_Wrp(fp, 2, "QUJD", name2, session_));
}

// The two adapters encode a yes differently: overwrite gives 0 for yes and -1 for no, resume gives
// 1 for yes and 0 for no.
TEST_F(CallbackTest, OverwriteAndResume) {
    rec_.result = 1;
    EXPECT_EQ(0, fileOverwriteCB_Wrp("local.txt", &rec_));
    EXPECT_EQ("0local.txt", rec_.seen);
    rec_.result = 0;
    EXPECT_EQ(-1, fileOverwriteCB_Wrp("local.txt", &rec_));
    Resume r;
    EXPECT_EQ(1, fileResumeCB_Wrp(7, "a", "b", &r));
    EXPECT_EQ("1a,b", r.seen); // the direction reduced to 0 or 1
    r.yes = false;
    EXPECT_EQ(0, fileResumeCB_Wrp(0, "a", "b", &r));
}

TEST_F(CallbackTest, ASlotThatThrowsGivesTheRefusingValueAnd25018) {
    rec_.throwIt = true;
    ASSERT_EQ(0, session_->setCallBacks(&rec_));
    SFTP_PasswordCbContext ctx;
    ctx.callBacks = &rec_;
    uint8_t buf[255] = {};
    uint32_t len = 0;
    char name[1024] = {};
    const uint8_t fp[] = {1};
    Resume r;
    r.throwIt = true;
    // The five calls run while the array is being filled, in the order written, so all the
    // exceptions have been handled before the first comparison.
    struct Case {
        const char *what;
        int got, want;
    } cases[] = {
        {"password", passwordCB_Wrp(reinterpret_cast<const uint8_t *>("u"), 1, buf, &len, &ctx), -1},
        {"passphrase", passphraseCB_Wrp("k", nullptr, buf, &len, &rec_), -1},
        {"server verify", serverVerifyCB_Wrp(fp, 1, "A", name, session_), 2},
        {"overwrite", fileOverwriteCB_Wrp("f", &rec_), -1},
        {"resume", fileResumeCB_Wrp(1, "a", "b", &r), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.want, c.got) << c.what;
    // One word per throwing slot. The mask removes the function id in the upper half, which leaves
    // the reason to compare.
    for (int i = 0; i < 5; i++) EXPECT_EQ(25018u, tavu_ssh_error_pop() & 0xFFFFu) << i;
}

} // namespace

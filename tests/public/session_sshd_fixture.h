// A session connected through the exports to OpenSSH's sshd on 127.0.0.1
// (its sftp subsystem), with a folder of the test's own for the files on
// both sides. The host key is accepted only when it is sshd's own.
#ifndef TAVU_TEST_SESSION_SSHD_FIXTURE_H
#define TAVU_TEST_SESSION_SSHD_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ssh/ssh_servers.h"
#include "support/test_support.h"
#include "tavu_sftp.h"

namespace tavu_test {

inline std::string text(const SFTP_String &s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

inline SFTP_Vector<SFTP_String> names(const std::vector<std::string> &in) {
    SFTP_Vector<SFTP_String> v;
    for (const std::string &n : in) v.addElement(SFTP_String(n.c_str()));
    return v;
}

template <class T> std::vector<T> elements(const SFTP_Vector<T> &v) {
    std::vector<T> out;
    for (uint32_t i = 0; i < v.getSize(); i++) {
        T e;
        v.getElement(e, i);
        out.push_back(e);
    }
    return out;
}

// The public code and description of the calling thread's last error.
struct PublicError {
    int code;
    std::string desc;
};
inline PublicError lastError() {
    int code = SFTP_getLastError();
    return {code, text(SFTP_getErrorDesc(static_cast<uint32_t>(code)))};
}

// Accepts exactly sshd's host keys; answers the other questions as told.
class TestCallBacks : public SFTP_SessionCallBacks {
  public:
    int32_t passwordCallBack(SFTP_String, uint32_t, SFTP_String, SFTP_String &) override { return -1; }
    int32_t passphraseCallBack(SFTP_String, SFTP_String, SFTP_String &) override { return -1; }
    bool fileOverwriteCallBack(uint32_t, SFTP_String) override { return overwrite; }
    int32_t serverVerifyCallBack(const uint8_t *, uint32_t, SFTP_String key, SFTP_String &) override {
        SshKeys &k = SshKeys::get();
        const std::string b64 = text(key);
        return b64 == pubKeyBase64(k.file("host_rsa.pub")) || b64 == pubKeyBase64(k.file("host_dsa.pub")) ? 0 : 2;
    }
    bool overwrite = true;
};

class SessionSshdTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sshd().ok()) << "sshd did not start";
        ASSERT_EQ(0, SFTP_initLibrary());
        dir_ = makeTempDir("tavu_session_files_");
        std::filesystem::create_directories(remote());
        std::filesystem::create_directories(local());
        s_ = connectSession();
        ASSERT_NE(nullptr, s_);
    }
    void TearDown() override {
        if (s_ != nullptr) {
            s_->disconnect();
            SFTP_freeSession(s_);
        }
        SFTP_finiLibrary();
        std::filesystem::remove_all(dir_);
    }

    // One sshd for every test of the program.
    static Sshd &sshd() {
        static Sshd server;
        return server;
    }

    // A new session connected with the client RSA key; NULL on failure.
    SFTP_Session_Wrp *connectSession() {
        SFTP_Session_Wrp *s = SFTP_getNewSession();
        if (s == nullptr) return nullptr;
        SFTP_Vector<int> auth;
        auth.addElement(SFTP_AUTH_PUBLICKEY);
        SFTP_Vector<int> ciphers;
        ciphers.addElement(SFTP_CIPHER_AES128_CBC);
        bool ok = s->setServerDetails("127.0.0.1", sshd().port(), SFTP_String(currentUser().c_str())) == 0 &&
                  s->setAuthType(auth) == 0 && s->setCipher(ciphers) == 0 &&
                  s->setPrivateKey(SFTP_String(SshKeys::get().file("client_rsa").c_str()), SFTP_String("")) == 0 &&
                  s->setCallBacks(&cb_) == 0;
        if (!ok || s->connect() != 0) {
            PublicError e = lastError();
            ADD_FAILURE() << "connect failed: " << std::hex << e.code << " " << e.desc << "\n" << sshd().log();
            SFTP_freeSession(s);
            return nullptr;
        }
        return s;
    }

    // The server-side folder (the same machine, so the test reads it
    // directly) and the local one.
    std::string remote(const std::string &name = "") const { return dir_ + "/remote" + (name.empty() ? "" : "/" + name); }
    std::string local(const std::string &name = "") const { return dir_ + "/local" + (name.empty() ? "" : "/" + name); }

    static void write(const std::string &path, const std::string &content) { writeFile(path, content); }
    static std::string read(const std::string &path) {
        std::string t;
        readFile(path, &t);
        return t;
    }
    static bool exists(const std::string &path) { return std::filesystem::exists(path); }

    // The call failed with this public code, which has a description.
    static void expectError(int rc, int code, const char *what) {
        EXPECT_EQ(-1, rc) << what;
        PublicError e = lastError();
        EXPECT_EQ(code, e.code) << what << ": " << e.desc;
        EXPECT_NE("Unknown", e.desc) << what;
        EXPECT_NE("", e.desc) << what;
    }

    TestCallBacks cb_;
    SFTP_Session_Wrp *s_ = nullptr;
    std::string dir_;
};

} // namespace tavu_test

#endif

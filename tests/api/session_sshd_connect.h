// A session of the public API connected to sshd with the client RSA key,
// for the tests that look inside the session object.
#ifndef TAVU_TESTS_API_SESSION_SSHD_CONNECT_H
#define TAVU_TESTS_API_SESSION_SSHD_CONNECT_H

#include <gtest/gtest.h>

#include "api/tavu_sftp_session_wrp_impl.h"
#include "ssh/ssh_servers.h"
#include "tavu_sftp_interface_functions_wrp.h"

namespace tavu_test {

class AcceptAllHostKeys : public SFTP_SessionCallBacks {
  public:
    int32_t passwordCallBack(SFTP_String, uint32_t, SFTP_String, SFTP_String &) override { return -1; }
    int32_t passphraseCallBack(SFTP_String, SFTP_String, SFTP_String &) override { return -1; }
    bool fileOverwriteCallBack(uint32_t, SFTP_String) override { return true; }
    int32_t serverVerifyCallBack(const uint8_t *, uint32_t, SFTP_String, SFTP_String &) override { return 0; }
};

// A new session connected to sshd (the library initialised), or NULL with
// the test failed.
inline SFTP_Session_Wrp_Impl *connectedSession(const Sshd &sshd, SFTP_SessionCallBacks *cb) {
    auto *s = dynamic_cast<SFTP_Session_Wrp_Impl *>(SFTP_getNewSession());
    if (s == nullptr) {
        ADD_FAILURE() << "no session";
        return nullptr;
    }
    SFTP_Vector<int> auth;
    auth.addElement(SFTP_AUTH_PUBLICKEY);
    bool ok = s->setServerDetails("127.0.0.1", sshd.port(), currentUser().c_str()) == 0 && s->setAuthType(auth) == 0 &&
              s->setPrivateKey(SshKeys::get().file("client_rsa").c_str(), "") == 0 && s->setCallBacks(cb) == 0 &&
              s->connect() == 0;
    if (!ok) {
        ADD_FAILURE() << "connect failed: " << std::hex << SFTP_getLastError();
        SFTP_freeSession(s);
        return nullptr;
    }
    return s;
}

} // namespace tavu_test

#endif

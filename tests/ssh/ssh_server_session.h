// A client session against the real servers of ssh_servers.h: a context
// on a fresh loopback socket with the user, a recording server-verify
// callback and short time-outs, and a count of the rekeys of the thread's
// sessions.
#ifndef TAVU_TEST_SSH_SERVER_SESSION_H
#define TAVU_TEST_SSH_SERVER_SESSION_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ssh/ssh_servers.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_packet.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_session_context_keys.h"
#include "support/test_support.h"

namespace tavu_test {

struct VerifyRecord {
    int answer = 0;
    int calls = 0;
    Bytes fingerprint;
    std::string keyText;
    std::string saveAs;
};

inline int recordingVerify(const uint8_t *fp, uint32_t fpLen, const char *keyText, char *fileName, void *data) {
    auto *r = static_cast<VerifyRecord *>(data);
    r->calls++;
    r->fingerprint.assign(fp, fp + fpLen);
    r->keyText = keyText;
    if (!r->saveAs.empty()) std::strncpy(fileName, r->saveAs.c_str(), 1023);
    return r->answer;
}

inline uint8_t *ownedCopy(const std::string &t) {
    uint8_t *p = nullptr;
    EXPECT_EQ(0, tavu_sftp_malloc(&p, t.size() + 1));
    std::memcpy(p, t.data(), t.size());
    return p;
}

inline void only(tavu_ssh_algo_list &l, uint32_t id) {
    l.ids[0] = id;
    l.count = 1;
}

class Session {
  public:
    explicit Session(int port, const std::string &user = tavu_test::currentUser()) {
        s = tavu_ssh_get_session_context(nullptr);
        fd = port > 0 ? tavu_test::connectLoopback(port) : -1; // no port: no connection
        if (s == nullptr) return;
        s->socket = fd;
        s->response_timeout = 5000; // a reply that never comes fails the test
        s->user = {static_cast<uint32_t>(user.size()), ownedCopy(user)};
        tavu_ssh_set_server_verify_cb(s, recordingVerify, &verify);
    }
    ~Session() {
        tavu_ssh_release_session_context(&s);
        if (fd >= 0) ::close(fd);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool clientKey(const std::string &name) {
        uint32_t len = 0;
        return tavu_ssh_set_key_pair(s, SshKeys::get().file(name).c_str(), SshKeys::get().file(name + ".pub").c_str(),
                                     reinterpret_cast<const uint8_t *>(""), &len) == 0;
    }
    int connect() { return tavu_ssh_session_connect(s); }
    // The reason code of the newest error word.
    uint32_t lastCode() {
        uint32_t w = tavu_ssh_error_pop();
        if (w != 0) tavu_ssh_error_push(w >> 16, w & 0xFFFF);
        return w & 0xFFFF;
    }
    bool ringHas(uint32_t code) {
        uint32_t all[TAVU_SSH_ERR_RING_SIZE] = {};
        tavu_ssh_error_get_all(all);
        for (uint32_t w : all)
            if ((w & 0xFFFF) == code) return true;
        return false;
    }
    // A global request that wants a reply: sshd answers REQUEST_FAILURE (82).
    int roundTrip() {
        static const char kName[] = "keepalive@openssh.com";
        uint8_t msg[64];
        msg[0] = 80;
        uint32_t n = 1 + tavu_ssh_put_string(msg + 1, kName, sizeof kName - 1);
        msg[n++] = 1;
        int rc = tavu_ssh_packet_write(s, msg, n);
        if (rc != 0) return rc;
        rc = tavu_ssh_packet_read(s, &s->rd_data.data, &s->rd_data.capacity, &s->rd_data.length, 0, 82);
        if (rc != 0) return rc;
        return s->rd_data.length > 0 && s->rd_data.data[0] == 82 ? 0 : -1;
    }

    // A "session" channel open that AsyncSSH's plain server refuses
    // (OPEN_FAILURE, 92) for the sender channel id given.
    int channelRoundTrip(uint32_t id) {
        uint8_t msg[64];
        msg[0] = 90;
        uint32_t n = 1 + tavu_ssh_put_string(msg + 1, "session", 7);
        tavu_ssh_put_uint32(msg + n, id);
        tavu_ssh_put_uint32(msg + n + 4, 65536);
        tavu_ssh_put_uint32(msg + n + 8, 32768);
        n += 12;
        int rc = tavu_ssh_packet_write(s, msg, n);
        if (rc != 0) return rc;
        rc = tavu_ssh_packet_read(s, &s->rd_data.data, &s->rd_data.capacity, &s->rd_data.length, id, 0);
        if (rc != 0) return rc;
        return s->rd_data.length > 0 && s->rd_data.data[0] == 92 ? 0 : -1;
    }

    tavu_ssh_session_ctx *s = nullptr;
    int fd = -1;
    VerifyRecord verify;
};

// Key exchanges after the first one on this thread's sessions (the packet
// layer's rekey driver, counted).
inline int g_rekeys = 0;
inline int rekeys() { return g_rekeys; }
inline int countingKex(tavu_ssh_session_ctx *s) {
    int rc = tavu_ssh_kex_run(s);
    if (rc == 0) g_rekeys++;
    return rc;
}
struct CountRekeys {
    CountRekeys() {
        g_rekeys = 0;
        tavu_ssh_set_kex_driver_for_test(countingKex);
    }
    ~CountRekeys() { tavu_ssh_set_kex_driver_for_test(nullptr); }
};

} // namespace tavu_test

#endif

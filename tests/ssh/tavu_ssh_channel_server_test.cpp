// Channels against real servers on 127.0.0.1: the "sftp" subsystem of
// OpenSSH's sshd (internal-sftp) and of AsyncSSH's SFTP server, spoken to
// with SFTP version 3 messages built here. Data goes through a channel and
// back (a file written and read again) under every algorithm of the tables,
// across many rekeys, and while the server probes with keep-alives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "ssh/ssh_server_session.h"
#include "ssh/ssh_servers.h"
#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_channel_data.h"
#include "ssh/tavu_ssh_channel_int.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_packet.h"
#include "support/test_support.h"

using tavu_test::AsyncSshServer;
using tavu_test::Bytes;
using tavu_test::CountRekeys;
using tavu_test::only;
using tavu_test::Session;
using tavu_test::Sshd;
using tavu_test::SshKeys;

namespace {

enum : uint8_t {
    kFxpInit = 1,
    kFxpVersion = 2,
    kFxpOpen = 3,
    kFxpClose = 4,
    kFxpRead = 5,
    kFxpWrite = 6,
    kFxpStatus = 101,
    kFxpHandle = 102,
    kFxpData = 103,
};
enum : uint32_t { kRead = 1, kWrite = 2, kCreat = 8, kTrunc = 0x10 };
const uint32_t kChunk = 30000; // data bytes per WRITE and READ

void put32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void put64(Bytes &b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v >> 32));
    put32(b, static_cast<uint32_t>(v));
}
void putString(Bytes &b, const uint8_t *p, size_t n) {
    put32(b, static_cast<uint32_t>(n));
    b.insert(b.end(), p, p + n);
}
void putString(Bytes &b, const std::string &s) { putString(b, reinterpret_cast<const uint8_t *>(s.data()), s.size()); }
uint32_t get32(const Bytes &b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                              : 0xFFFFFFFFu;
}

// An SFTP client of a few messages over a started channel; every reply is
// checked for its type and request id.
class Sftp {
  public:
    explicit Sftp(tavu_ssh_channel_ctx *c) : c_(c) {}

    bool send(uint8_t type, const Bytes &body) {
        Bytes m;
        put32(m, static_cast<uint32_t>(body.size() + 1));
        m.push_back(type);
        m.insert(m.end(), body.begin(), body.end());
        return tavu_ssh_channel_write(c_, m.data(), static_cast<uint32_t>(m.size())) == 0;
    }
    // One reply: its type and what follows it; false when the channel failed.
    bool receive(uint8_t *type, Bytes *body) {
        Bytes head(4);
        if (!readExactly(head.data(), 4)) return false;
        uint32_t len = get32(head, 0);
        if (len == 0 || len > (1u << 20)) return false;
        Bytes all(len);
        if (!readExactly(all.data(), len)) return false;
        *type = all[0];
        body->assign(all.begin() + 1, all.end());
        return true;
    }
    // INIT version 3: the server's version, or -1.
    int init() {
        Bytes b;
        put32(b, 3);
        uint8_t type = 0;
        Bytes reply;
        if (!send(kFxpInit, b) || !receive(&type, &reply) || type != kFxpVersion) return -1;
        return static_cast<int>(get32(reply, 0));
    }
    bool open(const std::string &path, uint32_t pflags, Bytes *handle) {
        Bytes b;
        put32(b, ++id_);
        putString(b, path);
        put32(b, pflags);
        put32(b, 0); // no attributes
        uint8_t type = 0;
        Bytes reply;
        if (!send(kFxpOpen, b) || !receive(&type, &reply) || type != kFxpHandle || get32(reply, 0) != id_)
            return false;
        uint32_t n = get32(reply, 4);
        if (n > reply.size() - 8) return false;
        handle->assign(reply.begin() + 8, reply.begin() + 8 + n);
        return true;
    }
    bool close(const Bytes &handle) {
        Bytes b;
        put32(b, ++id_);
        putString(b, handle.data(), handle.size());
        return send(kFxpClose, b) && statusOk();
    }
    bool write(const Bytes &handle, uint64_t offset, const uint8_t *data, uint32_t n) {
        Bytes b;
        put32(b, ++id_);
        putString(b, handle.data(), handle.size());
        put64(b, offset);
        putString(b, data, n);
        return send(kFxpWrite, b) && statusOk();
    }
    bool read(const Bytes &handle, uint64_t offset, uint32_t n, Bytes *out) {
        Bytes b;
        put32(b, ++id_);
        putString(b, handle.data(), handle.size());
        put64(b, offset);
        put32(b, n);
        uint8_t type = 0;
        Bytes reply;
        if (!send(kFxpRead, b) || !receive(&type, &reply) || type != kFxpData || get32(reply, 0) != id_) return false;
        uint32_t len = get32(reply, 4);
        if (len > reply.size() - 8) return false;
        out->insert(out->end(), reply.begin() + 8, reply.begin() + 8 + len);
        return true;
    }

  private:
    bool readExactly(uint8_t *p, uint32_t n) {
        while (n > 0) {
            int r = tavu_ssh_channel_read(c_, p, n);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<uint32_t>(r);
        }
        return true;
    }
    bool statusOk() {
        uint8_t type = 0;
        Bytes reply;
        return receive(&type, &reply) && type == kFxpStatus && get32(reply, 0) == id_ && get32(reply, 4) == 0;
    }
    tavu_ssh_channel_ctx *c_;
    uint32_t id_ = 0;
};

// A session channel with the "sftp" subsystem started on a connected session.
class SftpChannel {
  public:
    explicit SftpChannel(tavu_ssh_session_ctx *s) {
        c = tavu_ssh_channel_create(s, 1024, 32768);
        ok = c != nullptr && tavu_ssh_channel_open(c) == 0 && tavu_ssh_channel_subsystem(c, TAVU_SSH_SUBSYSTEM_SFTP) == 0;
    }
    ~SftpChannel() {
        if (c != nullptr && ok && c->session != nullptr) tavu_ssh_channel_close(c);
        tavu_ssh_channel_free(&c);
    }
    SftpChannel(const SftpChannel &) = delete;
    SftpChannel &operator=(const SftpChannel &) = delete;
    tavu_ssh_channel_ctx *c = nullptr;
    bool ok = false;
};

// Writes data to a file through the channel and reads it back: what came
// back, empty on any failure.
Bytes throughAndBack(tavu_ssh_session_ctx *s, const std::string &path, const Bytes &data) {
    SftpChannel ch(s);
    if (!ch.ok) return {};
    Sftp sftp(ch.c);
    if (sftp.init() != 3) return {};
    Bytes h;
    if (!sftp.open(path, kWrite | kCreat | kTrunc, &h)) return {};
    for (uint32_t off = 0; off < data.size(); off += kChunk) {
        uint32_t n = std::min<uint32_t>(kChunk, static_cast<uint32_t>(data.size()) - off);
        if (!sftp.write(h, off, data.data() + off, n)) return {};
    }
    if (!sftp.close(h) || !sftp.open(path, kRead, &h)) return {};
    Bytes back;
    while (back.size() < data.size()) {
        size_t before = back.size();
        if (!sftp.read(h, back.size(), kChunk, &back) || back.size() == before) return {};
    }
    if (!sftp.close(h)) return {};
    return back;
}

class ChannelServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!SshKeys::get().ok()) FAIL() << "ssh-keygen is not available (scripts/test installs openssh-client)";
        if (::access("/usr/sbin/sshd", X_OK) != 0) FAIL() << "no /usr/sbin/sshd (scripts/test installs openssh-server)";
        if (tavu_test::runCommand("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") != 0)
            FAIL() << "AsyncSSH is not installed (scripts/test installs python3-asyncssh)";
        dir_ = tavu_test::makeTempDir("tavu_ssh_chan");
    }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(ChannelServerTest, SftpSubsystemAnswersInitWithVersion3) {
    Sshd server;
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("client_rsa"));
    ASSERT_EQ(0, sess.connect()) << sess.s->causes;
    SftpChannel ch(sess.s);
    ASSERT_TRUE(ch.ok) << server.log();
    EXPECT_EQ(TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED, ch.c->state);
    EXPECT_EQ(3, Sftp(ch.c).init()) << server.log();
}

// One row of the algorithm table: what the client asks for, and whether
// AsyncSSH serves it (rows OpenSSH removed: arcfour, plain zlib).
struct AlgoRow {
    std::string what;
    uint32_t kex, hostkey, cipher, mac, comp;
    bool async;
};

// Every row of the key-exchange, host-key, cipher, MAC and compression
// tables: every key exchange with every host key, every cipher with every
// MAC, every compression. The "none" cipher and MAC rows are left to the
// scripted peer: no real server negotiates them.
std::vector<AlgoRow> algorithmRows() {
    std::vector<AlgoRow> rows;
    for (const tavu_ssh_kex_algo *const *k = tavu_ssh_kex_list; *k != nullptr; k++)
        for (const tavu_ssh_hostkey_algo *const *h = tavu_ssh_hostkey_list; *h != nullptr; h++)
            rows.push_back({std::string((*k)->name) + " " + (*h)->name, (*k)->id, (*h)->id, TAVU_SSH_CIPHER_AES128_CBC,
                            TAVU_SSH_MAC_HMAC_SHA1, TAVU_SSH_COMP_NONE, false});
    for (const tavu_ssh_cipher_algo *const *c = tavu_ssh_cipher_list; *c != nullptr; c++) {
        if ((*c)->id == TAVU_SSH_CIPHER_NONE) continue;
        for (const tavu_ssh_mac_algo *const *m = tavu_ssh_mac_list; *m != nullptr; m++) {
            if ((*m)->id == TAVU_SSH_MAC_NONE) continue;
            rows.push_back({std::string((*c)->name) + " " + (*m)->name, TAVU_SSH_KEX_DH_GROUP1_SHA1,
                            TAVU_SSH_HOSTKEY_RSA, (*c)->id, (*m)->id, TAVU_SSH_COMP_NONE,
                            (*c)->id == TAVU_SSH_CIPHER_ARCFOUR});
        }
    }
    for (const tavu_ssh_comp_algo *const *z = tavu_ssh_comp_list; *z != nullptr; z++)
        if ((*z)->id != TAVU_SSH_COMP_NONE)
            rows.push_back({(*z)->name, TAVU_SSH_KEX_DH_GROUP14_SHA1, TAVU_SSH_HOSTKEY_RSA, TAVU_SSH_CIPHER_AES256_CBC,
                            TAVU_SSH_MAC_HMAC_SHA1, (*z)->id, true});
    return rows;
}

class AlgorithmRowTest : public ChannelServerTest, public ::testing::WithParamInterface<AlgoRow> {};

// 1 MiB through a channel and back under the row's algorithms, both ways.
TEST_P(AlgorithmRowTest, MovesAMebibyteThroughAndBack) {
    const AlgoRow &r = GetParam();
    std::unique_ptr<Sshd> sshd;
    std::unique_ptr<AsyncSshServer> async;
    int port = -1;
    std::string user = tavu_test::currentUser();
    if (r.async) {
        async = std::make_unique<AsyncSshServer>(SshKeys::get().file("host_rsa"), "none", "",
                                                 tavu_ssh_find_kex(r.kex)->name, tavu_ssh_find_cipher(r.cipher)->name,
                                                 tavu_ssh_find_mac(r.mac)->name, tavu_ssh_find_comp(r.comp)->name, dir_);
        ASSERT_TRUE(async->ok()) << async->log();
        port = async->port();
        user = "anyone";
    } else {
        sshd = std::make_unique<Sshd>();
        ASSERT_TRUE(sshd->ok()) << sshd->log();
        port = sshd->port();
    }
    auto log = [&] { return r.async ? async->log() : sshd->log(); };
    Session sess(port, user);
    if (!r.async) {
        ASSERT_TRUE(sess.clientKey("client_rsa"));
    }
    only(sess.s->kex, r.kex);
    only(sess.s->hostkey, r.hostkey);
    for (tavu_ssh_algo_list *l : {&sess.s->cipher_c2s, &sess.s->cipher_s2c}) only(*l, r.cipher);
    for (tavu_ssh_algo_list *l : {&sess.s->mac_c2s, &sess.s->mac_s2c}) only(*l, r.mac);
    for (tavu_ssh_algo_list *l : {&sess.s->comp_c2s, &sess.s->comp_s2c}) only(*l, r.comp);
    ASSERT_EQ(0, sess.connect()) << sess.s->causes << log();
    EXPECT_EQ(r.kex, sess.s->kex_row->id);
    EXPECT_EQ(r.hostkey, sess.s->hostkey_row->id);
    for (const tavu_ssh_direction_state *d : {&sess.s->write, &sess.s->read}) {
        EXPECT_EQ(r.cipher, d->cipher->id);
        EXPECT_EQ(r.mac, d->mac->id);
        EXPECT_EQ(r.comp, d->comp->id);
    }
    const Bytes data = tavu_test::TestRng(14).bytes(1u << 20);
    EXPECT_TRUE(data == throughAndBack(sess.s, file("row.bin"), data)) << log();
}

std::string rowName(const ::testing::TestParamInfo<AlgoRow> &info) {
    std::string n = info.param.what;
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Tables, AlgorithmRowTest, ::testing::ValuesIn(algorithmRows()), rowName);

// 16 MiB through a channel and back while sshd rekeys every 64 KiB: the
// bytes come back unchanged across more than ten key exchanges.
TEST_F(ChannelServerTest, SixteenMebibytesAcrossManyRekeys) {
    Sshd server({"RekeyLimit=64K"});
    ASSERT_TRUE(server.ok()) << server.log();
    CountRekeys count;
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("client_rsa"));
    only(sess.s->kex, TAVU_SSH_KEX_DH_GROUP1_SHA1);
    ASSERT_EQ(0, sess.connect()) << sess.s->causes;
    const Bytes data = tavu_test::TestRng(16).bytes(16u << 20);
    EXPECT_TRUE(data == throughAndBack(sess.s, file("big.bin"), data)) << server.log();
    EXPECT_GT(tavu_test::rekeys(), 10);
    EXPECT_EQ(1, sess.verify.calls);
}

// sshd probes an idle client every second (and may give up after two missed
// answers). A client that waits on a slow reply (here one that never comes,
// polled for five seconds) answers the probes while it waits and keeps its
// session: without a channel (GLOBAL_REQUEST) and with one
// (CHANNEL_REQUEST). sshd's debug log shows the answers it got.
TEST_F(ChannelServerTest, KeepAlivesAreAnsweredWhileWaiting) {
    Sshd server({"ClientAliveInterval=1", "ClientAliveCountMax=2", "LogLevel=DEBUG"});
    ASSERT_TRUE(server.ok()) << server.log();
    Session sess(server.port());
    ASSERT_TRUE(sess.clientKey("client_rsa"));
    ASSERT_EQ(0, sess.connect()) << sess.s->causes;
    // Calls wait until nothing more is there to read, for five seconds.
    auto waitFiveSeconds = [&](const std::function<int()> &call) {
        sess.s->response_timeout = TAVU_SSH_MODE_NON_BLOCKING;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int rc = 0;
        while (std::chrono::steady_clock::now() < end && sess.s->major == TAVU_SSH_STATE_CONNECTED) {
            rc = call();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sess.s->response_timeout = 5000;
        return rc;
    };
    // No channel: a wait for a message that never comes.
    int rc = waitFiveSeconds([&] {
        return tavu_ssh_packet_read(sess.s, &sess.s->rd_data.data, &sess.s->rd_data.capacity, &sess.s->rd_data.length,
                                    0, TAVU_SSH_MSG_REQUEST_SUCCESS);
    });
    EXPECT_EQ(2003, rc);
    ASSERT_EQ(TAVU_SSH_STATE_CONNECTED, sess.s->major) << server.log();
    EXPECT_EQ(0, sess.roundTrip()) << server.log();
    // A channel: a read that waits for data the server never sends.
    SftpChannel ch(sess.s);
    ASSERT_TRUE(ch.ok) << server.log();
    uint8_t buf[16];
    rc = waitFiveSeconds([&] {
        int r = tavu_ssh_channel_read(ch.c, buf, sizeof buf);
        return r < 0 ? static_cast<int>(sess.lastCode()) : r;
    });
    EXPECT_EQ(2003, rc);
    ASSERT_EQ(TAVU_SSH_STATE_CONNECTED, sess.s->major) << server.log();
    EXPECT_EQ(3, Sftp(ch.c).init()) << server.log();
    // sshd saw the answers: REQUEST_FAILURE to its global probes, then
    // CHANNEL_FAILURE to those on the channel.
    const std::string log = server.log();
    EXPECT_NE(std::string::npos, log.find("Got 82/")) << log;
    EXPECT_NE(std::string::npos, log.find("Got 100/")) << log;
    EXPECT_EQ(std::string::npos, log.find("Timeout, client not responding")) << log;
}

} // namespace

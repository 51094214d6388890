// The SSH client fed a server's byte stream over a socket pair. The first
// byte picks where the session starts:
//   0: the identification exchange (identification line, KEXINIT, the
//      key-exchange replies up to the host-key signature, which no mutated
//      input can make);
//   1: after a key exchange that chose "none" for every cipher and MAC, at
//      the service request (SERVICE_ACCEPT, the user-authentication replies
//      of a password login), then the channel below;
//   2: connected, with "none": a channel opened, the "sftp" subsystem
//      started, data written and read, the channel closed;
//   3: connected, with "none": the SFTP client's connect (channel,
//      subsystem, VERSION) and a download into memory through its
//      transport (NAME, ATTRS, HANDLE, DATA and STATUS replies).
// The rest of the input is all the server sends; its end reads as a closed
// connection, and every wait is short, so no input can hang the client.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "sftp/tavu_sftp_connect_disconnect.h"
#include "sftp/tavu_sftp_context.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_auth.h"
#include "ssh/tavu_ssh_channel_data.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_session_context.h"
#include "tavu_sftposal.h"

namespace {

void setBytes(tavu_ssh_bytes *b, const char *text, uint32_t len) {
    if (tavu_sftp_malloc(&b->data, len) != 0) std::abort();
    std::memcpy(b->data, text, len);
    b->len = len;
}

int acceptAnyKey(const uint8_t *, uint32_t, const char *, char *, void *) { return 0; }

// "none" first, then every other row, so that a server offering only
// real ciphers is still met.
void noneFirst(tavu_ssh_algo_list &l, uint32_t none, const uint32_t *others, uint32_t count) {
    l.ids[0] = none;
    for (uint32_t i = 0; i < count; i++) l.ids[1 + i] = others[i];
    l.count = 1 + count;
}

// TAVU_FUZZ_TRACE=1 shows how far each input got (to check the seeds).
void trace(const char *step, int rc) {
    static const bool on = std::getenv("TAVU_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s: %d\n", step, rc);
}

void channelRound(tavu_ssh_session_ctx *s) {
    tavu_ssh_channel_ctx *c = tavu_ssh_channel_create(s, 1024, 32768);
    if (c == nullptr) return;
    int rc = tavu_ssh_channel_open(c);
    trace("open", rc);
    if (rc == 0) rc = tavu_ssh_channel_subsystem(c, TAVU_SSH_SUBSYSTEM_SFTP);
    trace("subsystem", rc);
    if (rc == 0) {
        static const uint8_t kInit[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
        trace("write", tavu_ssh_channel_write(c, kInit, sizeof kInit));
        uint8_t buf[4096];
        for (int i = 0; i < 16; i++) {
            rc = tavu_ssh_channel_read(c, buf, sizeof buf);
            trace("read", rc);
            if (rc <= 0) break;
        }
        trace("close", tavu_ssh_channel_close(c));
    }
    tavu_ssh_channel_free(&c);
}

void sftpRound(tavu_ssh_session_ctx *s) {
    tavu_sftp_ctx *ctx = tavu_sftp_create_context(s);
    if (ctx == nullptr) return;
    int rc = tavu_sftp_connect(ctx);
    trace("sftp connect", rc);
    if (rc == 0) {
        static uint8_t buf[1 << 16];
        uint32_t got = 0;
        trace("download", tavu_sftp_get_file_content(ctx, "/fuzz/file", buf, sizeof buf, &got));
    }
    tavu_sftp_free_context(&ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool rng = RNGinitOnce() == 0;
    if (!rng) std::abort();
    if (size < 1 || size > 65536) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    // Room for the whole input and for all the client writes back.
    int room = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    size_t off = 1;
    while (off < size) {
        ssize_t n = ::send(fds[1], data + off, size - off, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        off += static_cast<size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    tavu_ssh_session_ctx *s = tavu_ssh_get_session_context(nullptr);
    if (s == nullptr) std::abort();
    s->socket = fds[0];
    s->response_timeout = 200;
    s->rekey_interval = 0;
    s->rekey_size = 0;
    setBytes(&s->user, "fuzz", 4);
    setBytes(&s->password, "fuzz password", 13);
    tavu_ssh_set_server_verify_cb(s, acceptAnyKey, nullptr);
    static const uint32_t kCiphers[] = {TAVU_SSH_CIPHER_AES128_CBC, TAVU_SSH_CIPHER_AES256_CBC,
                                        TAVU_SSH_CIPHER_AES192_CBC, TAVU_SSH_CIPHER_3DES_CBC, TAVU_SSH_CIPHER_ARCFOUR};
    static const uint32_t kMacs[] = {TAVU_SSH_MAC_HMAC_SHA1, TAVU_SSH_MAC_HMAC_SHA1_96, TAVU_SSH_MAC_HMAC_MD5,
                                     TAVU_SSH_MAC_HMAC_MD5_96};
    noneFirst(s->cipher_c2s, TAVU_SSH_CIPHER_NONE, kCiphers, 5);
    noneFirst(s->cipher_s2c, TAVU_SSH_CIPHER_NONE, kCiphers, 5);
    noneFirst(s->mac_c2s, TAVU_SSH_MAC_NONE, kMacs, 4);
    noneFirst(s->mac_s2c, TAVU_SSH_MAC_NONE, kMacs, 4);
    s->auth.ids[0] = TAVU_SSH_AUTH_PASSWORD;
    s->auth.count = 1;

    switch (data[0] % 4) {
    case 0: trace("connect", tavu_ssh_session_connect(s)); break;
    case 1:
        setBytes(&s->session_id, "fuzz session id 20 b", 20);
        s->major = TAVU_SSH_STATE_SERVICE_REQUEST;
        s->minor = TAVU_SSH_SERVICE_START;
        if (int rc = tavu_ssh_session_connect(s); trace("connect", rc), rc == 0) channelRound(s);
        break;
    case 2:
        setBytes(&s->session_id, "fuzz session id 20 b", 20);
        s->major = TAVU_SSH_STATE_CONNECTED;
        channelRound(s);
        break;
    default:
        setBytes(&s->session_id, "fuzz session id 20 b", 20);
        s->major = TAVU_SSH_STATE_CONNECTED;
        sftpRound(s);
        break;
    }
    tavu_ssh_error_clear();
    tavu_ssh_free_session_context(&s);
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}

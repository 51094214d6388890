// Identification-string exchange.
#include "ssh/tavu_ssh_ver_ex.h"

#include <cstring>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_key_exchange.h"
#include "ssh/tavu_ssh_log.h"
#include "ssh/tavu_ssh_packet.h"

// Sends the client's identification line, then receives the server's, and keeps both without their
// line ends in the session context. Progress lives in the context: minor selects the step, and the
// lengths of wt_data and rd_data tell how far a transfer has got. When a non-blocking socket
// cannot continue, the pending code is returned and calling the exchange again resumes at the same
// byte. Neither buffer may therefore be used for anything else between such calls.
const char tavu_ssh_client_version[] = "SSH-2.0-TAvu_CoreKitV2_SSH_SFTP_Ver_1.0\r\n";

namespace {

const uint32_t kFuncVersion = 13;
const uint32_t kFuncSend = 14;
const uint32_t kFuncRecv = 15;

const uint32_t kLineLen = sizeof tavu_ssh_client_version - 1; // 41
// Without CR LF, because RFC 4253 leaves the line end out of the strings that enter the exchange
// hash.
const uint32_t kVcLen = kLineLen - 2;                          // 39
// The length of the longer accepted prefix, "SSH-1.99-"; "SSH-2.0-" has 8 characters.
const uint32_t kPrefixLen = 9;

int sendVersion(tavu_ssh_session_ctx *s) {
    // A pending send skips this preparation; running it again would restart the line from its
    // first byte.
    if (s->nb_state != TAVU_SSH_NB_PENDING) {
        tavu_ssh_bytes_wipe_free(&s->v_c);
        if (tavu_sftp_malloc(&s->v_c.data, kVcLen) != 0) return -1;
        std::memcpy(s->v_c.data, tavu_ssh_client_version, kVcLen);
        s->v_c.len = kVcLen;
        std::memcpy(s->wt_data.data, tavu_ssh_client_version, kLineLen);
        s->wt_data.length = kLineLen; // bytes still to send
    }
    int mode = 0, timeout = 0;
    tavu_ssh_set_socket_mode(s, &mode, &timeout);
    // The upper bound keeps the subtraction below from wrapping. With 30 of 41 bytes left, off is
    // 11.
    while (s->wt_data.length > 0 && s->wt_data.length <= kLineLen) {
        const uint32_t off = kLineLen - s->wt_data.length;
        int r = tavu_sftp_send(s->socket, s->wt_data.data + off, static_cast<int>(s->wt_data.length), mode, timeout);
        if (r > 0) {
            // Capped at what is left, so the unsigned length cannot drop below zero.
            s->wt_data.length -= static_cast<uint32_t>(r) < s->wt_data.length ? static_cast<uint32_t>(r)
                                                                                : s->wt_data.length;
            continue;
        }
        const int code = static_cast<int>(tavu_ssh_map_socket_error(r, 1, mode));
        tavu_ssh_error_push(kFuncSend, static_cast<uint32_t>(code));
        if (tavu_ssh_is_pending_code(code)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non-Blocking write gave pending during client version send");
            // v_c and the remaining length stay as they are for the next call.
            s->nb_state = TAVU_SSH_NB_PENDING;
            return code;
        }
        tavu_ssh_bytes_wipe_free(&s->v_c);
        if (tavu_ssh_is_socket_code(code)) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "socket read returned error - %d, during client version send", code);
            return code;
        }
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "socket write returned error - %d, during client version send", code);
        return -1;
    }
    s->wt_data.length = 0;
    s->nb_state = 0;
    // receiveVersion takes this length as the bytes already received, so it has to start at zero.
    s->rd_data.length = 0;
    return 0;
}

// One receive of up to want bytes at the end of Rdbuffdata: 0 or the result.
int receiveSome(tavu_ssh_session_ctx *s, uint32_t want) {
    int mode = 0, timeout = 0;
    tavu_ssh_set_socket_mode(s, &mode, &timeout);
    int r = tavu_sftp_recv(s->socket, s->rd_data.data + s->rd_data.length, static_cast<int>(want), mode, timeout);
    if (r > 0) {
        s->rd_data.length += static_cast<uint32_t>(r);
        return 0;
    }
    const int code = static_cast<int>(tavu_ssh_map_socket_error(r, 0, mode));
    tavu_ssh_error_push(kFuncRecv, static_cast<uint32_t>(code));
    if (tavu_ssh_is_pending_code(code)) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "Non-Blocking read gave pending during server version recv");
        return code;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "socket read returned error - %d, during server version recv", code);
    // Pending and socket codes reach the caller unchanged; other failures become -1, for which the
    // state machine adds its own error.
    return tavu_ssh_is_socket_code(code) ? code : -1;
}

int receiveVersion(tavu_ssh_session_ctx *s) {
    if (s->rd_data.capacity < TAVU_SSH_VERSION_LINE_MAX || s->rd_data.length > TAVU_SSH_VERSION_LINE_MAX) return -1;
    // Asks for no more than the prefix. The rest is read one byte at a time up to the line feed,
    // so whatever the server sends after its line stays in the socket for the packet reader.
    while (s->rd_data.length < kPrefixLen) {
        int rc = receiveSome(s, kPrefixLen - s->rd_data.length);
        if (rc != 0) return rc;
    }
    const uint8_t *line = s->rd_data.data;
    // RFC 4253 has servers that also support older protocol versions announce themselves as 1.99.
    if (std::memcmp(line, "SSH-2.0-", 8) != 0 && std::memcmp(line, "SSH-1.99-", 9) != 0) {
        tavu_ssh_error_push(kFuncRecv, TAVU_SSH_ERR_ID_MISMATCH);
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Version Mismatch Error");
        return -1;
    }
    while (line[s->rd_data.length - 1] != '\n') {
        // The limit includes the line feed: a line of exactly the maximum length passes if that is
        // its last byte.
        if (s->rd_data.length >= TAVU_SSH_VERSION_LINE_MAX) {
            tavu_ssh_error_push(kFuncRecv, TAVU_SSH_ERR_ID_MISMATCH);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Version Mismatch Error");
            return -1;
        }
        int rc = receiveSome(s, 1);
        if (rc != 0) return rc;
    }
    // Drops the line feed and, if there is one, the carriage return: "SSH-2.0-x" with CR LF is 11
    // bytes and leaves 9.
    uint32_t n = s->rd_data.length - 1;
    if (n > 0 && line[n - 1] == '\r') n--;
    tavu_ssh_bytes_wipe_free(&s->v_s);
    if (tavu_sftp_malloc(&s->v_s.data, n) != 0) {
        tavu_ssh_error_push(kFuncRecv, TAVU_SSH_ERR_MALLOC);
        return -1;
    }
    std::memcpy(s->v_s.data, line, n);
    s->v_s.len = n;
    s->rd_data.length = 0;
    return 0;
}

} // namespace

// minor moves on only when a step returns 0, so after a pending code the next call enters the same
// step again. Once done it stays there, and a further call returns 0 at once.
int tavu_ssh_version_exchange(tavu_ssh_session_ctx *s) {
    for (;;) {
        switch (s->minor) {
        case TAVU_SSH_VER_START:
            s->minor = TAVU_SSH_VER_SEND;
            continue;
        case TAVU_SSH_VER_SEND: {
            int rc = sendVersion(s);
            // Only -1 gets this additional error; pending and socket codes were already pushed by
            // the step and are passed on.
            if (rc == -1) {
                tavu_ssh_error_push(kFuncVersion, TAVU_SSH_ERR_ID_SEND);
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Version Sending Failed");
            }
            if (rc != 0) return rc;
            s->minor = TAVU_SSH_VER_RECEIVE;
            continue;
        }
        case TAVU_SSH_VER_RECEIVE: {
            int rc = receiveVersion(s);
            if (rc == -1) {
                tavu_ssh_error_push(kFuncVersion, TAVU_SSH_ERR_ID_RECV);
                TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "Version Receipt Failed");
            }
            if (rc != 0) return rc;
            s->minor = TAVU_SSH_VER_DONE;
            continue;
        }
        case TAVU_SSH_VER_DONE:
            TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Version Exchange Completed Successfully");
            return 0;
        default:
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Entered Version Exchange function in a wrong state");
            return -1;
        }
    }
}

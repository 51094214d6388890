// The system's OpenSSH sftp-server, run in a folder over a pair of pipes:
// requests built in an SFTP context's send buffer go in, each reply comes
// back into its receive buffer (from its type byte on), as the transport
// would leave it there.
#ifndef TAVU_TESTS_SFTP_SERVER_PIPE_H
#define TAVU_TESTS_SFTP_SERVER_PIPE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fcntl.h>
#include <string>

#include "sftp/tavu_sftp_context.h"
#include "support/test_support.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_utility.h"

namespace tavu_test {

inline const char *sftpServerPath() { return "/usr/lib/openssh/sftp-server"; }

class SftpServerPipe {
  public:
    // False when the server is not installed or cannot be started.
    bool start(const std::string &folder) {
        if (access(sftpServerPath(), X_OK) != 0) return false;
        signal(SIGPIPE, SIG_IGN); // a server that died gives write errors instead
        int in[2], out[2];
        if (pipe(in) != 0) return false;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            if (chdir(folder.c_str()) != 0) _exit(127);
            umask(022);
            execl(sftpServerPath(), "sftp-server", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toServer_ = in[1];
        fromServer_ = out[0];
        return true;
    }
    ~SftpServerPipe() {
        if (toServer_ >= 0) close(toServer_);
        if (fromServer_ >= 0) close(fromServer_);
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGTERM);
                waitpid(pid_, &status, 0);
            }
        }
    }

    // Writes the request standing in the context's send buffer.
    bool send(const tavu_sftp_ctx *ctx, uint32_t total) { return writeAll(ctx->send_buffer, total); }

    // Reads one reply into the context's receive buffer (grown as the
    // transport grows it) and returns its length; 0 on failure.
    uint32_t receive(tavu_sftp_ctx *ctx) {
        uint8_t lenBytes[4];
        if (!readAll(lenBytes, 4)) return 0;
        uint32_t len = tavu_ssh_get_uint32(lenBytes);
        if (len > ctx->recv_capacity && tavu_ssh_grow_buffer(&ctx->recv_buffer, &ctx->recv_capacity, len) != 0)
            return 0;
        if (!readAll(ctx->recv_buffer, len)) return 0;
        return len;
    }

    // Sends and reads the reply.
    uint32_t exchange(tavu_sftp_ctx *ctx, uint32_t total) { return send(ctx, total) ? receive(ctx) : 0; }

  private:
    bool writeAll(const uint8_t *p, uint32_t n) {
        while (n > 0) {
            ssize_t k = write(toServer_, p, n);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<uint32_t>(k);
        }
        return true;
    }
    bool readAll(uint8_t *p, uint32_t n) {
        while (n > 0) {
            if (!tavu_test::waitReadable(fromServer_)) return false;
            ssize_t k = read(fromServer_, p, n);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<uint32_t>(k);
        }
        return true;
    }

    pid_t pid_ = -1;
    int toServer_ = -1;
    int fromServer_ = -1;
};

} // namespace tavu_test

#endif

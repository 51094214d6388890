// An SFTP context over a fresh SSH session context for the tests, freed at
// the end of the scope.
#ifndef TAVU_TESTS_SFTP_TEST_CONTEXT_H
#define TAVU_TESTS_SFTP_TEST_CONTEXT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sftp/tavu_sftp_context.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_session_context.h"
#include "tavu_sftposal.h"

namespace tavu_test {

// The reason codes on the calling thread's ring, newest first.
inline std::vector<uint32_t> ringCodes() {
    std::vector<uint32_t> out;
    for (uint32_t w : ringWords()) out.push_back(w & 0xFFFFu);
    return out;
}

class SftpContext {
  public:
    SftpContext() {
        session_ = tavu_ssh_get_session_context(nullptr);
        EXPECT_NE(nullptr, session_);
        ctx_ = tavu_sftp_create_context(session_);
        EXPECT_NE(nullptr, ctx_);
    }
    ~SftpContext() {
        if (ctx_ != nullptr) tavu_sftp_free_context(&ctx_);
        tavu_ssh_free_session_context(&session_);
    }
    SftpContext(const SftpContext &) = delete;
    SftpContext &operator=(const SftpContext &) = delete;

    tavu_sftp_ctx *get() const { return ctx_; }
    tavu_sftp_ctx *operator->() const { return ctx_; }
    tavu_ssh_session_ctx *session() const { return session_; }

    // Puts a reply (from its type byte on) into the receive buffer; returns
    // its length.
    uint32_t reply(const std::vector<uint8_t> &bytes) const {
        EXPECT_LE(bytes.size(), ctx_->recv_capacity);
        std::memcpy(ctx_->recv_buffer, bytes.data(), bytes.size());
        return static_cast<uint32_t>(bytes.size());
    }

  private:
    tavu_ssh_session_ctx *session_ = nullptr;
    tavu_sftp_ctx *ctx_ = nullptr;
};

} // namespace tavu_test

#endif

// A global context made for one test, with the library marked initialised,
// the library locks and the error tables in place, the log rotation
// installed and a temporary folder; all undone afterwards.
#ifndef TAVU_TESTS_API_GLOBALCTX_FIXTURE_H
#define TAVU_TESTS_API_GLOBALCTX_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/tavu_sftp_globalctx_wrp_impl.h"
#include "api/tavu_sftp_lock.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"
#include "support/test_support.h"

class GlobalCtxTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = tavu_test::makeTempDir("tavu_globalctx_");
        ASSERT_EQ(0, tavu_ssh_lock_create_all());
        {
            SFTP_LockGuard g(SFTP_getProcessLock());
            ASSERT_EQ(0, g.acquire());
            ctx_ = SFTP_GlobalCtx_Wrp_Impl::createInstance();
        }
        ASSERT_NE(nullptr, ctx_);
        ctx_->loadErrorTables();
        ASSERT_EQ(0, tavu_ssh_log_set_full_callback(logFileFullCB_Wrp));
        setLibraryInitialised(true);
        tavu_ssh_error_clear();
    }
    void TearDown() override {
        setLibraryInitialised(false);
        if (ctx_ != nullptr) {
            ctx_->clearErrorTables();
            ctx_->resetSettings();
        }
        tavu_ssh_log_close_file();
        tavu_ssh_log_set_full_callback(nullptr);
        tavu_ssh_log_set_callback(nullptr);
        tavu_ssh_log_set_level(TAVU_SSH_LOG_ERROR);
        tavu_ssh_log_set_max_size(10);
        {
            SFTP_LockGuard g(SFTP_getProcessLock());
            g.acquire();
            SFTP_GlobalCtx_Wrp_Impl::destroyInstance();
        }
        tavu_ssh_error_free(1);
        tavu_ssh_lock_destroy_all();
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    void writeFile(const std::string &p, const std::string &content) {
        std::ofstream f(p, std::ios::binary);
        f << content;
    }
    std::string slurp(const std::string &p) {
        std::string s;
        EXPECT_TRUE(tavu_test::readFile(p, &s)) << p;
        return s;
    }

    // The ring as the public API leaves it: exactly one word of function 75.
    static std::vector<uint32_t> apiWord(uint32_t reason) { return {(75u << 16) | reason}; }

    // The public code the caller would read now (pops the ring).
    uint32_t publicError() { return popLastPublicError(ctx_->getErrorTables(), nullptr); }

    std::string dir_;
    SFTP_GlobalCtx_Wrp_Impl *ctx_ = nullptr;
};

#endif

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lib.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"

namespace {

std::vector<std::string> g_logged;
void collect(uint32_t, const char *text, uint32_t length, const char *, int) {
    g_logged.emplace_back(text, length);
}
int countLogged(const std::string &text) {
    int n = 0;
    for (const auto &line : g_logged) n += line == text;
    return n;
}

size_t g_draws = 0;
bool g_entropyFails = false;
int countingEntropy(void *buf, size_t len) {
    if (g_entropyFails) return -1;
    g_draws++;
    return tavu_sftp_get_entropy(buf, len);
}

// The whole life of the start-up flag in one process: a failing entropy
// source stops the start-up; once it works the generator is built and
// "SSH Library Initialization" logged once, and neither happens again after
// a closure and a second start-up.
TEST(SshLib, StartsOnceAndOnlyWithAGenerator) {
    ASSERT_EQ(0, tavu_ssh_log_set_level(TAVU_SSH_LOG_DEBUG));
    ASSERT_EQ(0, tavu_ssh_log_set_callback(collect));
    RNG_resetForTest();
    RNG_setEntropySourceForTest(countingEntropy);

    g_entropyFails = true;
    EXPECT_EQ(-1, tavu_ssh_lib_init());
    EXPECT_EQ(0, countLogged("SSH Library Initialization"));
    uint8_t byte = 0;
    EXPECT_NE(SEC_SUCCESS, CRYPT_random(&byte, 1));

    g_entropyFails = false;
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    EXPECT_EQ(0, tavu_ssh_lib_init());
    EXPECT_EQ(1, countLogged("SSH Library Initialization"));
    const size_t draws = g_draws;
    EXPECT_GT(draws, 0u);
    EXPECT_EQ(SEC_SUCCESS, CRYPT_random(&byte, 1));

    tavu_ssh_lib_fini();
    EXPECT_EQ(1, countLogged("SSH Library Closure (Fini)"));
    EXPECT_EQ(0, tavu_ssh_locks_exist());
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    EXPECT_EQ(0, tavu_ssh_lib_init());
    EXPECT_EQ(1, countLogged("SSH Library Initialization"));
    EXPECT_EQ(draws, g_draws) << "the generator was built again";
    tavu_ssh_lib_fini();

    tavu_ssh_log_set_callback(nullptr);
    RNG_setEntropySourceForTest(nullptr);
}

// Closure frees every thread's error ring, not only the caller's: a thread
// that pushed before the closure finds its ring empty afterwards.
TEST(SshLib, ClosureFreesEveryErrorRing) {
    ASSERT_EQ(0, tavu_ssh_lock_create_all());
    tavu_ssh_error_push(1, 1001);
    std::promise<void> pushed, closed;
    uint32_t otherPop = 1;
    std::thread other([&] {
        tavu_ssh_error_push(2, 2001);
        pushed.set_value();
        closed.get_future().wait();
        otherPop = tavu_ssh_error_pop();
    });
    pushed.get_future().wait();
    tavu_ssh_lib_fini();
    closed.set_value();
    other.join();
    EXPECT_EQ(0u, tavu_ssh_error_pop());
    EXPECT_EQ(0u, otherPop);
    EXPECT_EQ(0, tavu_ssh_locks_exist());
}

} // namespace

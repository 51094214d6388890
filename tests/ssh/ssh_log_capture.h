// Collects the library log's messages while a test runs.
#ifndef TAVU_TEST_SSH_LOG_CAPTURE_H
#define TAVU_TEST_SSH_LOG_CAPTURE_H

#include <algorithm>
#include <string>
#include <vector>

#include "ssh/tavu_ssh_log.h"

namespace tavu_test {

// While an object lives, the log runs at debug level and its messages are appended to a list that
// the queries search. The callback receives no object pointer, so that list is static and shared
// by all captures. Constructing one empties it, and it stays readable after destruction.
class LogCapture {
  public:
    LogCapture() {
        lines().clear();
        tavu_ssh_log_set_level(TAVU_SSH_LOG_DEBUG);
        tavu_ssh_log_set_callback(&LogCapture::take);
    }
    ~LogCapture() {
        tavu_ssh_log_set_callback(nullptr);
        tavu_ssh_log_set_level(TAVU_SSH_LOG_ERROR);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    static std::vector<std::string> &lines() {
        static std::vector<std::string> all;
        return all;
    }
    bool has(const std::string &text) const {
        return std::find(lines().begin(), lines().end(), text) != lines().end();
    }
    // Messages that contain the given bytes anywhere.
    bool anyContains(const std::string &bytes) const {
        for (const std::string &l : lines())
            if (l.find(bytes) != std::string::npos) return true;
        return false;
    }
    void clear() { lines().clear(); }

  private:
    static void take(uint32_t, const char *text, uint32_t len, const char *, int) {
        // Copies by length, so zero bytes inside a message are kept.
        lines().emplace_back(text, len);
    }
};

} // namespace tavu_test

#endif

// Turns the SSH layer's fast paths on or off for as long as it lives, then
// restores the setting before; for tests that check both paths side by side.
#ifndef TAVU_TEST_FAST_PATHS_SCOPE_H
#define TAVU_TEST_FAST_PATHS_SCOPE_H

#include "ssh/tavu_ssh_fast_paths.h"

namespace tavu_test {

class FastPathsScope {
  public:
    explicit FastPathsScope(int on) : previous_(tavu_ssh_set_fast_paths_for_test(on)) {}
    ~FastPathsScope() { tavu_ssh_set_fast_paths_for_test(previous_); }
    FastPathsScope(const FastPathsScope &) = delete;
    FastPathsScope &operator=(const FastPathsScope &) = delete;

  private:
    int previous_;
};

} // namespace tavu_test

#endif

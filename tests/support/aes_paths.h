// The AES implementations a test can run the same vectors on: the portable
// tables always, the processor's AES instructions where it has them.
#ifndef TAVU_TEST_AES_PATHS_H
#define TAVU_TEST_AES_PATHS_H

#include <vector>

#include "crypto/sym/tavu_aes.h"
#include "crypto/sym/tavu_aes_impl.h"

namespace tavu_test {

struct AesPath {
    const char *name;
    int hardware; // the setting of TavuAes_setHardware
};

inline std::vector<AesPath> aesPaths() {
    std::vector<AesPath> paths = {{"portable tables", 0}};
    if (TavuAesNi_available()) paths.push_back({"AES instructions", 1});
    return paths;
}

// Selects a path for as long as it lives, then restores the one before.
class AesPathScope {
  public:
    explicit AesPathScope(const AesPath &path) : previous_(TavuAes_setHardware(path.hardware)) {}
    ~AesPathScope() { TavuAes_setHardware(previous_); }
    AesPathScope(const AesPathScope &) = delete;
    AesPathScope &operator=(const AesPathScope &) = delete;

  private:
    int previous_;
};

} // namespace tavu_test

#endif

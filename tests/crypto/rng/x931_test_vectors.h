// NIST's X9.31 AES-128 example and a DT source that replays it, shared by
// the generator and library-generator tests.
#ifndef TAVU_TEST_X931_VECTORS_H
#define TAVU_TEST_X931_VECTORS_H

#include <cstring>
#include <string>

#include "crypto/rng/tavu_rng.h"
#include "support/test_support.h"

namespace x931_vectors {

// Key, first DT and V, and the outputs for DT, DT + 1 and DT + 2.
inline const char kKey[] = "f7d36762b9915f1ed585eb8e91700eb2";
inline const char kDt[] = "259e67249288597a4d61e7c0e690afae";
inline const char kV[] = "35cc0ea481fc8a4f5f05c7d4667233b2";
inline const std::string kR1 = "15f013af5a8e9df9a8e37500edaeac43";
inline const std::string kR2 = "a9d74bb1c90a222adc398546d64879cf";
inline const std::string kR3 = "0379e404042d58180764fb9e6c5d94bb";

// A TavuRng handing out a start value and then counting up by one
// (big-endian), as the published vectors do; it can be told to fail.
struct CountingDt {
    TavuObject obj;
    tavu_test::Bytes next;
    bool fail;
};

inline int countingDtGenerate(void *self, uint8_t *out, uint32_t len) {
    auto *dt = static_cast<CountingDt *>(self);
    if (dt->fail || len != dt->next.size()) return 0;
    std::memcpy(out, dt->next.data(), len);
    for (size_t i = dt->next.size(); i-- > 0;)
        if (++dt->next[i] != 0) break;
    return 1;
}

inline const TavuRngClass kCountingDtClass = {{TavuClassHdr(TavuRng_class), TavuEmptyMethod},
                                              countingDtGenerate};

// A counting source starting at the published DT.
inline void initCountingDt(CountingDt *dt) {
    dt->obj.cls = TavuClassHdr(kCountingDtClass);
    dt->next = tavu_test::hex(kDt);
    dt->fail = false;
}

} // namespace x931_vectors

#endif

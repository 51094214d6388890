// Decoders on several threads at once: the constructed-string stack belongs
// to each call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto/asn1/asn_member.h"
#include "asn_test_util.h"
#include "asn_types_fixture.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;

TEST(AsnThreads, ConstructedStringsDecodeIndependently) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &bad] {
            // 300 segments per string (more than the stack's first size),
            // a different content per thread.
            Bytes in = {0x24, 0x80}, expected;
            for (int i = 0; i < 300; i++) {
                uint8_t v = static_cast<uint8_t>(t * 31 + i);
                in.insert(in.end(), {0x04, 0x02, v, static_cast<uint8_t>(t)});
                expected.insert(expected.end(), {v, static_cast<uint8_t>(t)});
            }
            in.insert(in.end(), {0x00, 0x00});
            for (int r = 0; r < kRounds; r++) {
                AsnOcts v{0, nullptr};
                SEC_ErrCode rc = decodeWith(in, [&](AsnBuf *b, uint32_t *c) { return BDecAsnOcts(b, &v, c); });
                if (rc != 0 || Bytes(v.octs, v.octs + v.octetLen) != expected) bad++;
                AsnOctsFree(&v);
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace

// Decoders and encoders on several threads at once, against OpenSSL's DER: a
// CHOICE under an IMPLICIT tag leaves the shared tables alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto/asn1/asn_member.h"
#include "asn_openssl_util.h"
#include "asn_types_fixture.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;

TEST(AsnThreads, ChoiceUnderImplicitTagConcurrently) {
    const Bytes implicitWant = opensslGen("IMPLICIT:5C,INTEGER:9");
    const Bytes plainWant = opensslGen("INTEGER:9");
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([&, t] {
            AsnMemberDesc entry{&kChoiceDesc, 5, t % 2 ? ASN_TAG_IMPLICIT : ASN_TAG_NONE, 0, 0, 0, nullptr};
            const Bytes &want = t % 2 ? implicitWant : plainWant;
            Choice c{};
            c.index = 0;
            c.num = 9;
            for (int r = 0; r < 300; r++) {
                auto got = encodeWith([&](AsnBuf *b) { return DEncChoice(b, &c, &entry); });
                if (!got || *got != want) bad++;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace

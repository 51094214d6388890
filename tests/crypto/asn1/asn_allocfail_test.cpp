// Allocation failures injected at every allocation while an encoding's chain
// grows and the constructed-string stack fills: each fails cleanly (the
// allocation code on the crypto error stack), and the sanitizers see no leak
// and no double free.
#include <gtest/gtest.h>

#include "crypto/common/sec_errstack.h"
#include "asn_test_util.h"
#include "asn_allocfail_fixture.h"
#include "asn_types_fixture.h"
#include "tavu_sftposal.h"

namespace {

using namespace asn_test;
using tavu_test::Bytes;

// A large encoding grows its chain over many 1,024-byte nodes, and a BER
// constructed string grows the string stack.
TEST_F(AllocFail, ChainGrowthAndStringStack) {
    Bytes big(5000, 0x41);
    Inner in{7, AsnOcts{static_cast<uint32_t>(big.size()), big.data()}};
    everyAllocation([&] {
        uint32_t len = 0;
        uint8_t *out = SEC_asnEncode(&in, &len, &kInnerDesc, 0);
        if (out == nullptr) return false;
        AsnFree(out);
        return true;
    });
    Bytes ber = {0x30, 0x80, 0x02, 0x01, 0x07, 0x24, 0x80};
    for (int i = 0; i < 300; i++) ber.insert(ber.end(), {0x04, 0x01, static_cast<uint8_t>(i)});
    ber.insert(ber.end(), {0x00, 0x00, 0x00, 0x00});
    everyAllocation([&] {
        uint32_t used = 0;
        void *rec = SEC_asnDecode(ber.data(), static_cast<uint32_t>(ber.size()), &used, &kInnerDesc, 0);
        if (rec == nullptr) return false;
        SEC_asnFree(rec, &kInnerDesc, 0);
        AsnFree(rec);
        return true;
    });
}

} // namespace

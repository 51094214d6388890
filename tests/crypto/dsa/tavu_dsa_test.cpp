// DSA signer and verifier: RFC 6979 appendix A.2 signatures with k injected
// through the signer's generator and interoperation with OpenSSL-made keys
// (the Wycheproof vectors: tavu_secifaceasym_vectors_test.cpp).
#include <gtest/gtest.h>
#include <openssl/dsa.h>
#include <openssl/hmac.h>

#include <map>

#include "crypto/common/sec_oid.h"
#include "crypto/dsa/tavu_dsa.h"
#include "crypto/iface/pk_test_keys.h"
#include "crypto/iface/tavu_secifaceasym.h"
#include "crypto/iface/tavu_secifacerng_ssl.h"
#include "support/test_support.h"

using pk_test::BnPtr;
using pk_test::openSslVerify;
using pk_test::openSslSign;
using pk_test::PkeyPtr;
using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

namespace {

// ---- RFC 6979 deterministic k (section 3.2), computed with OpenSSL's HMAC ----

Bytes hmac(const EVP_MD *md, const Bytes &key, const Bytes &data) {
    // The output size is not known up front, so the buffer starts at OpenSSL's largest digest size
    // and is then cut to the length that HMAC reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
    out.resize(len);
    return out;
}

// Reads b as a big-endian number and keeps its leftmost qlen bits. A 32-byte digest with qlen 160
// is shifted right by 96 bits; a 20-byte digest with qlen 256 is shorter than qlen and stays
// whole. The result can still be q or more, so callers have to reduce or reject it themselves.
BnPtr bits2int(const Bytes &b, int qlen) {
    BnPtr x = pk_test::bnOf(b);
    int blen = static_cast<int>(b.size()) * 8;
    if (blen > qlen) BN_rshift(x.get(), x.get(), blen - qlen);
    return x;
}

// Pads on the left with zeros to exactly rlen bytes. x has to fit in rlen bytes, which holds for
// the callers here because they pass values below q.
Bytes int2octets(const BIGNUM *x, int rlen) {
    Bytes out(rlen);
    BN_bn2binpad(x, out.data(), rlen);
    return out;
}

// Joins the parts in the order given. In the calls below, a part written as {0x00} is a vector of
// one zero byte, not an empty one.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// h1 is the digest of the message, not the message itself. The result depends on the arguments
// alone and has the byte width of q, so the same key and digest give the same k on each run, which
// makes the signatures comparable with fixed values.
Bytes rfc6979k(const EVP_MD *md, const Bytes &qBytes, const Bytes &xBytes, const Bytes &h1) {
    BnPtr q = pk_test::bnOf(qBytes), x = pk_test::bnOf(xBytes);
    const int qlen = BN_num_bits(q.get()), rlen = (qlen + 7) / 8;
    BnPtr z = bits2int(h1, qlen);
    // One subtraction is enough: z has at most qlen bits and q has exactly qlen, so z is below 2q.
    if (BN_cmp(z.get(), q.get()) >= 0) BN_sub(z.get(), z.get(), q.get());
    const Bytes xo = int2octets(x.get(), rlen), ho = int2octets(z.get(), rlen);
    const size_t hlen = EVP_MD_get_size(md);
    Bytes V(hlen, 0x01), K(hlen, 0x00);
    // The secret and the reduced digest are mixed into K twice, told apart by the bytes 0x00 and
    // 0x01. V is recomputed under each new K before it is used again, so these four steps cannot
    // be reordered without changing k.
    K = hmac(md, K, cat({V, {0x00}, xo, ho}));
    V = hmac(md, K, V);
    K = hmac(md, K, cat({V, {0x01}, xo, ho}));
    V = hmac(md, K, V);
    for (;;) {
        Bytes T;
        // Collects HMAC blocks until there are at least qlen bits. SHA-1 with a 256-bit q takes
        // two blocks, 320 bits, of which bits2int drops the last 64; SHA-512 with a 160-bit q
        // takes one block and drops 352 bits.
        while (static_cast<int>(T.size()) * 8 < qlen) {
            V = hmac(md, K, V);
            T.insert(T.end(), V.begin(), V.end());
        }
        BnPtr k = bits2int(T, qlen);
        // A candidate outside 1 to q - 1 is thrown away rather than reduced modulo q, since
        // reducing would make some values of k likelier than others.
        if (!BN_is_zero(k.get()) && BN_cmp(k.get(), q.get()) < 0) return int2octets(k.get(), rlen);
        // After a rejected candidate both K and V move on, so the next round works from a new
        // state.
        K = hmac(md, K, cat({V, {0x00}}));
        V = hmac(md, K, V);
    }
}

Bytes digest(const EVP_MD *md, const Bytes &msg) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr);
    out.resize(len);
    return out;
}

// ---- Key blobs of the DSA objects ------------------------------------------------

Bytes element(const Bytes &num) {
    // The length goes first as two bytes, high byte first, so a 128-byte number starts with 00 80.
    // Numbers longer than 65535 bytes cannot be expressed.
    Bytes out = {static_cast<uint8_t>(num.size() >> 8), static_cast<uint8_t>(num.size())};
    out.insert(out.end(), num.begin(), num.end());
    return out;
}

// Big-endian numbers. p, q and g go into both key blobs, x only into the signer's and y only into
// the verifier's. The byte length of q also sets the width of r and s in the comparisons.
struct DsaParams {
    Bytes p, q, g, y, x;
};

// The private or public value comes first, followed by p, q and g. Nothing in the blob says which
// half it is, so the caller has to hand it to the matching object.
Bytes half(const DsaParams &k, const Bytes &value) {
    return cat({element(value), element(k.p), element(k.q), element(k.g)});
}

// Turns a DER signature into r and s at fixed width, the form of the expected values: with rlen
// 20, r fills bytes 0 to 19 and s bytes 20 to 39. DER itself varies in length with the top bits of
// the numbers. A decoding error marks the test as failed but does not stop it, because ASSERT
// macros need a function that returns void.
Bytes derToRs(const Bytes &der, size_t rlen) {
    TavuNumPair pair;
    TavuNumPair_init(&pair);
    EXPECT_EQ(TavuDerDecodeSig(&pair, der.data(), static_cast<uint32_t>(der.size())), 1);
    Bytes out(2 * rlen);
    TavuNumToOcts(out.data(), static_cast<uint32_t>(rlen), pair.r, TAVU_NUM_WORDS);
    TavuNumToOcts(out.data() + rlen, static_cast<uint32_t>(rlen), pair.s, TAVU_NUM_WORDS);
    return out;
}

// A generator that hands out its values in turn (the last one again and
// again), each right-aligned in the buffer.
struct SequenceRng {
    // Kept as the first member so that the address of the struct is also the address of its object
    // header; sequenceGenerate casts that pointer back.
    TavuObject obj;
    std::vector<Bytes> values;
    // Counts each draw, including those past the end of values, so a test can read from it how
    // often the signer asked.
    size_t next;
};

// values must not be empty and no entry may be longer than len. With len 32 and a 20-byte value,
// the first 12 bytes are zero, so the buffer read as a big-endian number equals the value.
int sequenceGenerate(void *self, uint8_t *out, uint32_t len) {
    SequenceRng *rng = static_cast<SequenceRng *>(self);
    const Bytes &v = rng->values[rng->next < rng->values.size() ? rng->next : rng->values.size() - 1];
    rng->next++;
    std::memset(out, 0, len);
    std::memcpy(out + len - v.size(), v.data(), v.size());
    return 1;
}
// Objects whose header points at this record are generators derived from TavuRng_class, with
// sequenceGenerate as their source of bytes.
const TavuRngClass kSequenceRng = {{&TavuRng_class.base, TavuEmptyMethod}, sequenceGenerate};

const DsaParams kRfc6979Key1024 = {
    hex("86F5CA03DCFEB225063FF830A0C769B9DD9D6153AD91D7CE27F787C43278B447E6533B86B18BED6E8A48B784A14C252C5BE0DBF60B8"
        "6D6385BD2F12FB763ED8873ABFD3F5BA2E0A8C0A59082EAC056935E529DAF7C610467899C77ADEDFC846C881870B7B19B2B58F9BE05"
        "21A17002E3BDD6B86685EE90B3D9A1B02B782B1779"),
    hex("996F967F6C8E388D9E28D01E205FBA957A5698B1"),
    hex("07B0F92546150B62514BB771E2A0C0CE387F03BDA6C56B505209FF25FD3C133D89BBCD97E904E09114D9A7DEFDEADFC9078EA544D2E"
        "401AEECC40BB9FBBF78FD87995A10A1C27CB7789B594BA7EFB5C4326A9FE59A070E136DB77175464ADCA417BE5DCE2F40D10A46A3A3"
        "943F26AB7FD9C0398FF8C76EE0A56826A8A88F1DBD"),
    hex("5DF5E01DED31D0297E274E1691C192FE5868FEF9E19A84776454B100CF16F65392195A38B90523E2542EE61871C0440CB87C322FC4B"
        "4D2EC5E1E7EC766E1BE8D4CE935437DC11C3C8FD426338933EBFE739CB3465F4D3668C5E473508253B1E682F65CBDC4FAE93C2EA212"
        "390E54905A86E2223170B44EAA7DA5DD9FFCFB7F3B"),
    hex("411602CB19A6CCC34494D79D98EF1E7ED5AF25F7"),
};

// With a 32-byte q the digests in the table below fall on both sides of its size: SHA-1 is shorter
// and used whole, SHA-256 fits exactly, and SHA-512 is cut to its leftmost 256 bits.
const DsaParams kRfc6979Key2048 = {
    hex("9DB6FB5951B66BB6FE1E140F1D2CE5502374161FD6538DF1648218642F0B5C48C8F7A41AADFA187324B87674FA1822B00F1ECF81369"
        "43D7C55757264E5A1A44FFE012E9936E00C1D3E9310B01C7D179805D3058B2A9F4BB6F9716BFE6117C6B5B3CC4D9BE341104AD4A80A"
        "D6C94E005F4B993E14F091EB51743BF33050C38DE235567E1B34C3D6A5C0CEAA1A0F368213C3D19843D0B4B09DCB9FC72D39C8DE41F"
        "1BF14D4BB4563CA28371621CAD3324B6A2D392145BEBFAC748805236F5CA2FE92B871CD8F9C36D3292B5509CA8CAA77A2ADFC7BFD77"
        "DDA6F71125A7456FEA153E433256A2261C6A06ED3693797E7995FAD5AABBCFBE3EDA2741E375404AE25B"),
    hex("F2C3119374CE76C9356990B465374A17F23F9ED35089BD969F61C6DDE9998C1F"),
    hex("5C7FF6B06F8F143FE8288433493E4769C4D988ACE5BE25A0E24809670716C613D7B0CEE6932F8FAA7C44D2CB24523DA53FBE4F6EC35"
        "95892D1AA58C4328A06C46A15662E7EAA703A1DECF8BBB2D05DBE2EB956C142A338661D10461C0D135472085057F3494309FFA73C61"
        "1F78B32ADBB5740C361C9F35BE90997DB2014E2EF5AA61782F52ABEB8BD6432C4DD097BC5423B285DAFB60DC364E8161F4A2A35ACA3"
        "A10B1C4D203CC76A470A33AFDCBDD92959859ABD8B56E1725252D78EAC66E71BA9AE3F1DD2487199874393CD4D832186800654760E1"
        "E34C09E4D155179F9EC0DC4473F996BDCE6EED1CABED8B6F116F7AD9CF505DF0F998E34AB27514B0FFE7"),
    hex("667098C654426C78D7F8201EAC6C203EF030D43605032C2F1FA937E5237DBD949F34A0A2564FE126DC8B715C5141802CE0979C82464"
        "63C40E6B6BDAA2513FA611728716C2E4FD53BC95B89E69949D96512E873B9C8F8DFD499CC312882561ADECB31F658E934C0C197F2C4"
        "D96B05CBAD67381E7B768891E4DA3843D24D94CDFB5126E9B8BF21E8358EE0E0A30EF13FD6A664C0DCE3731F7FB49A4845A4FD82546"
        "87972A2D382599C9BAC4E0ED7998193078913032558134976410B89D2C171D123AC35FD977219597AA7D15C1A9A428E59194F75C721"
        "EBCBCFAE44696A499AFA74E04299F132026601638CB87AB79190D4A0986315DA8EEC6561C938996BEADF"),
    hex("69C7548C21D0DFEA6B9A51C9EAD4E27C33D3B3F180316E5BCAB92C933F0E4DBC"),
};

// One expected signature. digestName has to be a name that OpenSSL can look up, and rs is at fixed
// width: 80 hex digits for the 20-byte q, 128 for the 32-byte q.
struct Rfc6979Case {
    const DsaParams *key;
    const char *digestName;
    const char *message;
    const char *rs; // r || s
};

// RFC 6979 appendix A.2.1 (1024-bit p, 160-bit q) and A.2.2 (2048-bit p,
// 256-bit q). SHA-224 and longer digests under the 160-bit q take their
// leftmost 160 bits.
const Rfc6979Case kRfc6979[] = {
    {&kRfc6979Key1024, "SHA1", "sample", "2E1A0C2562B2912CAAF89186FB0F42001585DA5529EFB6B0AFF2D7A68EB70CA313022253B9A88DF5"},
    {&kRfc6979Key1024, "SHA1", "test", "42AB2052FD43E123F0607F115052A67DCD9C5C77183916B0230D45B9931491D4C6B0BD2FB4AAF088"},
    {&kRfc6979Key1024, "SHA224", "sample", "4BC3B686AEA70145856814A6F1BB53346F02101E410697B92295D994D21EDD2F4ADA85566F6F94C1"},
    {&kRfc6979Key1024, "SHA224", "test", "6868E9964E36C1689F6037F91F28D5F2C30610F249CEC3ACDC83018C5BD2674ECAAD35B8CD22940F"},
    {&kRfc6979Key1024, "SHA256", "sample", "81F2F5850BE5BC123C43F71A3033E9384611C5454CDD914B65EB6C66A8AAAD27299BEE6B035F5E89"},
    {&kRfc6979Key1024, "SHA256", "test", "22518C127299B0F6FDC9872B282B9E70D07908126837EC18F150D55DE95B5E29BE7AF5D01E4FE160"},
    {&kRfc6979Key1024, "SHA384", "sample", "07F2108557EE0E3921BC1774F1CA9B410B4CE65A54DF70456C86FAC10FAB47C1949AB83F2C6F7595"},
    {&kRfc6979Key1024, "SHA384", "test", "854CF929B58D73C3CBFDC421E8D5430CD6DB5E6691D0E0F53E22F898D158380676A871A157CDA622"},
    {&kRfc6979Key1024, "SHA512", "sample", "16C3491F9B8C3FBBDD5E7A7B667057F0D8EE8E1B02C36A127A7B89EDBB72E4FFBC71DABC7D4FC69C"},
    {&kRfc6979Key1024, "SHA512", "test", "8EA47E475BA8AC6F2D821DA3BD212D11A3DEB9A07C670C7AD72B6C050C109E1790008097125433E8"},
    {&kRfc6979Key2048, "SHA1", "sample",
     "3A1B2DBD7489D6ED7E608FD036C83AF396E290DBD602408E8677DAABD6E7445AD26FCBA19FA3E3058FFC02CA1596CDBB6E0D20CB37B06054F7E36DED0CDBBCCF"},
    {&kRfc6979Key2048, "SHA256", "test",
     "8190012A1969F9957D56FCCAAD223186F423398D58EF5B3CEFD5A4146A4476F07452A53F7075D417B4B013B278D1BB8BBD21863F5E7B1CEE679CF2188E1AB19E"},
    {&kRfc6979Key2048, "SHA512", "sample",
     "2016ED092DC5FB669B8EFB3D1F31A91EECB199879BE0CF78F02BA062CB4C942ED0C76F84B5F091E141572A639A4FB8C230807EEA7D55C8A154A224400AFF2351"},
};

class DsaTest : public ::testing::Test {
  protected:
    // Runs before the first test of DsaTest and, being inherited, once more for DsaOpenSslTest, so
    // RNGinitOnce has to bear a second call.
    static void SetUpTestSuite() { RNGinitOnce(); }
};

TEST_F(DsaTest, Rfc6979SignaturesWithInjectedK) {
    for (const Rfc6979Case &c : kRfc6979) {
        const EVP_MD *md = EVP_get_digestbyname(c.digestName);
        ASSERT_NE(md, nullptr);
        const Bytes msg(c.message, c.message + std::strlen(c.message));
        const Bytes h = digest(md, msg);
        pk_test::ReplayRng rng;
        // The k is derived from the very digest that is signed below. If the two differed, the
        // signature could still verify but would not match the table.
        pk_test::initReplay(&rng, rfc6979k(md, c.key->q, c.key->x, h));

        TavuDsaGen gen;
        TavuDsaGen_ctor(&gen);
        Bytes prv = half(*c.key, c.key->x);
        ASSERT_EQ(TavuDsaGen_setKey(&gen, TavuByteBuf{prv.data(), static_cast<uint32_t>(prv.size())}), 1);
        // The signer draws its k through this pointer, so rng has to stay alive until the last
        // sigGen call.
        gen.rng = &rng;
        // Starts at a value other than 0, so the check for 0 below proves that sigGen really wrote
        // a status.
        uint32_t status = 9;
        TavuByteBuf der = TavuDsaGen_sigGen(&gen, TavuByteBuf{const_cast<uint8_t *>(h.data()), static_cast<uint32_t>(h.size())}, &status);
        ASSERT_EQ(status, 0u) << c.digestName << " " << c.message;
        // Copied before gen is destroyed, because the verifier checks further down still need the
        // bytes, whoever owns der.data.
        Bytes sig(der.data, der.data + der.length);
        EXPECT_EQ(toHex(derToRs(sig, c.key->q.size())), toHex(hex(c.rs))) << c.digestName << " " << c.message;
        // One draw means the first k was accepted and that the signer takes nothing else from this
        // generator.
        EXPECT_EQ(rng.draws, 1);
        TavuObject_destroy(&gen);

        TavuDsaVri vri;
        TavuDsaVri_ctor(&vri);
        Bytes pub = half(*c.key, c.key->y);
        ASSERT_EQ(TavuDsaVri_setKey(&vri, TavuByteBuf{pub.data(), static_cast<uint32_t>(pub.size())}), 1);
        TavuByteBuf hv{const_cast<uint8_t *>(h.data()), static_cast<uint32_t>(h.size())};
        EXPECT_EQ(TavuDsaVri_sigVri(&vri, TavuByteBuf{sig.data(), static_cast<uint32_t>(sig.size())}, hv), 1);
        // The last byte is the low end of s. Flipping its lowest bit leaves the DER tags and
        // lengths intact, so the signature is refused for its value and not for its form.
        sig[sig.size() - 1] ^= 1;
        EXPECT_EQ(TavuDsaVri_sigVri(&vri, TavuByteBuf{sig.data(), static_cast<uint32_t>(sig.size())}, hv), 0);
        TavuObject_destroy(&vri);
    }
}

// The first value drawn is q itself, which is zero modulo q and unusable as k; the second is the
// proper k for this digest. The signer has to skip the first and arrive at the known signature for
// SHA-1 and "sample".
TEST_F(DsaTest, NonceOfZeroIsDrawnAgain) {
    const DsaParams &key = kRfc6979Key1024;
    const Bytes h = digest(EVP_sha1(), Bytes{'s', 'a', 'm', 'p', 'l', 'e'});
    SequenceRng rng{{&kSequenceRng.base}, {key.q, rfc6979k(EVP_sha1(), key.q, key.x, h)}, 0};
    TavuDsaGen gen;
    TavuDsaGen_ctor(&gen);
    Bytes prv = half(key, key.x);
    ASSERT_EQ(TavuDsaGen_setKey(&gen, TavuByteBuf{prv.data(), static_cast<uint32_t>(prv.size())}), 1);
    gen.rng = &rng;
    uint32_t status = 9;
    TavuByteBuf der = TavuDsaGen_sigGen(&gen, TavuByteBuf{const_cast<uint8_t *>(h.data()), 20}, &status);
    ASSERT_EQ(status, 0u);
    // The count is needed as well as the signature: the generator repeats its last value, so a
    // third draw would give the same signature and go unnoticed.
    EXPECT_EQ(rng.next, 2u);
    EXPECT_EQ(toHex(derToRs(Bytes(der.data, der.data + der.length), 20)),
              toHex(hex("2E1A0C2562B2912CAAF89186FB0F42001585DA5529EFB6B0AFF2D7A68EB70CA313022253B9A88DF5")));
    TavuObject_destroy(&gen);
}

TEST_F(DsaTest, SignerRefusals) {
    const DsaParams &key = kRfc6979Key1024;
    TavuDsaGen gen;
    TavuDsaGen_ctor(&gen);
    Bytes h(20, 0x11);
    uint32_t status = 0;
    // No key has been set yet, so this call has to report the missing key and return no buffer.
    TavuByteBuf der = TavuDsaGen_sigGen(&gen, TavuByteBuf{h.data(), 20}, &status);
    EXPECT_EQ(status, SEC_ERR_INVALID_PKEY);
    EXPECT_EQ(der.data, nullptr);

    Bytes prv = half(key, key.x);
    ASSERT_EQ(TavuDsaGen_setKey(&gen, TavuByteBuf{prv.data(), static_cast<uint32_t>(prv.size())}), 1);
    // The key is in place by now, so the error can only concern the length of the input.
    Bytes big(517, 1);
    der = TavuDsaGen_sigGen(&gen, TavuByteBuf{big.data(), 517}, &status);
    EXPECT_EQ(status, SEC_ERR_LARGE_DATA);

    // A failed draw fails the signature: no k from an empty buffer.
    pk_test::ReplayRng failing;
    pk_test::initReplay(&failing, {}, true);
    gen.rng = &failing;
    der = TavuDsaGen_sigGen(&gen, TavuByteBuf{h.data(), 20}, &status);
    // Only the presence of an error is checked here, not its code.
    EXPECT_NE(status, 0u);
    EXPECT_EQ(der.data, nullptr);
    EXPECT_EQ(der.length, 0u);
    TavuObject_destroy(&gen);

    // A blob whose elements run past its end is refused.
    prv.resize(prv.size() - 1);
    // The byte cut off is the last one of g, whose length prefix now asks for one byte more than
    // is left. gen was destroyed above and has to be constructed again before use.
    TavuDsaGen_ctor(&gen);
    EXPECT_EQ(TavuDsaGen_setKey(&gen, TavuByteBuf{prv.data(), static_cast<uint32_t>(prv.size())}), 0);
    TavuObject_destroy(&gen);
}

// Both r and s must lie in 1 to q - 1. Each refused case spoils one of the two and keeps the other
// valid, so a missing check on either side shows up under its own name.
TEST_F(DsaTest, VerifierRefusesOutOfRangeValues) {
    const DsaParams &key = kRfc6979Key1024;
    TavuDsaVri vri;
    TavuDsaVri_ctor(&vri);
    Bytes pub = half(key, key.y);
    ASSERT_EQ(TavuDsaVri_setKey(&vri, TavuByteBuf{pub.data(), static_cast<uint32_t>(pub.size())}), 1);
    const Bytes h = digest(EVP_sha1(), Bytes{'s', 'a', 'm', 'p', 'l', 'e'});
    const Bytes rs = hex("2E1A0C2562B2912CAAF89186FB0F42001585DA5529EFB6B0AFF2D7A68EB70CA313022253B9A88DF5");
    const Bytes r(rs.begin(), rs.begin() + 20), s(rs.begin() + 20, rs.end());
    BnPtr q = pk_test::bnOf(key.q);
    // q + 1 is 1 modulo q, so a verifier that reduced s first would take it for an ordinary small
    // value.
    BnPtr q1(BN_dup(q.get()));
    BN_add_word(q1.get(), 1);
    // The valid r and s with q added: the same values modulo q, so only the
    // range check refuses them (s + q passes all the arithmetic).
    auto plusQ = [&q](const Bytes &v) {
        // For the values used here the sums begin with C7 for r and C3 for s and still fit in 20
        // bytes, so a check on length alone would let them through.
        BnPtr n = pk_test::bnOf(v);
        BN_add(n.get(), n.get(), q.get());
        return pk_test::bnBytes(n.get());
    };
    // Encodes with the library's own encoder, so the out-of-range values also arrive as proper DER
    // and get past parsing to the range check.
    auto der = [](const Bytes &rr, const Bytes &ss) {
        TavuNumPair pair;
        TavuNumPair_init(&pair);
        TavuOctsToNum(pair.r, TAVU_NUM_WORDS, rr.data(), static_cast<uint32_t>(rr.size()));
        TavuOctsToNum(pair.s, TAVU_NUM_WORDS, ss.data(), static_cast<uint32_t>(ss.size()));
        uint32_t st = 0;
        TavuByteBuf v = TavuDerEncodeSig(&pair, &st);
        Bytes out(v.data, v.data + v.length);
        TavuNumPair_free(&pair);
        return out;
    };
    TavuByteBuf hv{const_cast<uint8_t *>(h.data()), 20};
    // The valid case shows that key, digest and encoding are right; without it, the refusals could
    // all stem from a mistake in the setup.
    struct Case {
        const char *name;
        Bytes sig;
        int expected;
    } cases[] = {
        {"valid", der(r, s), 1},
        {"s = 0", der(r, Bytes{0}), 0},
        {"r = 0", der(Bytes{0}, s), 0},
        {"r = q", der(key.q, s), 0},
        {"s = q + 1", der(r, pk_test::bnBytes(q1.get())), 0},
        {"s + q", der(r, plusQ(s)), 0},
        {"r + q", der(plusQ(r), s), 0},
    };
    for (Case &c : cases)
        EXPECT_EQ(TavuDsaVri_sigVri(&vri, TavuByteBuf{c.sig.data(), static_cast<uint32_t>(c.sig.size())}, hv), c.expected)
            << c.name;
    TavuObject_destroy(&vri);
}

// ---- Interoperation with OpenSSL-made keys ------------------------------------------

PkeyPtr makeOpenSslDsa(int pbits, int qbits) {
    // Works in two stages: one context generates p, q and g, and a second one, built on that
    // result, generates the key pair. The returned pointer owns the key.
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY *params = nullptr, *key = nullptr;
    EXPECT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
    // Both sizes have to be set after paramgen_init and before paramgen, which reads them.
    EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, pbits);
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, qbits);
    EXPECT_EQ(EVP_PKEY_paramgen(pctx, &params), 1);
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    EXPECT_EQ(EVP_PKEY_keygen_init(kctx), 1);
    EXPECT_EQ(EVP_PKEY_keygen(kctx, &key), 1);
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_free(params);
    return PkeyPtr(key);
}

// OpenSSL-made keys, each once per program and only when a test asks.
class DsaOpenSslTest : public DsaTest {
  protected:
    // The map is keyed by pbits alone, so each pbits must be used with a single qbits: asking for
    // 2048 and 256 after 2048 and 224 would return the key with the 224-bit q.
    static EVP_PKEY *key(int pbits, int qbits) {
        // Kept for the whole program (still reachable at exit).
        static auto *made = new std::map<int, EVP_PKEY *>;
        // A new entry starts as a null pointer, and assigning through the reference stores the key
        // in the map. release() stops the smart pointer from freeing it. Callers borrow the key
        // and must not free it.
        EVP_PKEY *&slot = (*made)[pbits];
        if (slot == nullptr) slot = makeOpenSslDsa(pbits, qbits).release();
        return slot;
    }
    static EVP_PKEY *key1024() { return key(1024, 160); }
    static EVP_PKEY *key2048() { return key(2048, 224); }
};

TEST_F(DsaOpenSslTest, SignaturesGoBothWays) {
    // md and cid have to name the same hash, since OpenSSL is given the one and the CRYPT
    // functions the other. The last row also shortens its digest: 256 bits under a 224-bit q lose
    // 32.
    struct Case {
        EVP_PKEY *key;
        const EVP_MD *md;
        uint32_t cid;
    } cases[] = {
        {key1024(), EVP_sha1(), CID_SHA1},     // as ssh-dss uses it
        {key1024(), EVP_sha256(), CID_SHA256}, // digest longer than q
        {key2048(), EVP_sha224(), CID_SHA224},
        {key2048(), EVP_sha256(), CID_SHA256},
    };
    // The seed is fixed, so the messages are the same on each run, although the keys are not.
    tavu_test::TestRng rnd(21);
    for (const Case &c : cases) {
        // The flag picks the half: true gives the private key for signing, false the public one
        // for verifying.
        pk_test::KeyPtr prv = pk_test::dsaFromOpenSsl(c.key, true);
        pk_test::KeyPtr pub = pk_test::dsaFromOpenSsl(c.key, false);
        const Bytes msg = rnd.bytes(100);
        const std::string what = std::to_string(EVP_PKEY_get_bits(c.key)) + " " + EVP_MD_get0_name(c.md);

        // Ours, checked by OpenSSL (which wants strict DER).
        Bytes sig(TAVU_ASYM_MAX_DER_SIG);
        uint32_t sigLen = 0;
        // CRYPT_sign is not told the buffer size, so sig is made large enough for the longest DER
        // signature and cut to sigLen afterwards. Success is 0 here, while openSslVerify reports
        // it as 1.
        ASSERT_EQ(CRYPT_sign(c.cid, prv.get(), msg.data(), 100, sig.data(), &sigLen), 0u) << what;
        sig.resize(sigLen);
        EXPECT_EQ(openSslVerify(c.key, c.md, msg, sig), 1) << what;
        EXPECT_EQ(CRYPT_verify(c.cid, pub.get(), msg.data(), 100, sig.data(), sigLen), 0u) << what;

        // OpenSSL's, checked by us; altered ones fail.
        Bytes theirs = openSslSign(c.key, c.md, msg);
        EXPECT_EQ(CRYPT_verify(c.cid, pub.get(), msg.data(), 100, theirs.data(), static_cast<uint32_t>(theirs.size())), 0u)
            << what;
        Bytes badMsg = msg;
        badMsg[0] ^= 0x01;
        EXPECT_EQ(CRYPT_verify(c.cid, pub.get(), badMsg.data(), 100, theirs.data(), static_cast<uint32_t>(theirs.size())),
                  1u)
            << what;
        // Bytes 0 to 3 are the sequence tag, its length, the integer tag and its length, so r
        // starts at 4 and index 5 lies inside it; the last byte belongs to s. Flipping 0x04 there
        // changes a number and leaves the framing whole.
        for (size_t at : {size_t(5), theirs.size() - 1}) {
            Bytes bad = theirs;
            bad[at] ^= 0x04;
            EXPECT_NE(CRYPT_verify(c.cid, pub.get(), msg.data(), 100, bad.data(), static_cast<uint32_t>(bad.size())), 0u)
                << what << " at " << at;
        }
    }
}

TEST_F(DsaOpenSslTest, FixedWidthFormIsNotDer) {
    // 30 2C 02 14 r 02 14 s with 20-byte fields is DER only when it equals
    // the DER value (no top bit set, no leading zero byte); otherwise it is
    // refused. Signatures are drawn until such a field has come by.
    pk_test::KeyPtr pub = pk_test::dsaFromOpenSsl(key1024(), false);
    tavu_test::TestRng rnd(8);
    int refused = 0;
    // Runs at least 16 rounds, then goes on until one refusal has been seen. How often a field has
    // its top bit set depends on the q of this run: hardly ever if q is just above 2^159, about
    // half the time if it is near 2^160. Hence the high limit.
    for (int i = 0; i < 4000 && (i < 16 || refused == 0); i++) {
        const Bytes msg = rnd.bytes(64);
        const Bytes der = openSslSign(key1024(), EVP_sha1(), msg);
        // d2i_DSA_SIG moves the pointer it is given, so it gets a separate one and der stays
        // usable for the comparison below.
        const unsigned char *p = der.data();
        DSA_SIG *sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(sig, nullptr);
        const BIGNUM *r = nullptr, *s = nullptr;
        // r and s are borrowed from sig, so sig may be freed only after both have been written
        // out.
        DSA_SIG_get0(sig, &r, &s);
        // 44 is the length of two integers with a tag byte, a length byte and 20 bytes of content
        // each: 2 * (2 + 20). With the two bytes in front the whole value has 46 bytes, the length
        // passed to CRYPT_verify.
        Bytes fixed = {0x30, 44, 0x02, 20};
        Bytes field(20);
        BN_bn2binpad(r, field.data(), 20);
        fixed.insert(fixed.end(), field.begin(), field.end());
        fixed.insert(fixed.end(), {0x02, 20});
        BN_bn2binpad(s, field.data(), 20);
        fixed.insert(fixed.end(), field.begin(), field.end());
        DSA_SIG_free(sig);
        // Comparing whole encodings also settles fields such as 00 9A ..., where the zero byte is
        // required to keep the number positive and the fixed form is therefore proper DER.
        const bool isDer = fixed == der;
        // r and s are the same numbers as in the valid signature, so a refusal here is about the
        // encoding alone.
        ASSERT_EQ(CRYPT_verify(CID_SHA1, pub.get(), msg.data(), 64, fixed.data(), 46), isDer ? 0u : 1u) << i;
        if (!isDer) refused++;
    }
    // Without this check the test could pass having never met a form that must be refused.
    EXPECT_GT(refused, 0);
}

// Signs the same message twice with the same key and no injected generator. Equal results would
// mean that k was repeated, and with DSA two different messages signed under one k give away the
// private key.
TEST_F(DsaOpenSslTest, FreshNonceEverySignature) {
    pk_test::KeyPtr prv = pk_test::dsaFromOpenSsl(key1024(), true);
    const Bytes msg = {'a', 'b', 'c'};
    Bytes a(TAVU_ASYM_MAX_DER_SIG), b(TAVU_ASYM_MAX_DER_SIG);
    uint32_t aLen = 0, bLen = 0;
    ASSERT_EQ(CRYPT_sign(CID_SHA1, prv.get(), msg.data(), 3, a.data(), &aLen), 0u);
    ASSERT_EQ(CRYPT_sign(CID_SHA1, prv.get(), msg.data(), 3, b.data(), &bLen), 0u);
    // Cut to the real lengths first, so that the comparison and OpenSSL see only signature bytes
    // and no unused rest of the buffer.
    a.resize(aLen);
    b.resize(bLen);
    EXPECT_NE(a, b);
    // Both must also verify, since a faulty signature would differ from a good one too.
    EXPECT_EQ(openSslVerify(key1024(), EVP_sha1(), msg, a), 1);
    EXPECT_EQ(openSslVerify(key1024(), EVP_sha1(), msg, b), 1);
}

TEST_F(DsaOpenSslTest, KeyPairCheck) {
    pk_test::KeyPtr prv = pk_test::dsaFromOpenSsl(key1024(), true);
    pk_test::KeyPtr pub = pk_test::dsaFromOpenSsl(key1024(), false);
    pk_test::KeyPtr other = pk_test::dsaFromOpenSsl(key2048(), false);
    // The result is 1 for a match and 0 for a mismatch, the other way round from CRYPT_verify. The
    // second public key differs in its domain parameters and size as well, so this mismatch is a
    // coarse one.
    EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(pub.get(), prv.get()), 1u);
    EXPECT_EQ(CRYPT_PKEY_checkKeyPairEx(other.get(), prv.get()), 0u);
}

} // namespace

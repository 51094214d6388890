/*
 * Tests the public container SFTP_Vector, the plain record types and the helpers that convert to
 * them from internal data. The vector tests watch storage from outside through two counts:
 * allocations made by the library's allocator, and default constructions of Probe. Both the
 * allocator's failure switch and Probe's counters are global state, so the SftpVector fixture
 * resets them around each test. The record tests fill or compare whole records through wordsOf,
 * filledAttr and expectSameAttr, so a field that is lost, swapped or shared shows up as a
 * mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "api/tavu_sftp_api_convert.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "tavu_sftp_api_types.h"
#include "tavu_sftposal.h"

namespace {

// Built from the stated length and not up to the first NUL, so an embedded NUL would count in
// comparisons.
std::string text(const SFTP_String &s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

// Counts default constructions (one per element of new storage) and can be
// told to throw on the k-th assignment from now.
struct Probe {
    // Copy construction and assignment do not count, so this number shows new storage and
    // explicitly made probes only.
    static int made;
    static int assignsUntilThrow; // 0: never throw
    Probe() { made++; }
    Probe(const Probe &) = default;
    Probe &operator=(const Probe &o) {
        // With 2 set, the first assignment lowers it to 1 and succeeds, the second reaches 0 and
        // throws. It then stays at 0, so later assignments work again. The throw comes before the
        // value is written, so the target keeps its old text.
        if (assignsUntilThrow > 0 && --assignsUntilThrow == 0) throw std::bad_alloc();
        value = o.value;
        return *this;
    }
    SFTP_String value; // a heap text, so a lost element shows as a leak
};
int Probe::made = 0;
int Probe::assignsUntilThrow = 0;

// Adds exactly 1 to made. It assigns the member and not the Probe, so it uses up nothing of a
// countdown set by a test.
Probe probe(const char *v) {
    Probe p;
    p.value = SFTP_String(v);
    return p;
}

std::vector<std::string> contents(const SFTP_Vector<SFTP_String> &v) {
    std::vector<std::string> out;
    SFTP_String e;
    for (uint32_t i = 0; i < v.getSize(); i++) {
        EXPECT_EQ(0, v.getElement(e, i));
        out.push_back(text(e));
    }
    return out;
}

class SftpVector : public testing::Test {
  protected:
    void SetUp() override {
        Probe::made = 0;
        Probe::assignsUntilThrow = 0;
    }
    // Disarms the allocation failure here as well, because a fatal assertion can leave a test
    // before its own reset.
    void TearDown() override { tavu_sftp_mem_fail_after(0); }
};

TEST_F(SftpVector, GrowsToTwiceTheCapacityPlusTwoWhenFull) {
    uint64_t allocs = tavu_sftp_mem_alloc_count();
    SFTP_Vector<Probe> v(0);
    EXPECT_EQ(allocs, tavu_sftp_mem_alloc_count()); // capacity 0 allocates nothing
    EXPECT_EQ(0, Probe::made);
    // {elements made by this addElement} for the 1st to the 15th addition:
    // new storage of 2, 6, 14 and 30 elements, each made whole.
    const int madeByAdd[15] = {2, 0, 6, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 30};
    // Made before the loop resets the counter, so the argument is not part of the expected
    // numbers.
    Probe p = probe("x");
    for (int i = 0; i < 15; i++) {
        Probe::made = 0;
        uint64_t before = tavu_sftp_mem_alloc_count();
        EXPECT_EQ(0, v.addElement(p));
        EXPECT_EQ(madeByAdd[i], Probe::made) << "addition " << i + 1;
        // Each growth is one allocation, twice the old capacity plus two: 0 to 2, 6, 14 and 30, at
        // additions 1, 3, 7 and 15. The texts inside the probes take their buffers with new[] and
        // do not appear in this count.
        EXPECT_EQ(madeByAdd[i] ? before + 1 : before, tavu_sftp_mem_alloc_count()) << "addition " << i + 1;
        EXPECT_EQ(static_cast<uint32_t>(i + 1), v.getSize());
    }
}

TEST_F(SftpVector, ConstructorMakesCapacityElementsAndUsesNone) {
    SFTP_Vector<int> v(3);
    EXPECT_EQ(0u, v.getSize());
    int out = 42;
    // Capacity is not size: the three elements exist but cannot be read, and the failed call
    // leaves the output alone.
    EXPECT_EQ(-1, v.getElement(out, 0));
    EXPECT_EQ(42, out);
    SFTP_Vector<Probe> probes(3);
    EXPECT_EQ(3, Probe::made);
    // Three additions fit without new storage.
    Probe::made = 0;
    // The comma puts both additions in the loop body. Each probe("p") is itself one counted
    // construction.
    for (int i = 0; i < 3; i++) v.addElement(i), probes.addElement(probe("p"));
    EXPECT_EQ(3, Probe::made); // only the three arguments
}

TEST_F(SftpVector, GetElementBelowSizeOnly) {
    SFTP_Vector<SFTP_String> v(0);
    v.addElement(SFTP_String("a"));
    v.addElement(SFTP_String("b"));
    SFTP_String out("unchanged");
    EXPECT_EQ(-1, v.getElement(out, 2)); // index equal to the size
    EXPECT_EQ("unchanged", text(out));
    // The largest index would slip through a check that adds 1 to it, since the sum wraps to 0.
    EXPECT_EQ(-1, v.getElement(out, UINT32_MAX));
    EXPECT_EQ("unchanged", text(out));
    EXPECT_EQ(0, v.getElement(out, 1));
    EXPECT_EQ("b", text(out));
}

TEST_F(SftpVector, Resize) {
    SFTP_Vector<SFTP_String> v(0);
    // Five additions from capacity 0 grow the storage to 2 and then 6, leaving one element free.
    for (const char *s : {"a", "b", "c", "d", "e"}) v.addElement(SFTP_String(s)); // capacity 6
    uint64_t before = tavu_sftp_mem_alloc_count();
    v.resize(6); // the capacity already: nothing happens
    EXPECT_EQ(before, tavu_sftp_mem_alloc_count());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e"}), contents(v));

    v.resize(10);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e"}), contents(v));

    v.resize(3); // below the size: the first elements stay, the size becomes 3
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), contents(v));
    v.addElement(SFTP_String("z")); // full at 3: grows to 8
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "z"}), contents(v));

    v.resize(0);
    EXPECT_EQ(0u, v.getSize());
    SFTP_String out;
    EXPECT_EQ(-1, v.getElement(out, 0));
    Probe::made = 0;
    SFTP_Vector<Probe> p(4);
    // Giving up the capacity of 4 means the next addition starts again from 0 and makes storage
    // for 2.
    p.resize(0);
    Probe::made = 0;
    p.addElement(probe("q"));
    EXPECT_EQ(1 + 2, Probe::made); // the probe itself, then storage of 2
}

TEST_F(SftpVector, CopiesAreIndependent) {
    SFTP_Vector<SFTP_String> v(0);
    v.addElement(SFTP_String("one"));
    v.addElement(SFTP_String("two"));
    v.addElement(SFTP_String("three"));

    SFTP_Vector<SFTP_String> copy(v);
    // Shrinking and extending the source must not show in the copy, which would happen if both
    // used one storage.
    v.resize(1);
    v.addElement(SFTP_String("later"));
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), contents(copy));
    EXPECT_EQ((std::vector<std::string>{"one", "later"}), contents(v));

    SFTP_Vector<SFTP_String> assigned(2);
    // The old element must be replaced by the assignment, not kept in front of the new ones.
    assigned.addElement(SFTP_String("old"));
    assigned = copy;
    copy.resize(0);
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), contents(assigned));
    SFTP_Vector<SFTP_String> &same = assigned;
    // Self-assignment through a reference: releasing the old storage before copying would lose the
    // elements.
    assigned = same;
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), contents(assigned));

    // A copy keeps the capacity: three more additions need no new storage
    // when the source had room for six.
    SFTP_Vector<Probe> probes(6);
    probes.addElement(probe("a"));
    SFTP_Vector<Probe> probesCopy(probes);
    Probe::made = 0;
    // One element plus five fills the capacity of 6 exactly. A copy trimmed to its size would grow
    // from 1 to 4 at the first addition and count 4 more.
    for (int i = 0; i < 5; i++) probesCopy.addElement(probe("b"));
    EXPECT_EQ(5, Probe::made); // only the five arguments
}

TEST_F(SftpVector, AllocationFailureRaisesBadAllocationAndChangesNothing) {
    tavu_sftp_mem_fail_after(1);
    try {
        SFTP_Vector<int> v(4);
        FAIL() << "no exception";
    } catch (const std::bad_alloc &e) {
        // Caught as the standard type, so callers that know only std::bad_alloc also handle it,
        // with this fixed text.
        EXPECT_STREQ("bad allocation", e.what());
    }
    tavu_sftp_mem_fail_after(0);

    SFTP_Vector<SFTP_String> v(0);
    v.addElement(SFTP_String("a"));
    v.addElement(SFTP_String("b")); // full
    // Armed once for the three calls below, each of which needs new vector storage. The argument
    // "c" is still built, as its text comes from new[].
    tavu_sftp_mem_fail_after(1);
    EXPECT_THROW(v.addElement(SFTP_String("c")), SFTP_BadAlloc);
    EXPECT_THROW(v.resize(7), SFTP_BadAlloc);
    EXPECT_THROW(SFTP_Vector<SFTP_String> copy(v), SFTP_BadAlloc);
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), contents(v));
    // The same addition succeeds once memory is back, so the failures left the vector usable and
    // not just readable.
    EXPECT_EQ(0, v.addElement(SFTP_String("c")));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), contents(v));
}

TEST_F(SftpVector, FailingElementCopyLeavesTheVectorAsItWas) {
    SFTP_Vector<Probe> v(0);
    v.addElement(probe("a"));
    v.addElement(probe("b")); // full
    struct Case {
        const char *name;
        int throwAt;
    };
    // Growth from 2 to 6 assigns the two old elements to the new storage and then the added one,
    // so the counts 1, 2 and 3 stop it at each of these steps.
    for (Case c : {Case{"moving the first old element", 1}, Case{"moving the second", 2},
                   Case{"storing the new element", 3}}) {
        SCOPED_TRACE(c.name);
        Probe::assignsUntilThrow = c.throwAt;
        EXPECT_THROW(v.addElement(probe("c")), std::bad_alloc);
        // If the expected throw did not come, a countdown left over would hit a later assignment
        // and hide the real cause.
        Probe::assignsUntilThrow = 0;
        ASSERT_EQ(2u, v.getSize());
        Probe out;
        v.getElement(out, 1);
        EXPECT_EQ("b", text(out.value));
    }
    // The second of two elements fails, when the copy already holds the first; its text must be
    // released with the unfinished storage.
    Probe::assignsUntilThrow = 2;
    EXPECT_THROW(SFTP_Vector<Probe> copy(v), std::bad_alloc);
    Probe::assignsUntilThrow = 1;
    EXPECT_THROW(v.resize(5), std::bad_alloc);
    Probe::assignsUntilThrow = 0;
    EXPECT_EQ(2u, v.getSize());
}

TEST(SftpVectorConversions, FromAndToStandardVectors) {
    const std::vector<int> ciphers = {0x20004, 0x20001, 0x20002, 0x20003, 0x20005};
    SFTP_Vector<int> v(0);
    fromStdVector(ciphers, v);
    ASSERT_EQ(5u, v.getSize());
    std::vector<int> back = {7};
    toStdVector(v, back);
    // The 7 stays in front, so toStdVector appends to its target. The ciphers are deliberately out
    // of numeric order, which shows that the order is kept.
    EXPECT_EQ((std::vector<int>{7, 0x20004, 0x20001, 0x20002, 0x20003, 0x20005}), back);

    // Has room for three but holds none: the conversion must go by size and not hand over unused
    // elements.
    SFTP_Vector<int> empty(3);
    fromStdVector(std::vector<int>{}, empty);
    EXPECT_EQ(0u, empty.getSize());
    std::vector<int> none;
    toStdVector(empty, none);
    EXPECT_TRUE(none.empty());
}

// Every word of the record, the reserved ones included.
std::vector<uint32_t *> wordsOf(SFTP_FileAttr &a) {
    // The pointers lead into the caller's record and are valid only as long as it lives. A new
    // word must be added here to be filled and compared; type and textHint are handled by name in
    // the functions below.
    return {&a.flags, &a.sizeHigh, &a.sizeLow, &a.allocationSizeHigh, &a.allocationSizeLow, &a.uid, &a.gid,
            &a.permissions, &a.accessTimeHigh, &a.accessTimeLow, &a.accessTimeNseconds, &a.createTimeHigh,
            &a.createTimeLow, &a.createTimeNseconds, &a.modifyTimeHigh, &a.modifyTimeLow, &a.modifyTimeNseconds,
            &a.changeTimeHigh, &a.changeTimeLow, &a.changeTimeNseconds, &a.attribBits, &a.attribBitsValid,
            &a.linkCount};
}

SFTP_FileAttr filledAttr() {
    SFTP_FileAttr a;
    uint32_t k = 1;
    // Gives each word its own value, from 0x1001 in flags to 0x1017 in linkCount, so two swapped
    // fields cannot compare equal.
    for (uint32_t *w : wordsOf(a)) *w = 0x1000 + k++;
    a.type = 7;
    a.textHint = 9;
    a.longName = SFTP_String("-rw-r--r--    1 0        0             12 Jan  1 00:00 f");
    a.owner = SFTP_String("owner");
    a.group = SFTP_String("group");
    a.acl = SFTP_String("acl");
    a.mimeType = SFTP_String("text/plain");
    a.untranslatedName = SFTP_String("raw");
    return a;
}

// Takes copies because wordsOf needs records it may modify. The number in a failure message is the
// position in wordsOf, counted from 0: word 5 is uid.
void expectSameAttr(SFTP_FileAttr x, SFTP_FileAttr y) {
    std::vector<uint32_t *> xs = wordsOf(x), ys = wordsOf(y);
    for (size_t i = 0; i < xs.size(); i++) EXPECT_EQ(*xs[i], *ys[i]) << "word " << i;
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.textHint, y.textHint);
    // Walks the six text fields through member pointers, so each is compared between the two
    // records in the same way.
    for (auto m : {&SFTP_FileAttr::longName, &SFTP_FileAttr::owner, &SFTP_FileAttr::group, &SFTP_FileAttr::acl,
                   &SFTP_FileAttr::mimeType, &SFTP_FileAttr::untranslatedName})
        EXPECT_EQ(text(x.*m), text(y.*m));
}

TEST(SftpRecords, NewRecordsAreZeroAndEmpty) {
    SFTP_DirEntry e;
    EXPECT_EQ("", text(e.name));
    EXPECT_EQ(0u, e.result);
    expectSameAttr(SFTP_FileAttr(), e.attributes);
    // Comparing two new records would also pass if both held the same leftovers, so a few fields
    // are checked against zero directly.
    EXPECT_EQ(0u, e.attributes.flags);
    EXPECT_EQ(0, e.attributes.longName.length());
    SFTP_FileResult r;
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(0, r.name.length());
    SFTP_ConnStatistics s;
    EXPECT_EQ(0.0f, s.uploadRate);
    EXPECT_EQ(0u, s.sessionId);
}

TEST(SftpRecords, AssignmentCopiesEveryFieldIndependently) {
    SFTP_DirEntry src;
    src.name = SFTP_String("f");
    src.result = 0x2;
    src.attributes = filledAttr();
    SFTP_DirEntry dst;
    dst = src;
    // The source is changed after the assignment; a text buffer shared by the two records would
    // carry the change into dst. The expected record is built afresh by filledAttr.
    src.attributes.longName = SFTP_String("changed");
    src.attributes.mimeType = SFTP_String("changed");
    src.name = SFTP_String("g");
    EXPECT_EQ("f", text(dst.name));
    EXPECT_EQ(0x2u, dst.result);
    expectSameAttr(filledAttr(), dst.attributes);

    // Records travel in the container by the same assignment.
    SFTP_Vector<SFTP_DirEntry> list(0);
    list.addElement(dst);
    SFTP_DirEntry out;
    ASSERT_EQ(0, list.getElement(out, 0));
    expectSameAttr(filledAttr(), out.attributes);
}

TEST(SftpRecords, ConvertedAttributesCarryTheVersion3Words) {
    tavu_sftp_attrs in = {};
    // All four version 3 groups are announced: size, uid and gid, permissions, and times.
    in.flags = 0xF;
    // The two halves differ and the low one has its top bit set, so swapped halves or a signed
    // conversion would show.
    in.size_low = 0x80000001u;
    in.size_high = 0x2u;
    in.uid = 1000;
    in.gid = 100;
    in.permissions = 0100644;
    in.atime_low = 1700000000u;
    in.atime_high = 5; // not a version 3 word: the public high word stays 0
    in.mtime_low = 1600000000u;
    in.mtime_high = 6;
    SFTP_FileAttr out = filledAttr(); // whatever it held goes
    convertAttributes(in, out);
    // Fields not set below must come back zero or empty, although out was filled before the
    // conversion.
    SFTP_FileAttr expected;
    expected.flags = 0xF;
    expected.sizeHigh = 0x2u;
    expected.sizeLow = 0x80000001u;
    expected.uid = 1000;
    expected.gid = 100;
    expected.permissions = 0100644;
    expected.accessTimeLow = 1700000000u;
    expected.modifyTimeLow = 1600000000u;
    expectSameAttr(expected, out);
}

TEST(SftpRecords, ConvertedAttributesKeepWordsTheFlagsDoNotCover) {
    // Decoding writes only what the flags announce; the rest stands as it
    // was in the decoded record and is copied as it stands.
    const uint8_t permissionsOnly[] = {0, 0, 0, 4, 0, 0, 0x41, 0xed};
    tavu_sftp_attrs in = {};
    in.uid = 7; // left from an earlier decoding
    // The bytes are big-endian: flags 4, permissions only, then 0x41ed, which is 040755 in octal.
    // The uid and gid flag is not set, so the parser leaves the 7 in place.
    ASSERT_EQ(0, tavu_sftp_parse_attrs(&in, permissionsOnly, sizeof permissionsOnly));
    SFTP_FileAttr out;
    convertAttributes(in, out);
    SFTP_FileAttr expected;
    expected.flags = 4;
    expected.permissions = 040755;
    expected.uid = 7;
    expectSameAttr(expected, out);
}

} // namespace

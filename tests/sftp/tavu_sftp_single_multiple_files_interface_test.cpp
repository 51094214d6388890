// Directory reading: the walk over a NAME reply's entries stays inside the
// reply whatever its lengths say, and the entry names built from an input's
// prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_local_utility.h"
#include "sftp/tavu_sftp_single_multiple_files_interface.h"
#include "ssh/tavu_ssh_error.h"

namespace {

using Bytes = std::vector<uint8_t>;

void u32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void str(Bytes &b, const std::string &s) {
    u32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// One NAME entry: name, long name, attributes with the given flags.
void entry(Bytes &b, const std::string &name, uint32_t flags) {
    str(b, name);
    str(b, "-rw-r--r-- 1 u g 0 Jan 1 00:00 " + name);
    u32(b, flags);
    if (flags & 0x1) {
        u32(b, 0);
        u32(b, 42);
    }
    if (flags & 0x2) {
        u32(b, 1000);
        u32(b, 1000);
    }
    if (flags & 0x4) u32(b, 0100644);
    if (flags & 0x8) {
        u32(b, 1);
        u32(b, 2);
    }
    if (flags & 0x80000000u) {
        u32(b, 1);
        str(b, "ext@example");
        str(b, "value");
    }
}

// Walks the entries in a heap block of exactly len bytes (so any read past
// it is caught); the names seen, or "<damaged>" appended when the walk
// refused an entry.
std::vector<std::string> walk(const Bytes &all, size_t len, int count) {
    std::vector<uint8_t> exact(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(len));
    uint8_t *heap = new uint8_t[len == 0 ? 1 : len];
    if (len != 0) std::memcpy(heap, exact.data(), len);
    std::vector<std::string> names;
    uint32_t off = 0;
    for (int i = 0; i < count; i++) {
        uint32_t at = 0, n = 0, next = 0;
        if (tavu_sftp_next_name_entry(heap, static_cast<uint32_t>(len), off, &at, &n, &next) != 0) {
            names.push_back("<damaged>");
            break;
        }
        EXPECT_LE(at + n, len);
        EXPECT_LE(next, len);
        EXPECT_GT(next, off);
        names.emplace_back(reinterpret_cast<const char *>(heap + at), n);
        off = next;
    }
    delete[] heap;
    return names;
}

TEST(TavuSftpNameWalk, WellFormedEntries) {
    Bytes b;
    entry(b, "a.txt", 0xF);
    entry(b, "", 0);
    entry(b, "with ext", 0x80000005u);
    entry(b, "last", 0x4);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "", "with ext", "last"}), walk(b, b.size(), 4));
}

// Every cut of a valid reply: the walk returns the entries that are whole
// and refuses the cut one, reading nothing outside the bytes it was given.
TEST(TavuSftpNameWalk, EveryTruncationIsRefusedInsideTheReply) {
    Bytes b;
    entry(b, "one", 0xF);
    size_t firstEnd = b.size();
    entry(b, "two", 0x80000005u);
    for (size_t len = 0; len < b.size(); len++) {
        std::vector<std::string> got = walk(b, len, 2);
        if (len < firstEnd)
            EXPECT_EQ(std::vector<std::string>{"<damaged>"}, got) << len;
        else
            EXPECT_EQ((std::vector<std::string>{"one", "<damaged>"}), got) << len;
    }
}

TEST(TavuSftpNameWalk, LengthsBeyondTheReplyAreRefused) {
    struct Case {
        const char *what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        u32(b, 0xFFFFFFFFu); // name length
        b.insert(b.end(), 8, 'a');
        cases.push_back({"name length", b});
    }
    {
        Bytes b;
        str(b, "n");
        u32(b, 0x7FFFFFF0u); // long name length
        b.insert(b.end(), 8, 'a');
        cases.push_back({"long name length", b});
    }
    {
        Bytes b;
        str(b, "n");
        str(b, "l");
        u32(b, 0xF); // announces 28 bytes, holds 4
        u32(b, 0);
        cases.push_back({"attributes", b});
    }
    {
        Bytes b;
        str(b, "n");
        str(b, "l");
        u32(b, 0x80000000u);
        u32(b, 0x40000000u); // extended pair count
        cases.push_back({"extended count", b});
    }
    {
        Bytes b;
        str(b, std::string("a\0b", 3)); // a zero byte inside the name
        str(b, "l");
        u32(b, 0);
        cases.push_back({"zero inside the name", b});
    }
    for (const Case &k : cases) EXPECT_EQ(std::vector<std::string>{"<damaged>"}, walk(k.bytes, k.bytes.size(), 1)) << k.what;
    uint32_t at, n, next;
    Bytes one;
    entry(one, "x", 0);
    EXPECT_EQ(-1, tavu_sftp_next_name_entry(one.data(), static_cast<uint32_t>(one.size()),
                                            static_cast<uint32_t>(one.size()) + 1, &at, &n, &next));
    EXPECT_EQ(-1, tavu_sftp_next_name_entry(nullptr, 0, 0, &at, &n, &next));
}

TEST(TavuSftpEntryName, BuiltFromTheInputsPrefix) {
    tavu_test::SftpContext c;
    struct Case {
        const char *input;
        uint32_t prefix;
        bool local;
        const char *want;
    } cases[] = {
        {"*.txt", 0, false, "a.txt"},        {"sub/*.txt", 4, false, "sub/a.txt"},
        {"sub", 3, false, "sub/a.txt"},       {"sub//", 5, false, "sub/a.txt"},
        {"/", 1, false, "/a.txt"},            {"sub\\*.txt", 4, true, "sub/a.txt"},
        {"sub\\*.txt", 4, false, "sub\\/a.txt"}, {"x", 9, false, "x/a.txt"},
    };
    for (const Case &k : cases) {
        c->input_prefix_len = k.prefix;
        char *got = tavu_sftp_entry_name(c.get(), k.input, "a.txt", k.local);
        ASSERT_NE(nullptr, got);
        EXPECT_STREQ(k.want, got) << k.input;
        tavu_sftp_free(got);
    }
}

TEST(TavuSftpLocalName, NamesFromTheServerStayInTheWorkingDirectory) {
    for (const char *bad : {"", ".", "..", "a/b", "/abs", "..\\evil.txt", ".\\..\\evil.txt", "c:evil", "x:"}) {
        tavu_ssh_error_clear();
        EXPECT_EQ(-1, tavu_sftp_check_local_name(bad)) << bad;
        EXPECT_EQ(std::vector<uint32_t>{TAVU_SFTP_ERR_BAD_NAME}, tavu_test::ringCodes());
    }
    EXPECT_EQ(-1, tavu_sftp_check_local_name(nullptr));
    for (const char *good : {"a", "...", ".hidden", "a b [1] *?", "..x"}) EXPECT_EQ(0, tavu_sftp_check_local_name(good));
}

} // namespace

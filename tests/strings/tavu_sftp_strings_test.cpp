/*
 * Checks that SFTP_String is an owning, NUL-terminated byte string with value semantics. The tests
 * cover building from null, text or pointer and length, then copying and assigning, and finally
 * wiping. Pointers from c_str() are compared to tell a private copy from a shared buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavu_sftp_strings.h"

namespace {

TEST(SftpString, EmptyText) {
    SFTP_String s;
    EXPECT_EQ(0, s.length());
    EXPECT_EQ(0, s.size());
    ASSERT_NE(nullptr, s.c_str());
    EXPECT_STREQ("", s.c_str());
    SFTP_String n(nullptr);
    EXPECT_STREQ("", n.c_str());
    // A null pointer wins over the length given with it: no bytes are read and the text is empty.
    SFTP_String m(nullptr, 5);
    EXPECT_EQ(0, m.length());
}

TEST(SftpString, OwnsItsCopy) {
    char src[] = "password";
    SFTP_String s(src);
    src[0] = 'X';
    EXPECT_STREQ("password", s.c_str());
    EXPECT_EQ(8, s.length());
    EXPECT_NE(static_cast<const char *>(src), s.c_str());
}

TEST(SftpString, PointerAndLengthTakesExactlyThoseBytes) {
    const char raw[] = {'a', '\0', 'b', 'c', 'd'};
    SFTP_String s(raw, 4);
    EXPECT_EQ(4, s.length());
    // memcmp, because a string compare would stop at the NUL at index 1 and miss 'b' and 'c'.
    EXPECT_EQ(0, std::memcmp(s.c_str(), raw, 4));
    EXPECT_EQ('\0', s.c_str()[4]);
    SFTP_String prefix("abcdef", 3);
    EXPECT_STREQ("abc", prefix.c_str());
    SFTP_String none("abc", 0);
    EXPECT_STREQ("", none.c_str());
}

TEST(SftpString, CopiesAreIndependent) {
    SFTP_String a("first");
    SFTP_String b(a);
    EXPECT_NE(a.c_str(), b.c_str());
    b.data()[0] = 'F';
    EXPECT_STREQ("first", a.c_str());
    EXPECT_STREQ("First", b.c_str());

    SFTP_String c("x");
    SFTP_String &r = (c = a);
    EXPECT_EQ(&c, &r);
    EXPECT_STREQ("first", c.c_str());
    EXPECT_NE(a.c_str(), c.c_str());
    SFTP_String &same = c;
    c = same; // self-assignment keeps the text
    EXPECT_STREQ("first", c.c_str());
    c = SFTP_String();
    EXPECT_EQ(0, c.length());
    EXPECT_STREQ("first", a.c_str());
}

TEST(SftpString, ValueSemanticsInContainers) {
    std::vector<SFTP_String> v;
    // Growing the vector moves or copies the elements to new storage, so a shared or doubly freed
    // buffer would show here.
    for (int i = 0; i < 50; i++) v.push_back(SFTP_String(std::to_string(i).c_str()));
    for (int i = 0; i < 50; i++) EXPECT_EQ(std::to_string(i), v[i].c_str());
}

TEST(SftpString, WipeZeroesTheCharactersInPlace) {
    SFTP_String s("secret");
    const char *p = s.c_str();
    s.wipe();
    EXPECT_EQ(p, s.c_str()) << "wiped in place, not replaced";
    // Seven bytes: the six of "secret" and the terminator.
    for (int i = 0; i < 7; i++) EXPECT_EQ('\0', p[i]) << i;
    EXPECT_EQ(0, s.length());
    s = SFTP_String("again");
    EXPECT_STREQ("again", s.c_str());
}

} // namespace

// Windows files through the OS layer: paths with a drive letter and '\',
// UTF-8 names on the wide calls, binary modes, 64-bit offsets past 4 GiB,
// rename over an existing file and the mode bits stat gives.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/win_temp_dir.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::narrow;
using tavu_test::widen;

// Bytes of a file read with the system's own wide calls.
std::string readRaw(const std::string &path) {
    FILE *f = ::_wfopen(widen(path).c_str(), L"rb");
    if (f == nullptr) return "<absent>";
    std::string s;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

class OsalFileWin : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    tavu_test::WinTempDir dir_{"tavu_osal_file_"};
};

TEST_F(OsalFileWin, DriveLetterPathsWithEitherSeparator) {
    const std::string back = dir_ / "x.txt";
    ASSERT_EQ(':', back[1]);
    std::string forward = back;
    for (char &c : forward)
        if (c == '\\') c = '/';
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, back.c_str(), "wb"));
    ASSERT_EQ(5u, tavu_sftp_fwrite("hello", 5, f));
    ASSERT_EQ(0, tavu_sftp_fclose(f));
    ASSERT_EQ(0, tavu_sftp_fopen(&f, forward.c_str(), "rb"));
    char buf[8] = {};
    EXPECT_EQ(5u, tavu_sftp_fread(buf, sizeof buf, f));
    EXPECT_STREQ("hello", buf);
    EXPECT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ(5, tavu_sftp_filelength(forward.c_str()));
    EXPECT_EQ(5, tavu_sftp_filelength(back.c_str()));
    EXPECT_EQ(-1, tavu_sftp_filelength((dir_ / "none").c_str()));
}

// Every mode is binary: no CR is added on writing nor taken away on reading,
// 't' (text) included.
TEST_F(OsalFileWin, ModesAreBinary) {
    const std::string p = dir_ / "lines.txt";
    for (const char *mode : {"wb", "wn+", "wtn+"}) {
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), mode)) << mode;
        ASSERT_EQ(7u, tavu_sftp_fwrite("a\nb\r\nc", 7, f));
        ASSERT_EQ(0, tavu_sftp_fclose(f));
        EXPECT_EQ(std::string("a\nb\r\nc\0", 7), readRaw(p)) << mode;
    }
    for (const char *mode : {"r", "rb", "rn+"}) {
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), mode)) << mode;
        char buf[16];
        EXPECT_EQ(7u, tavu_sftp_fread(buf, sizeof buf, f)) << mode;
        EXPECT_EQ(0, std::memcmp(buf, "a\nb\r\nc", 7)) << mode;
        ASSERT_EQ(0, tavu_sftp_fseek(f, 2, TAVU_SEEK_SET));
        ASSERT_NE(nullptr, tavu_sftp_fgets(buf, sizeof buf, f));
        EXPECT_STREQ("b\r\n", buf) << mode;
        ASSERT_EQ(0, tavu_sftp_fclose(f));
    }
    TAVU_FILE *f = nullptr;
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, p.c_str(), "q"));
    EXPECT_EQ(nullptr, f);
}

// The library's modes keep their POSIX meaning over the system's handles:
// "rn+" needs the file and keeps it, "wn+" and "wtn+" cut it, "ab+" writes
// at the end whatever the position, "rb" does not write.
TEST_F(OsalFileWin, ModesKeepTheirMeaning) {
    const std::string p = dir_ / "m.txt";
    TAVU_FILE *f = nullptr;
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, p.c_str(), "rn+"));
    EXPECT_EQ(nullptr, f);
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "wb"));
    tavu_sftp_fwrite("hello world", 11, f);
    ASSERT_EQ(0, tavu_sftp_fclose(f));

    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rn+"));
    char buf[16] = {};
    EXPECT_EQ(5u, tavu_sftp_fread(buf, 5, f));
    ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
    EXPECT_EQ(5u, tavu_sftp_fwrite("HELLO", 5, f));
    ASSERT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ("HELLO world", readRaw(p));

    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "ab+"));
    ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
    EXPECT_EQ(5u, tavu_sftp_fread(buf, 5, f)); // reads where it was put
    ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
    EXPECT_EQ(1u, tavu_sftp_fwrite("!", 1, f)); // but writes at the end
    ASSERT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ("HELLO world!", readRaw(p));

    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    EXPECT_EQ(0u, tavu_sftp_fwrite("x", 1, f));
    tavu_sftp_fclose(f);
    EXPECT_EQ("HELLO world!", readRaw(p));

    for (const char *mode : {"wn+", "wtn+"}) {
        ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), mode)) << mode;
        EXPECT_EQ(3u, tavu_sftp_fwrite("abc", 3, f));
        ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
        char back[4] = {};
        EXPECT_EQ(3u, tavu_sftp_fread(back, 3, f));
        EXPECT_STREQ("abc", back);
        ASSERT_EQ(0, tavu_sftp_fclose(f));
        EXPECT_EQ("abc", readRaw(p)) << mode;
    }
}

// Names outside ASCII reach the file system as the same characters: the
// system's wide calls see the UTF-16 form of the UTF-8 name.
TEST_F(OsalFileWin, Utf8NamesAreTheSystemsNames) {
    const std::string name = "gr\xC3\xB6\xC3\x9F" "e-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.txt"; // größe-日本-😀
    const std::wstring wname = L"gr\u00F6\u00DFe-\u65E5\u672C-\U0001F600.txt";
    const std::string p = dir_ / name;
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "wb"));
    ASSERT_EQ(3u, tavu_sftp_fwrite("abc", 3, f));
    ASSERT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((dir_.wide() + L"\\" + wname).c_str()));
    EXPECT_EQ(3, tavu_sftp_filelength(p.c_str()));

    TAVU_DIR *d = nullptr;
    char found[512];
    ASSERT_EQ(0, tavu_sftp_opendir((dir_ / "*.txt").c_str(), &d, found, sizeof found));
    EXPECT_EQ(name, found);
    EXPECT_NE(0, tavu_sftp_readdir(d, found, sizeof found));
    EXPECT_EQ(0, tavu_sftp_closedir(d));

    const std::string renamed = dir_ / ("\xC3\xA9t\xC3\xA9-" + name);
    EXPECT_EQ(0, tavu_sftp_file_rename(p.c_str(), renamed.c_str()));
    EXPECT_EQ(3, tavu_sftp_filelength(renamed.c_str()));
    EXPECT_EQ(0, tavu_sftp_file_remove(renamed.c_str()));
    EXPECT_EQ(-1, tavu_sftp_filelength(renamed.c_str()));

    // Bytes that are not UTF-8 name no file at all.
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, (dir_ / "bad\xFF").c_str(), "wb"));
    EXPECT_EQ(nullptr, f);
}

TEST_F(OsalFileWin, RenameReplacesAnExistingFileAsOnPosix) {
    const std::string a = dir_ / "a", b = dir_ / "b";
    for (const auto &[path, text] : {std::pair{a, "new"}, std::pair{b, "old one"}}) {
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, path.c_str(), "wb"));
        tavu_sftp_fwrite(text, std::strlen(text), f);
        ASSERT_EQ(0, tavu_sftp_fclose(f));
    }
    EXPECT_EQ(0, tavu_sftp_file_rename(a.c_str(), b.c_str()));
    EXPECT_EQ("<absent>", readRaw(a));
    EXPECT_EQ("new", readRaw(b));
    EXPECT_EQ(-1, tavu_sftp_file_rename(a.c_str(), b.c_str())); // the source is gone
    EXPECT_EQ("new", readRaw(b));

    // remove() takes files and empty folders, as on POSIX.
    const std::string sub = dir_ / "sub";
    ASSERT_EQ(0, tavu_sftp_mkdir(sub.c_str()));
    EXPECT_EQ(-1, tavu_sftp_mkdir(sub.c_str()));
    EXPECT_EQ(0, tavu_sftp_file_remove(sub.c_str()));
    EXPECT_EQ(0, tavu_sftp_file_remove(b.c_str()));
    EXPECT_EQ(-1, tavu_sftp_file_remove(b.c_str()));
}

// Files the layer opened can be renamed and removed while open, as on POSIX
// systems (the log is rotated while other handles may read it).
TEST_F(OsalFileWin, OpenFilesCanBeRenamedAndRemoved) {
    const std::string a = dir_ / "open.log", b = dir_ / "1open.log";
    TAVU_FILE *w = nullptr, *r = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&w, a.c_str(), "ab+"));
    ASSERT_EQ(4u, tavu_sftp_fwrite("text", 4, w));
    ASSERT_EQ(0, tavu_sftp_fflush(w));
    ASSERT_EQ(0, tavu_sftp_fopen(&r, a.c_str(), "rb"));
    EXPECT_EQ(0, tavu_sftp_file_rename(a.c_str(), b.c_str()));
    EXPECT_EQ("<absent>", readRaw(a));
    char buf[8] = {};
    EXPECT_EQ(4u, tavu_sftp_fread(buf, sizeof buf, r)); // the open handle still reads it
    EXPECT_STREQ("text", buf);
    EXPECT_EQ(0, tavu_sftp_fclose(r));
    ASSERT_EQ(0, tavu_sftp_fopen(&r, b.c_str(), "rb"));
    EXPECT_EQ(0, tavu_sftp_file_remove(b.c_str()));
    EXPECT_EQ(0, tavu_sftp_fclose(r));
    EXPECT_EQ(0, tavu_sftp_fclose(w));
    EXPECT_EQ("<absent>", readRaw(b));
}

TEST_F(OsalFileWin, StatGivesPosixModeBits) {
    const std::string p = dir_ / "st.dat", ro = dir_ / "ro.dat";
    for (const std::string &path : {p, ro}) {
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, path.c_str(), "wb"));
        tavu_sftp_fwrite("xyz", 3, f);
        ASSERT_EQ(0, tavu_sftp_fclose(f));
    }
    ASSERT_TRUE(::SetFileAttributesW(widen(ro).c_str(), FILE_ATTRIBUTE_READONLY));
    uint32_t now = 0;
    ASSERT_EQ(0, tavu_sftp_get_utc_time(&now));
    struct Case {
        std::string path;
        uint32_t mode;
    };
    const Case cases[] = {{p, 0100666}, {ro, 0100444}, {dir_.path(), 040777}, {dir_.path() + "\\", 040777}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        TAVU_STAT *s = nullptr;
        ASSERT_EQ(0, tavu_sftp_get_stat(k.path.c_str(), &s));
        EXPECT_EQ(k.mode, tavu_sftp_get_mode(s));
        EXPECT_EQ(k.mode == 040777 ? 0 : -1, tavu_sftp_check_directory(tavu_sftp_get_mode(s)));
        if (k.mode != 040777) {
            EXPECT_EQ(3u, tavu_sftp_get_size(s));
        }
        EXPECT_LE(tavu_sftp_get_modify_time(s), now + 2);
        EXPECT_GE(tavu_sftp_get_modify_time(s) + 60, now);
        EXPECT_EQ(0u, tavu_sftp_get_uid(s));
        tavu_sftp_free(s);
    }
    ::SetFileAttributesW(widen(ro).c_str(), FILE_ATTRIBUTE_NORMAL);
    TAVU_STAT *s = nullptr;
    EXPECT_EQ(-1, tavu_sftp_get_stat((dir_ / "missing").c_str(), &s));
    EXPECT_EQ(nullptr, s);
}

// A byte written at 4 GiB + 1 of a sparse file: the 64-bit seek, the length
// and the size of stat must not wrap at 32 bits.
TEST_F(OsalFileWin, SparseFilePastFourGibibytes) {
    const std::string p = dir_ / "sparse.bin";
    // Marked sparse first, where the file system can, so no 4 GiB are
    // written out; Wine keeps holes of the host's file system anyway.
    HANDLE h = ::CreateFileW(widen(p).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD got = 0;
    bool sparse = ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr) != 0;
    ::CloseHandle(h);
    if (!sparse) std::printf("note: this file system could not mark the file sparse\n");

    const uint64_t offset = (4ull << 30) + 1;
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rn+"));
    ASSERT_EQ(0, tavu_sftp_fseek64(f, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32),
                                   TAVU_SEEK_SET));
    ASSERT_EQ(1u, tavu_sftp_fwrite("Z", 1, f));
    ASSERT_EQ(0, tavu_sftp_fflush(f));
    EXPECT_EQ(static_cast<int64_t>(offset + 1), tavu_sftp_filelength(p.c_str()));
    TAVU_STAT *s = nullptr;
    ASSERT_EQ(0, tavu_sftp_get_stat(p.c_str(), &s));
    EXPECT_EQ(offset + 1, tavu_sftp_get_size(s));
    tavu_sftp_free(s);

    // Read back from the start, and as a negative offset from the end.
    char buf[2] = {};
    ASSERT_EQ(0, tavu_sftp_fseek64(f, static_cast<uint32_t>(offset - 1), static_cast<uint32_t>(offset >> 32),
                                   TAVU_SEEK_SET));
    ASSERT_EQ(2u, tavu_sftp_fread(buf, 2, f));
    EXPECT_EQ(0, std::memcmp(buf, "\0Z", 2));
    EXPECT_EQ(0, tavu_sftp_feof(f));
    const auto back = static_cast<uint64_t>(int64_t{-1});
    ASSERT_EQ(0, tavu_sftp_fseek64(f, static_cast<uint32_t>(back), static_cast<uint32_t>(back >> 32), TAVU_SEEK_END));
    ASSERT_EQ(1u, tavu_sftp_fread(buf, 1, f));
    EXPECT_EQ('Z', buf[0]);
    // The plain seek has a 32-bit long here; it reaches the start, not the
    // far end, and refuses a place before the start.
    ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
    ASSERT_EQ(1u, tavu_sftp_fread(buf, 1, f));
    EXPECT_EQ('\0', buf[0]);
    EXPECT_EQ(-1, tavu_sftp_fseek(f, -1, TAVU_SEEK_SET));

    // Cut above 4 GiB, the position left where it was.
    ASSERT_EQ(0, tavu_sftp_ftruncate(f, offset));
    EXPECT_EQ(static_cast<int64_t>(offset), tavu_sftp_filelength(p.c_str()));
    ASSERT_EQ(0, tavu_sftp_ftruncate(f, 10));
    EXPECT_EQ(10, tavu_sftp_filelength(p.c_str()));
    ASSERT_EQ(1u, tavu_sftp_fwrite("Q", 1, f));
    ASSERT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ(std::string("\0Q", 2) + std::string(8, '\0'), readRaw(p));
    EXPECT_EQ(0, tavu_sftp_file_remove(p.c_str()));
}

TEST_F(OsalFileWin, ReadOnlyStreamCannotBeCut) {
    const std::string p = dir_ / "keep";
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "wb"));
    tavu_sftp_fwrite("keep", 4, f);
    ASSERT_EQ(0, tavu_sftp_fclose(f));
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    EXPECT_EQ(-1, tavu_sftp_ftruncate(f, 0));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ("keep", readRaw(p));
}

// A seek before the start fails and leaves the stream where it was (the
// next read goes on from there).
TEST_F(OsalFileWin, RefusedSeekKeepsThePosition) {
    const std::string p = dir_ / "abc";
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "wb"));
    tavu_sftp_fwrite("abcdef", 6, f);
    ASSERT_EQ(0, tavu_sftp_fclose(f));
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    char c = 0;
    ASSERT_EQ(1u, tavu_sftp_fread(&c, 1, f));
    EXPECT_EQ(-1, tavu_sftp_fseek(f, -5, TAVU_SEEK_CUR));
    const auto minus = static_cast<uint64_t>(int64_t{-100});
    EXPECT_EQ(-1, tavu_sftp_fseek64(f, static_cast<uint32_t>(minus), static_cast<uint32_t>(minus >> 32), TAVU_SEEK_END));
    EXPECT_EQ(-1, tavu_sftp_fseek(f, 0, 7));
    ASSERT_EQ(1u, tavu_sftp_fread(&c, 1, f));
    EXPECT_EQ('b', c);
    EXPECT_EQ(0, tavu_sftp_fclose(f));
}

TEST_F(OsalFileWin, MissingFileSetsErrno) {
    TAVU_FILE *f = nullptr;
    errno = 0;
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, (dir_ / "no\\such\\file").c_str(), "rb"));
    EXPECT_EQ(ENOENT, tavu_sftp_get_errno());
}

} // namespace

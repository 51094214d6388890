/*
 * Checks the OS layer's file calls on real files: opening by mode, reading, writing, seeking,
 * cutting, buffering, file status, and failures when memory runs out. Each test has its own
 * temporary directory, acts through the layer and often looks at the outcome from outside, by
 * path. Such a look sees only what has left the stream's buffer, so the flushes and closes in
 * between matter. Streams and status objects are handles that the test itself must close or free.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

class OsalFile : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = tavu_test::makeTempDir("tavu_osal_file_"); }
    void TearDown() override { tavu_test::runCommand("rm -rf '" + dir_ + "'"); }
    std::string path(const char *name) const { return dir_ + "/" + name; }

    // Plain C calls prepare the file, so the test data does not depend on the layer being tested.
    // An existing file is replaced.
    static void writeAll(const std::string &p, const std::string &data) {
        FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), f));
        std::fclose(f);
    }
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions. After a failed read the caller still gets a string.
    static std::string readAll(const std::string &p) {
        std::string s;
        EXPECT_TRUE(tavu_test::readFile(p, &s));
        return s;
    }

    std::string dir_;
};

TEST_F(OsalFile, WindowsModesMapToTheirStandardMeaning) {
    const std::string p = path("m.txt");
    TAVU_FILE *f = nullptr;

    // "rn+" needs an existing file and keeps it.
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, p.c_str(), "rn+"));
    EXPECT_EQ(nullptr, f);
    writeAll(p, "hello world");
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rn+"));
    // One byte more than is read, and zeroed, so that the text is terminated for the comparison.
    char buf[6] = {};
    EXPECT_EQ(5u, tavu_sftp_fread(buf, 5, f));
    EXPECT_STREQ("hello", buf);
    // C requires a seek between reading and writing on the same stream. It also puts the write
    // over the first five bytes; the rest of the file stays.
    ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
    EXPECT_EQ(5u, tavu_sftp_fwrite("HELLO", 5, f));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ("HELLO world", readAll(p));

    // "wn+" and "wtn+" truncate, and can read back what they wrote.
    for (const char *mode : {"wn+", "wtn+"}) {
        ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), mode)) << mode;
        EXPECT_EQ(3u, tavu_sftp_fwrite("abc", 3, f));
        // Needed between writing and reading, and to get back to the start of what was written.
        ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
        char back[4] = {};
        EXPECT_EQ(3u, tavu_sftp_fread(back, 3, f));
        EXPECT_STREQ("abc", back);
        EXPECT_EQ(0, tavu_sftp_fclose(f));
        EXPECT_EQ("abc", readAll(p)) << mode;
    }

    // "ab+" appends.
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "ab+"));
    EXPECT_EQ(2u, tavu_sftp_fwrite("de", 2, f));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
    // The loop above left "abc" in the file, and the new bytes follow it.
    EXPECT_EQ("abcde", readAll(p));

    EXPECT_EQ(-1, tavu_sftp_fopen(&f, p.c_str(), "q"));
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, p.c_str(), ""));
    // f still held the pointer of the closed stream, so null here shows that a refused open clears
    // the handle.
    EXPECT_EQ(nullptr, f);
}

TEST_F(OsalFile, FeofIsNonZeroWhileDataRemains) {
    const std::string p = path("lines.txt");
    writeAll(p, "one\r\ntwo\nlast");
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    std::string lines[3];
    int n = 0;
    char buf[64];
    // The meaning is the reverse of C's feof: non-zero says there is more to read, so the loop
    // runs without a negation.
    while (tavu_sftp_feof(f)) {
        // Keeps the index inside lines[], and ends the loop if the end were not reported.
        ASSERT_LT(n, 3);
        ASSERT_NE(nullptr, tavu_sftp_fgets(buf, sizeof buf, f));
        lines[n++] = buf;
    }
    EXPECT_EQ(3, n);
    // Line ends are delivered as they stand in the file, including the carriage return; the last
    // line has none.
    EXPECT_EQ("one\r\n", lines[0]);
    EXPECT_EQ("two\n", lines[1]);
    EXPECT_EQ("last", lines[2]);
    EXPECT_EQ(0, tavu_sftp_feof(f));
    EXPECT_EQ(nullptr, tavu_sftp_fgets(buf, sizeof buf, f));
    EXPECT_EQ(0, tavu_sftp_fclose(f));

    // An empty file has nothing from the start.
    writeAll(p, "");
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "r"));
    // C's feof reports the end only after a read has run into it. Here the answer must be right
    // before any read, so the call has to look ahead.
    EXPECT_EQ(0, tavu_sftp_feof(f));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
}

TEST_F(OsalFile, FgetsKeepsToItsSize) {
    const std::string p = path("long.txt");
    writeAll(p, "abcdefgh\n");
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "r"));
    char buf[8];
    // The filler makes a write beyond the given size visible.
    std::memset(buf, 'X', sizeof buf);
    // Size 5 means four characters and the zero, in buf[0] to buf[4]; buf[5] must keep its filler.
    // The next call goes on at "e", so nothing of the long line is lost.
    ASSERT_NE(nullptr, tavu_sftp_fgets(buf, 5, f));
    EXPECT_STREQ("abcd", buf);
    EXPECT_EQ('X', buf[5]);
    ASSERT_NE(nullptr, tavu_sftp_fgets(buf, sizeof buf, f));
    EXPECT_STREQ("efgh\n", buf);
    EXPECT_EQ(0, tavu_sftp_fclose(f));
}

// A sparse file written past 4 GiB: the 64-bit seek and length must not wrap.
TEST_F(OsalFile, SeeksPastFourGibibytes) {
    const std::string p = path("sparse.bin");
    // In two words this is high 1 and low 0x4000007B. If the high word were lost, the data would
    // land at 1 GiB + 123.
    const uint64_t offset = (5ull << 30) + 123; // 5 GiB + 123
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "wn+"));
    ASSERT_EQ(0, tavu_sftp_fseek64(f, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32),
                                   TAVU_SEEK_SET));
    ASSERT_EQ(4u, tavu_sftp_fwrite("tail", 4, f));
    // The length below is asked by path and would miss bytes still in the stream's buffer.
    ASSERT_EQ(0, tavu_sftp_fflush(f));
    EXPECT_EQ(static_cast<int64_t>(offset + 4), tavu_sftp_filelength(p.c_str()));
    struct stat st;
    ASSERT_EQ(0, ::stat(p.c_str(), &st));
    EXPECT_EQ(static_cast<off_t>(offset + 4), st.st_size);

    // Back 6 bytes from the end (a negative offset in two words): "\0\0tail".
    const int64_t back = -6;
    // As two words, -6 is 0xFFFFFFFF and 0xFFFFFFFA. Joined they give -6 again, while the low word
    // alone would read as almost 4 GiB forwards.
    const auto u = static_cast<uint64_t>(back);
    ASSERT_EQ(0, tavu_sftp_fseek64(f, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), TAVU_SEEK_END));
    char buf[6];
    ASSERT_EQ(6u, tavu_sftp_fread(buf, 6, f));
    // The two bytes before "tail" were skipped by the seek and not written; such a gap reads as
    // zeros.
    EXPECT_EQ(0, std::memcmp(buf, "\0\0tail", 6));
    EXPECT_EQ(0, tavu_sftp_feof(f));

    // The same bytes through the plain seek, whose long is 64 bits here.
    ASSERT_EQ(0, tavu_sftp_fseek(f, static_cast<long>(offset), TAVU_SEEK_SET));
    ASSERT_EQ(4u, tavu_sftp_fread(buf, 4, f));
    EXPECT_EQ(0, std::memcmp(buf, "tail", 4));
    EXPECT_EQ(0, tavu_sftp_fclose(f));

    TAVU_STAT *s = nullptr;
    // The layer allocates the status object, and the caller gives it back with tavu_sftp_free.
    ASSERT_EQ(0, tavu_sftp_get_stat(p.c_str(), &s));
    EXPECT_EQ(offset + 4, tavu_sftp_get_size(s));
    tavu_sftp_free(s);
}

TEST_F(OsalFile, TruncateCutsTheOpenFile) {
    const std::string p = path("cut.txt");
    writeAll(p, "old line one\nold line two\n");
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rn+"));
    ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_END));
    ASSERT_EQ(4u, tavu_sftp_fwrite("more", 4, f)); // still in the stream's buffer
    // The cut has to deal with the buffered "more" first. If it stayed in the buffer, a later
    // flush would write it after the cut and make the file grow again.
    ASSERT_EQ(0, tavu_sftp_ftruncate(f, 4));
    EXPECT_EQ("old ", readAll(p));
    ASSERT_EQ(0, tavu_sftp_ftruncate(f, 0));
    EXPECT_EQ(0, tavu_sftp_filelength(p.c_str()));
    // Sets the position explicitly: a write at an old position beyond the new end would leave a
    // gap of zeros before "new".
    ASSERT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET));
    ASSERT_EQ(3u, tavu_sftp_fwrite("new", 3, f));
    ASSERT_EQ(0, tavu_sftp_fflush(f));
    EXPECT_EQ("new", readAll(p));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ(-1, tavu_sftp_ftruncate(nullptr, 0));

    // A stream open for reading only cannot be cut.
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    EXPECT_EQ(-1, tavu_sftp_ftruncate(f, 0));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ("new", readAll(p));
}

TEST_F(OsalFile, SeekRefusesAnUnknownOrigin) {
    const std::string p = path("s.bin");
    writeAll(p, "abc");
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    // 7 is not a known origin, and -1 from the start would lie before the file. Both are refused,
    // and the stream can still be closed normally.
    EXPECT_EQ(-1, tavu_sftp_fseek(f, 0, 7));
    EXPECT_EQ(-1, tavu_sftp_fseek(f, -1, TAVU_SEEK_SET));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
}

TEST_F(OsalFile, LengthRemoveAndRename) {
    const std::string a = path("a"), b = path("b");
    // -1 keeps a missing file apart from an empty one, whose length is 0.
    EXPECT_EQ(-1, tavu_sftp_filelength(a.c_str()));
    writeAll(a, "12345");
    EXPECT_EQ(5, tavu_sftp_filelength(a.c_str()));
    EXPECT_EQ(0, tavu_sftp_file_rename(a.c_str(), b.c_str()));
    EXPECT_EQ(-1, tavu_sftp_filelength(a.c_str()));
    EXPECT_EQ(5, tavu_sftp_filelength(b.c_str()));
    // The source is gone after the first rename, so the second must fail, and "b" must survive it
    // to be removed below.
    EXPECT_EQ(-1, tavu_sftp_file_rename(a.c_str(), b.c_str()));
    EXPECT_EQ(0, tavu_sftp_file_remove(b.c_str()));
    EXPECT_EQ(-1, tavu_sftp_file_remove(b.c_str()));
}

TEST_F(OsalFile, StatReportsWhatTheSystemDoes) {
    const std::string p = path("st");
    writeAll(p, "xyz");
    // Sets the permission bits outright, as those of a new file depend on the process's umask.
    ASSERT_EQ(0, ::chmod(p.c_str(), 0640));
    struct stat ref;
    ASSERT_EQ(0, ::stat(p.c_str(), &ref));
    TAVU_STAT *s = nullptr;
    ASSERT_EQ(0, tavu_sftp_get_stat(p.c_str(), &s));
    EXPECT_EQ(3u, tavu_sftp_get_size(s));
    // The mode carries the file type along with the permissions, which is what the directory check
    // below works on.
    EXPECT_EQ(static_cast<uint32_t>(S_IFREG | 0640), tavu_sftp_get_mode(s));
    EXPECT_EQ(static_cast<uint32_t>(ref.st_uid), tavu_sftp_get_uid(s));
    EXPECT_EQ(static_cast<uint32_t>(ref.st_gid), tavu_sftp_get_gid(s));
    // The layer gives times as 32-bit seconds, so the system's value is cut to the same width.
    EXPECT_EQ(static_cast<uint32_t>(ref.st_mtime), tavu_sftp_get_modify_time(s));
    EXPECT_EQ(static_cast<uint32_t>(ref.st_atime), tavu_sftp_get_access_time(s));
    // 0 means a directory and -1 anything else, so the result is not a truth value.
    EXPECT_EQ(-1, tavu_sftp_check_directory(tavu_sftp_get_mode(s)));
    tavu_sftp_free(s);

    ASSERT_EQ(0, tavu_sftp_get_stat(dir_.c_str(), &s));
    EXPECT_EQ(0, tavu_sftp_check_directory(tavu_sftp_get_mode(s)));
    tavu_sftp_free(s);

    EXPECT_EQ(-1, tavu_sftp_get_stat(path("missing").c_str(), &s));
    // s still held the address of the freed object, so null shows that a failed call clears it.
    EXPECT_EQ(nullptr, s);
}

// A given buffer holds the writes until it is full or flushed (the default
// one of a few KiB would have let 10,000 bytes through), and the bytes all
// arrive, in order, by the close.
TEST_F(OsalFile, GivenBufferHoldsWritesUntilFullOrFlushed) {
    const std::string p = path("buffered.bin");
    std::string data(70000, '\0');
    // The second term shifts the pattern as it goes on, so it does not simply repeat every 256
    // bytes and misplaced blocks show up.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 251);
    TAVU_FILE *f = nullptr;
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "wb+"));
    ASSERT_EQ(0, tavu_sftp_set_file_buffer(f, 65536));
    EXPECT_EQ(-1, tavu_sftp_set_file_buffer(f, 65536)); // one buffer per stream
    EXPECT_EQ(10000u, tavu_sftp_fwrite(data.data(), 10000, f));
    // 10,000 bytes fit into the 65,536 of the buffer, so nothing may have reached the file yet.
    EXPECT_EQ(0, tavu_sftp_filelength(p.c_str()));
    EXPECT_EQ(60000u, tavu_sftp_fwrite(data.data() + 10000, 60000, f));
    // 70,000 bytes in all exceed the buffer, so at least one filling must be out. How much more
    // the C library writes at this point is its own affair, hence no exact length.
    EXPECT_GE(tavu_sftp_filelength(p.c_str()), 65536);
    EXPECT_EQ(0, tavu_sftp_fflush(f));
    EXPECT_EQ(70000, tavu_sftp_filelength(p.c_str()));
    // Reading back through the same buffer.
    ASSERT_EQ(0, tavu_sftp_fseek(f, 3, TAVU_SEEK_SET));
    char back[5] = {};
    EXPECT_EQ(4u, tavu_sftp_fread(back, 4, f));
    EXPECT_EQ(data.substr(3, 4), std::string(back, 4));
    EXPECT_EQ(0, tavu_sftp_fclose(f));
    EXPECT_EQ(data, readAll(p));
}

// Refused without harm: no stream, no size, or a stream already in use,
// whose buffer the C library no longer lets change.
TEST_F(OsalFile, FileBufferRefusals) {
    EXPECT_EQ(-1, tavu_sftp_set_file_buffer(nullptr, 4096));
    const std::string p = path("refused.bin");
    // One way of using a stream before it is offered a buffer. "none" is the control case, where
    // the buffer must still be accepted.
    struct Use {
        const char *name;
        void (*use)(TAVU_FILE *);
    };
    const Use uses[] = {
        {"none", [](TAVU_FILE *) {}},
        {"write", [](TAVU_FILE *f) { EXPECT_EQ(1u, tavu_sftp_fwrite("x", 1, f)); }},
        {"read", [](TAVU_FILE *f) {
             char c;
             // The file is new and empty, so nothing is read, yet the attempt alone counts as use.
             EXPECT_EQ(0u, tavu_sftp_fread(&c, 1, f));
         }},
        {"seek", [](TAVU_FILE *f) { EXPECT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_SET)); }},
        {"seek64", [](TAVU_FILE *f) { EXPECT_EQ(0, tavu_sftp_fseek64(f, 0, 0, TAVU_SEEK_END)); }},
        {"flush", [](TAVU_FILE *f) { EXPECT_EQ(0, tavu_sftp_fflush(f)); }},
        {"feof", [](TAVU_FILE *f) { EXPECT_EQ(0, tavu_sftp_feof(f)); }},
        {"truncate", [](TAVU_FILE *f) { EXPECT_EQ(0, tavu_sftp_ftruncate(f, 0)); }},
    };
    for (const Use &u : uses) {
        SCOPED_TRACE(u.name);
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "wb+"));
        // Refusing size 0 must not count as use or as the stream's one buffer, since the "none"
        // row has to succeed right after it.
        EXPECT_EQ(-1, tavu_sftp_set_file_buffer(f, 0));
        u.use(f);
        const bool fresh = std::strcmp(u.name, "none") == 0;
        EXPECT_EQ(fresh ? 0 : -1, tavu_sftp_set_file_buffer(f, 4096));
        // The stream goes on working either way.
        EXPECT_EQ(0, tavu_sftp_fseek(f, 0, TAVU_SEEK_END));
        EXPECT_EQ(3u, tavu_sftp_fwrite("end", 3, f));
        EXPECT_EQ(0, tavu_sftp_fclose(f));
        const std::string got = readAll(p);
        // The "write" row leaves "xend" and the others "end", so only the last three characters
        // are compared.
        EXPECT_EQ("end", got.substr(got.size() - 3));
    }
}

// Every handle the layer hands out is allocated: a failed allocation is a
// clean failure (the leak checker sees anything left open).
TEST_F(OsalFile, AllocationFailureGivesCleanFailures) {
    const std::string p = path("x");
    writeAll(p, "x");
    TAVU_FILE *f = nullptr;
    TAVU_DIR *d = nullptr;
    TAVU_STAT *st = nullptr;
    char name[256], full[256];
    // From here on the layer's allocations fail, not just one of them: all five calls below depend
    // on it. 0 turns this off again.
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(-1, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    EXPECT_EQ(-1, tavu_sftp_opendir((dir_ + "/*").c_str(), &d, name, sizeof name));
    EXPECT_EQ(-1, tavu_sftp_get_stat(p.c_str(), &st));
    EXPECT_EQ(-1, tavu_sftp_fullpath(full, "relative", sizeof full));
    EXPECT_EQ(-1, tavu_sftp_fullpath(full, "/absolute", sizeof full));
    tavu_sftp_mem_fail_after(0);
    // Each pointer started as null, so a handle that was given out despite the failure would show
    // here.
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(nullptr, st);
    ASSERT_EQ(0, tavu_sftp_fopen(&f, p.c_str(), "rb"));
    // No memory for a buffer: the stream keeps its own and can take one later.
    tavu_sftp_mem_fail_after(1);
    EXPECT_EQ(-1, tavu_sftp_set_file_buffer(f, 4096));
    tavu_sftp_mem_fail_after(0);
    EXPECT_EQ(0, tavu_sftp_set_file_buffer(f, 4096));
    char c = 0;
    // Reading the byte shows that the stream survived the failed attempt and works with the buffer
    // it took afterwards.
    EXPECT_EQ(1u, tavu_sftp_fread(&c, 1, f));
    EXPECT_EQ('x', c);
    EXPECT_EQ(0, tavu_sftp_fclose(f));
}

} // namespace

// Requests built here and replies checked here, against the system's OpenSSH
// sftp-server working in a temporary folder; the folder's real contents
// (read with the C library) are the reference.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sftp/sftp_server_pipe.h"
#include "sftp/sftp_test_context.h"
#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "ssh/ssh_log_capture.h"
#include "ssh/ssh_ring_words.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Build = std::function<int(uint8_t *buf, uint32_t *total, uint32_t id)>;

// Test contents come from a seeded generator, so files made with different seeds can be told
// apart.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    tavu_test::TestRng rng(seed);
    return rng.bytes(n);
}

// Replaces an existing file. The stream is closed on return, so the contents are there for the
// server's next request.
void writeFile(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so compare with
// contents that are not empty.
std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Takes the front of the list, or 0 when no error is recorded, so that a check for a given code
// fails instead of reading from an empty vector.
uint32_t newestCode() {
    std::vector<uint32_t> codes = tavu_test::ringCodes();
    return codes.empty() ? 0 : codes.front();
}

class SftpServerTest : public ::testing::Test {
  protected:
    // Starts the server and goes through the version exchange that must come before other SFTP
    // requests. INIT carries no request id, so it bypasses request(). The errors are cleared at
    // the end to give the test an empty ring.
    void SetUp() override {
        dir_ = fs::canonical(tavu_test::makeTempDir("tavu_sftp_srv_")).string();
        if (!server_.start(dir_))
            FAIL() << "OpenSSH's sftp-server is missing (scripts/test installs openssh-server)";
        uint32_t total = 0;
        ASSERT_EQ(0, tavu_sftp_build_init(ctx_->send_buffer, &total));
        uint32_t len = server_.exchange(ctx_.get(), total);
        ASSERT_GT(len, 0u);
        ASSERT_EQ(0, tavu_sftp_process_version(ctx_.get(), len));
        tavu_ssh_error_clear();
    }
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Builds a request with the next id, exchanges it and checks that the
    // reply answers it. Returns the reply length.
    uint32_t request(const Build &build) {
        uint32_t total = 0;
        // Counted up before use: the first request of a test has id 1, and no reply to an earlier
        // request can pass for the current one.
        uint32_t id = ++id_;
        EXPECT_EQ(0, build(ctx_->send_buffer, &total, id));
        uint32_t len = server_.exchange(ctx_.get(), total);
        // The shortest reply has one type byte and a four-byte id. The buffer starts at the type
        // byte, so the id sits at offset 1 and the contents at offset 5.
        EXPECT_GE(len, 5u);
        // With a shorter reply these bytes could be left over from the one before, so the id is
        // compared only when it was received.
        if (len >= 5) {
            EXPECT_EQ(id, tavu_ssh_get_uint32(ctx_->recv_buffer + 1));
        }
        return len;
    }
    // STAT and LSTAT differ only in the packet type, so one builder serves both. The reply stays
    // in recv_buffer for the caller to process.
    uint32_t stat(const char *path, uint32_t type) {
        return request(
            [&](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_stat(b, t, id, path, type); });
    }
    // Holds for the latest reply only: the next request overwrites the buffer.
    uint8_t replyType() const { return ctx_->recv_buffer[0]; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    tavu_test::SftpContext ctx_;
    tavu_test::SftpServerPipe server_;
    std::string dir_;
    uint32_t id_ = 0;
};

TEST_F(SftpServerTest, RealPathGivesTheServerFolder) {
    // Needed for the two spellings that pass through "sub", because the server resolves them
    // against real folders.
    fs::create_directory(path("sub"));
    for (const char *asked : {".", "sub/..", "./sub/../."}) {
        SCOPED_TRACE(asked);
        uint32_t len =
            request([&](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_realpath(b, t, id, asked); });
        // Filled with 'x' first, so that the zero found in the last byte must have been written by
        // the call.
        std::memset(ctx_->remote_work_dir, 'x', sizeof ctx_->remote_work_dir);
        ASSERT_EQ(0, tavu_sftp_process_realpath(ctx_.get(), len, ctx_->remote_work_dir, TAVU_SFTP_REMOTE_DIR_SIZE));
        EXPECT_EQ(dir_, std::string(ctx_->remote_work_dir));
        // The rest of the room is zeroed.
        EXPECT_EQ('\0', ctx_->remote_work_dir[TAVU_SFTP_REMOTE_DIR_SIZE - 1]);
    }

    // Room for exactly the name but not its terminator is too little.
    uint32_t len =
        request([&](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_realpath(b, t, id, "."); });
    char small[512] = {};
    EXPECT_EQ(-1, tavu_sftp_process_realpath(ctx_.get(), len, small, static_cast<uint32_t>(dir_.size())));
    EXPECT_EQ(TAVU_SFTP_ERR_NAME_TOO_LONG, newestCode());
    // The same reply is parsed a second time, with one byte more. For a name of 20 characters a
    // room of 20 is refused and 21 is enough.
    EXPECT_EQ(0, tavu_sftp_process_realpath(ctx_.get(), len, small, static_cast<uint32_t>(dir_.size() + 1)));
}

TEST_F(SftpServerTest, RealPathOfAMissingFolderIsAStatus) {
    tavu_test::LogCapture log;
    uint32_t len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        // The folder above the last name is missing as well. OpenSSH's server can resolve a path
        // of which only the last component does not exist, and that would give a NAME reply
        // instead.
        return tavu_sftp_build_realpath(b, t, id, "/no-such-folder-here/x");
    });
    ASSERT_EQ(TAVU_SSH_FXP_STATUS, replyType());
    char dest[64] = {};
    // Cleared after the exchange, so that the code read below comes from processing the reply.
    tavu_ssh_error_clear();
    EXPECT_EQ(-1, tavu_sftp_process_realpath(ctx_.get(), len, dest, sizeof dest));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestCode());
    EXPECT_TRUE(log.anyContains("Status packet recieved.Error String :\n\t\t SFTP packet received type : "
                                "TAVU_SSH_FXP_STATUS,Status Code : 2, Status string: TAVU_SSH_FX_NO_SUCH_FILE, "
                                "Reason: No such file"));
}

TEST_F(SftpServerTest, StatAndLstatReportWhatTheFileSystemHolds) {
    writeFile(path("f"), pattern(1000, 1));
    // Sets the mode outright, so the expected 0640 does not depend on the umask.
    ASSERT_EQ(0, chmod(path("f").c_str(), 0640));
    // The first entry is the access time and the second the modification time. They differ, so
    // swapped fields would show, and they are set after the write, which would change them.
    struct timeval times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(0, utimes(path("f").c_str(), times));
    ASSERT_EQ(0, symlink("f", path("l").c_str()));
    fs::create_directory(path("d"));

    struct Case {
        const char *name;
        uint32_t type;
        // The entry the reference is taken from. For the link "l", STAT must report the file "f"
        // behind it and LSTAT the link itself.
        const char *statOf;
        bool follow;
    };
    const Case cases[] = {
        {"f", TAVU_SSH_FXP_STAT, "f", true}, {"f", TAVU_SSH_FXP_LSTAT, "f", false},
        {"l", TAVU_SSH_FXP_STAT, "f", true}, {"l", TAVU_SSH_FXP_LSTAT, "l", false},
        {"d", TAVU_SSH_FXP_STAT, "d", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.type == TAVU_SSH_FXP_STAT ? " stat" : " lstat"));
        struct stat st;
        ASSERT_EQ(0, c.follow ? ::stat(path(c.statOf).c_str(), &st) : ::lstat(path(c.statOf).c_str(), &st));
        // Wiped so that values from the case before cannot satisfy the checks when a field is not
        // filled in.
        std::memset(&ctx_->attrs, 0, sizeof ctx_->attrs);
        uint32_t len = stat(c.name, c.type);
        ASSERT_EQ(TAVU_SSH_FXP_ATTRS, replyType());
        ASSERT_EQ(0, tavu_sftp_process_attrs(ctx_.get(), len, 0));
        const tavu_sftp_attrs &a = ctx_->attrs;
        // The four version 3 attribute groups: size (1), owner and group (2), permissions (4) and
        // times (8).
        EXPECT_EQ(0xFu, a.flags);
        // The size arrives as two 32-bit halves; for the 1000-byte file the high half is 0 and the
        // low half 1000.
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), (static_cast<uint64_t>(a.size_high) << 32) | a.size_low);
        EXPECT_EQ(st.st_uid, a.uid);
        EXPECT_EQ(st.st_gid, a.gid);
        EXPECT_EQ(st.st_mode, a.permissions);
        EXPECT_EQ(static_cast<uint32_t>(st.st_atime), a.atime_low);
        EXPECT_EQ(static_cast<uint32_t>(st.st_mtime), a.mtime_low);
        // Version 3 carries times as 32-bit seconds, so the high halves stay zero.
        EXPECT_EQ(0u, a.atime_high);
        EXPECT_EQ(0u, a.mtime_high);
        // The function answers 0 for a directory and -1 for anything else, so its result must not
        // be used as a truth value.
        EXPECT_EQ(S_ISDIR(st.st_mode) ? 0 : -1, tavu_sftp_attrs_is_directory(&a));
        // Fixed numbers on top of the comparison with the file system. The mode includes the file
        // type: 0100000 for a regular file plus 0640.
        if (std::strcmp(c.statOf, "f") == 0) {
            EXPECT_EQ(1500000000u, a.atime_low);
            EXPECT_EQ(1600000000u, a.mtime_low);
            EXPECT_EQ(0100640u, a.permissions);
        }
    }

    uint32_t len = stat("missing", TAVU_SSH_FXP_STAT);
    tavu_ssh_error_clear();
    EXPECT_EQ(-1, tavu_sftp_process_attrs(ctx_.get(), len, 0));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestCode());
}

TEST_F(SftpServerTest, DirectoryListingNamesEveryEntry) {
    std::map<std::string, uint64_t> files;
    for (int i = 0; i < 30; i++) {
        std::string name = "file_" + std::to_string(i);
        // Sizes run from 0 for file_0 to 29 * 37 = 1073 for file_29, all different, so attributes
        // paired with the wrong name are noticed.
        writeFile(path(name), pattern(static_cast<size_t>(i) * 37, static_cast<uint32_t>(i)));
        files[name] = static_cast<uint64_t>(i) * 37;
    }
    fs::create_directory(path("inner"));

    uint32_t len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_opendir(b, t, id, dir_.c_str(), static_cast<uint32_t>(dir_.size()));
    });
    ASSERT_EQ(0, tavu_sftp_process_dir_handle(ctx_.get(), len));
    ASSERT_GT(ctx_->dir_handle_len, 0u);

    // Names are gathered over several replies, since the server may split a listing and gives no
    // fixed order.
    std::set<std::string> seen;
    // Bounded, so that a server that never reports the end cannot hang the test; a listing cut
    // short then fails the comparison of the names.
    for (int round = 0; round < 100; round++) {
        len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
            return tavu_sftp_build_readdir(b, t, id, ctx_->dir_handle, ctx_->dir_handle_len);
        });
        if (replyType() == TAVU_SSH_FXP_STATUS) {
            // A STATUS ends the listing, and EOF is the one code accepted as its proper end.
            EXPECT_EQ(0, tavu_sftp_check_status(ctx_.get(), len, TAVU_SSH_FX_EOF));
            break;
        }
        ASSERT_EQ(TAVU_SSH_FXP_NAME, replyType());
        tavu_ssh_reader r;
        // Starts behind the type byte and the id, at the entry count.
        tavu_ssh_reader_init(&r, ctx_->recv_buffer + 5, len - 5);
        uint32_t count = 0;
        ASSERT_EQ(0, tavu_ssh_read_uint32(&r, &count));
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *name = nullptr, *longName = nullptr;
            uint32_t n = 0, ln = 0;
            ASSERT_EQ(0, tavu_ssh_read_string(&r, &name, &n));
            ASSERT_EQ(0, tavu_ssh_read_string(&r, &longName, &ln));
            // Parsing the attributes does not move the reader, so their length is needed to step
            // to the next entry. With all four groups it is 4 + 8 + 8 + 4 + 8 = 32 bytes.
            uint32_t attrLen = tavu_sftp_attrs_length(r.pos, r.left);
            ASSERT_GT(attrLen, 0u);
            tavu_sftp_attrs a = {};
            ASSERT_EQ(0, tavu_sftp_parse_attrs(&a, r.pos, r.left));
            r.pos += attrLen;
            r.left -= attrLen;
            // The name in the packet has no terminator, so the length has to be passed.
            std::string entry(reinterpret_cast<const char *>(name), n);
            seen.insert(entry);
            auto it = files.find(entry);
            if (it != files.end()) {
                EXPECT_EQ(it->second, a.size_low) << entry;
                EXPECT_EQ(-1, tavu_sftp_attrs_is_directory(&a));
            } else if (entry == "inner") {
                EXPECT_EQ(0, tavu_sftp_attrs_is_directory(&a));
            }
        }
        EXPECT_EQ(0u, r.left); // the entries fill the reply exactly
    }
    // The server lists "." and ".." as well. Comparing whole sets catches a missing name and an
    // unexpected one.
    std::set<std::string> want = {".", "..", "inner"};
    for (const auto &f : files) want.insert(f.first);
    EXPECT_EQ(want, seen);

    len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_close(b, t, id, ctx_->dir_handle, ctx_->dir_handle_len);
    });
    EXPECT_EQ(0, tavu_sftp_process_action_status(ctx_.get(), len));

    // A folder that is not there fails this one input.
    ctx_->dir_state = 37;
    // The state was just set to an arbitrary value, so finding TAVU_SFTP_DIR_NONE below shows that
    // the failed open reset it. The 7 is the length of "missing".
    len =
        request([&](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_opendir(b, t, id, "missing", 7); });
    tavu_ssh_error_clear();
    EXPECT_EQ(TAVU_SFTP_INPUT_FAILED, tavu_sftp_process_dir_handle(ctx_.get(), len));
    EXPECT_EQ(TAVU_SFTP_DIR_NONE, ctx_->dir_state);
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestCode());
}

TEST_F(SftpServerTest, FileWrittenAndReadBackThroughHandles) {
    const std::vector<uint8_t> data = pattern(70000, 7);
    uint32_t len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_open(b, t, id, "out.bin", TAVU_SSH_FXF_WRITE | TAVU_SSH_FXF_CREAT | TAVU_SSH_FXF_TRUNC,
                                    0640);
    });
    ASSERT_EQ(0, tavu_sftp_process_file_handle(ctx_.get(), len));
    for (uint64_t off = 0; off < data.size();) {
        // Full chunks until the rest is smaller; the last one carries what remains.
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(TAVU_SFTP_WRITE_MAX, data.size() - off));
        len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
            // The data is put in its final place first, behind the room for the header, whose size
            // depends on the handle length. The builder then gets only the length of the data, not
            // a pointer to it.
            std::memcpy(b + tavu_sftp_write_data_offset(ctx_->file_handle_len), data.data() + off, chunk);
            return tavu_sftp_build_write(b, t, id, ctx_->file_handle, ctx_->file_handle_len, off, chunk);
        });
        ASSERT_EQ(0, tavu_sftp_check_status(ctx_.get(), len, TAVU_SSH_FX_OK));
        off += chunk;
    }
    len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_close(b, t, id, ctx_->file_handle, ctx_->file_handle_len);
    });
    ASSERT_EQ(0, tavu_sftp_process_action_status(ctx_.get(), len));
    EXPECT_EQ(data, readFile(path("out.bin")));
    struct stat st;
    ASSERT_EQ(0, ::stat(path("out.bin").c_str(), &st));
    // The mask drops the file type bits. The usual umask 022 takes nothing from 0640, so the
    // requested mode arrives unchanged.
    EXPECT_EQ(0640u, st.st_mode & 07777);

    // Appending (the resumed upload's flags) puts new bytes at the end
    // whatever offset the WRITE names.
    len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_open(b, t, id, "out.bin", TAVU_SSH_FXF_WRITE | TAVU_SSH_FXF_APPEND, 0640);
    });
    ASSERT_EQ(0, tavu_sftp_process_file_handle(ctx_.get(), len));
    len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        std::memcpy(b + tavu_sftp_write_data_offset(ctx_->file_handle_len), "tail", 4);
        return tavu_sftp_build_write(b, t, id, ctx_->file_handle, ctx_->file_handle_len, 0, 4);
    });
    ASSERT_EQ(0, tavu_sftp_check_status(ctx_.get(), len, TAVU_SSH_FX_OK));
    len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_close(b, t, id, ctx_->file_handle, ctx_->file_handle_len);
    });
    ASSERT_EQ(0, tavu_sftp_process_action_status(ctx_.get(), len));
    std::vector<uint8_t> appended = data;
    appended.insert(appended.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(appended, readFile(path("out.bin")));

    // Read back in READs of 31,744 bytes until the end of the file.
    len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_open(b, t, id, (dir_ + "/out.bin").c_str(), TAVU_SSH_FXF_READ, 0);
    });
    ASSERT_EQ(0, tavu_sftp_process_file_handle(ctx_.get(), len));
    std::vector<uint8_t> back;
    // 70,004 bytes take three full-size requests, returning 31,744, 31,744 and 6,516 bytes, and a
    // fourth that meets the end. Ten rounds leave space for shorter replies.
    for (int round = 0; round < 10; round++) {
        len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
            // The next offset is the number of bytes received so far, so a reply shorter than
            // asked for leaves no gap.
            return tavu_sftp_build_read(b, t, id, ctx_->file_handle, ctx_->file_handle_len, back.size(),
                                        TAVU_SFTP_READ_SIZE);
        });
        if (replyType() == TAVU_SSH_FXP_STATUS) {
            EXPECT_EQ(0, tavu_sftp_check_status(ctx_.get(), len, TAVU_SSH_FX_EOF));
            break;
        }
        ASSERT_EQ(TAVU_SSH_FXP_DATA, replyType());
        const uint8_t *d = nullptr;
        uint32_t n = 0;
        ASSERT_NE(0u, tavu_ssh_get_string(ctx_->recv_buffer + 5, len - 5, &d, &n));
        EXPECT_LE(n, TAVU_SFTP_READ_SIZE);
        // Copied out at once, because the next request overwrites the receive buffer.
        back.insert(back.end(), d, d + n);
    }
    EXPECT_EQ(appended, back);
}

TEST_F(SftpServerTest, OpeningAMissingFileIsRefused) {
    tavu_test::LogCapture log;
    // Set by hand, since no path was made canonical here; the test looks for it in the log
    // message.
    std::strcpy(ctx_->canonical_path, "/the/canonical/path");
    uint32_t len = request([&](uint8_t *b, uint32_t *t, uint32_t id) {
        return tavu_sftp_build_open(b, t, id, "missing.bin", TAVU_SSH_FXF_READ, 0);
    });
    tavu_ssh_error_clear();
    EXPECT_EQ(-1, tavu_sftp_process_file_handle(ctx_.get(), len));
    std::vector<uint32_t> words = ringWords();
    // The refusal leaves two words: the status the server gave and the fact that an open failed.
    // The code is in the low 16 bits, so the rest is masked off.
    ASSERT_EQ(2u, words.size());
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, words[0] & 0xFFFFu);
    EXPECT_EQ(TAVU_SFTP_ERR_OPEN_STATUS, words[1] & 0xFFFFu);
    // No handle may remain after a refused open, or a later request could use it.
    EXPECT_EQ(0u, ctx_->file_handle_len);
    EXPECT_TRUE(log.anyContains("Reason: No such file, Canonical Path: /the/canonical/path"));
}

TEST_F(SftpServerTest, ActionsChangeTheFolder) {
    auto action = [&](const Build &build) {
        uint32_t len = request(build);
        // Cleared between the exchange and the processing, so that newestCode() after an action
        // tells about that action alone.
        tavu_ssh_error_clear();
        return tavu_sftp_process_action_status(ctx_.get(), len);
    };
    ASSERT_EQ(0, action([](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_mkdir(b, t, id, "nd", 2); }));
    struct stat st;
    ASSERT_EQ(0, ::stat(path("nd").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0755u, st.st_mode & 07777); // no attributes: the server's default under umask 022

    ASSERT_EQ(0, action([](uint8_t *b, uint32_t *t, uint32_t id) {
                  return tavu_sftp_build_setstat(b, t, id, "nd", 2, 0700);
              }));
    ASSERT_EQ(0, ::stat(path("nd").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);

    ASSERT_EQ(0, action([](uint8_t *b, uint32_t *t, uint32_t id) {
                  return tavu_sftp_build_rename(b, t, id, "nd", "moved");
              }));
    // Both names are checked, so a copy that left the old folder behind would not pass as a
    // rename.
    EXPECT_FALSE(fs::exists(path("nd")));
    EXPECT_TRUE(fs::is_directory(path("moved")));

    // A folder that still holds a file makes RMDIR fail.
    writeFile(path("moved/inside"), pattern(10, 3));
    EXPECT_EQ(-1,
              action([](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_rmdir(b, t, id, "moved"); }));
    uint32_t code = newestCode();
    // Servers differ in the status they give for a folder that is not empty, so any code in the
    // range of status errors will do.
    EXPECT_TRUE(code >= TAVU_SFTP_ERR_STATUS_EOF && code <= TAVU_SFTP_ERR_STATUS_CONNECTION_LOST) << code;
    EXPECT_TRUE(fs::exists(path("moved/inside")));

    // With the file gone, the same RMDIR that failed before must succeed.
    ASSERT_EQ(0, action([](uint8_t *b, uint32_t *t, uint32_t id) {
                  return tavu_sftp_build_remove(b, t, id, "moved/inside");
              }));
    ASSERT_EQ(0, action([](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_rmdir(b, t, id, "moved"); }));
    EXPECT_FALSE(fs::exists(path("moved")));

    tavu_test::LogCapture log;
    // The log message quotes this field and not the name sent in the request, so it is given a
    // different path to tell them apart.
    std::strcpy(ctx_->canonical_path, "/x/gone");
    EXPECT_EQ(-1,
              action([](uint8_t *b, uint32_t *t, uint32_t id) { return tavu_sftp_build_remove(b, t, id, "gone"); }));
    EXPECT_EQ(TAVU_SFTP_ERR_STATUS_NO_SUCH_FILE, newestCode());
    EXPECT_TRUE(log.anyContains("Unsuccessful obtained from status response. Canonical Path: /x/gone, Error String "
                                ":\n\t\t SFTP packet received type : TAVU_SSH_FXP_STATUS,Status Code : 2, Status "
                                "string: TAVU_SSH_FX_NO_SUCH_FILE, Reason: No such file"));
}

} // namespace

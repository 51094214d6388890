// Key files with CR LF line ends, as Windows editors and tools write them,
// read from paths with a drive letter and '\\': every form loads as its
// LF original does, and the private keys pair with the public ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/iface/tavu_secifaceasym.h"
#include "ssh/tavu_ssh_key_util.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_load_pvt_key.h"
#include "support/win_temp_dir.h"
#include "tavu_sftposal.h"

namespace {

// TEST KEY, made with ssh-keygen and puttygen for these tests only: a
// 1024-bit RSA pair that guards nothing. Its passphrase, for the encrypted
// copies, is the test's own.
const char kPassphrase[] = "not-a-secret";

const char kPem[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXQIBAAKBgQCdK0SzKO2Jcfs5YhI3GSC98UbTFpALENBcscKEkGmlDT+9z8CN\n"
    "iMp9h65mAQDDDpcyIYSmudWMeIVhjvXN6/Uo4cLmMM1F6KdPO930+VVRknU6wCW2\n"
    "dqI9tdCgCSgAn7kk6BpLKc7Ievabu7EJ9B00X40o4330fi13fYTT/rvF7QIDAQAB\n"
    "AoGAebZIPXY0fXwHUSjhcknDUVTHxDB03BzpPt9qA77SET9xXUzFkNWd+hhYtiWQ\n"
    "sX1bGTdbwsGm3mF26VYMhKt17jwzXFfSGqA01hKxD5SpKquCQ+6mHmGv7GQ7BcyJ\n"
    "IZaTRpP+ebU4ML+GVXfbmJSAW6RSeb3Xu1eHAEHIl0qKXwECQQDLNi3goM5Hhwdh\n"
    "qYB1WfyifT7QZJAor8NDkAC0JSVmmYLyyZ85YfQGoA56foslA23aNLstff8DXvW4\n"
    "neYQnAK/AkEAxf8y7h+fZ+h7JL3OO2H+UOmKYNqWSQhb/8YPUGqSwB7XBrjf+duw\n"
    "qaYu/706IKZIwc3I/O7iMdYifdYEG8ueUwJAE5yt/tDmN6cDglxuhmTh6fi2eDxM\n"
    "YXDdIociWkB/hJBqP+5PjKU0fPMzkoTl/vN+xaFzMyfG1ddzVZb/njjAVwJBAJPC\n"
    "4TJefSshj40a7WbZud6Oe4vOdWuphmb6W4FrF3uzSEum+tfPwSbKc7a9dDzbe97O\n"
    "gZlpeXsx0GnSpxxLOCsCQQCiHJIFcJWsBCUz9X3+qpQK2zwGBGCyNBLq605l449a\n"
    "fJwEfBftpWi4qaPoOBjjKaZpwYdHv6Vvi4V85bm3lAil\n"
    "-----END RSA PRIVATE KEY-----\n";

const char kPemEncrypted[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "Proc-Type: 4,ENCRYPTED\n"
    "DEK-Info: AES-128-CBC,D9D74BB01FA081EA27B7F9E676192F5B\n"
    "\n"
    "06BRy2tHEH98BQknLvEBqLqqJvE3mq0EwmRMCupxe6w9VkaVRMHEG9Ap58QxY9p0\n"
    "nO0QUSPPXxadteQwN3dzBjsit+p31+EyTWvYlsT945tiVaYBMrUEJYG0x8WP7GQb\n"
    "VcOdEU96Hd3X4mWadl10h5xkPCJSWXWSxtvZ3vnRtFExzE0hAlWLSBA0PFB1MLrQ\n"
    "qzWk9TH1AK65fM2wCuLHE+MsecTbh+gG3L1pdX9naIc/oLDYzNT7JT19+TA7/Nnd\n"
    "sIAVgO4uU12gGOtutvORJyHX6J5LDgfulm+5oJtEr037BMLYYH+1BHNKip3FHSoB\n"
    "HldINHDdrH0+oIEJnn1wtgpRd6ASjmrl8FxONLvmatiQ5ZokTSB5DshtB6DPDt5G\n"
    "2ohiPaax6DiVBepvwM8D7yIor2IFZ5c7A8IVUdBs/8n6HH5/HIzaftsHNInuOXhT\n"
    "CGazU0ehdLFJpVeHLQs+i3wSzqv272Lyre9o0JOxJx74SGrXQtm5PuS4lQzla2I2\n"
    "W317bnBubJCHqMcbeJAXj8WBrtn8DzuRKARHPWjIQ2tuY+1xwIl8U0GMs08mB9Bx\n"
    "CNSkD2edF8P3kHaMfYM3Y/C4g1lPwurU6QbLhP8y8T3c1/yOPWQMNQqieAVP+Gwf\n"
    "DC4blxFkdK+My85TwpU1p7R9yIu4tzIlAWxlaLnNQ9pyt8NlI9OfPNJn6+hQd73Z\n"
    "eF+t8fvuLWElbbJm2zZPR9EN0YKnENZj4o0B8yNqA3s6pntzzaOyeukjiqAXKkQq\n"
    "Oro6+2PHsf447kuDHuVq8iA9uGsxSgvS/hZJoe0VHH94Xsx9oXddOTgLgEhD/3Wa\n"
    "-----END RSA PRIVATE KEY-----\n";

const char kPuttyPlain[] =
    "PuTTY-User-Key-File-2: ssh-rsa\n"
    "Encryption: none\n"
    "Comment: tavu test key\n"
    "Public-Lines: 4\n"
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQCdK0SzKO2Jcfs5YhI3GSC98UbTFpALENBc\n"
    "scKEkGmlDT+9z8CNiMp9h65mAQDDDpcyIYSmudWMeIVhjvXN6/Uo4cLmMM1F6KdP\n"
    "O930+VVRknU6wCW2dqI9tdCgCSgAn7kk6BpLKc7Ievabu7EJ9B00X40o4330fi13\n"
    "fYTT/rvF7Q==\n"
    "Private-Lines: 8\n"
    "AAAAgHm2SD12NH18B1Eo4XJJw1FUx8QwdNwc6T7fagO+0hE/cV1MxZDVnfoYWLYl\n"
    "kLF9Wxk3W8LBpt5hdulWDISrde48M1xX0hqgNNYSsQ+UqSqrgkPuph5hr+xkOwXM\n"
    "iSGWk0aT/nm1ODC/hlV325iUgFukUnm917tXhwBByJdKil8BAAAAQQDLNi3goM5H\n"
    "hwdhqYB1WfyifT7QZJAor8NDkAC0JSVmmYLyyZ85YfQGoA56foslA23aNLstff8D\n"
    "XvW4neYQnAK/AAAAQQDF/zLuH59n6Hskvc47Yf5Q6Ypg2pZJCFv/xg9QapLAHtcG\n"
    "uN/527Cppi7/vTogpkjBzcj87uIx1iJ91gQby55TAAAAQQCiHJIFcJWsBCUz9X3+\n"
    "qpQK2zwGBGCyNBLq605l449afJwEfBftpWi4qaPoOBjjKaZpwYdHv6Vvi4V85bm3\n"
    "lAil\n"
    "Private-MAC: db452545066ea220f6c1275c8df62b05bd3b45b5\n";

const char kPuttyEncrypted[] =
    "PuTTY-User-Key-File-2: ssh-rsa\n"
    "Encryption: aes256-cbc\n"
    "Comment: tavu test key\n"
    "Public-Lines: 4\n"
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQCdK0SzKO2Jcfs5YhI3GSC98UbTFpALENBc\n"
    "scKEkGmlDT+9z8CNiMp9h65mAQDDDpcyIYSmudWMeIVhjvXN6/Uo4cLmMM1F6KdP\n"
    "O930+VVRknU6wCW2dqI9tdCgCSgAn7kk6BpLKc7Ievabu7EJ9B00X40o4330fi13\n"
    "fYTT/rvF7Q==\n"
    "Private-Lines: 8\n"
    "EuAWtaZ0kBL247wTlAsDFR0Ai29eiMowJr/Zu5IzhaZ1QbG3BO1erKvC6Wj6Z1rV\n"
    "NCFoaymCGjFYbyJ0qkejNnlFjKW+OBeIDyIPq1SyshWtM7H23s1NqIB42KDQdAVS\n"
    "7TPHLHF3BRhT+P7DZvCR0lVQvnAUsH77Y887J6HhZ88st/R4gX/ApyWm8t8yPyOu\n"
    "gfMzJFR2alOhPj6PZIPJ/lG2JJKlhEkNgHh+fH2FriWQHzkCCN3zjsOzNFLSFzaH\n"
    "Bx9hFp5V2jovMKpp7M6IIeL0FLj0oMcRd9u8+gg9Iy8s1PU77KNfL/qSUoIxLbFj\n"
    "XKEk3J8CJmjludfReyewEfGKUAXg0ixhKHXOHqXlSpVXd8+jqwxotPbLzDqRKeOx\n"
    "oTn65Pok3KoufkMWzJAX7qVhhNRCJk3kZot39MsgOC0E9nX2A5a2E9gUKR5BXM0k\n"
    "r7hC9UMYPUrSCZxG4XjLhg==\n"
    "Private-MAC: 3daa2849fc1dd20615986cbc43a55ae933555768\n";

const char kOpenSshPub[] =
    "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQCdK0SzKO2Jcfs5YhI3GSC98UbTFpALENBcscKEkGmlDT+9z8CNiMp9h65mAQDDDpcyIYSmudWMeIVhjvXN6/Uo4cLmMM1F6KdPO930+VVRknU6wCW2dqI9tdCgCSgAn7kk6BpLKc7Ievabu7EJ9B00X40o4330fi13fYTT/rvF7Q== tavu test key\n";

const char kSsh2Pub[] =
    "---- BEGIN SSH2 PUBLIC KEY ----\n"
    "Comment: \"tavu test key\"\n"
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQCdK0SzKO2Jcfs5YhI3GSC98UbTFpALENBcscKEkG\n"
    "mlDT+9z8CNiMp9h65mAQDDDpcyIYSmudWMeIVhjvXN6/Uo4cLmMM1F6KdPO930+VVRknU6\n"
    "wCW2dqI9tdCgCSgAn7kk6BpLKc7Ievabu7EJ9B00X40o4330fi13fYTT/rvF7Q==\n"
    "---- END SSH2 PUBLIC KEY ----\n";

struct Written {
    std::string lf, crlf;
};

class KeyFilesWin : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    // The text as it stands and a copy with CR LF line ends, both in the
    // temporary folder.
    Written write(const std::string &name, const char *text) {
        std::string crlf;
        for (const char *p = text; *p != '\0'; p++) {
            if (*p == '\n') crlf += '\r';
            crlf += *p;
        }
        Written w{dir_ / name, dir_ / ("crlf-" + name)};
        put(w.lf, text);
        put(w.crlf, crlf);
        return w;
    }
    static void put(const std::string &path, const std::string &bytes) {
        TAVU_FILE *f = nullptr;
        ASSERT_EQ(0, tavu_sftp_fopen(&f, path.c_str(), "wb"));
        ASSERT_EQ(bytes.size(), tavu_sftp_fwrite(bytes.data(), bytes.size(), f));
        ASSERT_EQ(0, tavu_sftp_fclose(f));
    }
    static const uint8_t *pass() { return reinterpret_cast<const uint8_t *>(kPassphrase); }
    static uint32_t passLen() { return static_cast<uint32_t>(std::strlen(kPassphrase)); }

    tavu_test::WinTempDir dir_{"tavu_key_files_"};
};

// The SSH blob of a key, as ssh-keygen wrote it in the one-line public file.
std::vector<uint8_t> referenceBlob() {
    std::string line = kOpenSshPub;
    size_t a = line.find(' ') + 1, b = line.find(' ', a);
    uint32_t len = 0;
    uint8_t *blob = tavu_base64_decode(line.substr(a, b - a).c_str(), &len);
    std::vector<uint8_t> out(blob, blob + (blob == nullptr ? 0 : len));
    tavu_sftp_free(blob);
    return out;
}

std::vector<uint8_t> blobOf(const SEC_PKEY_S *key) {
    uint32_t len = 0;
    uint8_t *blob = tavu_calc_rsa_pubkey_Blob(key, &len);
    std::vector<uint8_t> out(blob, blob + (blob == nullptr ? 0 : len));
    tavu_sftp_free(blob);
    return out;
}

TEST_F(KeyFilesWin, CrLfKeyFilesLoadAsTheirLfOriginals) {
    const std::vector<uint8_t> reference = referenceBlob();
    ASSERT_FALSE(reference.empty());
    std::vector<SEC_PKEY_S *> privates, publics;
    struct Private {
        const char *name;
        const char *text;
        bool encrypted;
        bool putty;
    };
    const Private pvt[] = {{"rsa.pem", kPem, false, false},
                           {"rsa_pw.pem", kPemEncrypted, true, false},
                           {"rsa.ppk", kPuttyPlain, false, true},
                           {"rsa_pw.ppk", kPuttyEncrypted, true, true}};
    for (const Private &k : pvt) {
        Written w = write(k.name, k.text);
        for (const std::string &path : {w.lf, w.crlf}) {
            SCOPED_TRACE(path);
            SEC_PKEY_S *key =
                k.putty ? tavu_load_pvt_key_putty(path.c_str(), k.encrypted ? pass() : nullptr,
                                                  k.encrypted ? passLen() : 0, nullptr, 1)
                        : tavu_load_pvt_key(path.c_str(), k.encrypted ? pass() : nullptr, k.encrypted ? passLen() : 0, 1);
            ASSERT_NE(nullptr, key);
            EXPECT_EQ(reference, blobOf(key));
            privates.push_back(key);
        }
    }
    for (auto [name, text] : {std::pair{"rsa.pub", kOpenSshPub}, std::pair{"rsa.ssh2pub", kSsh2Pub}}) {
        Written w = write(name, text);
        for (const std::string &path : {w.lf, w.crlf}) {
            SCOPED_TRACE(path);
            SEC_PKEY_S *key = tavu_load_pub_key(path.c_str());
            ASSERT_NE(nullptr, key);
            EXPECT_EQ(reference, blobOf(key));
            publics.push_back(key);
        }
    }
    // Every private key, whatever its line ends, pairs with every public one.
    for (SEC_PKEY_S *prv : privates)
        for (SEC_PKEY_S *pub : publics) EXPECT_EQ(1u, CRYPT_PKEY_checkKeyPairEx(pub, prv));
    for (SEC_PKEY_S *k : privates) CRYPT_PKEY_free(k);
    for (SEC_PKEY_S *k : publics) CRYPT_PKEY_free(k);
}

TEST_F(KeyFilesWin, WrongPassphraseFailsWithEitherLineEnd) {
    Written pem = write("rsa_pw.pem", kPemEncrypted);
    Written ppk = write("rsa_pw.ppk", kPuttyEncrypted);
    const uint8_t wrong[] = "not-the-secret";
    for (const std::string &path : {pem.lf, pem.crlf})
        EXPECT_EQ(nullptr, tavu_load_pvt_key(path.c_str(), wrong, sizeof wrong - 1, 1)) << path;
    for (const std::string &path : {ppk.lf, ppk.crlf})
        EXPECT_EQ(nullptr, tavu_load_pvt_key_putty(path.c_str(), wrong, sizeof wrong - 1, nullptr, 1)) << path;
}

} // namespace

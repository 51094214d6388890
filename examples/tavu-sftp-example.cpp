// A small SFTP command-line client on the library's public interface:
//
//   tavu-sftp-example HOST PORT USER (--password-env VAR | --key FILE)
//                     [--known-keys FILE] [--accept-new] get|put|ls|mkdir|rm ARGS
//
// It uses only the public headers and the library's exported functions. The
// server's host key is checked against a known-keys file the client keeps;
// failures are printed with the library's public code and its description;
// a transfer that runs longer than a second shows a progress line.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tavu_sftp_example_cli.h"
#include "tavu_sftp.h"

namespace {

using tavu_example::KnownKeys;
using tavu_example::Options;

// Prints what failed with the calling thread's last public error.
void printError(const std::string &what) {
    int code = SFTP_getLastError();
    SFTP_String desc = SFTP_getErrorDesc(static_cast<uint32_t>(code));
    std::fprintf(stderr, "error: %s: %s (code 0x%x)\n", what.c_str(), desc.c_str(), static_cast<unsigned>(code));
}

std::string text(const SFTP_String &s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

// The session's questions: the host key is checked against the known-keys
// file; a password or passphrase is never asked for (the password is set
// beforehand, keys without a passphrase are used); a download replaces an
// existing local file, as cp does.
class Callbacks : public SFTP_SessionCallBacks {
  public:
    Callbacks(const Options &o, const KnownKeys &known) : opt_(o), known_(known) {}

    int32_t passwordCallBack(SFTP_String, uint32_t, SFTP_String, SFTP_String &) override { return -1; }
    int32_t passphraseCallBack(SFTP_String, SFTP_String, SFTP_String &) override { return -1; }
    bool fileOverwriteCallBack(uint32_t, SFTP_String) override { return true; }

    int32_t serverVerifyCallBack(const uint8_t *fp, uint32_t fpLen, SFTP_String keyBase64, SFTP_String &) override {
        const std::string key = text(keyBase64);
        const std::string fingerprint = tavu_example::hexFingerprint(fp, fpLen);
        switch (known_.check(opt_.host, opt_.port, key)) {
        case KnownKeys::KNOWN:
            return 0;
        case KnownKeys::CHANGED:
            std::fprintf(stderr,
                         "WARNING: the host key of [%s]:%d is not the one recorded in %s.\n"
                         "Someone may be intercepting the connection, or the server's key was replaced.\n"
                         "Key offered (SHA-1 %s) refused. Remove the old line from the file if the change "
                         "is expected.\n",
                         opt_.host.c_str(), opt_.port, known_.path().c_str(), fingerprint.c_str());
            return 2;
        case KnownKeys::UNKNOWN:
            break;
        }
        if (!opt_.acceptNew) {
            std::fprintf(stderr,
                         "The host key of [%s]:%d is not known (%s, SHA-1 %s).\n"
                         "Check it with the server's administrator, then run again with --accept-new "
                         "to add it to %s.\n",
                         opt_.host.c_str(), opt_.port, tavu_example::keyTypeOfBlob(key).c_str(),
                         fingerprint.c_str(), known_.path().c_str());
            return 2;
        }
        std::string err = known_.add(opt_.host, opt_.port, key);
        if (!err.empty()) {
            std::fprintf(stderr, "error: %s\n", err.c_str());
            return 2;
        }
        std::fprintf(stderr, "Added the host key of [%s]:%d (SHA-1 %s) to %s\n", opt_.host.c_str(), opt_.port,
                     fingerprint.c_str(), known_.path().c_str());
        return 0;
    }

  private:
    const Options &opt_;
    const KnownKeys &known_;
};

// Shows the progress of one transfer from the session's byte counts, read
// on a thread of its own while the transfer runs on the calling one; the
// line appears once the transfer has run for a second.
class Progress {
  public:
    Progress(uint32_t sessionId, uint64_t total, bool upload) : id_(sessionId), total_(total), upload_(upload) {
        stats_ = SFTP_getStatistics();
        if (stats_ == nullptr) return;
        start_ = count();
        began_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this] { run(); });
    }
    ~Progress() { finish(true); }

    void finish(bool ok) {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            if (shown_) {
                uint64_t done = ok ? total_ : moved();
                // A terminal line is finished; a log gets the final figure
                // once, when it differs from the last line written.
                if (tty_) {
                    show(done);
                    std::fputc('\n', stderr);
                } else if (done != lastShown_) {
                    show(done);
                }
            }
        }
        if (stats_ != nullptr) {
            SFTP_freeStatistics(stats_);
            stats_ = nullptr;
        }
    }

  private:
    uint64_t count() {
        SFTP_ConnStatistics st;
        if (stats_->getConnStatistics(id_, &st) != 0) return last_;
        last_ = upload_ ? st.bytesSent : st.bytesReceived;
        return last_;
    }
    uint64_t moved() {
        // The counters are 32-bit: differences modulo 2^32 as long as the
        // line is refreshed faster than 4 GiB move.
        uint32_t now = static_cast<uint32_t>(count());
        wrapped_ += static_cast<uint32_t>(now - lastSeen_);
        lastSeen_ = now;
        uint64_t done = wrapped_;
        return total_ > 0 && done > total_ ? total_ : done;
    }
    void show(uint64_t done) {
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        std::string line = tavu_example::progressLine(done, total_, secs);
        lastShown_ = done;
        if (tty_)
            std::fprintf(stderr, "\r   %-70s", line.c_str());
        else
            std::fprintf(stderr, "   %s\n", line.c_str());
    }
    void run() {
        lastSeen_ = static_cast<uint32_t>(start_);
        auto nextShow = began_ + std::chrono::seconds(1);
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            uint64_t done = moved();
            auto now = std::chrono::steady_clock::now();
            if (now >= nextShow) {
                show(done);
                shown_ = true;
                nextShow = now + (tty_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(2000));
            }
        }
    }

    uint32_t id_;
    uint64_t total_;
    bool upload_;
    bool tty_ = isatty(2) != 0;
    SFTP_Statistics_Wrp *stats_ = nullptr;
    uint64_t start_ = 0, last_ = 0, wrapped_ = 0;
    uint32_t lastSeen_ = 0;
    uint64_t lastShown_ = UINT64_MAX;
    bool shown_ = false;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point began_;
    std::thread thread_;
};

SFTP_Vector<int> numbers(std::initializer_list<int> values) {
    SFTP_Vector<int> v(static_cast<uint32_t>(values.size()));
    for (int x : values) v.addElement(x);
    return v;
}

// The size of a remote file, 0 when it cannot be read (the progress line
// then shows no total).
uint64_t remoteSize(SFTP_Session_Wrp *s, const std::string &name) {
    SFTP_Vector<SFTP_DirEntry> entries;
    SFTP_DirEntry e;
    if (s->getFileOrDirAttr(SFTP_String(name.c_str()), entries) != 0 || entries.getSize() != 1 ||
        entries.getElement(e, 0) != 0 || e.result != 0)
        return 0;
    return (uint64_t(e.attributes.sizeHigh) << 32) | e.attributes.sizeLow;
}

int runCommand(SFTP_Session_Wrp *s, const Options &o) {
    const std::string first = o.args.empty() ? "" : o.args[0];
    const std::string second = o.args.size() > 1 ? o.args[1] : "";
    if (o.command == "put") {
        std::error_code ec;
        uint64_t total = std::filesystem::file_size(first, ec);
        uint32_t id = static_cast<uint32_t>(s->getSessionId());
        Progress p(id, ec ? 0 : total, true);
        int rc = s->putFile(SFTP_String(first.c_str()), SFTP_String(second.c_str()));
        p.finish(rc == 0);
        if (rc != 0) printError("upload of " + first);
        return rc;
    }
    if (o.command == "get") {
        uint64_t total = remoteSize(s, first);
        uint32_t id = static_cast<uint32_t>(s->getSessionId());
        Progress p(id, total, false);
        int rc = s->getFile(SFTP_String(first.c_str()), SFTP_String(second.c_str()));
        p.finish(rc == 0);
        if (rc != 0) printError("download of " + first);
        return rc;
    }
    if (o.command == "ls") {
        SFTP_Vector<SFTP_DirEntry> entries;
        int rc = s->getFileOrDirAttr(SFTP_String(first.empty() ? "." : first.c_str()), entries);
        int failed = rc;
        SFTP_DirEntry e;
        for (uint32_t i = 0; i < entries.getSize(); i++) {
            entries.getElement(e, i);
            if (e.result == 0) {
                std::printf("%s\n", e.attributes.longName.c_str());
            } else {
                SFTP_String desc = SFTP_getErrorDesc(e.result);
                std::fprintf(stderr, "error: %s: %s (code 0x%x)\n", e.name.c_str(), desc.c_str(), e.result);
                failed = -1;
            }
        }
        if (rc != 0 && entries.getSize() == 0) printError("listing of " + (first.empty() ? "." : first));
        return failed;
    }
    if (o.command == "mkdir") {
        int rc = s->makeDirectory(SFTP_String(first.c_str()));
        if (rc != 0) printError("mkdir " + first);
        return rc;
    }
    int rc = s->deleteFile(SFTP_String(first.c_str()));
    if (rc != 0) printError("rm " + first);
    return rc;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    std::string bad = tavu_example::parseArguments(argc, argv, opt);
    if (!bad.empty()) {
        std::fprintf(stderr, "%s\n%s", bad.c_str(), tavu_example::usage(argv[0]).c_str());
        return 2;
    }
    std::string password;
    if (!opt.passwordEnv.empty()) {
        const char *pw = std::getenv(opt.passwordEnv.c_str());
        if (pw == nullptr) {
            std::fprintf(stderr, "error: the environment variable %s is not set\n", opt.passwordEnv.c_str());
            return 2;
        }
        password = pw;
    }
    KnownKeys known(opt.knownKeys.empty() ? KnownKeys::defaultPath() : opt.knownKeys);

    if (SFTP_initLibrary() != 0) {
        std::fprintf(stderr, "error: the library did not start\n");
        return 1;
    }
    int rc = 1;
    SFTP_Session_Wrp *s = SFTP_getNewSession();
    if (s == nullptr) {
        printError("new session");
    } else {
        Callbacks cb(opt, known);
        bool ready = true;
        if (s->setServerDetails(SFTP_String(opt.host.c_str()), opt.port, SFTP_String(opt.user.c_str())) != 0) {
            printError("server " + opt.host);
            ready = false;
        }
        // AES before the session's default of triple DES: the same security
        // level with far less work per byte.
        if (ready && s->setCipher(numbers({SFTP_CIPHER_AES128_CBC, SFTP_CIPHER_AES256_CBC, SFTP_CIPHER_AES192_CBC,
                                           SFTP_CIPHER_3DES_CBC})) != 0) {
            printError("cipher list");
            ready = false;
        }
        if (ready && !opt.keyFile.empty()) {
            if (s->setPrivateKey(SFTP_String(opt.keyFile.c_str()), SFTP_String("")) != 0 ||
                s->setAuthType(numbers({SFTP_AUTH_PUBLICKEY})) != 0) {
                printError("key " + opt.keyFile);
                ready = false;
            }
        } else if (ready) {
            SFTP_String pw(password.c_str());
            std::fill(password.begin(), password.end(), '\0');
            int set = s->setPassword(pw);
            pw.wipe();
            if (set != 0 || s->setAuthType(numbers({SFTP_AUTH_PASSWORD})) != 0) {
                printError("password");
                ready = false;
            }
        }
        if (ready && s->setCallBacks(&cb) != 0) {
            printError("callbacks");
            ready = false;
        }
        if (ready) {
            if (s->connect() != 0) {
                printError("connection to " + opt.host + ":" + std::to_string(opt.port));
            } else {
                rc = runCommand(s, opt) == 0 ? 0 : 1;
                s->disconnect();
            }
        }
        SFTP_freeSession(s);
    }
    SFTP_finiLibrary();
    return rc;
}

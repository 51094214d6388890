// Whole-file transfers on 127.0.0.1 through one throwaway sshd (its
// internal sftp server), beside OpenSSH's own sftp client in the same run
// on the same algorithms: aes128-cbc, hmac-sha1,
// diffie-hellman-group14-sha1, ssh-rsa. Each iteration downloads (or
// uploads) one random file with each client, connection set-up included,
// and compares the result with the source byte for byte; a difference or a
// failed transfer fails the run (exit status 1).
//
// Counters, per client: wall time and client CPU time (user + system) in
// seconds, and MB/s over the wall time. OpenSSH's CPU is that of the sftp
// process and its ssh child (RUSAGE_CHILDREN around fork, exec and wait);
// the library's is this process's own (RUSAGE_SELF), which does nothing
// else meanwhile.
//
// BM_ConnectToReady: the time from the TCP connect to an open SFTP session
// (and its close), per connection, beside OpenSSH's sftp running "pwd".
//
// TAVU_TRANSFER_PLAIN=1 runs the library over its plain paths (the fast
// paths of the transfer path off), for a before-figure from the same build.
//
// TAVU_TRANSFER_PROFILE=1 runs only the library's transfers, without the
// comparison, and prints their start and end on CLOCK_MONOTONIC, for
//   perf record -k CLOCK_MONOTONIC ... then perf report --time START,END
//
// TAVU_TRANSFER_MIB sets the file size in MiB (default 256), e.g.
//   TAVU_TRANSFER_MIB=16 build/release/bench/transfer_bench
// --benchmark_repetitions=3 gives the median and spread of several runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sftp/tavu_sftp_connect_disconnect.h"
#include "sftp/tavu_sftp_context.h"
#include "sftp/tavu_sftp_upload_download.h"
#include "ssh/ssh_servers.h"
#include "ssh/tavu_ssh_algo.h"
#include "ssh/tavu_ssh_connect.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_fast_paths.h"
#include "ssh/tavu_ssh_load_pub_key.h"
#include "ssh/tavu_ssh_session_context.h"
#include "ssh/tavu_ssh_session_context_keys.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace {

using tavu_test::SshKeys;

bool gFailed = false;

uint64_t fileBytes() {
    const char *mib = std::getenv("TAVU_TRANSFER_MIB");
    const long n = mib != nullptr ? std::strtol(mib, nullptr, 10) : 256;
    return static_cast<uint64_t>(n > 0 ? n : 256) << 20;
}

double seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct Cost {
    double wall = 0;
    double user = 0;
    double sys = 0;
    double cpu() const { return user + sys; }
};

// Writes n random bytes to path; false on a write failure.
bool writeRandomFile(const std::string &path, uint64_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    std::vector<unsigned char> chunk(1u << 20);
    for (uint64_t done = 0; done < n && f; done += chunk.size()) {
        const size_t len = static_cast<size_t>(std::min<uint64_t>(chunk.size(), n - done));
        if (RAND_bytes(chunk.data(), static_cast<int>(len)) != 1) return false;
        f.write(reinterpret_cast<const char *>(chunk.data()), static_cast<std::streamsize>(len));
    }
    return static_cast<bool>(f);
}

// "" when the two files hold the same bytes, else what differs.
std::string compareFiles(const std::string &expected, const std::string &actual) {
    std::ifstream a(expected, std::ios::binary), b(actual, std::ios::binary);
    if (!b) return actual + " is missing";
    std::vector<char> x(1u << 20), y(1u << 20);
    uint64_t offset = 0;
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        const std::streamsize na = a.gcount(), nb = b.gcount();
        const size_t common = static_cast<size_t>(std::min(na, nb));
        for (size_t i = 0; i < common; i++)
            if (x[i] != y[i]) return actual + " differs at byte " + std::to_string(offset + i);
        if (na != nb) return actual + " has another size";
        if (na == 0) return "";
        offset += static_cast<uint64_t>(na);
    }
}

// The sshd, its keys and the files of the run, made once.
class Stage {
  public:
    static Stage &get() {
        static Stage stage;
        return stage;
    }
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    int port() const { return sshd_->port(); }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &source() const { return source_; }
    const std::string &knownHosts() const { return knownHosts_; }
    std::string sshdLog() const { return sshd_ != nullptr ? sshd_->log() : ""; }

  private:
    Stage() {
        SshKeys &k = SshKeys::get();
        if (!k.ok()) {
            error_ = "ssh-keygen failed";
            return;
        }
        if (::access("/usr/sbin/sshd", X_OK) != 0 || ::access("/usr/bin/sftp", X_OK) != 0) {
            error_ = "OpenSSH's sshd or sftp is missing (scripts/test installs them)";
            return;
        }
        // Command-line options come before the configuration file's, so
        // they narrow the server to the one set of algorithms.
        sshd_ = std::make_unique<tavu_test::Sshd>(
            std::vector<std::string>{"Ciphers=aes128-cbc", "MACs=hmac-sha1",
                                     "KexAlgorithms=diffie-hellman-group14-sha1", "HostKeyAlgorithms=ssh-rsa",
                                     "PubkeyAcceptedAlgorithms=ssh-rsa"},
            std::vector<std::string>{k.file("host_rsa")});
        if (!sshd_->ok()) {
            error_ = "sshd did not start: " + sshd_->log();
            return;
        }
        dir_ = tavu_test::makeTempDir("tavu_transfer_bench");
        knownHosts_ = file("known_hosts");
        tavu_test::writeFile(knownHosts_, "[127.0.0.1]:" + std::to_string(port()) + " ssh-rsa " +
                                              tavu_test::pubKeyBase64(k.file("host_rsa.pub")) + "\n");
        source_ = file("source.bin");
        if (!writeRandomFile(source_, fileBytes())) error_ = "cannot write " + source_;
    }
    ~Stage() {
        if (!dir_.empty()) tavu_test::runCommand("rm -rf '" + dir_ + "'");
    }

    std::unique_ptr<tavu_test::Sshd> sshd_;
    std::string dir_, knownHosts_, source_, error_;
};

// OpenSSH's sftp running one batch command ("get a b" or "put a b"). False
// with the reason in *error when it fails.
bool runOpenSsh(const std::string &command, Cost *cost, std::string *error) {
    Stage &st = Stage::get();
    const std::string batch = st.file("batch"), log = st.file("sftp.log");
    tavu_test::writeFile(batch, command + "\n");
    const std::string key = SshKeys::get().file("client_rsa");
    const std::vector<std::string> argv = {"/usr/bin/sftp",
                                           "-b", batch,
                                           "-F", "/dev/null",
                                           "-S", "/usr/bin/ssh",
                                           "-P", std::to_string(st.port()),
                                           "-i", key,
                                           "-o", "IdentitiesOnly=yes",
                                           "-o", "Ciphers=aes128-cbc",
                                           "-o", "MACs=hmac-sha1",
                                           "-o", "KexAlgorithms=diffie-hellman-group14-sha1",
                                           "-o", "HostKeyAlgorithms=ssh-rsa",
                                           "-o", "PubkeyAcceptedAlgorithms=ssh-rsa",
                                           "-o", "Compression=no",
                                           "-o", "StrictHostKeyChecking=yes",
                                           "-o", "UserKnownHostsFile=" + st.knownHosts(),
                                           "-o", "GlobalKnownHostsFile=/dev/null",
                                           "-o", "UpdateHostKeys=no",
                                           tavu_test::currentUser() + "@127.0.0.1"};
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    rusage before{}, after{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) ::dup2(out, 1);
        if (err >= 0) ::dup2(err, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = -1;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) status = -1;
    const auto stop = std::chrono::steady_clock::now();
    ::getrusage(RUSAGE_CHILDREN, &after);
    cost->wall = std::chrono::duration<double>(stop - start).count();
    cost->user = seconds(after.ru_utime) - seconds(before.ru_utime);
    cost->sys = seconds(after.ru_stime) - seconds(before.ru_stime);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::string text;
    tavu_test::readFile(log, &text);
    *error = "sftp failed (status " + std::to_string(status) + "): " + text + st.sshdLog();
    return false;
}

enum class Direction { Download, Upload };

// One transfer by OpenSSH of the source file to `target` (a download is
// "get source target", an upload "put source target": on loopback both
// ends share the file system), then the check. False on any failure.
bool openSshTransfer(Direction d, const std::string &target, Cost *cost, std::string *error) {
    const Stage &st = Stage::get();
    ::unlink(target.c_str());
    const std::string cmd =
        std::string(d == Direction::Download ? "get" : "put") + " \"" + st.source() + "\" \"" + target + "\"";
    if (!runOpenSsh(cmd, cost, error)) return false;
    *error = compareFiles(st.source(), target);
    ::unlink(target.c_str());
    return error->empty();
}

// The library's client: an SSH session on the same algorithms, the host
// key pinned to the server's (no callback: another key is refused), and
// an SFTP channel on it. Freed with the object.
class TavuClient {
  public:
    TavuClient() = default;
    TavuClient(const TavuClient &) = delete;
    TavuClient &operator=(const TavuClient &) = delete;
    ~TavuClient() {
        if (ctx_ != nullptr) {
            tavu_sftp_disconnect(ctx_);
            tavu_sftp_free_context(&ctx_);
        }
        if (session_ != nullptr) {
            if (session_->major == TAVU_SSH_STATE_CONNECTED)
                tavu_ssh_session_disconnect(session_, 11, nullptr, 0, nullptr, 0);
            tavu_ssh_release_session_context(&session_);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    // False with the reason in *error.
    bool connect(std::string *error) {
        const Stage &st = Stage::get();
        SshKeys &k = SshKeys::get();
        fd_ = tavu_test::connectLoopback(st.port());
        session_ = tavu_ssh_get_session_context(nullptr);
        if (fd_ < 0 || session_ == nullptr) {
            *error = "no socket or session";
            return false;
        }
        session_->socket = fd_;
        session_->response_timeout = 30000;
        const std::string user = tavu_test::currentUser();
        uint8_t *u = nullptr;
        if (tavu_sftp_malloc(&u, user.size() + 1) != 0) {
            *error = "out of memory";
            return false;
        }
        std::memcpy(u, user.c_str(), user.size() + 1);
        session_->user = {static_cast<uint32_t>(user.size()), u};
        only(&session_->kex, TAVU_SSH_KEX_DH_GROUP14_SHA1);
        only(&session_->hostkey, TAVU_SSH_HOSTKEY_RSA);
        only(&session_->cipher_c2s, TAVU_SSH_CIPHER_AES128_CBC);
        only(&session_->cipher_s2c, TAVU_SSH_CIPHER_AES128_CBC);
        only(&session_->mac_c2s, TAVU_SSH_MAC_HMAC_SHA1);
        only(&session_->mac_s2c, TAVU_SSH_MAC_HMAC_SHA1);
        session_->server_verify_cb = nullptr;
        session_->server_key = tavu_load_pub_key(k.file("host_rsa.pub").c_str());
        uint32_t passLen = 0;
        if (session_->server_key == nullptr ||
            tavu_ssh_set_key_pair(session_, k.file("client_rsa").c_str(), k.file("client_rsa.pub").c_str(),
                                  reinterpret_cast<const uint8_t *>(""), &passLen) != 0) {
            *error = "cannot load the keys";
            return false;
        }
        if (tavu_ssh_session_connect(session_) != 0) {
            *error = std::string("SSH connect failed: ") + session_->causes;
            return false;
        }
        ctx_ = tavu_sftp_create_context(session_);
        if (ctx_ == nullptr || tavu_sftp_connect(ctx_) != 0) {
            *error = "SFTP connect failed: " + causes();
            return false;
        }
        return true;
    }
    tavu_sftp_ctx *get() const { return ctx_; }
    std::string causes() const {
        return std::string(session_->causes) + " (reason " + std::to_string(tavu_ssh_error_pop() & 0xFFFF) + ")";
    }

  private:
    static void only(tavu_ssh_algo_list *l, uint32_t id) {
        l->ids[0] = id;
        l->count = 1;
    }
    int fd_ = -1;
    tavu_ssh_session_ctx *session_ = nullptr;
    tavu_sftp_ctx *ctx_ = nullptr;
};

// The same transfer by the library, connection included.
bool tavuTransfer(Direction d, const std::string &target, Cost *cost, std::string *error) {
    const Stage &st = Stage::get();
    ::unlink(target.c_str());
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    {
        TavuClient c;
        ok = c.connect(error);
        if (ok) {
            const int rc = d == Direction::Download
                               ? tavu_sftp_get_file(c.get(), st.source().c_str(), target.c_str())
                               : tavu_sftp_put_file(c.get(), st.source().c_str(), target.c_str());
            if (rc != 0) {
                *error = "transfer failed: " + c.causes();
                ok = false;
            }
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    ::getrusage(RUSAGE_SELF, &after);
    cost->wall = std::chrono::duration<double>(stop - start).count();
    cost->user = seconds(after.ru_utime) - seconds(before.ru_utime);
    cost->sys = seconds(after.ru_stime) - seconds(before.ru_stime);
    if (!ok) return false;
    if (std::getenv("TAVU_TRANSFER_PROFILE") != nullptr) {
        // A profile of the library's transfer alone: OpenSSH's turn and the
        // comparison are skipped.
        std::fprintf(stderr, "profile: transfer from %.6f to %.6f (CLOCK_MONOTONIC)\n",
                     std::chrono::duration<double>(start.time_since_epoch()).count(),
                     std::chrono::duration<double>(stop.time_since_epoch()).count());
        return true;
    }
    *error = compareFiles(st.source(), target);
    ::unlink(target.c_str());
    return error->empty();
}

void setCounters(benchmark::State &state, const std::string &who, const Cost &c) {
    const double mb = static_cast<double>(fileBytes()) / 1e6;
    state.counters[who + "_wall_s"] = c.wall;
    state.counters[who + "_cpu_s"] = c.cpu();
    state.counters[who + "_user_s"] = c.user;
    state.counters[who + "_sys_s"] = c.sys;
    state.counters[who + "_MBps"] = mb / c.wall;
}

void fail(benchmark::State &state, const std::string &error) {
    gFailed = true;
    std::fprintf(stderr, "%s\n", error.c_str());
    state.SkipWithError(error.c_str());
}

void run(benchmark::State &state, Direction d) {
    Stage &st = Stage::get();
    if (!st.ok()) {
        fail(state, st.error());
        return;
    }
    const std::string tag = d == Direction::Download ? "down" : "up";
    // The clients take turns at going first, so that neither always meets
    // a server (and page cache) warmed by the other.
    static int round = 0;
    Cost openssh, tavu;
    for (auto _ : state) {
        const bool tavuFirst = round++ % 2 == 1;
        for (int turn = 0; turn < 2; turn++) {
            std::string error;
            if ((turn == 0) == tavuFirst) {
                if (!tavuTransfer(d, st.file(tag + "_tavu.bin"), &tavu, &error)) {
                    fail(state, "tavu: " + error);
                    return;
                }
            } else if (std::getenv("TAVU_TRANSFER_PROFILE") != nullptr) {
                continue;
            } else if (!openSshTransfer(d, st.file(tag + "_openssh.bin"), &openssh, &error)) {
                fail(state, "OpenSSH: " + error);
                return;
            }
        }
    }
    setCounters(state, "openssh", openssh);
    setCounters(state, "tavu", tavu);
    state.counters["wall_ratio"] = tavu.wall / openssh.wall;
    state.counters["cpu_ratio"] = tavu.cpu() / openssh.cpu();
    state.counters["MiB"] = static_cast<double>(fileBytes() >> 20);
}

// Connect-to-ready: TCP connect, key exchange and login up to an open SFTP
// session, and its close, against OpenSSH's sftp running one "pwd" (its
// process start and exit included, which the library's figure has not to
// pay). A Nagle stall of the handshake's small packets shows here as tens
// of milliseconds.
void BM_ConnectToReady(benchmark::State &state) {
    Stage &st = Stage::get();
    if (!st.ok()) {
        fail(state, st.error());
        return;
    }
    const int kConnects = 10;
    Cost openssh, tavu;
    for (auto _ : state) {
        for (int i = 0; i < kConnects; i++) {
            std::string error;
            Cost one;
            if (!runOpenSsh("pwd", &one, &error)) {
                fail(state, "OpenSSH: " + error);
                return;
            }
            openssh.wall += one.wall;
            openssh.user += one.user;
            openssh.sys += one.sys;
            rusage before{}, after{};
            ::getrusage(RUSAGE_SELF, &before);
            const auto start = std::chrono::steady_clock::now();
            bool ok = false;
            {
                TavuClient c;
                ok = c.connect(&error);
            }
            const auto stop = std::chrono::steady_clock::now();
            ::getrusage(RUSAGE_SELF, &after);
            if (!ok) {
                fail(state, "tavu: " + error);
                return;
            }
            tavu.wall += std::chrono::duration<double>(stop - start).count();
            tavu.user += seconds(after.ru_utime) - seconds(before.ru_utime);
            tavu.sys += seconds(after.ru_stime) - seconds(before.ru_stime);
        }
    }
    const double n = static_cast<double>(kConnects * state.iterations());
    state.counters["openssh_ms"] = openssh.wall / n * 1e3;
    state.counters["tavu_ms"] = tavu.wall / n * 1e3;
    state.counters["openssh_cpu_ms"] = openssh.cpu() / n * 1e3;
    state.counters["tavu_cpu_ms"] = tavu.cpu() / n * 1e3;
    state.counters["wall_ratio"] = tavu.wall / openssh.wall;
    state.counters["cpu_ratio"] = tavu.cpu() / openssh.cpu();
}

void BM_Download(benchmark::State &s) { run(s, Direction::Download); }
void BM_Upload(benchmark::State &s) { run(s, Direction::Upload); }

} // namespace

// One transfer per client per iteration: a 256 MiB file takes seconds.
BENCHMARK(BM_ConnectToReady)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Upload)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    const char *plain = std::getenv("TAVU_TRANSFER_PLAIN");
    if (plain != nullptr && std::strcmp(plain, "1") == 0) tavu_ssh_set_fast_paths_for_test(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gFailed ? 1 : 0;
}

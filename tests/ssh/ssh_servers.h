// Real SSH servers on 127.0.0.1 for the connection tests: OpenSSH's sshd
// with its own host keys and configuration in a temporary folder, and an
// AsyncSSH server (password and "none" authentication). Each is started on
// a free port and stopped when the object goes.
#ifndef TAVU_TEST_SSH_SERVERS_H
#define TAVU_TEST_SSH_SERVERS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace tavu_test {

inline int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A connected socket to 127.0.0.1:port, or -1.
inline int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Looked up once: getpwuid's result lives in a buffer shared by all threads.
inline std::string currentUser() {
    static const std::string name = [] {
        const passwd *pw = ::getpwuid(::getuid());
        return std::string(pw != nullptr ? pw->pw_name : "root");
    }();
    return name;
}

inline void writeFile(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The Base64 field of a one-line public-key file.
inline std::string pubKeyBase64(const std::string &pubFile) {
    std::string text;
    readFile(pubFile, &text);
    std::istringstream in(text);
    std::string type, b64;
    in >> type >> b64;
    return b64;
}

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    // Starts argv with stdout to a pipe (readLine) and stderr to logFile.
    bool start(const std::vector<std::string> &argv, const std::string &logFile) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            FILE *log = std::fopen(logFile.c_str(), "w");
            if (log != nullptr) ::dup2(fileno(log), 2);
            ::close(fds[0]);
            std::vector<char *> args;
            for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
        return true;
    }
    // One line of the child's stdout ("" at its end, or when the child
    // writes nothing within timeoutMs; the default leaves room for an
    // interpreter's start on a busy machine).
    std::string readLine(int timeoutMs = 15000) {
        std::string line;
        char c;
        while (waitReadable(out_, timeoutMs) && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

inline bool waitForPort(int port, const ChildProcess &p) {
    for (int i = 0; i < 200; i++) {
        int fd = connectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (!p.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// A folder with host keys (RSA and DSA, PEM) and client keys made by
// ssh-keygen, shared by the tests of one program.
class SshKeys {
  public:
    static SshKeys &get() {
        static SshKeys keys;
        return keys;
    }
    const std::string &dir() const { return dir_; }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    bool ok() const { return ok_; }

  private:
    SshKeys() {
        dir_ = makeTempDir("tavu_ssh_srv");
        ok_ = keygen("host_rsa", "-t rsa -b 2048") && keygen("host_dsa", "-t dsa") &&
              keygen("client_rsa", "-t rsa -b 2048") && keygen("client_dsa", "-t dsa") &&
              keygen("other_rsa", "-t rsa -b 1024");
        std::string a, b;
        readFile(file("client_rsa.pub"), &a);
        readFile(file("client_dsa.pub"), &b);
        writeFile(file("authorized_keys"), a + b);
    }
    bool keygen(const std::string &name, const std::string &spec) {
        return runCommand("ssh-keygen -q -m PEM -N '' " + spec + " -C test -f '" + file(name) + "' </dev/null") == 0;
    }
    std::string dir_;
    bool ok_ = false;
};

// OpenSSH's sshd with the old algorithms and its sftp subsystem; publickey
// authentication only. Host keys: host_rsa and host_dsa unless others are
// given (file paths). On a free port, or on the one given (a server started
// again where another stood).
class Sshd {
  public:
    explicit Sshd(const std::vector<std::string> &options = {}, const std::vector<std::string> &hostKeys = {},
                  int port = 0) {
        SshKeys &k = SshKeys::get();
        if (!k.ok()) return;
        ::mkdir("/run/sshd", 0755); // sshd's privilege-separation folder
        port_ = port != 0 ? port : freePort();
        const std::string cfg = k.file("sshd_config_" + std::to_string(port_));
        std::string keys;
        for (const std::string &h : hostKeys.empty() ? std::vector<std::string>{k.file("host_rsa"), k.file("host_dsa")}
                                                     : hostKeys)
            keys += "HostKey " + h + "\n";
        writeFile(cfg, "Port " + std::to_string(port_) +
                           "\nListenAddress 127.0.0.1\n" + keys +
                           "PidFile none\nStrictModes no\nUsePAM no\n"
                           "AuthorizedKeysFile " + k.file("authorized_keys") +
                           "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                           "PermitRootLogin prohibit-password\n"
                           "KexAlgorithms diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
                           "diffie-hellman-group-exchange-sha1\n"
                           "HostKeyAlgorithms ssh-rsa,ssh-dss\nPubkeyAcceptedAlgorithms ssh-rsa,ssh-dss\n"
                           "Ciphers aes128-cbc,aes192-cbc,aes256-cbc,3des-cbc\n"
                           "MACs hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96\n"
                           "Subsystem sftp internal-sftp\n");
        std::vector<std::string> argv = {"/usr/sbin/sshd", "-D", "-e", "-f", cfg};
        for (const std::string &o : options) {
            argv.push_back("-o");
            argv.push_back(o);
        }
        ok_ = proc_.start(argv, k.file("sshd_" + std::to_string(port_) + ".log")) && waitForPort(port_, proc_);
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    std::string log() const {
        std::string t;
        readFile(SshKeys::get().file("sshd_" + std::to_string(port_) + ".log"), &t);
        return t;
    }

  private:
    ChildProcess proc_;
    int port_ = -1;
    bool ok_ = false;
};

inline const char kAsyncSshServer[] = R"PY(
import asyncio, os, sys, warnings
warnings.simplefilter('ignore')
import asyncssh
port, hostkey, password, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
kex, enc, mac, comp = sys.argv[5].split(','), sys.argv[6].split(','), sys.argv[7].split(','), sys.argv[8].split(',')
# An optional ninth argument: serve SFTP with that folder as the working
# directory.
sftp = len(sys.argv) > 9 and sys.argv[9] != ''
if sftp:
    os.chdir(sys.argv[9])
class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return mode != 'none'
    def password_auth_supported(self):
        return mode == 'password'
    def validate_password(self, username, pw):
        return pw == password
async def main():
    await asyncssh.create_server(Server, '127.0.0.1', port, server_host_keys=[hostkey], kex_algs=kex,
                                 encryption_algs=enc, mac_algs=mac, compression_algs=comp,
                                 sftp_factory=True if sftp else None)
    print('ready', flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
)PY";

// AsyncSSH as the server. mode "password": password authentication with the
// given password; "none": every user is let in without credentials. With an
// sftpDir, AsyncSSH's SFTP server runs in that folder.
class AsyncSshServer {
  public:
    AsyncSshServer(const std::string &hostKey, const std::string &mode, const std::string &password,
                   const std::string &kex = "diffie-hellman-group1-sha1",
                   const std::string &ciphers = "aes128-cbc", const std::string &macs = "hmac-sha1",
                   const std::string &comp = "none", const std::string &sftpDir = "") {
        SshKeys &k = SshKeys::get();
        if (!k.ok()) return;
        const std::string script = k.file("asyncssh_server.py");
        writeFile(script, kAsyncSshServer);
        port_ = freePort();
        ok_ = proc_.start({"/usr/bin/python3", script, std::to_string(port_), hostKey, password, mode, kex, ciphers,
                           macs, comp, sftpDir},
                          k.file("asyncssh_" + std::to_string(port_) + ".log")) &&
              proc_.readLine() == "ready";
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    std::string log() const {
        std::string t;
        readFile(SshKeys::get().file("asyncssh_" + std::to_string(port_) + ".log"), &t);
        return t;
    }

  private:
    ChildProcess proc_;
    int port_ = -1;
    bool ok_ = false;
};

} // namespace tavu_test

#endif

// The parts of the example client that need no session: its command line,
// its known-keys file and its progress line. Plain C++ with the standard
// library only, so the test suite checks them on their own.
#ifndef TAVU_SFTP_EXAMPLE_CLI_H
#define TAVU_SFTP_EXAMPLE_CLI_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavu_example {

struct Options {
    std::string host;
    int port = 0;
    std::string user;
    std::string passwordEnv; // name of the environment variable holding the password
    std::string keyFile;     // private key file
    std::string knownKeys;   // known-keys file; empty: the default one
    bool acceptNew = false;  // trust and remember a server seen for the first time
    std::string command;     // get, put, ls, mkdir or rm
    std::vector<std::string> args;
};

inline std::string usage(const char *program) {
    return std::string("usage: ") + program +
           " HOST PORT USER (--password-env VAR | --key FILE) [--known-keys FILE] [--accept-new] COMMAND ARGS\n"
           "commands:\n"
           "  get REMOTE [LOCAL]   download a file\n"
           "  put LOCAL [REMOTE]   upload a file\n"
           "  ls [REMOTE]          list a directory (or show one file)\n"
           "  mkdir REMOTE         make a directory\n"
           "  rm REMOTE            delete a file\n"
           "HOST is an IPv4 address. The server's host key must be in the known-keys file\n"
           "(default ~/.tavu-sftp-example/known_keys); --accept-new adds the key of a server\n"
           "that is not there yet. A key that differs from the one recorded is always refused.\n";
}

// Fills out from the command line; returns "" or what is wrong with it.
inline std::string parseArguments(int argc, char **argv, Options &out) {
    out = Options();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&](std::string &to) -> bool {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) return false;
            to = argv[++i];
            return true;
        };
        if (a == "--password-env") {
            if (!value(out.passwordEnv)) return "--password-env needs the name of a variable";
        } else if (a == "--key") {
            if (!value(out.keyFile)) return "--key needs a file";
        } else if (a == "--known-keys") {
            if (!value(out.knownKeys)) return "--known-keys needs a file";
        } else if (a == "--accept-new") {
            out.acceptNew = true;
        } else if (a.size() > 1 && a[0] == '-' && positional.size() < 4) {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 4) return "HOST, PORT, USER and a command are needed";
    if (out.passwordEnv.empty() == out.keyFile.empty()) return "give either --password-env VAR or --key FILE";
    out.host = positional[0];
    char *end = nullptr;
    long port = std::strtol(positional[1].c_str(), &end, 10);
    if (positional[1].empty() || *end != 0 || port < 1 || port > 65535) return "PORT must be 1..65535";
    out.port = static_cast<int>(port);
    out.user = positional[2];
    out.command = positional[3];
    out.args.assign(positional.begin() + 4, positional.end());
    struct Arity {
        const char *name;
        size_t min, max;
    };
    static const Arity kCommands[] = {{"get", 1, 2}, {"put", 1, 2}, {"ls", 0, 1}, {"mkdir", 1, 1}, {"rm", 1, 1}};
    for (const Arity &c : kCommands) {
        if (out.command != c.name) continue;
        if (out.args.size() < c.min || out.args.size() > c.max)
            return "wrong number of arguments for " + out.command;
        return "";
    }
    return "unknown command " + out.command;
}

// The key type named at the start of an SSH public-key blob given in
// Base64 ("ssh-rsa", "ssh-dss"), or "" when the blob does not start with one.
inline std::string keyTypeOfBlob(const std::string &base64) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : base64) {
        size_t v = kAlphabet.find(c);
        if (v == std::string::npos) break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    if (bytes.size() < 4) return "";
    uint32_t len = (uint32_t(uint8_t(bytes[0])) << 24) | (uint32_t(uint8_t(bytes[1])) << 16) |
                   (uint32_t(uint8_t(bytes[2])) << 8) | uint32_t(uint8_t(bytes[3]));
    if (len == 0 || len > 64 || bytes.size() < 4 + len) return "";
    std::string type = bytes.substr(4, len);
    for (char c : type)
        if (c <= ' ' || c > '~') return "";
    return type;
}

inline std::string hexFingerprint(const uint8_t *fp, uint32_t len) {
    std::string out;
    char two[4];
    for (uint32_t i = 0; i < len; i++) {
        std::snprintf(two, sizeof two, "%02x", fp[i]);
        if (i > 0) out += ':';
        out += two;
    }
    return out;
}

// The known-keys file: one line per server, "[HOST]:PORT TYPE BASE64";
// blank lines and lines starting with '#' are ignored.
class KnownKeys {
  public:
    enum Match { KNOWN, UNKNOWN, CHANGED };

    explicit KnownKeys(std::string path) : path_(std::move(path)) {}

    static std::string defaultPath() {
        const char *home = std::getenv("HOME");
        return std::string(home != nullptr && *home != 0 ? home : ".") + "/.tavu-sftp-example/known_keys";
    }

    const std::string &path() const { return path_; }

    // KNOWN when the file records exactly this key for the server; CHANGED
    // when it records any other key for it; UNKNOWN when it records none
    // (also when the file does not exist yet).
    Match check(const std::string &host, int port, const std::string &keyBase64) const {
        std::ifstream in(path_);
        std::string line;
        bool seen = false;
        const std::string name = hostField(host, port);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string h, type, key;
            if (!(fields >> h) || h[0] == '#' || h != name) continue;
            fields >> type >> key;
            if (key == keyBase64) return KNOWN;
            seen = true;
        }
        return seen ? CHANGED : UNKNOWN;
    }

    // Appends the server's key; the file and its folder are made when
    // missing. "" or what went wrong.
    std::string add(const std::string &host, int port, const std::string &keyBase64) const {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::path(path_).parent_path();
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
        std::ofstream out(path_, std::ios::app);
        std::string type = keyTypeOfBlob(keyBase64);
        out << hostField(host, port) << ' ' << (type.empty() ? "unknown" : type) << ' ' << keyBase64 << '\n';
        out.close();
        if (!out) return "cannot write " + path_;
        return "";
    }

  private:
    static std::string hostField(const std::string &host, int port) {
        return "[" + host + "]:" + std::to_string(port);
    }
    std::string path_;
};

// "12.5 MiB" and the like.
inline std::string formatBytes(double bytes) {
    static const char *const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        unit++;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

// The progress line of a transfer: bytes so far (of the total when it is
// known), the mean rate and the time left at that rate.
inline std::string progressLine(uint64_t done, uint64_t total, double seconds) {
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line = formatBytes(static_cast<double>(done));
    if (total > 0) {
        char pct[16];
        std::snprintf(pct, sizeof pct, " (%3.0f%%)", 100.0 * static_cast<double>(done) / static_cast<double>(total));
        line += " of " + formatBytes(static_cast<double>(total)) + pct;
    }
    line += "  " + formatBytes(rate) + "/s";
    if (total > 0 && done <= total) {
        if (rate > 0) {
            uint64_t left = static_cast<uint64_t>(static_cast<double>(total - done) / rate + 0.5);
            char eta[48];
            std::snprintf(eta, sizeof eta, "  %llu:%02llu left", static_cast<unsigned long long>(left / 60),
                          static_cast<unsigned long long>(left % 60));
            line += eta;
        } else {
            line += "  --:-- left";
        }
    }
    return line;
}

} // namespace tavu_example

#endif

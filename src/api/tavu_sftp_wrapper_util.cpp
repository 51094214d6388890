// Input checks and socket utilities of the public API.
#include "api/tavu_sftp_wrapper_util.h"

#include <cstring>
#include <string>

#include "api/tavu_sftp_api_error_codes.h"
#include "crypto/iface/sec_pkey.h"
#include "ssh/tavu_ssh_load_pvt_key.h"
#include "ssh/tavu_ssh_log.h"
#include "tavu_sftp_api_types.h"

namespace {

// Checks the values callers hand to the public API and wraps the socket, permission, time and path
// helpers behind it. The validators return true for acceptable input, many of them logging the
// reason for a refusal; the list validators share validList, and the password and passphrase
// checks share checkSecretText. Most checks look only at the value itself, but validateBindAddr
// binds a real socket, and checkFileOpens and checkKeyWithPassphrase read the file they are given,
// so their answers hold only for the moment of the call.
enum : int {
    kMaxNameLength = 255,   // user names, passwords, passphrases
    kMaxAddressLength = 1024,
};

// Offset in seconds west of UTC taken off the times of the long listings.
// 0: listings show UTC, the same on every machine.
constexpr int64_t kListingTzOffsetWest = 0;

#define API_LOG_ERROR(...) TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, __VA_ARGS__)

// Three results instead of a bool, so that each caller can log a different message for length and
// for characters.
enum SecretCheck { SecretOk, SecretTooLong, SecretUnprintable };

// Passwords and passphrases: empty, or up to 255 characters in 32..126.
SecretCheck checkSecretText(const SFTP_String &s) {
    if (s.length() > kMaxNameLength) return SecretTooLong;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.c_str());
    // Runs over the stored length, not up to the first zero byte, so a zero inside the text is
    // refused as a value below 32.
    for (int i = 0; i < s.length(); i++)
        if (p[i] < 32 || p[i] > 126) return SecretUnprintable;
    return SecretOk;
}

bool holdsAnyOf(const SFTP_String &s, const char *chars) {
    // strchr also finds the terminator of chars, so without the test for '\0' below a zero byte
    // inside the name would count as a match.
    const char *p = s.c_str();
    for (int i = 0; i < s.length(); i++)
        if (p[i] != '\0' && std::strchr(chars, p[i]) != nullptr) return true;
    return false;
}

bool validList(const std::vector<int> &list, size_t maxCount, int lowest, int highest) {
    // Bounding the size first keeps the pairwise comparison in hasNoDuplicates to a handful of
    // entries.
    if (list.empty() || list.size() > maxCount) return false;
    for (int v : list)
        if (v < lowest || v > highest) return false;
    return hasNoDuplicates(list);
}

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

bool validatePort(int port) {
    if (port >= 1 && port <= 65535) return true;
    API_LOG_ERROR("Error in Input Parameter - Invalid Port No: %u", static_cast<unsigned>(port));
    return false;
}

bool validateServerIP(const SFTP_String &ip) {
    const char *text = ip.c_str();
    if (ip.length() > kMaxAddressLength) {
        API_LOG_ERROR("Error in Input Parameter - Invalid Server IP, exceeds max length. Length is %d", ip.length());
        return false;
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    char after = 0;
    // Exactly four numbers with nothing after the fourth; a zero byte inside
    // the text counts as something after it.
    bool wellFormed = tavu_sftp_sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &after) == 4 &&
                      std::strlen(text) == static_cast<size_t>(ip.length());
    // The text must be the plain decimal form of its numbers: the address
    // parser of connect (and others) reads a leading zero as octal, or
    // refuses it, and skips no blanks or signs, so only this form means the
    // same address to both.
    char plain[16];
    if (wellFormed) {
        wellFormed = tavu_sftp_snprintf(plain, sizeof plain, "%u.%u.%u.%u", a, b, c, d) > 0 &&
                     std::strcmp(plain, text) == 0;
    }
    if (!wellFormed || a > 255 || b > 255 || c > 255 || d > 255) {
        API_LOG_ERROR("Error in Input Parameter - Invalid Server IP: %s", text);
        return false;
    }
    if (std::strcmp(text, "255.255.255.255") == 0) {
        API_LOG_ERROR("Error in Input Parameter - Server IP: %s is Broadcast IP", text);
        return false;
    }
    if (std::strcmp(text, "127.0.0.1") == 0) return true;
    bool refused = a == 0 || a == 127 || (a == 128 && b == 0) || (a == 169 && b == 254) ||
                   (a == 191 && b == 255) || (a == 192 && b == 0 && c == 0) ||
                   (a == 223 && b == 255 && c == 255) || (a == 1 && b == 1 && c == 1 && d == 1);
    if (refused) {
        API_LOG_ERROR("Error in Input Parameter - Invalid Server IP: %s", text);
        return false;
    }
    return true;
}

// Only the length is checked; any characters are accepted, unlike in passwords.
bool validateUserName(const SFTP_String &name) {
    if (name.length() >= 1 && name.length() <= kMaxNameLength) return true;
    API_LOG_ERROR("Error in Input Parameter - Invalid User Name Length. Length is - %d", name.length());
    return false;
}

bool validatePassphrase(const SFTP_String &passphrase) {
    switch (checkSecretText(passphrase)) {
    case SecretTooLong:
        API_LOG_ERROR("Passphrase length - %d than max allowed length. ", passphrase.length());
        return false;
    case SecretUnprintable: API_LOG_ERROR("Passphrase has non ascii characters"); return false;
    default: return true;
    }
}

bool validatePassword(const SFTP_String &password) {
    switch (checkSecretText(password)) {
    case SecretTooLong: API_LOG_ERROR("Passphrase length %d invalid", password.length()); return false;
    case SecretUnprintable: API_LOG_ERROR("Passphrase has non ascii characters"); return false;
    default: return true;
    }
}

bool validateCompressionLevel(int level) { return level >= SFTP_COMPRESSION_NONE && level <= SFTP_COMPRESSION_MAX; }

// Accepts whole classes only: each octal digit is 0 or 7 and at least one is 7, so 0 and 0640 are
// refused.
bool validateUserPermission(uint32_t mask) {
    switch (mask) {
    case 07: case 070: case 077: case 0700: case 0707: case 0770: case 0777: return true;
    default: return false;
    }
}

// A multiple of 0111 up to 0777 has three equal octal digits, so the bits are the same for each
// class: 0555 passes, 0754 does not, and 0 passes.
bool validateFilePermission(uint32_t bits) { return bits <= 0777 && bits % 0111 == 0; }

bool hasNoWildcardChars(const SFTP_String &name) { return !holdsAnyOf(name, "*?[]"); }

// Returns 0 for yes and -1 for no, so the result must not be used as a bare condition. Brackets do
// not count here although hasNoWildcardChars refuses them: for "a[1]" this returns -1.
int containsWildcard(const SFTP_String &name) { return holdsAnyOf(name, "*?") ? 0 : -1; }

bool checkFileOpens(const SFTP_String &path) {
    TAVU_FILE *f = nullptr;
    if (tavu_sftp_fopen(&f, path.c_str(), "r") != 0) {
        API_LOG_ERROR("File open failed");
        return false;
    }
    if (tavu_sftp_fclose(f) != 0) {
        API_LOG_ERROR("File close failed");
        return false;
    }
    return true;
}

// Tries the general loader first and the PuTTY format only when that fails; one success is enough.
bool checkKeyWithPassphrase(const SFTP_String &keyFile, const SFTP_String &passphrase, bool anyType) {
    const uint8_t *pass = reinterpret_cast<const uint8_t *>(passphrase.c_str());
    uint32_t passLen = static_cast<uint32_t>(passphrase.length());
    uint32_t any = anyType ? 1 : 0;
    SEC_PKEY_S *key = tavu_load_pvt_key(keyFile.c_str(), pass, passLen, any);
    if (key == nullptr) key = tavu_load_pvt_key_putty(keyFile.c_str(), pass, passLen, nullptr, any);
    if (key == nullptr) return false;
    // The key was loaded only to see whether it can be, so it is released at once.
    CRYPT_PKEY_free(key);
    return true;
}

bool validateBindAddr(const SFTP_String &addr) {
    if (addr.length() < 1 || addr.length() > kMaxAddressLength) {
        API_LOG_ERROR("Invalid bind address length - %d", addr.length());
        return false;
    }
    // These two are accepted without opening a socket.
    if (std::strcmp(addr.c_str(), "0.0.0.0") == 0 || std::strcmp(addr.c_str(), "127.0.0.1") == 0) return true;
    // A text that is no address reads as 255.255.255.255, which some systems
    // let a socket bind to; it is no local address either way.
    uint32_t ip = tavu_sftp_inet_addr(addr.c_str());
    if (ip == 0xFFFFFFFFu) return false;
    TAVU_SOCKET s = createSocket();
    if (s == TAVU_INVALID_SOCKET) {
        API_LOG_ERROR("Socket creation failed with error code %d", tavu_sftp_sock_last_error());
        return false;
    }
    TAVU_SOCKADDR_IN local = {};
    local.family = TAVU_AF_INET;
    // Port 0 lets the system choose a free port, so the trial bind does not fail because some
    // fixed port is in use.
    local.port = tavu_sftp_htons(0);
    local.addr = ip;
    bool bound = bindSocket(s, &local, sizeof local) == 0;
    // The answer is already in bound; a failed close is logged but does not change it.
    if (tavu_sftp_sockclose(s) != 0) API_LOG_ERROR("Socket close failed with error code %d", tavu_sftp_sock_last_error());
    return bound;
}

bool hasNoDuplicates(const std::vector<int> &list) {
    // An empty list or a single entry has no pair to compare and counts as free of duplicates.
    for (size_t i = 0; i < list.size(); i++)
        for (size_t j = i + 1; j < list.size(); j++)
            if (list[i] == list[j]) return false;
    return true;
}

bool validateAuthTypeList(const std::vector<int> &list) {
    // validList checks a range, so this relies on the two constants being the lowest and highest
    // of their numbers; the same holds for the three lists below.
    return validList(list, 2, SFTP_AUTH_PASSWORD, SFTP_AUTH_PUBLICKEY);
}

bool validateCipherList(const std::vector<int> &list) {
    return validList(list, 5, SFTP_CIPHER_AES128_CBC, SFTP_CIPHER_ARCFOUR);
}

bool validateMacList(const std::vector<int> &list) { return validList(list, 4, SFTP_MAC_HMAC_SHA1, SFTP_MAC_HMAC_MD5_96); }

bool validateKexList(const std::vector<int> &list) {
    return validList(list, 3, SFTP_KEX_DH_GROUP1_SHA1, SFTP_KEX_DH_GROUP_EXCHANGE_SHA1);
}

TAVU_SOCKET createSocket() { return tavu_sftp_socket(); }

int bindSocket(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len) {
    // Folds every nonzero result into -1, while connectSocket passes its result through unchanged.
    return tavu_sftp_sockbind(s, addr, len) == 0 ? 0 : -1;
}

int connectSocket(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len, int timeoutSec) {
    return tavu_sftp_sockconnect(s, addr, len, timeoutSec);
}

int setKeepAliveOption(TAVU_SOCKET s, uint8_t flag) { return tavu_sftp_set_keepalive(s, flag != 0 ? 1 : 0); }

// Type 0 sets the chosen classes exactly, 1 only adds, and any other value removes. For type 0
// with classMask 0770 and bits 0555, c is 0550, add is 0550 and remove is 0227 & 0770 = 0220; the
// class outside the mask stays untouched.
void computePermissionChange(uint32_t classMask, uint32_t bits, uint32_t changeType, uint32_t *add,
                             uint32_t *remove) {
    uint32_t c = classMask & bits;
    switch (changeType) {
    case 0:
        *add = c;
        *remove = (0777 - c) & classMask;
        break;
    case 1:
        *add = c;
        *remove = 0;
        break;
    default:
        *add = 0;
        *remove = c;
        break;
    }
}

// Does the calendar arithmetic itself, independent of the machine's time zone. For 951782400, days
// is 11016; the years up to 2000 take 10957, leaving day 59, and after January's 31 the 28 left is
// below February's 29, giving 29 February 2000.
void convertTimeToTm(uint32_t seconds, struct tm *out) {
    int64_t t = static_cast<int64_t>(seconds) - kListingTzOffsetWest;
    int64_t days = t / 86400;
    int64_t rest = t % 86400;
    // Division truncates toward zero, so a time before 1970 needs a borrowed day. With an offset
    // of 3600 and seconds 0, rest is -3600 and becomes 82800, 23:00 on day -1. With offset 0, t
    // cannot be negative.
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    std::memset(out, 0, sizeof *out);
    out->tm_hour = static_cast<int>(rest / 3600);
    out->tm_min = static_cast<int>(rest % 3600 / 60);
    out->tm_sec = static_cast<int>(rest % 60);
    // 1970-01-01 was a Thursday (weekday 4).
    out->tm_wday = static_cast<int>(((days % 7) + 7 + 4) % 7);
    int64_t year = 1970;
    while (days < 0) {
        // Steps back before adding, because the missing days belong to the earlier year.
        year--;
        days += isLeapYear(year) ? 366 : 365;
    }
    while (days >= (isLeapYear(year) ? 366 : 365)) {
        days -= isLeapYear(year) ? 366 : 365;
        year++;
    }
    out->tm_year = static_cast<int>(year - 1900);
    // Has to be stored before the month loop, which uses up days.
    out->tm_yday = static_cast<int>(days);
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Stops at 11, so December takes what is left and the index stays inside the table.
    for (; month < 11; month++) {
        int length = kMonthDays[month] + (month == 1 && isLeapYear(year) ? 1 : 0);
        if (days < length) break;
        days -= length;
    }
    out->tm_mon = month;
    out->tm_mday = static_cast<int>(days) + 1;
    out->tm_isdst = 0;
}

// Returns a block that the caller must release with tavu_sftp_free, or null on failure, including
// a null path or an unreadable working directory.
char *getAbsolutePath(const char *path) {
    char cwd[1024];
    if (path == nullptr || tavu_sftp_getcwd(cwd, sizeof cwd) != 0) return nullptr;
    std::string joined(path);
    // The size test comes first so that joined[1] exists. A leading slash or a colon in second
    // place, as in "C:\x", marks the path as absolute; "ab" gets the working directory in front.
    if (joined.size() >= 2 && joined[0] != '/' && joined[0] != '\\' && joined[1] != ':')
        joined = std::string(cwd) + "//" + joined;
    char *out = nullptr;
    if (tavu_sftp_malloc(&out, joined.size() + 1024) != 0) {
        tavu_ssh_error_push(TAVU_SFTP_API_FUNC_ID, TAVU_SSH_ERR_MALLOC);
        return nullptr;
    }
    // The limit must equal the size allocated above, or the resolved path could run past the
    // block.
    if (tavu_sftp_fullpath(out, joined.c_str(), joined.size() + 1024) != 0) {
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_NAME);
        // The caller gets null and could not free the block itself.
        tavu_sftp_free(out);
        return nullptr;
    }
    return out;
}

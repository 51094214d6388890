// Checks of the public API's caller inputs, and the public API's own socket
// work for a session's TCP connection. Each check returns true or false and
// logs its reason at level 2; the calling method pushes its own code.
#ifndef TAVU_SFTP_WRAPPER_UTIL_H
#define TAVU_SFTP_WRAPPER_UTIL_H

#include <cstdint>
#include <ctime>
#include <vector>

#include "tavu_sftp_strings.h"
#include "tavu_sftposal.h"

// 1..65535.
bool validatePort(int port);
// A dotted IPv4 address of four plain decimal numbers up to 255 (no leading
// zeros, blanks or signs, so that connect reads the same address), at most
// 1024 characters,
// neither the broadcast address nor in one of the refused ranges;
// "127.0.0.1" is accepted.
bool validateServerIP(const SFTP_String &ip);
// Length 1..255.
bool validateUserName(const SFTP_String &name);
// Empty, or up to 255 characters each in 32..126.
bool validatePassphrase(const SFTP_String &passphrase);
bool validatePassword(const SFTP_String &password);
// 0..9.
bool validateCompressionLevel(int level);
// One class mask: 07, 070, 077, 0700, 0707, 0770 or 0777.
bool validateUserPermission(uint32_t mask);
// The same bits in every class: 0, 0111, 0222 ... 0777.
bool validateFilePermission(uint32_t bits);
// True for an empty name and for one without '*', '?', '[' and ']'.
bool hasNoWildcardChars(const SFTP_String &name);
// 0 when the name holds '*' or '?', else -1.
int containsWildcard(const SFTP_String &name);
// True when the file opens for reading and closes again.
bool checkFileOpens(const SFTP_String &path);
// True when the private key loads with the passphrase, from an OpenSSH PEM
// or SSH COM file or else from a PuTTY file; anyType false accepts RSA keys
// only. The key is released at once.
bool checkKeyWithPassphrase(const SFTP_String &keyFile, const SFTP_String &passphrase, bool anyType);
// "0.0.0.0", "127.0.0.1", or an address a TCP socket can be bound to
// (port 0); length 1..1024.
bool validateBindAddr(const SFTP_String &addr);

// Lists of public algorithm numbers: the right number of entries, each in
// range, none twice.
bool hasNoDuplicates(const std::vector<int> &list);
bool validateAuthTypeList(const std::vector<int> &list); // 1..2 of 0x80001..0x80002
bool validateCipherList(const std::vector<int> &list);   // 1..5 of 0x20001..0x20005
bool validateMacList(const std::vector<int> &list);      // 1..4 of 0x60001..0x60004
bool validateKexList(const std::vector<int> &list);      // 1..3 of 0x40001..0x40003

// A TCP socket over IPv4, or TAVU_INVALID_SOCKET.
TAVU_SOCKET createSocket();
// 0, or -1 when the bind fails.
int bindSocket(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len);
// tavu_sftp_sockconnect with a time-out in seconds.
int connectSocket(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len, int timeoutSec);
// Sets SO_KEEPALIVE from the flag: 0 or -1.
int setKeepAliveOption(TAVU_SOCKET s, uint8_t flag);

// Permission change of one class mask m with the bits p (c = m & p):
// type 0 sets (adds c, removes (0777 - c) & m), type 1 adds c, any other
// type removes c.
void computePermissionChange(uint32_t classMask, uint32_t bits, uint32_t changeType, uint32_t *add,
                             uint32_t *remove);

// Seconds since 1970-01-01 UTC broken down by the Gregorian calendar, after
// the listings' time-zone offset (0: listings show UTC); tm_isdst is 0.
void convertTimeToTm(uint32_t seconds, struct tm *out);

// The absolute, normalised form of a local path (a relative one taken
// against the process directory) in a new block that the caller frees with
// tavu_sftp_free. NULL when the process directory cannot be read, and NULL
// with 4002 (no memory) or 25000 (the path cannot be made absolute) pushed.
char *getAbsolutePath(const char *path);

#endif

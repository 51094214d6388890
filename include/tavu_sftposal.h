// OS-abstraction layer: every memory, string, file, directory, socket, lock,
// clock and thread service the library uses. Nothing outside src/osal/ calls
// the platform directly, so a port replaces only this layer.
#ifndef TAVU_SFTPOSAL_H
#define TAVU_SFTPOSAL_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define TAVU_OSAL_API __declspec(dllexport)
#else
#define TAVU_OSAL_API __attribute__((visibility("default")))
#endif

// Format checking follows the C99 printf and scanf family the library runs
// on: on mingw-w64 that is its own (with %zu and %lld), not the system's
// older one that plain "printf" names there.
#if defined(__MINGW32__) && !defined(__clang__)
#define TAVU_PRINTF_FORMAT gnu_printf
#define TAVU_SCANF_FORMAT gnu_scanf
#else
#define TAVU_PRINTF_FORMAT printf
#define TAVU_SCANF_FORMAT scanf
#endif

extern "C" {

// ---- Memory ---------------------------------------------------------------
// Each stores the block in *out and returns 0; on failure *out is NULL and
// the result is -1. tavu_sftp_calloc and tavu_sftp_new return zeroed memory.
// tavu_sftp_realloc leaves *inout untouched when it fails.
TAVU_OSAL_API int tavu_sftp_malloc(void **out, size_t size);
TAVU_OSAL_API int tavu_sftp_calloc(void **out, size_t count, size_t size);
TAVU_OSAL_API int tavu_sftp_realloc(void **inout, size_t size);
TAVU_OSAL_API int tavu_sftp_new(void **out, size_t size);
TAVU_OSAL_API void tavu_sftp_free(void *p);

// Test seam: counts every successful allocation, and can make the k-th next
// allocation (1-based) and every later one fail; 0 turns failing off.
TAVU_OSAL_API uint64_t tavu_sftp_mem_alloc_count(void);
TAVU_OSAL_API void tavu_sftp_mem_fail_after(uint64_t k);

// ---- Bytes and strings (as the standard library) --------------------------
TAVU_OSAL_API void *tavu_sftp_memcpy(void *dst, const void *src, size_t n);
TAVU_OSAL_API void *tavu_sftp_memmove(void *dst, const void *src, size_t n);
TAVU_OSAL_API void *tavu_sftp_memset(void *dst, int c, size_t n);
TAVU_OSAL_API int tavu_sftp_memcmp(const void *a, const void *b, size_t n);
TAVU_OSAL_API void *tavu_sftp_memchr(const void *p, int c, size_t n);
TAVU_OSAL_API size_t tavu_sftp_strlen(const char *s);
TAVU_OSAL_API char *tavu_sftp_strcpy(char *dst, const char *src);
TAVU_OSAL_API char *tavu_sftp_strcat(char *dst, const char *src);
TAVU_OSAL_API int tavu_sftp_strcmp(const char *a, const char *b);
TAVU_OSAL_API int tavu_sftp_strncmp(const char *a, const char *b, size_t n);
TAVU_OSAL_API int tavu_sftp_stricmp(const char *a, const char *b);
TAVU_OSAL_API char *tavu_sftp_strchr(const char *s, int c);
TAVU_OSAL_API char *tavu_sftp_strrchr(const char *s, int c);
TAVU_OSAL_API char *tavu_sftp_strstr(const char *hay, const char *needle);
// As atoi, but a value beyond the range of int is clamped to it.
TAVU_OSAL_API int tavu_sftp_atoi(const char *s);
TAVU_OSAL_API int tavu_sftp_sscanf(const char *s, const char *fmt, ...)
    __attribute__((format(TAVU_SCANF_FORMAT, 2, 3)));
// Both return the number of characters written (without the terminating
// zero), or -1 when formatting fails or the text does not fit in size bytes:
// a message is never silently cut (on failure buf holds the empty text).
TAVU_OSAL_API int tavu_sftp_snprintf(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(TAVU_PRINTF_FORMAT, 3, 4)));
TAVU_OSAL_API int tavu_sftp_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
    __attribute__((format(TAVU_PRINTF_FORMAT, 3, 0)));

// ---- Files ----------------------------------------------------------------
typedef struct tavu_sftp_file TAVU_FILE;

enum { TAVU_SEEK_SET = 0, TAVU_SEEK_CUR = 1, TAVU_SEEK_END = 2 };

// Modes: "r", "rb", "wb", "ab+", "rn+" (read/update), "wn+" and "wtn+"
// (truncate, read/update); the Windows letters 'n' and 't' are ignored, and
// any other standard C mode works too. Files are binary. Returns 0 and a
// handle, or -1 and NULL (also for an unknown mode).
TAVU_OSAL_API int tavu_sftp_fopen(TAVU_FILE **out, const char *path, const char *mode);
// Releases the handle even when the close fails (-1): never use it again.
TAVU_OSAL_API int tavu_sftp_fclose(TAVU_FILE *f);
// Both return the number of bytes moved.
TAVU_OSAL_API size_t tavu_sftp_fread(void *buf, size_t count, TAVU_FILE *f);
TAVU_OSAL_API size_t tavu_sftp_fwrite(const void *buf, size_t count, TAVU_FILE *f);
// Reads at most size - 1 characters up to and including a line feed; NULL at
// the end of the file or on failure.
TAVU_OSAL_API char *tavu_sftp_fgets(char *buf, int size, TAVU_FILE *f);
// 0 on success.
TAVU_OSAL_API int tavu_sftp_fseek(TAVU_FILE *f, long offset, int origin);
TAVU_OSAL_API int tavu_sftp_fseek64(TAVU_FILE *f, uint32_t low, uint32_t high, int origin);
// NOTE the sense: non-zero while data remains to be read, 0 at the end of the
// file (or on a read error). The key-file readers loop
// "while (tavu_sftp_feof(f))". It peeks one byte, so use it on a stream
// being read, not right after a write.
TAVU_OSAL_API int tavu_sftp_feof(TAVU_FILE *f);
TAVU_OSAL_API int tavu_sftp_fflush(TAVU_FILE *f);
// Gives a stream just opened (before its first read, write or seek) a
// buffer of size bytes, freed when it is closed, so that a long run of
// writes (or reads) reaches the system in few large ones. 0, or -1 with the stream
// keeping its own buffer (no memory, a size of 0, or a stream in use).
TAVU_OSAL_API int tavu_sftp_set_file_buffer(TAVU_FILE *f, size_t size);
// Flushes the stream and cuts (or extends with zeros) the open file to
// length bytes; the position is left where it was. 0 or -1.
TAVU_OSAL_API int tavu_sftp_ftruncate(TAVU_FILE *f, uint64_t length);
// Length in bytes of the named file, -1 when it is absent.
TAVU_OSAL_API int64_t tavu_sftp_filelength(const char *path);
// Removes or renames a local file: 0 on success, -1 on failure.
// (tavu_sftp_rename is the SFTP client's remote rename command.)
TAVU_OSAL_API int tavu_sftp_file_remove(const char *path);
TAVU_OSAL_API int tavu_sftp_file_rename(const char *from, const char *to);

// ---- Directories and paths -------------------------------------------------
typedef struct tavu_sftp_dir TAVU_DIR;

// Starts an enumeration of the entries matching the pattern "dir/*" (the last
// component may hold '*' and '?', which match any run and any one character;
// nothing else is special), stores the first entry name and returns 0; -1
// when the directory cannot be read or nothing matches. "." and ".." are
// listed like any other entry when they match. A name that does not fit in
// nameSize bytes is skipped, never cut. A pattern without '/' looks in the
// working directory.
TAVU_OSAL_API int tavu_sftp_opendir(const char *pattern, TAVU_DIR **out, char *name, size_t nameSize);
// Stores the next name and returns 0; non-zero at the end.
TAVU_OSAL_API int tavu_sftp_readdir(TAVU_DIR *d, char *name, size_t nameSize);
TAVU_OSAL_API int tavu_sftp_closedir(TAVU_DIR *d);
// 0 on success, -2 when access is denied, -1 for other failures.
TAVU_OSAL_API int tavu_sftp_chdir(const char *path);
// Whether the directory could be entered (searched), without entering it:
// 0 yes, -2 access denied, -1 other failures.
TAVU_OSAL_API int tavu_sftp_check_dir_access(const char *path);
// Fills buf with the process's working directory; 0 or -1.
TAVU_OSAL_API int tavu_sftp_getcwd(char *buf, size_t size);
// Writes the absolute, lexically normalised form of path ("." and ".."
// resolved, repeated separators folded) into out; works for paths that do not
// exist yet; an empty path is the working directory. The result has no
// trailing '/' ("/" itself apart). 0 or -1 (also when it does not fit in room
// bytes; only the result has to fit, not the path given).
TAVU_OSAL_API int tavu_sftp_fullpath(char *out, const char *path, size_t room);
// 0 when the mode (as tavu_sftp_get_mode gives it) is a directory, else -1.
TAVU_OSAL_API int tavu_sftp_check_directory(uint32_t mode);
TAVU_OSAL_API char tavu_sftp_file_sep_char(void);
// 0 when path[index] is a path separator, else -1.
TAVU_OSAL_API int tavu_sftp_check_path_seprator(const char *path, size_t index);
// 0 for an absolute path, -1 for a relative one.
TAVU_OSAL_API int tavu_sftp_check_initial_path_seprator(const char *path);
// Makes a directory (mode 0755 before the umask): 0 or -1.
TAVU_OSAL_API int tavu_sftp_mkdir(const char *path);

// ---- File status ------------------------------------------------------------
typedef struct tavu_sftp_stat TAVU_STAT;
// 0 and a status object to release with tavu_sftp_free, or -1.
TAVU_OSAL_API int tavu_sftp_get_stat(const char *path, TAVU_STAT **out);
TAVU_OSAL_API uint64_t tavu_sftp_get_size(const TAVU_STAT *st);
// POSIX st_mode bits (type and permissions), as SFTP carries them.
TAVU_OSAL_API uint32_t tavu_sftp_get_mode(const TAVU_STAT *st);
TAVU_OSAL_API uint32_t tavu_sftp_get_uid(const TAVU_STAT *st);
TAVU_OSAL_API uint32_t tavu_sftp_get_gid(const TAVU_STAT *st);
// Seconds since 1970 (UTC).
TAVU_OSAL_API uint32_t tavu_sftp_get_access_time(const TAVU_STAT *st);
TAVU_OSAL_API uint32_t tavu_sftp_get_modify_time(const TAVU_STAT *st);

// ---- TCP ----------------------------------------------------------------------
typedef intptr_t TAVU_SOCKET;
#define TAVU_INVALID_SOCKET ((TAVU_SOCKET)-1)

// IPv4 address record, as the socket calls take it: family, port and address
// in network byte order.
typedef struct tavu_sftp_sockaddr_in {
    uint16_t family; // TAVU_AF_INET
    uint16_t port;   // network order
    uint32_t addr;   // network order
    uint8_t zero[8];
} TAVU_SOCKADDR_IN;
enum { TAVU_AF_INET = 2 };

// Socket start-up and clean-up (no-ops where the platform needs none): 0.
TAVU_OSAL_API int tavu_sftp_socket_startup(void);
TAVU_OSAL_API int tavu_sftp_socket_cleanup(void);
// A TCP socket, or TAVU_INVALID_SOCKET.
TAVU_OSAL_API TAVU_SOCKET tavu_sftp_socket(void);
// 0 on success, -1 on failure.
TAVU_OSAL_API int tavu_sftp_sockbind(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len);
TAVU_OSAL_API int tavu_sftp_set_keepalive(TAVU_SOCKET s, int on);
// Turns Nagle's delay of small segments off (on != 0) or back on: 0, or -1
// with tavu_sftp_sock_last_error telling why (a socket that is not TCP).
TAVU_OSAL_API int tavu_sftp_set_nodelay(TAVU_SOCKET s, int on);
// Connects with a time-out in seconds (0 or less: wait as long as the system
// does); 0, or -1 with tavu_sftp_sock_last_error telling why (ETIMEDOUT when
// the time-out passed).
TAVU_OSAL_API int tavu_sftp_sockconnect(TAVU_SOCKET s, const TAVU_SOCKADDR_IN *addr, int len, int timeoutSec);
// Mode of tavu_sftp_send and tavu_sftp_recv.
enum { TAVU_SOCK_BLOCKING = 1, TAVU_SOCK_NONBLOCKING = 2, TAVU_SOCK_TIMED = 3 };
// Result codes of send and receive when nothing moved. The SSH packet layer
// turns each into its own socket failure code.
enum {
    TAVU_SOCK_ERR_NETDOWN = -21,     // network down
    TAVU_SOCK_ERR_ACCES = -22,       // permission denied
    TAVU_SOCK_ERR_INTR = -23,        // blocking operation interrupted
    TAVU_SOCK_ERR_INPROGRESS = -24,  // blocking operation in progress
    TAVU_SOCK_ERR_FAULT = -25,       // bad address
    TAVU_SOCK_ERR_NETRESET = -26,    // network dropped connection on reset
    TAVU_SOCK_ERR_NOBUFS = -27,      // no buffer space (or memory)
    TAVU_SOCK_ERR_NOTCONN = -28,     // not connected
    TAVU_SOCK_ERR_NOTSOCK = -29,     // not a socket / bad handle
    TAVU_SOCK_ERR_OPNOTSUPP = -30,   // operation not supported
    TAVU_SOCK_ERR_SHUTDOWN = -31,    // sending side shut down (broken pipe)
    TAVU_SOCK_ERR_WOULDBLOCK = -32,  // nothing moved yet, try again
    TAVU_SOCK_ERR_MSGSIZE = -33,     // message too long
    TAVU_SOCK_ERR_UNREACH = -34,     // no route to host / network unreachable
    TAVU_SOCK_ERR_INVAL = -35,       // invalid argument
    TAVU_SOCK_ERR_CONNABORTED = -36, // connection aborted
    TAVU_SOCK_ERR_CONNRESET = -37,   // connection reset by peer
    TAVU_SOCK_ERR_CONNTIMEDOUT = -38,// the connection itself timed out (kernel)
    TAVU_SOCK_ERR_SYSTEM = -39,      // any other system socket error
    TAVU_SOCK_ERR_CLOSED = -40,      // orderly close by the peer
    TAVU_SOCK_ERR_TIMEDOUT = -41,    // the caller's time-out passed, nothing moved
};
// Return the bytes moved (> 0), or one of the codes above; 0 only for a
// length of 0. A receive never returns 0 for a closed connection: an orderly
// close by the peer gives TAVU_SOCK_ERR_CLOSED. Never raise SIGPIPE.
// Blocking mode waits as long as it takes; non-blocking mode gives
// TAVU_SOCK_ERR_WOULDBLOCK at once when nothing can move; timed mode waits at
// most timeoutMs milliseconds (a negative value waits without limit, 0 only
// checks) and then gives TAVU_SOCK_ERR_TIMEDOUT. Interrupted waits are
// resumed with the time that remains.
TAVU_OSAL_API int tavu_sftp_send(TAVU_SOCKET s, const void *buf, int len, int mode, int timeoutMs);
TAVU_OSAL_API int tavu_sftp_recv(TAVU_SOCKET s, void *buf, int len, int mode, int timeoutMs);
TAVU_OSAL_API int tavu_sftp_sockclose(TAVU_SOCKET s);
// IPv4 dotted text to a network-order address; 0xFFFFFFFF when invalid.
TAVU_OSAL_API uint32_t tavu_sftp_inet_addr(const char *text);
TAVU_OSAL_API uint16_t tavu_sftp_htons(uint16_t v);
// The last socket failure of the calling thread, as the platform's error
// number; kept apart from errno so that calls made in between (logging,
// closing) do not change it.
TAVU_OSAL_API int tavu_sftp_sock_last_error(void);

// ---- Locks ------------------------------------------------------------------
typedef struct tavu_sftp_rwlock TAVU_RWLOCK;
// 0 and a lock, or -1.
TAVU_OSAL_API int tavu_sftp_rwlock_create(TAVU_RWLOCK **out);
// 0 on success, -1 on failure.
TAVU_OSAL_API int tavu_sftp_rwlock_rdlock(TAVU_RWLOCK *l);
TAVU_OSAL_API int tavu_sftp_rwlock_wrlock(TAVU_RWLOCK *l);
TAVU_OSAL_API int tavu_sftp_rwlock_unlock(TAVU_RWLOCK *l);
TAVU_OSAL_API int tavu_sftp_rwlock_destroy(TAVU_RWLOCK *l);
// One process-wide recursive-free mutex, usable before any initialisation.
// create: 0 (idempotent); acquire: 0 or -1; release: 0 or -1.
TAVU_OSAL_API int tavu_sftp_create_atomic_glbInitLock(void);
TAVU_OSAL_API int tavu_sftp_acquire_glbInitLock(void);
TAVU_OSAL_API int tavu_sftp_release_glbInitLock(void);

// ---- Time and thread ----------------------------------------------------------
// Monotonic seconds since an arbitrary start, never 0; -1 on failure.
TAVU_OSAL_API long tavu_sftp_clock(void);
// Seconds since 1970 (UTC) in 4 bytes: 0 or -1.
TAVU_OSAL_API int tavu_sftp_get_utc_time(uint32_t *out);
// Current local time as the C time text, the first 24 characters kept
// ("Sun Dec 27 12:38:03 2026"); *len is the buffer size (at least 26).
// Returns buf, or NULL.
TAVU_OSAL_API char *tavu_sftp_ctime_r(char *buf, size_t *len);
// Kernel id of the calling thread.
TAVU_OSAL_API uint32_t tavu_sftp_get_thread_id(void);
// The calling thread's last system error number.
TAVU_OSAL_API int tavu_sftp_get_errno(void);
// Sleeps the calling thread for the given milliseconds.
TAVU_OSAL_API void tavu_sftp_sleep_ms(uint32_t ms);
// Fills buf with len bytes from the kernel's entropy source: 0 or -1.
TAVU_OSAL_API int tavu_sftp_get_entropy(void *buf, size_t len);


// ---- Processor ----------------------------------------------------------------
// Instruction-set extensions the crypto kernels choose between. Read from the
// processor's CPUID bits (and, for the 256-bit vectors, whether the OS saves
// their registers), so every compiler gets the same answer.
enum {
    TAVU_CPU_SSSE3 = 1,
    TAVU_CPU_SSE41 = 2,
    TAVU_CPU_AES = 3,
    TAVU_CPU_AVX2 = 4,
    TAVU_CPU_BMI2 = 5,
    TAVU_CPU_ADX = 6,
    TAVU_CPU_SHA = 7,
    TAVU_CPU_PCLMUL = 8
};
// 1 when the processor (and OS) support the feature, else 0 (also for an
// unknown feature or a processor other than x86).
TAVU_OSAL_API int tavu_sftp_cpu_has(int feature);

} // extern "C"

// Typed forms of the allocators, so callers need no casts.
template <class T> inline int tavu_sftp_malloc(T **out, size_t size) {
    void *p = nullptr;
    int rc = tavu_sftp_malloc(&p, size);
    *out = static_cast<T *>(p);
    return rc;
}
template <class T> inline int tavu_sftp_calloc(T **out, size_t count, size_t size) {
    void *p = nullptr;
    int rc = tavu_sftp_calloc(&p, count, size);
    *out = static_cast<T *>(p);
    return rc;
}
template <class T> inline int tavu_sftp_realloc(T **inout, size_t size) {
    void *p = *inout;
    int rc = tavu_sftp_realloc(&p, size);
    *inout = static_cast<T *>(p);
    return rc;
}
template <class T> inline int tavu_sftp_new(T **out, size_t size) {
    void *p = nullptr;
    int rc = tavu_sftp_new(&p, size);
    *out = static_cast<T *>(p);
    return rc;
}

#endif

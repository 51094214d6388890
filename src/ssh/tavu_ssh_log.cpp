// The library log: level gating, header, size-limited file or callback.
#include "ssh/tavu_ssh_log.h"

#include <climits>
#include <cstring>

#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lock.h"

namespace {

const uint32_t kFuncSetLevel = 68;
const uint32_t kFuncSetMaxSize = 69;
const uint32_t kFuncSetFile = 70;

struct tavu_ssh_log_settings {
    uint32_t level;
    TAVU_FILE *file;
    int32_t size;  // bytes counted as written to the file
    int32_t limit; // bytes
    tavu_ssh_log_cb callback;
    tavu_ssh_log_full_cb fullCallback;
    char line[TAVU_SSH_LOG_LINE_SIZE];
};

// Guarded by the "Log" lock once the locks exist.
tavu_ssh_log_settings g_log = {TAVU_SSH_LOG_ERROR, nullptr, 0, TAVU_SSH_LOG_DEFAULT_LIMIT, nullptr, nullptr, {}};

const char *baseName(const char *file) {
    if (file == nullptr) return nullptr;
    const char *sep = std::strrchr(file, tavu_sftp_file_sep_char());
    return sep != nullptr ? sep + 1 : file;
}

int32_t clampSize(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// Starts the file again from empty, so no stale lines follow the new ones.
// The open handle is cut, not the file reopened by name: the name may be
// relative to a working directory that has changed since. Should the cut
// fail, the new lines still overwrite the old ones from the start.
int rewindFile() {
    tavu_sftp_ftruncate(g_log.file, 0);
    return tavu_sftp_fseek(g_log.file, 0, TAVU_SEEK_SET);
}

} // namespace

const char *tavu_ssh_log_level_name(uint32_t level) {
    static const char *const names[] = {"DISABLED", "FATAL", "ERROR", "INFO", "DEBUG"};
    return level <= TAVU_SSH_LOG_DEBUG ? names[level] : "UNKNOWN";
}

int tavu_ssh_log_set_level(uint32_t level) {
    tavu_ssh_error_clear();
    if (level > TAVU_SSH_LOG_DEBUG) {
        tavu_ssh_error_push(kFuncSetLevel, TAVU_SSH_ERR_LOG_LEVEL);
        return -1;
    }
    TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_LOG);
    g_log.level = level;
    return 0;
}

uint32_t tavu_ssh_log_get_level(void) {
    tavu_ssh_error_clear();
    TAVU_SSH_READ_LOCK(lock, TAVU_SSH_LOCK_LOG);
    return g_log.level;
}

int tavu_ssh_log_set_file(const char *path) {
    tavu_ssh_error_clear();
    size_t len = path == nullptr ? 0 : std::strlen(path);
    if (len < 1 || len > TAVU_SSH_LOG_PATH_MAX) {
        tavu_ssh_error_push(kFuncSetFile, TAVU_SSH_ERR_LOG_FILENAME);
        return -1;
    }
    uint32_t failure = 0;
    {
        TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_LOG);
        if (g_log.file != nullptr) {
            // A close that fails has released the stream all the same, so
            // the handle is forgotten either way.
            if (tavu_sftp_fclose(g_log.file) != 0) failure = TAVU_SSH_ERR_LOG_FILE_CLOSE;
            g_log.file = nullptr;
        }
        if (failure == 0) {
            int64_t existing = tavu_sftp_filelength(path);
            TAVU_FILE *f = nullptr;
            if (tavu_sftp_fopen(&f, path, existing >= 0 ? "rn+" : "wn+") != 0) {
                failure = TAVU_SSH_ERR_LOG_FILE_OPEN;
            } else if (existing >= 0 && tavu_sftp_fseek(f, 0, TAVU_SEEK_END) != 0) {
                tavu_sftp_fclose(f);
                failure = TAVU_SSH_ERR_LOG_FILE_OPEN;
            } else {
                g_log.file = f;
                g_log.size = existing >= 0 ? clampSize(existing) : 0;
            }
        }
    }
    // Pushed outside the "Log" lock: the locks are taken one at a time.
    if (failure != 0) {
        tavu_ssh_error_push(kFuncSetFile, failure);
        return -1;
    }
    return 0;
}

int tavu_ssh_log_close_file(void) {
    tavu_ssh_error_clear();
    uint32_t failure = 0;
    {
        TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_LOG);
        if (g_log.file == nullptr || tavu_sftp_fclose(g_log.file) != 0) failure = TAVU_SSH_ERR_LOG_FILE_CLOSE;
        // A handle whose close failed is gone all the same.
        g_log.file = nullptr;
    }
    if (failure != 0) {
        tavu_ssh_error_push(kFuncSetFile, failure);
        return -1;
    }
    return 0;
}

int tavu_ssh_log_set_max_size(uint32_t megabytes) {
    tavu_ssh_error_clear();
    if (megabytes < 1 || megabytes > 10) {
        tavu_ssh_error_push(kFuncSetMaxSize, TAVU_SSH_ERR_LOG_SIZE);
        return -1;
    }
    TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_LOG);
    g_log.limit = static_cast<int32_t>(megabytes << 20);
    return 0;
}

int tavu_ssh_log_set_full_callback(tavu_ssh_log_full_cb cb) {
    tavu_ssh_error_clear();
    TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_LOG);
    g_log.fullCallback = cb;
    return 0;
}

int tavu_ssh_log_set_callback(tavu_ssh_log_cb cb) {
    TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_LOG);
    g_log.callback = cb;
    return 0;
}

int tavu_ssh_log_is_enabled(uint32_t level) {
    if (level > TAVU_SSH_LOG_DEBUG || level > g_log.level) return -1;
    return (g_log.file != nullptr || g_log.callback != nullptr) ? 0 : -1;
}

int tavu_ssh_log_message(uint32_t level, const char *file, int line, const char *fmt, ...) {
    TAVU_SSH_WRITE_LOCK(lock, TAVU_SSH_LOCK_LOG);
    if (tavu_ssh_log_is_enabled(level) != 0 || fmt == nullptr) return -1;
    const char *base = baseName(file);
    char *buf = g_log.line;
    const uint32_t room = TAVU_SSH_LOG_LINE_SIZE;
    int header = 0;
    if (g_log.callback == nullptr) {
        char when[32];
        size_t whenLen = sizeof(when);
        if (tavu_sftp_ctime_r(when, &whenLen) == nullptr) return -1;
        when[24] = '\0';
        void *tid = reinterpret_cast<void *>(static_cast<uintptr_t>(tavu_sftp_get_thread_id()));
        const char *name = tavu_ssh_log_level_name(level);
        if (base != nullptr && line != 0)
            header = tavu_sftp_snprintf(buf, room, "[%s]:[%s]:[%p]:[%s]:[%d]", when, name, tid, base, line);
        else
            header = tavu_sftp_snprintf(buf, room, "[%s]:[%s]:[%p]:", when, name, tid);
        if (header < 0) return -1;
    }
    va_list ap;
    va_start(ap, fmt);
    // A text that does not fit fails here as a whole: nothing is cut.
    int text = tavu_sftp_vsnprintf(buf + header, room - static_cast<uint32_t>(header), fmt, ap);
    va_end(ap);
    if (text < 0) return -1;
    uint32_t end = static_cast<uint32_t>(header + text);
    if (end + 2 > room) return -1; // no room for the line feed and terminator
    buf[end] = '\n';
    buf[end + 1] = '\0';
    uint32_t total = end + 1;

    if (g_log.callback != nullptr) {
        g_log.callback(level, buf, total - 1, base, line);
        return 0;
    }
    int64_t grown = static_cast<int64_t>(g_log.size) + total;
    g_log.size = clampSize(grown);
    if (grown > g_log.limit) {
        if (g_log.fullCallback != nullptr) {
            // After a successful rotation the message that crossed the limit
            // opens the fresh file, so that no line is lost; when the
            // callback fails it is dropped and the next one goes to whatever
            // file the callback left.
            if (g_log.fullCallback(&g_log.file, &g_log.size) != 0 || g_log.file == nullptr) return 0;
            g_log.size = clampSize(static_cast<int64_t>(g_log.size) + total);
            tavu_sftp_fwrite(buf, total, g_log.file);
            tavu_sftp_fflush(g_log.file);
            return 0;
        }
        if (rewindFile() != 0) return -1;
        g_log.size = static_cast<int32_t>(total);
    }
    if (g_log.file == nullptr) return -1;
    tavu_sftp_fwrite(buf, total, g_log.file);
    tavu_sftp_fflush(g_log.file);
    return 0;
}

int tavu_ssh_snprintf_bounded(char *buf, uint32_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = tavu_sftp_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    return static_cast<uint32_t>(n) < size ? n : static_cast<int>(size);
}

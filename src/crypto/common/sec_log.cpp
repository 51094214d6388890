// The cryptographic library's own log. This system configures no output
// (no callback, no file), so a write only serialises on the process-wide
// initialisation lock and reports -1; callers ignore the result.
#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {

const char *const kLevelNames[] = {"DISABLED", "FATAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE", "ALL"};

// Messages above this level are dropped; nothing in the system changes it.
constexpr uint32_t kConfiguredLevel = SEC_LOG_ERROR;

} // namespace

int SEC_logWrite(int level, const char *file, int line, const char *fmt, ...) {
    (void)file;
    (void)line;
    (void)fmt;
    if (static_cast<uint32_t>(level) > SEC_LOG_ALL) return -1;
    if (tavu_sftp_create_atomic_glbInitLock() != 0 || tavu_sftp_acquire_glbInitLock() != 0) return -1;
    // Neither an output callback nor an output file is set: nowhere to write.
    int result = -1;
    tavu_sftp_release_glbInitLock();
    return result;
}

const char *SEC_logLevelName(int level) {
    if (static_cast<uint32_t>(level) > SEC_LOG_ALL) return "UNKNOWN";
    return kLevelNames[level];
}

int SEC_logLevelCheck(int level) { return static_cast<uint32_t>(level) <= kConfiguredLevel ? 0 : -1; }

// The ten exported functions, the library's initialisation count and flag,
// and the set-up that runs when the library is loaded and unloaded.
#include "tavu_sftp_interface_functions_wrp.h"

#include <new>

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_globalctx_wrp_impl.h"
#include "api/tavu_sftp_lock.h"
#include "api/tavu_sftp_public_errors.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "api/tavu_sftp_statistics_wrp_impl.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_lib.h"
#include "ssh/tavu_ssh_lock.h"
#include "ssh/tavu_ssh_log.h"

#define EXP_LOG(level, ...) TAVU_SSH_LOG(level, __VA_ARGS__)

namespace {

// Static storage, so the pointer from SFTP_getVersion stays good while the library is loaded and
// the caller must not free it.
const char kVersion[] = "QEX 3.3.18 build 123.10";

// Changed under the process lock only.
uint32_t g_initCount = 0;

// Load and unload: the process lock first, then the global context; torn
// down in reverse.
struct LibraryLoad {
    // Constructors of static objects must not throw, so a failure here ends with no context;
    // SFTP_initLibrary then finds a null instance and returns -1.
    LibraryLoad() {
        SFTP_LockGuard guard(SFTP_getProcessLock());
        if (guard.acquire() != 0) return;
        try {
            SFTP_GlobalCtx_Wrp_Impl::createInstance();
        } catch (...) {
            SFTP_GlobalCtx_Wrp_Impl::destroyInstance();
        }
    }
    ~LibraryLoad() {
        SFTP_LockGuard guard(SFTP_getProcessLock());
        if (guard.acquire() != 0) return;
        SFTP_GlobalCtx_Wrp_Impl::destroyInstance();
    }
};
// The process lock is a function-local static first completed no later than inside this
// constructor, so it is destroyed after g_load and the destructor can still take it.
LibraryLoad g_load;

// Builds the object in memory from tavu_sftp_malloc, so it must go back through destroyObject and
// never through delete. Returns null when the allocation fails; an exception from the constructor
// is passed on after the memory is freed, so the caller has nothing to release.
template <class T> T *createObject() {
    T *p = nullptr;
    if (tavu_sftp_malloc(&p, sizeof(T)) != 0 || p == nullptr) return nullptr;
    try {
        return new (p) T();
    } catch (...) {
        tavu_sftp_free(p);
        throw;
    }
}

// Needs a non-null pointer of the type that createObject built: the destructor is called directly
// and the same address goes to tavu_sftp_free.
template <class T> void destroyObject(T *p) {
    p->~T();
    tavu_sftp_free(p);
}

// Runs under the process lock, for the first initialisation only. The error tables and the log
// callback come first, then the locks, then the SSH library, and the initialised flag last, so the
// other exports refuse work until each step has succeeded.
int initLibraryInternal() {
    SFTP_GlobalCtx_Wrp_Impl *ctx = SFTP_GlobalCtx_Wrp_Impl::getInstance();
    if (ctx == nullptr) return -1;
    ctx->loadErrorTables();
    tavu_ssh_log_set_full_callback(logFileFullCB_Wrp);
    bool ok = tavu_ssh_lock_create_all() == 0;
    if (ok) {
        // Sets the level to INFO on each first initialisation, so a level chosen before an earlier
        // complete shutdown does not carry over.
        tavu_ssh_log_set_level(TAVU_SSH_LOG_INFO);
        // The sockets are started only when the SSH library came up, because && stops at the first
        // failure.
        ok = tavu_ssh_lib_init() == 0 && tavu_sftp_socket_startup() == 0;
    }
    if (!ok) {
        ctx->clearErrorTables();
        ctx->resetSettings();
        return -1;
    }
    setLibraryInitialised(true);
    return 0;
}

// Empties the context but does not destroy it: the instance lives until unload, so a later
// SFTP_initLibrary can fill the same object again.
void finiLibraryInternal() {
    SFTP_GlobalCtx_Wrp_Impl *ctx = SFTP_GlobalCtx_Wrp_Impl::getInstance();
    if (ctx != nullptr) {
        ctx->clearErrorTables();
        ctx->resetSettings();
    }
    tavu_ssh_log_close_file();
    setLibraryInitialised(false);
    tavu_ssh_lib_fini();
    tavu_sftp_socket_cleanup();
}

} // namespace

extern "C" {

// Calls are counted: the first does the set-up, later ones only add to the count, and each success
// needs its own SFTP_finiLibrary. After a failure the count is still 0, so the next call tries the
// whole set-up again.
int SFTP_initLibrary(void) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0) return -1;
    if (g_initCount != 0) {
        g_initCount++;
        return 0;
    }
    // No exception may leave a function with C linkage that C callers may use, so it becomes a
    // return code here and in the exports below.
    try {
        if (initLibraryInternal() != 0) return -1;
    } catch (...) {
        return -1;
    }
    g_initCount = 1;
    return 0;
}

void SFTP_finiLibrary(void) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || !isLibraryInitialised()) return;
    // Only the last user tears down: after two initialisations the first call takes the count from
    // 2 to 1 and leaves the library running, the second shuts it down and reaches 0.
    if (g_initCount == 1) {
        try {
            finiLibraryInternal();
        } catch (...) {
            return;
        }
    }
    g_initCount--;
}

// The caller gets a borrowed pointer to the one context and must not free it. The process lock is
// released on return, so it does not cover later calls through the pointer.
SFTP_GlobalCtx_Wrp *SFTP_getGlobalCTX(void) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || !isLibraryInitialised()) return nullptr;
    return SFTP_GlobalCtx_Wrp_Impl::getInstance();
}

SFTP_String SFTP_getErrorDesc(uint32_t code) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0) return SFTP_String();
    try {
        if (!isLibraryInitialised()) return SFTP_String("LIBRARY NOT INITALIZED");
        SFTP_GlobalCtx_Wrp_Impl *ctx = SFTP_GlobalCtx_Wrp_Impl::getInstance();
        // 0xFFFFFFFF is the -1 of SFTP_getLastError seen as unsigned, so passing that result
        // straight in gives "Unknown" rather than a table lookup.
        if (code == 0xFFFFFFFFu || ctx == nullptr) return SFTP_String("Unknown");
        return ctx->getErrorTables()->getErrorDescription(code);
    } catch (const std::bad_alloc &) {
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
        EXP_LOG(TAVU_SSH_LOG_ERROR, "Fail to allocate memory");
    } catch (...) {
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
        EXP_LOG(TAVU_SSH_LOG_FATAL, "EXCEPTION in Library");
    }
    return SFTP_String();
}

const char *SFTP_getVersion(void) { return kVersion; }

// Returns a session that is already initialised, or null; the caller owns it and gives it back
// with SFTP_freeSession.
SFTP_Session_Wrp *SFTP_getNewSession(void) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || !isLibraryInitialised()) return nullptr;
    SFTP_Session_Wrp_Impl *session = nullptr;
    try {
        session = createObject<SFTP_Session_Wrp_Impl>();
        if (session == nullptr) {
            EXP_LOG(TAVU_SSH_LOG_ERROR, "API : SFTP_getNewSession - Fail to allocate memory");
            tavu_ssh_error_clear();
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
            return nullptr;
        }
        if (session->initSession() != 0) {
            EXP_LOG(TAVU_SSH_LOG_ERROR, "API : SFTP_getNewSession - Session Initialization failed");
            destroyObject(session);
            return nullptr;
        }
        return session;
    } catch (const std::bad_alloc &) {
        // The pointer is set only once createObject has returned, so non-null here means
        // initSession threw. When the constructor threw, createObject has already freed the
        // memory.
        if (session != nullptr) destroyObject(session);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
        EXP_LOG(TAVU_SSH_LOG_ERROR, "API : SFTP_getNewSession - Fail to allocate memory");
    } catch (...) {
        if (session != nullptr) destroyObject(session);
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
        EXP_LOG(TAVU_SSH_LOG_FATAL, "API : SFTP_getNewSession - EXCEPTION in Library");
    }
    return nullptr;
}

SFTP_Statistics_Wrp *SFTP_getStatistics(void) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || !isLibraryInitialised()) return nullptr;
    try {
        SFTP_Statistics_Wrp_Impl *stats = createObject<SFTP_Statistics_Wrp_Impl>();
        if (stats == nullptr) {
            EXP_LOG(TAVU_SSH_LOG_ERROR, "Fail to allocate memory");
            tavu_ssh_error_clear();
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
        }
        return stats;
    } catch (const std::bad_alloc &) {
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_ALLOC);
        EXP_LOG(TAVU_SSH_LOG_ERROR, "Fail to allocate memory");
    } catch (...) {
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
        EXP_LOG(TAVU_SSH_LOG_FATAL, "API : SFTP_getStatistics - EXCEPTION in Library");
    }
    return nullptr;
}

// Two results are not table lookups: -1 when the lock fails or the library is not initialised, and
// 0 when an exception was caught.
int SFTP_getLastError(void) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || !isLibraryInitialised()) return -1;
    try {
        SFTP_GlobalCtx_Wrp_Impl *ctx = SFTP_GlobalCtx_Wrp_Impl::getInstance();
        return static_cast<int>(popLastPublicError(ctx != nullptr ? ctx->getErrorTables() : nullptr, nullptr));
    } catch (const std::bad_alloc &) {
        EXP_LOG(TAVU_SSH_LOG_ERROR, "API : SFTP_getLastError - Fail to allocate memory");
    } catch (...) {
        EXP_LOG(TAVU_SSH_LOG_FATAL, "API : SFTP_getLastError - EXCEPTION in Library");
    }
    return 0;
}

// Null is ignored. The initialised flag is not tested, so the call is not refused after the last
// SFTP_finiLibrary.
void SFTP_freeSession(SFTP_Session_Wrp *session) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || session == nullptr) return;
    try {
        // The cast yields the address of the implementation object, which is the one
        // tavu_sftp_malloc returned; an object of another class gives null and is left alone.
        SFTP_Session_Wrp_Impl *impl = dynamic_cast<SFTP_Session_Wrp_Impl *>(session);
        if (impl == nullptr) {
            EXP_LOG(TAVU_SSH_LOG_FATAL, "API : SFTP_freeSession - Dynamic Cast Failed");
            return;
        }
        destroyObject(impl);
    } catch (...) {
        EXP_LOG(TAVU_SSH_LOG_FATAL, "API : SFTP_freeSession - EXCEPTION in Library");
    }
}

void SFTP_freeStatistics(SFTP_Statistics_Wrp *stats) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || stats == nullptr) return;
    try {
        // As for sessions, only an object made by SFTP_getStatistics belongs here, since
        // destroyObject frees it with the matching allocator.
        SFTP_Statistics_Wrp_Impl *impl = dynamic_cast<SFTP_Statistics_Wrp_Impl *>(stats);
        if (impl == nullptr) {
            EXP_LOG(TAVU_SSH_LOG_FATAL, "API : SFTP_freeStatistics - Dynamic Cast Failed");
            return;
        }
        destroyObject(impl);
    } catch (...) {
        EXP_LOG(TAVU_SSH_LOG_FATAL, "API : SFTP_freeStatistics - EXCEPTION in Library");
    }
}

} // extern "C"

// The library's ten entry points. Call SFTP_initLibrary once before anything
// else (it may be called again: each call needs its own SFTP_finiLibrary);
// SFTP_getVersion works at any time. All of them are safe to call from any
// thread.
#ifndef TAVU_SFTP_INTERFACE_FUNCTIONS_WRP_H
#define TAVU_SFTP_INTERFACE_FUNCTIONS_WRP_H

#include <cstdint>

#include "tavu_sftp_globalctx_wrp.h"
#include "tavu_sftp_session_wrp.h"
#include "tavu_sftp_statistics_wrp.h"
#include "tavu_sftp_strings.h"

#if defined(_WIN32)
#define TAVU_SFTP_API __declspec(dllexport)
#else
#define TAVU_SFTP_API __attribute__((visibility("default")))
#endif

// SFTP_getErrorDesc returns the text class by value under C linkage: the
// names stay plain, and only C++ callers use these functions.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" {

// Initialises the library, or counts one more user of it: 0, or -1 when the
// start-up failed (the library stays uninitialised; try again later).
TAVU_SFTP_API int SFTP_initLibrary(void);
// Ends one SFTP_initLibrary; the last one shuts the library down: settings
// reset, known server keys forgotten, log file closed. Sessions still alive
// are not freed (free them with SFTP_freeSession) and their methods fail
// until the library is initialised again.
TAVU_SFTP_API void SFTP_finiLibrary(void);
// The process-wide settings, or NULL when the library is not initialised.
TAVU_SFTP_API SFTP_GlobalCtx_Wrp *SFTP_getGlobalCTX(void);
// The English description of a public error code: "Unknown" for a code
// without one, "LIBRARY NOT INITALIZED" before initialisation.
TAVU_SFTP_API SFTP_String SFTP_getErrorDesc(uint32_t code);
// "QEX 3.3.18 build 123.10"; needs no initialisation.
TAVU_SFTP_API const char *SFTP_getVersion(void);
// A new session, or NULL (not initialised, or 0x640016 out of memory).
TAVU_SFTP_API SFTP_Session_Wrp *SFTP_getNewSession(void);
// A new statistics object, or NULL.
TAVU_SFTP_API SFTP_Statistics_Wrp *SFTP_getStatistics(void);
// The public code of the last failure of a call on this thread, and forgets
// it; a second call gives the failure reported before it, 0 when none is
// left. -1 when the library is not initialised.
TAVU_SFTP_API int SFTP_getLastError(void);
// Frees a session from SFTP_getNewSession (its connection is dropped without
// a goodbye; call disconnect first). NULL does nothing.
TAVU_SFTP_API void SFTP_freeSession(SFTP_Session_Wrp *session);
// Frees a statistics object. NULL does nothing.
TAVU_SFTP_API void SFTP_freeStatistics(SFTP_Statistics_Wrp *stats);

} // extern "C"

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#endif

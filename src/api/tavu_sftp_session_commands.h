// Pieces shared by the session's file, multi-file and listing commands: the
// log prefix, the name checks, the public code of an internal one, and the
// reduction of the error ring to the one word the caller reads.
#ifndef TAVU_SFTP_SESSION_COMMANDS_H
#define TAVU_SFTP_SESSION_COMMANDS_H

#include <cstdint>
#include <new>

#include "tavu_sftp_strings.h"

// "[SFTP SESSION OBJECT: <session>,SFTP CONTEXT: <SFTP context>]" before a text.
#define TAVU_SESSION_PREFIX "[SFTP SESSION OBJECT: %p,SFTP CONTEXT: %p]"
#define TAVU_SESSION_PREFIX_ARGS static_cast<const void *>(this), static_cast<const void *>(sftpContext())

// The frame of a session command's body (a member of SFTP_Session_Wrp_Impl):
// the API lock, the library initialised, the error ring emptied; any
// exception is caught as the session's commands catch it.
#define COMMAND_BEGIN                                                                                                  \
    SFTP_LockGuard apiGuard(&apiLock_);                                                                                \
    if (apiGuard.acquire() != 0 || !isLibraryInitialised()) return -1;                                                \
    tavu_ssh_error_clear();                                                                                            \
    try {
#define COMMAND_END(method)                                                                                            \
    }                                                                                                                  \
    catch (const std::bad_alloc &) {                                                                                   \
        return commandException(method, true);                                                                         \
    }                                                                                                                  \
    catch (...) {                                                                                                      \
        return commandException(method, false);                                                                        \
    }

// Refuses the input: logs the text at level 2, pushes the code, returns -1.
#define REFUSE(code, ...)                                                                                              \
    do {                                                                                                               \
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, __VA_ARGS__);                                                                 \
        tavu_sftp_api_push_error(code);                                                                                \
        return -1;                                                                                                     \
    } while (0)

enum : uint32_t {
    TAVU_SESSION_MAX_NAME = 1024, // characters of a file name
    TAVU_SESSION_MAX_NAMES = 32,  // names of a multi-file command
};

// Calls the core command until it succeeds or fails for good (anything but
// a pending write, which the session's checkCommandResult lets repeat): 0 or
// -1.
template <class Session, class Call> int tavu_session_core_loop(Session *s, const char *commandName, Call call) {
    int rc;
    while ((rc = call()) != 0 && s->checkCommandResult(commandName) == 0) {
    }
    return rc == 0 ? 0 : -1;
}

// '*', '?', '[' or ']' in the name.
bool tavu_session_has_wildcard_chars(const SFTP_String &name);
// '*' or '?' in the name.
bool tavu_session_has_pattern_chars(const SFTP_String &name);
bool tavu_session_has_pattern_chars(const char *name);

// The public code of an internal reason code; 0 for none.
uint32_t tavu_session_public_code(uint32_t internal);
// As above, but a failure that has no public code of its own gets the
// generic failure (0x4), so a record never reports a failure as 0.
uint32_t tavu_session_result_code(uint32_t internal);

// Pops words until one has a public code and pushes that code again with the
// public API's function id, from replaced by to; when no word has one, the
// generic failure (14042) is pushed, so the caller never reads 0 after a
// failure.
void tavu_session_reduce_ring(uint32_t from, uint32_t to);
// Pushes the generic failure (14042) when no word on the ring has a public
// code.
void tavu_session_ensure_public_error();

#endif

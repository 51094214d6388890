// Reason codes that the public API itself pushes onto the calling thread's
// error ring, always with function id 75. The caller sees them only through
// their public codes (tavu_sftp_public_errors).
#ifndef TAVU_SFTP_API_ERROR_CODES_H
#define TAVU_SFTP_API_ERROR_CODES_H

#include <cstdint>

#include "ssh/tavu_ssh_error.h"

enum : uint32_t {
    TAVU_SFTP_API_FUNC_ID = 75,

    TAVU_SFTP_API_ERR_INVALID_NAME = 25000,      // invalid file or directory name
    TAVU_SFTP_API_ERR_NOT_CONNECTED = 25001,     // session not established
    TAVU_SFTP_API_ERR_CHMOD_TYPE = 25002,        // invalid chmod type
    TAVU_SFTP_API_ERR_INVALID_PARAM = 25003,     // invalid input parameter
    TAVU_SFTP_API_ERR_USER_PERMISSION = 25004,   // invalid user permission
    TAVU_SFTP_API_ERR_FILE_PERMISSION = 25005,   // invalid file permission
    TAVU_SFTP_API_ERR_ALREADY_CONNECTED = 25006, // already connected
    TAVU_SFTP_API_ERR_CONNECT = 25007,           // connection to the server failed
    TAVU_SFTP_API_ERR_EMPTY_LIST = 25008,        // empty file or directory list
    TAVU_SFTP_API_ERR_INVALID_INPUT = 25009,     // invalid input
    TAVU_SFTP_API_ERR_KEY_NOT_FOUND = 25010,     // server key not found
    TAVU_SFTP_API_ERR_LOG = 25011,               // log already initialised or failed
    TAVU_SFTP_API_ERR_ALLOC = 25012,             // allocation failure
    TAVU_SFTP_API_ERR_INVALID_PATH = 25013,      // invalid path
    TAVU_SFTP_API_ERR_NO_CALLBACKS = 25014,      // session callbacks not set
    TAVU_SFTP_API_ERR_TRANSFER_MODE = 25015,     // invalid transfer mode
    TAVU_SFTP_API_ERR_KEY_EXISTS = 25016,        // server key already exists
    TAVU_SFTP_API_ERR_WILDCARD = 25017,          // wildcard not allowed in this input
    TAVU_SFTP_API_ERR_EXCEPTION = 25018,         // unexpected exception

    // A directory that could not be removed because it has entries: the
    // public API's reading of the servers' generic failure there.
    TAVU_SFTP_API_ERR_DIR_NOT_EMPTY = 14077,
};

// Pushes one of the codes above as the public API does.
inline void tavu_sftp_api_push_error(uint32_t reason) { tavu_ssh_error_push(TAVU_SFTP_API_FUNC_ID, reason); }

#endif

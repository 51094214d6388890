// Public error codes: descriptions, the internal-to-public map and the
// reading of the last public error.
#include "api/tavu_sftp_public_errors.h"

#include "ssh/tavu_ssh_error.h"

// Turns the library's internal reason codes into public codes and English texts. Two constant
// tables hold the data: one pairs each listed public code with its description, the other pairs
// internal codes with public ones. SFTP_ErrorTables::load copies them into maps, and until then
// lookups find nothing. popLastPublicError takes words from the error ring, keeps the low 16 bits
// of each as the reason and asks the code map for its public code; the caller can pass that code
// to getErrorDescription. Several internal codes may share one public code, so the mapping can't
// be reversed.
const SFTP_ErrorDescRow SFTP_ERROR_DESC_ROWS[] = {
    {SFTP_ERR_EOF, "An attempt to read past the end-of-file was made; or, there are no  more directory entries to return."},
    {SFTP_ERR_NO_SUCH_FILE, "A reference was made to a file/directory which does not exist"},
    {SFTP_ERR_PERMISSION_DENIED, "The user does not have sufficient permissions to perform the operation."},
    {SFTP_ERR_FAILURE, "An error occurred, but no specific error code exists to describe the failure"},
    {SFTP_ERR_BAD_MESSAGE, "A badly formatted packet or other SFTP protocol incompatibility was detected."},
    {SFTP_ERR_NO_CONNECTION, "There is no connection to the server. This error MAY be used  locally, but MUST NOT be return by a server"},
    {SFTP_ERR_CONNECTION_LOST, " The connection to the server was lost. This error MAY be used locally, but MUST NOT be return by a server"},
    {SFTP_ERR_OP_UNSUPPORTED, " An attempted operation could not be completed by the server because the server does not support the operation."},
    {SFTP_ERR_INVALID_HANDLE, "The handle value was invalid."},
    {SFTP_ERR_NO_SUCH_PATH, " The file path does not exist or is invalid."},
    {SFTP_ERR_FILE_ALREADY_EXISTS, "The file/directory already exists."},
    {SFTP_ERR_WRITE_PROTECT, "The file is on read-only media, or the media is write protected."},
    {SFTP_ERR_NO_MEDIA, "The requested operation cannot be completed because there is no  media available in the drive."},
    {SFTP_ERR_NO_SPACE_ON_FILESYSTEM, "The requested operation cannot be completed because there is no free space on the filesystem."},
    {SFTP_ERR_QUOTA_EXCEEDED, "The operation cannot be completed because it would exceed the user's storage quota."},
    {SFTP_ERR_UNKNOWN_PRINCIPAL, " A principal referenced by the request (either the 'owner',  'group', or 'who' field of an ACL), was unknown."},
    {SFTP_ERR_LOCK_CONFLICT, "The file could not be opened because it is locked by another  process."},
    {SFTP_ERR_DIR_NOT_EMPTY, " The directory is not empty."},
    {SFTP_ERR_NOT_A_DIRECTORY, " The specified directory is not a directory."},
    {SFTP_ERR_INVALID_FILENAME, "The filename is not valid Or Unable to open the file Or File is more than 2GB"},
    {SFTP_ERR_LINK_LOOP, "Too many symbolic links encountered."},
    {SFTP_ERR_CANNOT_DELETE, "  The file cannot be deleted.  One possible reason is that the advisory READONLY attribute-bit is set."},
    {SFTP_ERR_INVALID_PARAMETER, " On of the parameters was out of range, or the parameters specified cannot be used together."},
    {SFTP_ERR_FILE_IS_A_DIRECTORY, "The specified file was a directory in a context where a directory cannot be used."},
    {SFTP_ERR_BYTE_RANGE_LOCK_CONFLICT, "  A read or write operation failed because another process's  mandatory byte-range lock overlaps with the request."},
    {SFTP_ERR_BYTE_RANGE_LOCK_REFUSED, "A request for a byte range lock was refused."},
    {SFTP_ERR_DELETE_PENDING, "An operation was attempted on a file for which a delete operation  is pending."},
    {SFTP_ERR_FILE_CORRUPT, "  The file is corrupt; an filesystem integrity check should be run."},
    {SFTP_ERR_OWNER_INVALID, "The principal specified can not be assigned as an owner of a file."},
    {SFTP_ERR_GROUP_INVALID, "The principal specified can not be assigned as the primary group of a file."},
    {SFTP_ERR_PENDING, "Operation pending"},
    {SFTP_ERR_INTERNAL, "Internal error"},
    {SFTP_ERR_WRITE_FAILED, "Write failed"},
    {SFTP_ERR_MEMORY_ALLOC, "Memory alloc failed"},
    {SFTP_ERR_BAD_KEY, "Badly formed key"},
    {SFTP_ERR_SIGNATURE_TYPE, "Incorrect signature type"},
    {SFTP_ERR_UNEXPECTED_MESSAGE, "Unexpected message type received"},
    {SFTP_ERR_NO_METHODS, "No methods available"},
    {SFTP_ERR_UNKNOWN_ALGORITHM, "Unknown algorithm"},
    {SFTP_ERR_NO_CALLBACK, "No callback set"},
    {SFTP_ERR_DECODE, "Decode failure"},
    {SFTP_ERR_KEX_VERSION_MISMATCH, "Version mismatch"},
    {SFTP_ERR_KEX_NO_CIPHER, "No shared ciphers in key exchange"},
    {SFTP_ERR_KEX_NO_MAC, "No shared MAC algorithm in key exchange"},
    {SFTP_ERR_KEX_SIGNATURE_VERIFY, "Server signature verify failed"},
    {SFTP_ERR_KEX_BAD_PACKET_LENGTH, "Bad packet length"},
    {SFTP_ERR_KEX_NO_COMPRESSION, "No shared compression algorithm in key exchange"},
    {SFTP_ERR_KEX_NO_KEX, "No shared key exchange algorithm in key exchange"},
    {SFTP_ERR_KEX_NO_ALGORITHM, "No shared algorithm in key exchange"},
    {SFTP_ERR_AUTH_NO_PARAMS, "No params for authentication"},
    {SFTP_ERR_AUTH_BAD_SERVICE, "Bad service name"},
    {SFTP_ERR_AUTH_SERVER_KEY_VERIFY, "Server key verification failed"},
    {SFTP_ERR_LOCAL_INVALID_PATH, "The path input from the user is invalid ,error occured while parsing the input at the local end"},
    {SFTP_ERR_LOCAL_MEMORY, "The system has failed to allocate the required memory."},
    {SFTP_ERR_LOCAL_NO_WILDCARD_MATCH, "The wildcard did not match any files at the remote or client end"},
    {SFTP_ERR_LOCAL_WRONG_CONFIRMATION, "There has been a wrong confirmation from the user either for get or put"},
    {SFTP_ERR_LOCAL_FILE_WRITE, "Writting bytes to a file has not been successfull"},
    {SFTP_ERR_LOCAL_WILDCARD_NOT_ALLOWED, "Input file contains wildcard which is not meaningfull"},
    {SFTP_ERR_LOCAL_SERVER_READ, "Reading bytes from the server has failed"},
    {SFTP_ERR_LOCAL_OVERWRITE_REJECTED, "The user has rejected the overwrite of the given file"},
    {SFTP_ERR_LOCAL_SERVER_VERSION, "The version of the server is not compatible"},
    {SFTP_ERR_GETQ, "GetQ failed"},
    {SFTP_ERR_NULL_ARGUMENT, "Null argument Error"},
    {SFTP_ERR_STARTUP, "Application startup failed"},
    {SFTP_ERR_PUTQ, "PutQ failed"},
    {SFTP_ERR_UNHANDLED_MESSAGE, "Internal error :unhandled message"},
    {SFTP_ERR_CHANNEL, "Channel error"},
    {SFTP_ERR_AUTHENTICATION, "Authentication Failed"},
    {SFTP_ERR_SOCKS_AUTH_TYPE, "Socks - Invalid user authentication type"},
    {SFTP_ERR_LOAD_PRIVATE_KEY, "Failed to load private key"},
    {SFTP_ERR_LOAD_PUBLIC_KEY, "Failed to load public key"},
    {SFTP_ERR_SOCKET_CLOSED, "Socket Closed by the remote side"},
    {SFTP_ERR_SERVER_AUTHENTICATION, "Server Authentication Failed"},
    {SFTP_ERR_INVALID_SESSION, "Invalid Session Or Max Session reached"},
    {SFTP_ERR_LOG_INIT, "Failed to Initialize Log or Log is already Initialized"},
    {SFTP_ERR_SOCKET_REGISTER, "Failed to register the socket for Read"},
    {SFTP_ERR_SESSION_NOT_FOUND, "Session not found"},
    {SFTP_ERR_PROXY_NOT_FOUND, "The Proxy through which the connection is to be established is not found"},
    {SFTP_ERR_CONNECT, "Failed To Connect To the Server"},
    {SFTP_ERR_CALLBACK_NOT_SET, "Session Callback not set"},
    {SFTP_ERR_CONNECTION_TIMEOUT, "The connection has been timed out"},
    {SFTP_ERR_EXCEPTION, "Unknown exception occurred while executing the API"},
    {SFTP_ERR_LOG_FILE_OPEN, "Failed to open Log File"},
    {SFTP_ERR_SESSION_NOT_ESTABLISHED, "Session not established"},
    {SFTP_ERR_EMPTY_LIST, "Empty File or Directory list"},
    {SFTP_ERR_INVALID_NAME, "Invalid File or Directory Name "},
    {SFTP_ERR_INVALID_USER_PERMISSION, "Invalid User Permission"},
    {SFTP_ERR_INVALID_FILE_PERMISSION, "Invalid File Permission"},
    {SFTP_ERR_INVALID_TRANSFER_MODE, "Invalid Transfer Mode"},
    {SFTP_ERR_INVALID_INPUT_PARAMETER, "Invalid Input Parameter"},
    {SFTP_ERR_ALREADY_CONNECTED, "A Connection is already established , please disconnect and then try to connect"},
    {SFTP_ERR_INVALID_CHMOD_TYPE, "Input Parameter for Chmod Type is incorrect, please use valid parameters"},
    {SFTP_ERR_INVALID_INPUT, "The user has given the invalid input"},
    {SFTP_ERR_ALLOCATION, "fail to allocate memory"},
    {SFTP_ERR_NOT_INITIALIZED, "library is not initialized"},
    {SFTP_ERR_ALREADY_INITIALIZED, "library is already initialized"},
    {SFTP_ERR_SERVER_KEY_NOT_FOUND, "server key is not found"},
    {SFTP_ERR_FILE_COPY, "fail to copy data into file"},
    {SFTP_ERR_DIRECTORY_TRAILING_SEPARATOR, "Invalid directory name , input directory name should not end with '/' or '\\' character."},
    {SFTP_ERR_STOPPED, "User has stop the SFTP operation"},
    {SFTP_ERR_INCOMPLETE_DOWNLOAD, "Incomplete file Downloaded,file content changed at remote side"},
    {SFTP_ERR_TIMEOUT, "Timeout occur while doing SFTP operation."},
    {SFTP_ERR_SERVER_KEY_EXISTS, "ServerKey already exists"},
    {SFTP_ERR_PATH_TOO_LONG, "Absolute path length of directories cannot be greater than 1024 characters."},
};
// Taken from the array itself, so a row added above is counted without another edit. It has to be
// computed here, where the array's length is known; the header declares the table without a size,
// and sizeof would not compile there.
const size_t SFTP_ERROR_DESC_ROW_COUNT = sizeof SFTP_ERROR_DESC_ROWS / sizeof SFTP_ERROR_DESC_ROWS[0];

// Grouped by public code; 14061 is listed twice, both times alike.
const SFTP_ErrorMapRow SFTP_ERROR_MAP_ROWS[] = {
    {14040, SFTP_ERR_NO_SUCH_FILE},
    {14036, SFTP_ERR_PERMISSION_DENIED}, {14041, SFTP_ERR_PERMISSION_DENIED},
    {14047, SFTP_ERR_PERMISSION_DENIED},
    {14042, SFTP_ERR_FAILURE},
    {14043, SFTP_ERR_BAD_MESSAGE},
    {14044, SFTP_ERR_NO_CONNECTION},
    {14045, SFTP_ERR_CONNECTION_LOST},
    {14009, SFTP_ERR_NO_SUCH_PATH},
    {14020, SFTP_ERR_FILE_ALREADY_EXISTS}, {14021, SFTP_ERR_FILE_ALREADY_EXISTS},
    {14022, SFTP_ERR_FILE_ALREADY_EXISTS},
    {14077, SFTP_ERR_DIR_NOT_EMPTY},
    {14010, SFTP_ERR_NOT_A_DIRECTORY},
    {4005, SFTP_ERR_INVALID_FILENAME}, {6003, SFTP_ERR_INVALID_FILENAME},
    {14011, SFTP_ERR_INVALID_FILENAME}, {14032, SFTP_ERR_INVALID_FILENAME},
    {14050, SFTP_ERR_INVALID_FILENAME}, {14058, SFTP_ERR_INVALID_FILENAME},
    {14035, SFTP_ERR_FILE_IS_A_DIRECTORY},
    {1020, SFTP_ERR_MEMORY_ALLOC}, {4002, SFTP_ERR_MEMORY_ALLOC}, {4003, SFTP_ERR_MEMORY_ALLOC},
    {4004, SFTP_ERR_MEMORY_ALLOC}, {4008, SFTP_ERR_MEMORY_ALLOC}, {4010, SFTP_ERR_MEMORY_ALLOC},
    {6005, SFTP_ERR_MEMORY_ALLOC}, {7002, SFTP_ERR_MEMORY_ALLOC}, {14028, SFTP_ERR_MEMORY_ALLOC},
    {1018, SFTP_ERR_BAD_KEY},
    {5017, SFTP_ERR_NO_METHODS},
    {11003, SFTP_ERR_KEX_VERSION_MISMATCH},
    {1011, SFTP_ERR_KEX_NO_CIPHER}, {1012, SFTP_ERR_KEX_NO_CIPHER}, {4009, SFTP_ERR_KEX_NO_CIPHER},
    {1013, SFTP_ERR_KEX_NO_MAC}, {1014, SFTP_ERR_KEX_NO_MAC},
    {5007, SFTP_ERR_KEX_SIGNATURE_VERIFY},
    {7029, SFTP_ERR_KEX_BAD_PACKET_LENGTH},
    {1015, SFTP_ERR_KEX_NO_COMPRESSION}, {1016, SFTP_ERR_KEX_NO_COMPRESSION},
    {1001, SFTP_ERR_KEX_NO_KEX},
    {1017, SFTP_ERR_KEX_NO_ALGORITHM},
    {14057, SFTP_ERR_LOCAL_INVALID_PATH}, {25013, SFTP_ERR_LOCAL_INVALID_PATH},
    {14061, SFTP_ERR_LOCAL_NO_WILDCARD_MATCH}, {14061, SFTP_ERR_LOCAL_NO_WILDCARD_MATCH},
    {4006, SFTP_ERR_LOCAL_FILE_WRITE}, {14046, SFTP_ERR_LOCAL_FILE_WRITE},
    {25017, SFTP_ERR_LOCAL_WILDCARD_NOT_ALLOWED},
    {4007, SFTP_ERR_LOCAL_SERVER_READ},
    {14052, SFTP_ERR_LOCAL_OVERWRITE_REJECTED},
    {14025, SFTP_ERR_LOCAL_SERVER_VERSION},
    {7001, SFTP_ERR_CHANNEL}, {7009, SFTP_ERR_CHANNEL}, {7010, SFTP_ERR_CHANNEL},
    {7011, SFTP_ERR_CHANNEL}, {7012, SFTP_ERR_CHANNEL}, {7013, SFTP_ERR_CHANNEL},
    {7014, SFTP_ERR_CHANNEL}, {7015, SFTP_ERR_CHANNEL}, {7016, SFTP_ERR_CHANNEL},
    {7017, SFTP_ERR_CHANNEL}, {7018, SFTP_ERR_CHANNEL}, {7019, SFTP_ERR_CHANNEL},
    {7020, SFTP_ERR_CHANNEL}, {7021, SFTP_ERR_CHANNEL}, {7022, SFTP_ERR_CHANNEL},
    {7023, SFTP_ERR_CHANNEL}, {7024, SFTP_ERR_CHANNEL}, {7025, SFTP_ERR_CHANNEL},
    {7026, SFTP_ERR_CHANNEL}, {7027, SFTP_ERR_CHANNEL},
    {5001, SFTP_ERR_AUTHENTICATION}, {5006, SFTP_ERR_AUTHENTICATION},
    {8004, SFTP_ERR_AUTHENTICATION},
    {6001, SFTP_ERR_LOAD_PRIVATE_KEY}, {6011, SFTP_ERR_LOAD_PRIVATE_KEY},
    {6012, SFTP_ERR_LOAD_PRIVATE_KEY}, {6013, SFTP_ERR_LOAD_PRIVATE_KEY},
    {6014, SFTP_ERR_LOAD_PRIVATE_KEY}, {6015, SFTP_ERR_LOAD_PRIVATE_KEY},
    {6016, SFTP_ERR_LOAD_PRIVATE_KEY}, {6017, SFTP_ERR_LOAD_PRIVATE_KEY},
    {6018, SFTP_ERR_LOAD_PRIVATE_KEY}, {6019, SFTP_ERR_LOAD_PRIVATE_KEY},
    {13005, SFTP_ERR_LOAD_PRIVATE_KEY},
    {5013, SFTP_ERR_LOAD_PUBLIC_KEY},
    {3001, SFTP_ERR_SOCKET_CLOSED}, {3002, SFTP_ERR_SOCKET_CLOSED}, {3003, SFTP_ERR_SOCKET_CLOSED},
    {3004, SFTP_ERR_SOCKET_CLOSED}, {3005, SFTP_ERR_SOCKET_CLOSED}, {3006, SFTP_ERR_SOCKET_CLOSED},
    {3007, SFTP_ERR_SOCKET_CLOSED}, {3008, SFTP_ERR_SOCKET_CLOSED}, {3009, SFTP_ERR_SOCKET_CLOSED},
    {3010, SFTP_ERR_SOCKET_CLOSED}, {3011, SFTP_ERR_SOCKET_CLOSED}, {3012, SFTP_ERR_SOCKET_CLOSED},
    {3013, SFTP_ERR_SOCKET_CLOSED}, {3014, SFTP_ERR_SOCKET_CLOSED}, {3015, SFTP_ERR_SOCKET_CLOSED},
    {3016, SFTP_ERR_SOCKET_CLOSED}, {3017, SFTP_ERR_SOCKET_CLOSED}, {3018, SFTP_ERR_SOCKET_CLOSED},
    {3019, SFTP_ERR_SOCKET_CLOSED}, {3020, SFTP_ERR_SOCKET_CLOSED}, {3021, SFTP_ERR_SOCKET_CLOSED},
    {3022, SFTP_ERR_SOCKET_CLOSED}, {4012, SFTP_ERR_SOCKET_CLOSED},
    {5002, SFTP_ERR_SERVER_AUTHENTICATION},
    {25011, SFTP_ERR_LOG_INIT},
    {8007, SFTP_ERR_CONNECT}, {25007, SFTP_ERR_CONNECT},
    {25014, SFTP_ERR_CALLBACK_NOT_SET},
    {25018, SFTP_ERR_EXCEPTION},
    {25019, SFTP_ERR_OP_UNSUPPORTED},
    {12004, SFTP_ERR_LOG_FILE_OPEN},
    {7028, SFTP_ERR_SESSION_NOT_ESTABLISHED}, {14007, SFTP_ERR_SESSION_NOT_ESTABLISHED},
    {25001, SFTP_ERR_SESSION_NOT_ESTABLISHED},
    {25008, SFTP_ERR_EMPTY_LIST},
    {14008, SFTP_ERR_INVALID_NAME}, {25000, SFTP_ERR_INVALID_NAME},
    {25004, SFTP_ERR_INVALID_USER_PERMISSION},
    {25005, SFTP_ERR_INVALID_FILE_PERMISSION},
    {25015, SFTP_ERR_INVALID_TRANSFER_MODE},
    {12002, SFTP_ERR_INVALID_INPUT_PARAMETER}, {25003, SFTP_ERR_INVALID_INPUT_PARAMETER},
    {8005, SFTP_ERR_ALREADY_CONNECTED}, {25006, SFTP_ERR_ALREADY_CONNECTED},
    {25002, SFTP_ERR_INVALID_CHMOD_TYPE},
    {25009, SFTP_ERR_INVALID_INPUT},
    {25012, SFTP_ERR_ALLOCATION},
    {25010, SFTP_ERR_SERVER_KEY_NOT_FOUND},
    {14056, SFTP_ERR_STOPPED},
    {14048, SFTP_ERR_INCOMPLETE_DOWNLOAD},
    {2004, SFTP_ERR_TIMEOUT}, {14003, SFTP_ERR_TIMEOUT},
    {25016, SFTP_ERR_SERVER_KEY_EXISTS},
};
// Counts rows, not distinct codes: 14061 takes two rows, so the filled map holds one entry fewer
// than this number. Don't use it as the expected size of the map.
const size_t SFTP_ERROR_MAP_ROW_COUNT = sizeof SFTP_ERROR_MAP_ROWS / sizeof SFTP_ERROR_MAP_ROWS[0];

// Takes no lock while it inserts, so it has to finish before another thread looks anything up. A
// second call without clear in between changes nothing, because emplace leaves a present key
// alone. For the same reason a new row for an internal code already listed further up has no
// effect: the earlier row has to be edited instead. If an insertion throws, the rows before it
// stay in the maps; clear brings them back to empty.
void SFTP_ErrorTables::load() {
    // Each text is copied into a std::string owned by the map. A null text in a row would break
    // this construction, so every row needs a real string, even if it is an empty one.
    for (size_t i = 0; i < SFTP_ERROR_DESC_ROW_COUNT; i++)
        descriptions_.emplace(SFTP_ERROR_DESC_ROWS[i].publicCode, SFTP_ERROR_DESC_ROWS[i].text);
    // The two maps are filled independently, and nothing checks that a public code named in the
    // code map also has a description; a new public code therefore needs a row in both tables, or
    // its text comes out as "Unknown".
    for (size_t i = 0; i < SFTP_ERROR_MAP_ROW_COUNT; i++)
        codeMap_.emplace(SFTP_ERROR_MAP_ROWS[i].internalCode, SFTP_ERROR_MAP_ROWS[i].publicCode);
}

// Leaves the object usable: load can fill it again. In between, getErrorDescription answers
// "Unknown" for every code and mapToPublicError hands back its argument, which callers read as "no
// public code". Like load, it takes no lock, so no lookup may run at the same time.
void SFTP_ErrorTables::clear() {
    descriptions_.clear();
    codeMap_.clear();
}

// Expects a public code. An internal one such as 14040 has to go through mapToPublicError first,
// since the description map is keyed by public codes alone. The text is returned as the table has
// it, including leading or doubled spaces, so a caller that shows it in a dialog may want to trim
// it.
SFTP_String SFTP_ErrorTables::getErrorDescription(uint32_t publicCode) const {
    // find is used because the method is const; operator[] would not compile here, and on a
    // non-const map it would insert an empty text for each unknown code asked about.
    auto it = descriptions_.find(publicCode);
    if (it == descriptions_.end()) return SFTP_String("Unknown");
    // Passes the stored length along with the characters, so the result doesn't depend on a search
    // for the terminating zero.
    return SFTP_String(it->second.data(), it->second.size());
}

// Returning the argument doubles as the "not found" sign: callers compare the result with what
// they passed in. A row that mapped a code to its own number would therefore look like no row at
// all. The argument must already be cut to the low 16 bits, because the keys are bare reason codes
// and a full error word with higher bits set would miss. For example, 14040 gives
// SFTP_ERR_NO_SUCH_FILE, while 14062, which has no row, gives 14062.
uint32_t SFTP_ErrorTables::mapToPublicError(uint32_t internalCode) const {
    auto it = codeMap_.find(internalCode);
    return it == codeMap_.end() ? internalCode : it->second;
}

// Unmapped words are dropped on the way, so detail pushed on top of a known error doesn't hide it.
// With 14062 as the newest reason and 14040 below it, the first round finds no row and goes on,
// the second finds SFTP_ERR_NO_SUCH_FILE and stops; *lastInternal becomes 14040. Words older than
// the match stay on the ring, so another call continues from there and may report an earlier
// error.
uint32_t popLastPublicError(const SFTP_ErrorTables *tables, uint32_t *lastInternal) {
    // Checked before the first pop, so the words remain for a later call. *lastInternal is not
    // written on this path, and a caller that reads it afterwards must have set it beforehand.
    if (tables == nullptr) return 0;
    uint32_t reason = 0;
    uint32_t publicCode = 0;
    // Ends because every round takes one word off the ring, and an empty ring yields the zero word
    // tested below.
    for (;;) {
        uint32_t word = tavu_ssh_error_pop();
        // The bits above the low 16 are no part of the reason and would spoil the lookup. A word
        // 0x050036D8, for instance, becomes 0x36D8, which is 14040.
        reason = word & 0xFFFFu;
        publicCode = tables->mapToPublicError(reason);
        // The end test looks at the whole word and not at reason: a nonzero word whose low 16 bits
        // happen to be zero is still an entry, and the loop must go past it to the older ones. The
        // second test is the "has a row" check, since an unmapped code comes back unchanged.
        if (word == 0 || publicCode != reason) break;
    }
    // The pointer is optional. The value stored is the bare reason without the word's upper bits,
    // and it belongs to the same word as the returned code.
    if (lastInternal != nullptr) *lastInternal = reason;
    return publicCode;
}

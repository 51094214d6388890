// Reason codes of the SSH client (low 16 bits of an error word) with their
// English texts, one row each: X(name, code, text). The rows run in code
// order, group by group; the text table of tavu_ssh_error.cpp is built from
// them, so a code and its text are written once.
#ifndef TAVU_SSH_ERROR_CODES_H
#define TAVU_SSH_ERROR_CODES_H

#include <cstdint>

// Group 1: key exchange and negotiation.
#define TAVU_SSH_ERRORS_G1(X) \
    X(TAVU_SSH_ERR_KEX_NO_ALGO, 1001, "No key exchange algorithm matched with server") \
    X(TAVU_SSH_ERR_KEX_SEND_KEXINIT, 1002, "Key exchange failed while sending key init message") \
    X(TAVU_SSH_ERR_KEX_RECV_KEXINIT, 1003, "Key exchange failed while receiving key init reply") \
    X(TAVU_SSH_ERR_KEX_DH_SECRET, 1004, "Key exchange failed in DH secret generation") \
    X(TAVU_SSH_ERR_KEX_KEYGEN, 1005, "Key exchange failed in key generation") \
    X(TAVU_SSH_ERR_KEX_SEND_NEWKEYS, 1006, "Key exchange failed while sending new key message") \
    X(TAVU_SSH_ERR_KEX_RECV_NEWKEYS, 1007, "Key exchange failed while receiving new key message") \
    X(TAVU_SSH_ERR_KEX_DECRYPT_KEY, 1008, "Decryption key generation failed") \
    X(TAVU_SSH_ERR_KEX_ENCRYPT_KEY, 1009, "Encryption key generation failed") \
    X(TAVU_SSH_ERR_KEX_NO_MATCH, 1010, "No algorithm matched with server") \
    X(TAVU_SSH_ERR_KEX_NO_CIPHER_C2S, 1011, "No cipher algorithm matched for client to server connection") \
    X(TAVU_SSH_ERR_KEX_NO_CIPHER_S2C, 1012, "No cipher algorithm matched for server to client connection") \
    X(TAVU_SSH_ERR_KEX_NO_MAC_C2S, 1013, "No MAC algorithm matched for client to server connection") \
    X(TAVU_SSH_ERR_KEX_NO_MAC_S2C, 1014, "No MAC algorithm matched for server to client connection") \
    X(TAVU_SSH_ERR_KEX_NO_COMP_C2S, 1015, "No compression method matched for client to server connection") \
    X(TAVU_SSH_ERR_KEX_NO_COMP_S2C, 1016, "No compression method matched for server to client connection") \
    X(TAVU_SSH_ERR_KEX_NO_HOSTKEY, 1017, "No host key method matched for server") \
    X(TAVU_SSH_ERR_KEX_BAD_SERVER_KEY, 1018, "Bad server key from server") \
    X(TAVU_SSH_ERR_KEX_BAD_DH_PUBLIC, 1019, "Bad DH public key from server") \
    X(TAVU_SSH_ERR_KEX_COMP_INIT, 1020, "Compression init failed")

// Group 2: pending and time-out.
#define TAVU_SSH_ERRORS_G2(X) \
    X(TAVU_SSH_ERR_NONBLOCK_WRITE, 2001, "Non-Blocking error for packet write") \
    X(TAVU_SSH_ERR_TIMEOUT_WRITE, 2002, "Timeout error for packet write") \
    X(TAVU_SSH_ERR_NONBLOCK_READ, 2003, "Non-Blocking error for packet read") \
    X(TAVU_SSH_ERR_TIMEOUT_READ, 2004, "Timeout error for packet read")

// Group 3: socket failures.
#define TAVU_SSH_ERRORS_G3(X) \
    X(TAVU_SSH_ERR_SOCK_CLOSED, 3001, "A socket has been closed; causing the session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_NOT_STARTED, 3002, "Successful socket application not yet started; causes session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_NETDOWN, 3003, "Network down; this causes session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_ACCES, 3004, "Permission denied, this causes session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_INTR, 3005, "A blocking operation was interrupted, this caused the session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_INPROGRESS, 3006, "A blocking operation is currently being executed, causing the session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_FAULT, 3007, "Bad address for socket operation, causing session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_NETRESET, 3008, "Network dropped connection on reset, causing session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_NOBUFS, 3009, "An operation on a socket could not be performed either because the system lacked sufficient buffer space or because a queue was full, causing session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_NOTCONN, 3010, "Socket is not connected, causing session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_NOTSOCK, 3011, "Socket operation on non-socket, causing session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_OPNOTSUPP, 3012, "2 Socket operation was not supported, causing session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_SHUTDOWN, 3013, "Cannot send or receive data after socket shutdown, causing session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_MSGSIZE, 3014, "A message sent on a socket was larger than the internal message buffer, or some other network limit, or the buffer used to receive a datagram was smaller than the datagram itself; this caused session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_UNREACH, 3015, "No route to host caused session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_INVAL, 3016, "Invalid argument for socket operation, caused session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_CONNABORTED, 3017, "Software caused socket connection abort, session was disconnected") \
    X(TAVU_SSH_ERR_SOCK_CONNRESET, 3018, "Socket connection reset by peer, causes session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_TIMEDOUT, 3019, "Socket connection timed out, causes session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_SYSTEM, 3020, "System socket error, causes session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_PEER_CLOSED, 3021, "Socket has been closed, causes session to disconnect") \
    X(TAVU_SSH_ERR_SOCK_UNKNOWN, 3022, "Unknown socket error, causes session to disconnect")

// Group 4: system, memory, file, compression, MAC, rekey.
#define TAVU_SSH_ERRORS_G4(X) \
    X(TAVU_SSH_ERR_CLOCK, 4001, "System clock fails") \
    X(TAVU_SSH_ERR_MALLOC, 4002, "Malloc fails") \
    X(TAVU_SSH_ERR_CALLOC, 4003, "Calloc fails") \
    X(TAVU_SSH_ERR_REALLOC, 4004, "Re-alloc fails") \
    X(TAVU_SSH_ERR_FILE_OPEN, 4005, "File open failed") \
    X(TAVU_SSH_ERR_FILE_WRITE, 4006, "File write fails") \
    X(TAVU_SSH_ERR_FGETS, 4007, "Fgets failed") \
    X(TAVU_SSH_ERR_COMPRESS, 4008, "Compression failed; caused session to be disconnected") \
    X(TAVU_SSH_ERR_MAC_MISMATCH, 4009, "MAC mismatch, causes session to be disconnected") \
    X(TAVU_SSH_ERR_UNCOMPRESS, 4010, "Uncompression failed, caused session to be disconnected") \
    X(TAVU_SSH_ERR_CRYPTO, 4011, "Cryptographic functionality failed, causes session to be disconnected") \
    X(TAVU_SSH_ERR_REKEY_SOCKET, 4012, "Socket error during re-key; caused session to be disconnected") \
    X(TAVU_SSH_ERR_REKEY, 4013, "Re-key failed, caused session to be disconnected") \
    X(TAVU_SSH_ERR_FILE_CLOSE, 4014, "The file is not closed properly") \
    X(TAVU_SSH_ERR_FILE_SIZE, 4015, "The file size is not calculated") \
    X(TAVU_SSH_ERR_FILE_READ, 4016, "File read fails") \
    X(TAVU_SSH_ERR_FILE_FLUSH, 4017, "File flush fails") \
    X(TAVU_SSH_ERR_FILE_SEEK, 4018, "File seek failed")

// Group 5: user authentication.
#define TAVU_SSH_ERRORS_G5(X) \
    X(TAVU_SSH_ERR_AUTH_PASSWORD, 5001, "Password authentication failed") \
    X(TAVU_SSH_ERR_AUTH_SERVER_KEY_REJECTED, 5002, "Server key rejected by user") \
    X(TAVU_SSH_ERR_AUTH_SEND_SERVICE_REQ, 5003, "Sending authentication service request failed") \
    X(TAVU_SSH_ERR_AUTH_RECV_SERVICE_REPLY, 5004, "Receiving authentication service request reply failed") \
    X(TAVU_SSH_ERR_AUTH_SERVICE_REJECTED, 5005, "Authentication service rejected by server") \
    X(TAVU_SSH_ERR_AUTH_PUBKEY, 5006, "Public key authentication failed") \
    X(TAVU_SSH_ERR_AUTH_SERVER_KEY_VERIFY, 5007, "Server key verification failed") \
    X(TAVU_SSH_ERR_AUTH_NONE, 5008, "None authentication failed") \
    X(TAVU_SSH_ERR_AUTH_NO_PASSWORD, 5009, "Password is not set") \
    X(TAVU_SSH_ERR_AUTH_SEND_PASSWORD, 5010, "Sending initial password failed") \
    X(TAVU_SSH_ERR_AUTH_PASSWORD_REPLY, 5011, "Get reply password failed") \
    X(TAVU_SSH_ERR_AUTH_CHANGE_PASSWORD, 5012, "Change password failed") \
    X(TAVU_SSH_ERR_AUTH_NO_PUBKEY, 5013, "Public key is not set") \
    X(TAVU_SSH_ERR_AUTH_SEND_BLOB, 5014, "Sending blob failed") \
    X(TAVU_SSH_ERR_AUTH_PUBKEY_REPLY, 5015, "Get reply public key failed") \
    X(TAVU_SSH_ERR_AUTH_SEND_SIGN, 5016, "Sending sign failed") \
    X(TAVU_SSH_ERR_AUTH_TYPES_MISMATCH, 5017, "Server authentication types do not match with that of client")

// Group 6: keys and key files.
#define TAVU_SSH_ERRORS_G6(X) \
    X(TAVU_SSH_ERR_KEY_LOAD, 6001, "Key loading failed") \
    X(TAVU_SSH_ERR_KEY_INVALID_INPUT, 6002, "Invalid input") \
    X(TAVU_SSH_ERR_KEY_INVALID_FILE, 6003, "Invalid file") \
    X(TAVU_SSH_ERR_KEY_BLOB, 6004, "Blob calculation is wrong") \
    X(TAVU_SSH_ERR_KEY_CRYPT_NEW, 6005, "Crypt new for key failed") \
    X(TAVU_SSH_ERR_KEY_BASE64, 6006, "Decoding to base64 failed") \
    X(TAVU_SSH_ERR_KEY_UNKNOWN_FORMAT, 6007, "Unknown format of key") \
    X(TAVU_SSH_ERR_KEY_COMMENT, 6008, "Loading comment failed") \
    X(TAVU_SSH_ERR_KEY_ELEMENT, 6009, "Decoding element failed") \
    X(TAVU_SSH_ERR_KEY_INVALID, 6010, "Invalid key") \
    X(TAVU_SSH_ERR_KEY_SCOM_LOAD, 6011, "Loading SCOM key failed") \
    X(TAVU_SSH_ERR_KEY_INFO, 6012, "Getting the key information failed") \
    X(TAVU_SSH_ERR_KEY_PUTTY_INFO, 6013, "Putty key information loading failed") \
    X(TAVU_SSH_ERR_KEY_PUTTY_BLOB, 6014, "Putty key incorrect blob") \
    X(TAVU_SSH_ERR_KEY_PUTTY_MAC, 6015, "Putty MAC verification failed") \
    X(TAVU_SSH_ERR_KEY_CRYPTO_DECRYPT, 6016, "Crypto decryption failed") \
    X(TAVU_SSH_ERR_KEY_DECRYPT, 6017, "Key decryption failed") \
    X(TAVU_SSH_ERR_KEY_UNKNOWN, 6018, "Unknown Key") \
    X(TAVU_SSH_ERR_KEY_WRONG_DECRYPTION, 6019, "Wrong decryption") \
    X(TAVU_SSH_ERR_KEY_CRYPTO_UPDATE, 6020, "Crypto updating failed") \
    X(TAVU_SSH_ERR_KEY_UNSUPPORTED_ALGO, 6021, "Unsupported crypto algorithm") \
    X(TAVU_SSH_ERR_KEY_GENERATION, 6022, "Key generation failed") \
    X(TAVU_SSH_ERR_KEY_PRIV_ENCODE, 6023, "Private key encode failed") \
    X(TAVU_SSH_ERR_KEY_PUB_BASE64_ENCODE, 6024, "Public key base64 encode failed") \
    X(TAVU_SSH_ERR_KEY_PRIV_DECODE, 6025, "Private key decoding failed") \
    X(TAVU_SSH_ERR_KEY_PUB_NOT_RSA, 6026, "Input public key is not open ssh rsa type") \
    X(TAVU_SSH_ERR_KEY_PUB_BUFFER, 6027, "Invalid public key buffer") \
    X(TAVU_SSH_ERR_KEY_PUB_ENCODE, 6028, "Encoding of public key failed") \
    X(TAVU_SSH_ERR_KEY_FINGERPRINT, 6029, "Creation of fingerprint failed") \
    X(TAVU_SSH_ERR_KEY_PRIV_NOT_OPENSSH_RSA, 6030, "Input private key is not of open ssh rsa type") \
    X(TAVU_SSH_ERR_KEY_PRIV_NOT_RSA, 6031, "Private key is not of rsa type")

// Group 7: channels and packets.
#define TAVU_SSH_ERRORS_G7(X) \
    X(TAVU_SSH_ERR_CHAN_OPEN, 7001, "Channel open has failed") \
    X(TAVU_SSH_ERR_CHAN_REALLOC, 7002, "Memory Re-allocation for the buffer fails") \
    X(TAVU_SSH_ERR_PKT_DATA_CHANGED, 7003, "Same data for packet write is not sent after Blocking and Non-Blocking error") \
    X(TAVU_SSH_ERR_SESSION_DISCONNECTED, 7004, "Session has been disconnected") \
    X(TAVU_SSH_ERR_CHAN_CLOCK, 7005, "System clock fails") \
    X(TAVU_SSH_ERR_CHAN_MALLOC, 7006, "Memory allocation fails") \
    X(TAVU_SSH_ERR_CHAN_INVALID_PARAMS, 7007, "Invalid parameters") \
    X(TAVU_SSH_ERR_CHAN_INVALID_OP, 7008, "Invalid operation") \
    X(TAVU_SSH_ERR_CHAN_OPEN_REQUEST, 7009, "Channel open request failed") \
    X(TAVU_SSH_ERR_CHAN_PTY_REQUEST, 7010, "Terminal request fails") \
    X(TAVU_SSH_ERR_CHAN_SHELL_REQUEST, 7011, "Shell request fails") \
    X(TAVU_SSH_ERR_CHAN_INVALID_ARGS, 7012, "Invalid arguments") \
    X(TAVU_SSH_ERR_CHAN_PTY_ARGS_CHANGED, 7013, "Mismatch in arguments for terminal request after Time-out (or) Non-Blocking error") \
    X(TAVU_SSH_ERR_CHAN_SUBSYSTEM, 7014, "Subsystem request failed") \
    X(TAVU_SSH_ERR_CHAN_DATA_CHANGED, 7015, "Different data sent after Time-out (or) Non-Blocking error") \
    X(TAVU_SSH_ERR_CHAN_NOT_OPEN, 7016, "Channel is not open") \
    X(TAVU_SSH_ERR_CHAN_NOT_CLOSED, 7017, "Channel is not closed") \
    X(TAVU_SSH_ERR_DISCONNECT_PENDING, 7018, "Disconnect is pending after Time-out (or) non-blocking error") \
    X(TAVU_SSH_ERR_CHAN_ONLY_ONE, 7019, "Only single channel can be open at a time") \
    X(TAVU_SSH_ERR_OTHER_API_PENDING, 7020, "Invalid API call, previous call for some other API have been resulted in Time-out (or) Non-Blocking error") \
    X(TAVU_SSH_ERR_OTHER_CHAN_PENDING, 7021, "Time-out (or) Non-Blocking error is pending for some other channel") \
    X(TAVU_SSH_ERR_CHAN_CLOSE_RECEIVED, 7022, "Channel close has been received from server") \
    X(TAVU_SSH_ERR_CHAN_EOF_RECEIVED, 7023, "Channel end of file has been received from server") \
    X(TAVU_SSH_ERR_PKT_INVALID_SIZE, 7024, "Invalid packet size") \
    X(TAVU_SSH_ERR_CHAN_INVALID_WINDOW, 7025, "Invalid window size") \
    X(TAVU_SSH_ERR_CHAN_ZERO_MAX_PACKET, 7026, "Remote server maximum packet size is zero") \
    X(TAVU_SSH_ERR_INTERNAL_WRITE_PENDING, 7027, "Internal data write is pending, call the same API for the same channel from where the socket pending error received previously") \
    X(TAVU_SSH_ERR_SESSION_NOT_CONNECTED, 7028, "Session not connected") \
    X(TAVU_SSH_ERR_PAYLOAD_TOO_BIG, 7029, "Payload/Data size of more than 1MB is not supported")

// Group 8: connection.
#define TAVU_SSH_ERRORS_G8(X) \
    X(TAVU_SSH_ERR_CONN_VERSION, 8001, "Version exchange failed") \
    X(TAVU_SSH_ERR_CONN_KEX, 8002, "Key exchange failed") \
    X(TAVU_SSH_ERR_CONN_AUTH_SERVICE, 8003, "Starting authentication service failed") \
    X(TAVU_SSH_ERR_CONN_USERAUTH, 8004, "User authentication failed") \
    X(TAVU_SSH_ERR_CONN_ALREADY, 8005, "SSH connection already established") \
    X(TAVU_SSH_ERR_CONN_NO_USER, 8006, "No user name is set") \
    X(TAVU_SSH_ERR_CONN_NOT_ESTABLISHED, 8007, "Connection is not established") \
    X(TAVU_SSH_ERR_CONN_DISCONNECTING, 8008, "Disconnect is in progress") \
    X(TAVU_SSH_ERR_CONN_INVALID_CTX, 8009, "Invalid session context") \
    X(TAVU_SSH_ERR_CONN_INVALID_PACKET, 8010, "Invalid packet from server")

// Group 9: group-exchange Diffie-Hellman.
#define TAVU_SSH_ERRORS_G9(X) \
    X(TAVU_SSH_ERR_GEX_SEND_REQUEST, 9001, "DH group key exchange failed while sending DH parameter request") \
    X(TAVU_SSH_ERR_GEX_RECV_GROUP, 9002, "DH group key exchange failed while receiving DH parameter") \
    X(TAVU_SSH_ERR_GEX_SEND_INIT, 9003, "DH group key exchange failed while sending SSH_MSG_KEX_DH_GEX_INIT request") \
    X(TAVU_SSH_ERR_GEX_RECV_REPLY, 9004, "DH group key exchange failed while receiving SSH_MSG_KEX_DH_GEX_REPLY")

// Group 10: Diffie-Hellman group 1.
#define TAVU_SSH_ERRORS_G10(X) \
    X(TAVU_SSH_ERR_DH_G1_SEND_INIT, 10001, "DH G1 key exchange failed while sending SSH_MSG_KEXDH_INIT request") \
    X(TAVU_SSH_ERR_DH_G1_RECV_REPLY, 10002, "DH G1 key exchange failed while receiving SSH_MSG_KEXDH_REPLY message")

// Group 11: identification exchange.
#define TAVU_SSH_ERRORS_G11(X) \
    X(TAVU_SSH_ERR_ID_SEND, 11001, "Version send from client failed") \
    X(TAVU_SSH_ERR_ID_RECV, 11002, "Receiving version from server failed") \
    X(TAVU_SSH_ERR_ID_MISMATCH, 11003, "Received version is not matching with client")

// Group 12: log settings.
#define TAVU_SSH_ERRORS_G12(X) \
    X(TAVU_SSH_ERR_LOG_LEVEL, 12001, "The log level you are trying to set is invalid") \
    X(TAVU_SSH_ERR_LOG_SIZE, 12002, "The log file size specified is out of range") \
    X(TAVU_SSH_ERR_LOG_FILENAME, 12003, "The filename to be set as a log file is invalid") \
    X(TAVU_SSH_ERR_LOG_FILE_OPEN, 12004, "Error in opening the file") \
    X(TAVU_SSH_ERR_LOG_FILE_CLOSE, 12005, "Error in closing the file")

// Group 13: session configuration.
#define TAVU_SSH_ERRORS_G13(X) \
    X(TAVU_SSH_ERR_CFG_INVALID_PARAMS, 13001, "Passing invalid parameters") \
    X(TAVU_SSH_ERR_CFG_INVALID_ALGOS, 13002, "Duplicate or invalid algorithms passed") \
    X(TAVU_SSH_ERR_CFG_ARRAY_SIZE, 13003, "Array size is invalid") \
    X(TAVU_SSH_ERR_CFG_PASSPHRASE_LEN, 13004, "Invalid passphrase mismatches with passphrase length") \
    X(TAVU_SSH_ERR_CFG_KEY_MATCH, 13005, "Key match failed") \
    X(TAVU_SSH_ERR_CFG_SESSION_BUSY, 13006, "The session is busy") \
    X(TAVU_SSH_ERR_CFG_PASSPHRASE_CB, 13007, "Passphrase callback returns failure") \
    X(TAVU_SSH_ERR_CFG_COMMON_CTX, 13008, "The initialization of session context from common context has failed") \
    X(TAVU_SSH_ERR_CFG_NO_USER, 13009, "The user name is not configured") \
    X(TAVU_SSH_ERR_CFG_SOCKET_MODE, 13010, "Invalid socket mode, only blocking mode is supported")

// Applies the row macro X to each row of the 13 groups, in ascending order of group. The order is
// part of the contract: the text table finds a text by position, so swapping two groups here would
// leave the enumerators right but return wrong texts. A new group must be added at the end of this
// list and also needs its base in kGroupBase.
#define TAVU_SSH_ERRORS_ALL(X) \
    TAVU_SSH_ERRORS_G1(X) TAVU_SSH_ERRORS_G2(X) TAVU_SSH_ERRORS_G3(X) TAVU_SSH_ERRORS_G4(X) \
    TAVU_SSH_ERRORS_G5(X) TAVU_SSH_ERRORS_G6(X) TAVU_SSH_ERRORS_G7(X) TAVU_SSH_ERRORS_G8(X) \
    TAVU_SSH_ERRORS_G9(X) TAVU_SSH_ERRORS_G10(X) TAVU_SSH_ERRORS_G11(X) TAVU_SSH_ERRORS_G12(X) \
    TAVU_SSH_ERRORS_G13(X)

// Takes all three columns because each row passes three, though the text is not used here. The
// comma after each enumerator separates the rows; the one left behind the last row is allowed in
// an enum.
#define TAVU_SSH_ERROR_ENUM_ROW(name, code, text) name = code,
// The codes are written out in the rows and not counted up, so the compiler does not notice a gap,
// yet the lookup needs each group to run from 1 without one. If the row for 7005 were removed,
// 7006 would sit fifth in its group, at index 117, while tavu_ssh_error_text would look at 112 + 6
// = 118 and return the text of 7007. New codes therefore go at the end of a group. They must also
// stay below 65536, because tavu_ssh_error_word keeps just the low 16 bits.
enum : uint32_t { TAVU_SSH_ERRORS_ALL(TAVU_SSH_ERROR_ENUM_ROW) };
#undef TAVU_SSH_ERROR_ENUM_ROW

#endif

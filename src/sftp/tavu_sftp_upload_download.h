// The four transfers: a remote file to a local file or into the caller's
// buffer, a local file or the caller's buffer to a remote file; with the
// overwrite and resume callbacks and the file-open sequence they share.
// Each follows the command pattern: after a pending return call again with
// the same arguments.
#ifndef TAVU_SFTP_UPLOAD_DOWNLOAD_H
#define TAVU_SFTP_UPLOAD_DOWNLOAD_H

#include <cstdint>

#include "sftp/tavu_sftp_context.h"

// Minor states of a transfer.
enum : uint32_t {
    TAVU_SFTP_XFER_PATHS = 6,
    TAVU_SFTP_XFER_SEND_REALPATH = 7,
    TAVU_SFTP_XFER_READ_REALPATH = 8,
    TAVU_SFTP_XFER_SEND_STAT = 9,
    TAVU_SFTP_XFER_READ_ATTRS = 21,
    TAVU_SFTP_XFER_TARGET_STAT = 80,
    TAVU_SFTP_XFER_TARGET_REPLY = 81,
    TAVU_SFTP_XFER_SEND_OPEN = 10,
    TAVU_SFTP_XFER_READ_HANDLE = 35,
    TAVU_SFTP_XFER_WRITES = 11,
    TAVU_SFTP_XFER_WRITE_REPLIES = 12,
    TAVU_SFTP_XFER_READS = 13,
    TAVU_SFTP_XFER_DATA_REPLIES = 14,
    TAVU_SFTP_XFER_CLOSE = 15,
    TAVU_SFTP_XFER_CLOSE_REPLY = 16, // upload: the server's answer to CLOSE
};

// localName NULL: the remote file's name in the local working directory.
int tavu_sftp_get_file(tavu_sftp_ctx *ctx, const char *remoteName, const char *localName);
// The remote file into buffer (bufferSize bytes); the bytes received go to
// *received.
int tavu_sftp_get_file_content(tavu_sftp_ctx *ctx, const char *remoteName, uint8_t *buffer, uint32_t bufferSize,
                               uint32_t *received);
// remoteName NULL: the local file's name in the remote working directory.
int tavu_sftp_put_file(tavu_sftp_ctx *ctx, const char *localName, const char *remoteName);
int tavu_sftp_put_file_content(tavu_sftp_ctx *ctx, const char *remoteName, const uint8_t *buffer, uint32_t length);

int tavu_sftp_set_file_overwrite_callback(tavu_sftp_ctx *ctx, tavu_sftp_file_overwrite_cb cb, void *userData);
int tavu_sftp_set_file_resume_callback(tavu_sftp_ctx *ctx, tavu_sftp_file_resume_cb cb, void *userData);

// The steps of one file without the command frame, for the multiple-file
// commands: the download of remotePath into the local working directory
// and the upload of localPath into the remote working directory. 0, -1, or
// a pending return to repeat.
int tavu_sftp_download_one(tavu_sftp_ctx *ctx, const char *remotePath, const char *localName);
int tavu_sftp_upload_one(tavu_sftp_ctx *ctx, const char *localPath, const char *remoteName);

#endif

// The SFTP reply parsers: the first byte picks the parser, the rest is the
// reply from its type byte on (VERSION, STATUS, HANDLE, DATA, NAME, ATTRS).
#include <cstdlib>
#include <cstring>

#include "sftp/tavu_sftp_common.h"
#include "sftp/tavu_sftp_common_packet.h"
#include "sftp/tavu_sftp_context.h"
#include "sftp/tavu_sftp_packet_log.h"
#include "sftp/tavu_sftp_single_multiple_files_interface.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_session_context.h"

namespace {

int quietPacketLog(uint32_t, uint32_t, const char *text, uint32_t length, void *) {
    // Touch every character the log hands out.
    volatile char sink = 0;
    // The volatile sink keeps the compiler from dropping the reads, so a length running past the
    // text can show up under a memory checker.
    for (uint32_t i = 0; i < length; i++) sink = static_cast<char>(sink ^ text[i]);
    return 0;
}

// The NAME entries after the count, walked as the directory listing does.
void walkNames(const uint8_t *reply, uint32_t len) {
    // Skips the type byte, the 4-byte request id and the 4-byte count. The count isn't used: the
    // walk ends at the last byte or at the first entry that fails to parse.
    if (len < 9) return;
    const uint8_t *listing = reply + 9;
    const uint32_t n = len - 9;
    uint32_t offset = 0, nameOffset = 0, nameLen = 0, next = 0;
    while (offset < n && tavu_sftp_next_name_entry(listing, n, offset, &nameOffset, &nameLen, &next) == 0) {
        // The name must lie inside the listing and next must move forward, or the loop would never
        // end. Subtracting avoids a 32-bit wrap: with n 100 and nameOffset 90, a nameLen of 10
        // passes and 11 traps.
        if (nameOffset > n || nameLen > n - nameOffset || next <= offset || next > n) __builtin_trap();
        offset = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 40000) return 0;
    tavu_ssh_session_ctx *session = tavu_ssh_get_session_context(nullptr);
    tavu_sftp_ctx *ctx = session != nullptr ? tavu_sftp_create_context(session) : nullptr;
    // A failed setup says nothing about the input, so it aborts rather than passing as a clean
    // run.
    if (ctx == nullptr) std::abort();
    const uint32_t len = static_cast<uint32_t>(size - 1);
    // Checked before the copy below, which would otherwise write past recv_buffer.
    if (len > ctx->recv_capacity) {
        tavu_sftp_free_context(&ctx);
        tavu_ssh_free_session_context(&session);
        return 0;
    }
    std::memcpy(ctx->recv_buffer, data + 1, len);
    char text[TAVU_SFTP_STATUS_TEXT_SIZE] = {};
    char path[1024];
    tavu_sftp_attrs attrs{};
    // Remainders 0 to 10 have their own case and 11 falls to the default: byte 23 walks names,
    // byte 24 processes a version.
    switch (data[0] % 12) {
    case 0: tavu_sftp_process_version(ctx, len); break;
    case 1: tavu_sftp_check_status(ctx, len, 0); break;
    case 2: tavu_sftp_format_status(text, ctx, len); break;
    case 3: tavu_sftp_process_realpath(ctx, len, path, sizeof path); break;
    case 4: tavu_sftp_process_file_handle(ctx, len); break;
    case 5: tavu_sftp_process_dir_handle(ctx, len); break;
    case 6: tavu_sftp_process_attrs(ctx, len, 0); break;
    case 7: tavu_sftp_process_attrs(ctx, len, 1); break;
    case 8: tavu_sftp_process_action_status(ctx, len); break;
    case 9:
        // Logging is switched on and the callback set before the reply is described, so the text
        // has somewhere to go.
        tavu_set_sftp_packet_log(ctx, 1);
        tavu_set_sftp_packet_callback(ctx, quietPacketLog, nullptr);
        tavu_sftp_describe_reply(ctx->recv_buffer, ctx, len);
        break;
    case 10:
        if (len > 0) {
            const uint32_t n = tavu_sftp_attrs_length(ctx->recv_buffer, len);
            // The attributes' length may not exceed the bytes given; parsing then runs whatever
            // length was found.
            if (n > len) __builtin_trap();
            tavu_sftp_parse_attrs(&attrs, ctx->recv_buffer, len);
        }
        break;
    default: walkNames(ctx->recv_buffer, len); break;
    }
    // The call takes no context, so freeing the two below is no substitute for it between inputs.
    tavu_ssh_error_clear();
    // The SFTP context was created from the session, so it goes first.
    tavu_sftp_free_context(&ctx);
    tavu_ssh_free_session_context(&session);
    return 0;
}

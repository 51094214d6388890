// Readable descriptions of SFTP packets and where they go.
#include "sftp/tavu_sftp_packet_log.h"

#include <cstdarg>
#include <cstring>

#include "sftp/tavu_sftp_common_packet.h"
#include "ssh/tavu_ssh_enc_dec.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

namespace {

// Pushed as the function code with the errors of both setters below; the describing functions push
// no error.
const uint32_t kFunc = TAVU_SFTP_FUNC_PACKET_LOG;
// Paths and names are shown by their last characters when longer.
const uint32_t kShownPath = 1024;
// Entries of a NAME reply beyond the tenth are not described, though the Count line still shows
// the number the server declared.
const uint32_t kMaxNames = 10;

// The text being built in the context's log text buffer. Every print goes
// into the room left; once one fails, nothing more is added.
class Text {
  public:
    // Wiping the whole buffer removes the previous packet's text, so an empty first character
    // afterwards means that nothing was described. Without a buffer, which is the state after
    // logging is turned off, ok_ is false and the caller returns before reading the packet.
    explicit Text(tavu_sftp_ctx *ctx) : ctx_(ctx) {
        ok_ = ctx->log_text != nullptr && ctx->log_text_capacity != 0;
        if (ok_) std::memset(ctx->log_text, 0, ctx->log_text_capacity);
    }
    bool ok() const { return ok_; }
    // True when the description must not be emitted at all.
    bool dropped() const { return dropped_; }
    // Counts the terminator's place too, so the characters that still fit are room() - 1.
    uint32_t room() const { return ctx_->log_text_capacity - used_; }

    bool print(const char *fmt, ...) __attribute__((format(TAVU_PRINTF_FORMAT, 2, 3))) {
        if (!ok_) return false;
        va_list ap;
        va_start(ap, fmt);
        int n = tavu_sftp_vsnprintf(ctx_->log_text + used_, room(), fmt, ap);
        va_end(ap);
        // A result of 0 counts as failure as well, so a print that adds nothing also ends the
        // text. What was printed earlier stays and is still emitted.
        if (n < 1) {
            ok_ = false;
            return false;
        }
        // The next print starts here, over the old terminator. used_ must stay below the capacity,
        // or room() would wrap round to a huge value.
        used_ += static_cast<uint32_t>(n);
        return true;
    }
    // Raw bytes, as many as fit before the terminator.
    void append(const uint8_t *data, uint32_t len) {
        if (!ok_ || room() <= 1) return;
        // With room for 10 and 20 bytes offered, 9 are copied and the tenth place takes the
        // terminator.
        if (len > room() - 1) len = room() - 1;
        std::memcpy(ctx_->log_text + used_, data, len);
        used_ += len;
        ctx_->log_text[used_] = '\0';
    }
    // Room for at least need more characters: grows the buffer by 4,096
    // bytes when short. False (logged) when it cannot grow.
    bool reserve(uint32_t need) {
        if (!ok_) return false;
        if (room() >= need) return true;
        // One step is enough for the present caller, which asks for at most 1,024 + 64 = 1,088
        // bytes.
        uint32_t size = ctx_->log_text_capacity + TAVU_SFTP_LOG_TEXT_SIZE;
        char *grown = ctx_->log_text;
        if (tavu_sftp_realloc(&grown, size) != 0) {
            TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Reallocation failed in packet dump log for size %u", size);
            ok_ = false;
            // Unlike a failed print, this suppresses the whole description, including the part
            // already built.
            dropped_ = true;
            return false;
        }
        // The old capacity marks where the new bytes begin, so this must run before
        // log_text_capacity is updated. The larger size then stays with the context for later
        // packets.
        std::memset(grown + ctx_->log_text_capacity, 0, TAVU_SFTP_LOG_TEXT_SIZE);
        ctx_->log_text = grown;
        ctx_->log_text_capacity = size;
        return true;
    }
    // "Handle Length : %d \nHandle : " and each byte as a signed value.
    void handleDump(const uint8_t *handle, uint32_t declared, uint32_t present) {
        // The declared length is printed as it came, but the loop runs over the bytes present, so
        // a handle cut short is not read past the packet's end.
        if (!print("Handle Length : %d \nHandle : ", static_cast<int32_t>(declared))) return;
        for (uint32_t i = 0; i < present; i++) {
            // The sign extension shows in the output: 0x41 prints as 0x41, while 0x80 becomes -128
            // and prints as 0xffffff80.
            int v = static_cast<int8_t>(handle[i]);
            if (!print("%#x ", static_cast<unsigned>(v))) return;
        }
    }

  private:
    tavu_sftp_ctx *ctx_;
    uint32_t used_ = 0;
    bool ok_;
    bool dropped_ = false;
};

// The context's canonical path as shown: its last 1,024 characters.
const char *shownCanonical(const tavu_sftp_ctx *ctx) {
    size_t n = tavu_sftp_strlen(ctx->canonical_path);
    // A path of 1,500 characters is shown from index 476. The result points into the context and
    // is not a copy.
    return n > kShownPath ? ctx->canonical_path + (n - kShownPath) : ctx->canonical_path;
}

const void *ctxId(const tavu_sftp_ctx *ctx) { return static_cast<const void *>(ctx); }

// Sends the finished text to the callback, or to the library log in pieces.
void emit(tavu_sftp_ctx *ctx, uint32_t direction, uint32_t packetType) {
    char *text = ctx->log_text;
    // The length is measured up to the first zero byte, so a zero byte inside a path copied by
    // append() ends the emitted text there.
    uint32_t length = static_cast<uint32_t>(tavu_sftp_strlen(text));
    if (ctx->packet_cb != nullptr) {
        // The callback gets the text whole, and the library log then gets nothing. The text is the
        // context's own buffer, which the next description overwrites, so a callback that needs it
        // later has to copy it.
        ctx->packet_cb(packetType, direction, text, length, ctx->packet_data);
        return;
    }
    bool logged = false;
    uint32_t pos = 0;
    if (length > TAVU_SFTP_LOG_PIECE) {
        // Counts the full pieces so that 1 to TAVU_SFTP_LOG_PIECE characters remain for the last
        // message. With a piece size P, a length of 2P gives one piece and a rest of P, and 2P + 1
        // gives two pieces and a rest of 1. The test above keeps the subtraction from wrapping.
        uint32_t pieces = (length - (TAVU_SFTP_LOG_PIECE + 1)) / TAVU_SFTP_LOG_PIECE + 1;
        for (uint32_t i = 0; i < pieces; i++, pos += TAVU_SFTP_LOG_PIECE) {
            // The first piece already starts with the description's own context line; later pieces
            // repeat the pointer so that they can be matched to it.
            if (!logged)
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "\n%.*s", static_cast<int>(TAVU_SFTP_LOG_PIECE), text + pos);
            else
                TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "\nSFTP Context : %p\n %.*s", ctxId(ctx),
                             static_cast<int>(TAVU_SFTP_LOG_PIECE), text + pos);
            logged = true;
        }
    }
    uint32_t rest = length - pos;
    while (rest > 0 && text[pos + rest - 1] == '\n') rest--;
    // Trailing newlines have been cut, so a rest made up of nothing else produces no message.
    if (rest == 0) return;
    if (!logged)
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "\n%.*s", static_cast<int>(rest), text + pos);
    else
        TAVU_SSH_LOG(TAVU_SSH_LOG_DEBUG, "\nSFTP Context : %p\n %.*s", ctxId(ctx), static_cast<int>(rest), text + pos);
}

// A string field of a packet: its declared length and the bytes present.
struct Field {
    // Taken from the packet unchecked, so it may exceed what the packet holds. Callers that need
    // the field after this string first check that present equals declared.
    uint32_t declared = 0;
    uint32_t present = 0;
    // Points into the packet and has no terminator, so it has to be used together with present.
    const uint8_t *data = nullptr;
};

// The string at off in a packet of len bytes; false when its length field
// is missing. Only the bytes the packet holds count as present.
bool fieldAt(const uint8_t *pkt, uint32_t len, uint32_t off, Field *f) {
    // Testing off > len first keeps len - off from wrapping.
    if (off > len || len - off < 4) return false;
    f->declared = tavu_ssh_get_uint32(pkt + off);
    f->data = pkt + off + 4;
    // With len 20, off 9 and a declared length of 50, 7 bytes are held, so present is 7.
    uint32_t held = len - off - 4;
    f->present = f->declared < held ? f->declared : held;
    return true;
}

// A request starts with a 4-byte packet length, then the type at 4, the request id at 5 and the
// first string at 9. Packets that are too short or of a type not handled here mostly leave the
// text empty, and then nothing is emitted.
void describeRequestText(tavu_sftp_ctx *ctx, Text &t) {
    const uint8_t *pkt = ctx->send_buffer;
    uint32_t len = ctx->send_length;
    // Keeps the reads below inside send_buffer, since their bounds checks all rely on len.
    if (len > TAVU_SFTP_SEND_BUFFER_SIZE) len = TAVU_SFTP_SEND_BUFFER_SIZE;
    if (len < 5) return;
    uint8_t type = pkt[4];
    const char *name = tavu_sftp_packet_name(type);
    Field f;
    switch (type) {
    case TAVU_SSH_FXP_INIT:
        // INIT carries no request id, so its version stands directly after the type: 4 + 1 + 4 = 9
        // bytes.
        if (len < 9) return;
        t.print("SFTP Context : %p\nSFTP packet sent type : TAVU_SSH_FXP_INIT \nVersion : %d", ctxId(ctx),
                static_cast<int32_t>(tavu_ssh_get_uint32(pkt + 5)));
        return;
    case TAVU_SSH_FXP_OPEN: {
        // The open flags follow the path, so the path must be complete for them to be found. A
        // 5-byte path ends at 18, and the packet then needs at least 22 bytes. The size shown
        // comes from the packet, the path text from the context.
        if (!fieldAt(pkt, len, 9, &f) || f.present != f.declared || len - 13 - f.present < 4) return;
        uint32_t pflags = tavu_ssh_get_uint32(pkt + 13 + f.present);
        t.print("SFTP Context : %p\nSFTP packet sent type : TAVU_SSH_FXP_OPEN\nPath size : %d\nPath : %s\nOpen "
                "Mode : %d",
                ctxId(ctx), static_cast<int32_t>(f.declared), shownCanonical(ctx), static_cast<int32_t>(pflags));
        return;
    }
    case TAVU_SSH_FXP_CLOSE:
    case TAVU_SSH_FXP_READDIR:
    case TAVU_SSH_FXP_READ:
    case TAVU_SSH_FXP_WRITE: {
        // These four types all begin with a handle, so they share the dump; READ and WRITE go on
        // to the fields after it.
        if (!fieldAt(pkt, len, 9, &f)) return;
        if (!t.print("SFTP Context : %p\nSFTP packet sent type : %s\n", ctxId(ctx), name)) return;
        t.handleDump(f.data, f.declared, f.present);
        if (type == TAVU_SSH_FXP_READ || type == TAVU_SSH_FXP_WRITE) {
            // An 8-byte file offset and a 4-byte length follow the handle. For a 4-byte handle
            // they take bytes 17 to 28. If they are missing, the handle already printed is still
            // emitted.
            uint32_t off = 13 + f.present;
            if (f.present != f.declared || len - off < 12) return;
            // The file offset is High * 4294967296 + Low. For WRITE the third number is the length
            // of the data, which itself is not logged.
            t.print("\nFile read/write offset : High - %u Low - %u \nFile read/write requested size : %u \n",
                    tavu_ssh_get_uint32(pkt + off), tavu_ssh_get_uint32(pkt + off + 4),
                    tavu_ssh_get_uint32(pkt + off + 8));
        }
        return;
    }
    case TAVU_SSH_FXP_RENAME: {
        Field g;
        // The new path's position depends on the old one's length: an old path of 6 bytes puts the
        // new length field at 19. Both sizes come from the packet, while the texts come from
        // rename_source and the canonical path.
        if (!fieldAt(pkt, len, 9, &f) || f.present != f.declared || !fieldAt(pkt, len, 13 + f.present, &g)) return;
        t.print("SFTP Context : %p\nSFTP packet sent type : TAVU_SSH_FXP_RENAME \nOld Path Size: %d \nOld Path : %s "
                "\nNew Path Size: %d \nNew Path : %s \n",
                ctxId(ctx), static_cast<int32_t>(f.declared),
                ctx->rename_source != nullptr ? ctx->rename_source : "null", static_cast<int32_t>(g.declared),
                shownCanonical(ctx));
        return;
    }
    case TAVU_SSH_FXP_LSTAT:
    case TAVU_SSH_FXP_SETSTAT:
    case TAVU_SSH_FXP_REMOVE:
    case TAVU_SSH_FXP_MKDIR:
    case TAVU_SSH_FXP_RMDIR:
    case TAVU_SSH_FXP_STAT:
        if (!fieldAt(pkt, len, 9, &f)) return;
        // The size is the one in the packet, so it can be larger than the shown text, which is cut
        // to its last 1,024 characters.
        t.print("SFTP Context : %p\nSFTP packet sent type : %s \nPath Size: %d \nPath : %s \n", ctxId(ctx), name,
                static_cast<int32_t>(f.declared), shownCanonical(ctx));
        return;
    case TAVU_SSH_FXP_OPENDIR:
    case TAVU_SSH_FXP_REALPATH:
        if (!fieldAt(pkt, len, 9, &f)) return;
        if (!t.print("SFTP Context : %p\nSFTP packet sent type : %s \nPath Size: %d \nPath : ", ctxId(ctx), name,
                     static_cast<int32_t>(f.declared)))
            return;
        // Here the path is taken from the packet itself. It is not terminated, so append() copies
        // it by length; of 1,500 bytes present, those from 476 on are kept.
        if (f.present > kShownPath)
            t.append(f.data + (f.present - kShownPath), kShownPath);
        else
            t.append(f.data, f.present);
        return;
    default:
        return;
    }
}

// The caller has checked that len is at least 9, which covers the type, the request id and the
// count. Each entry is a name, a long name and attributes, and all three must be stepped over to
// reach the next name.
void describeName(tavu_sftp_ctx *ctx, Text &t, const uint8_t *pkt, uint32_t len) {
    uint32_t count = tavu_ssh_get_uint32(pkt + 5);
    if (!t.print("SFTP Context : %p\nSFTP packet received type : TAVU_SSH_FXP_NAME \nCount : %d\n", ctxId(ctx),
                 static_cast<int32_t>(count)))
        return;
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, pkt + 9, len - 9);
    for (uint32_t i = 0; i < count && i < kMaxNames; i++) {
        const uint8_t *name = nullptr;
        uint32_t n = 0;
        if (tavu_ssh_read_string(&r, &name, &n) != 0) return;
        uint32_t shown = n > kShownPath ? kShownPath : n;
        const uint8_t *from = name + (n - shown);
        // The 64 extra bytes cover the label, both numbers and the terminator, which need fewer
        // than 40.
        if (!t.reserve(shown + 64)) return;
        if (!t.print("%u. Path Size : %d \nPath : %.*s \n", i + 1, static_cast<int32_t>(n), static_cast<int>(shown),
                     reinterpret_cast<const char *>(from)))
            return;
        // With a single entry no further name follows, so its long name and attributes need not be
        // parsed.
        if (count == 1) return;
        const uint8_t *longName = nullptr;
        uint32_t ln = 0;
        if (tavu_ssh_read_string(&r, &longName, &ln) != 0) return;
        // The attributes vary in length with their flags. A result of 0 ends the list here, as the
        // start of the next entry is then unknown.
        uint32_t attrLen = tavu_sftp_attrs_length(r.pos, r.left);
        if (attrLen == 0) return;
        r.pos += attrLen;
        r.left -= attrLen;
    }
}

// The flags at offset 5 tell which fields follow, always in the order size, ids, permissions,
// times. With size and permissions alone, the size is at 9 to 16 and the permissions at 17 to 20.
// A field that is present must be read even if it were not shown, or the later ones would be read
// from the wrong place. A short packet keeps the lines printed so far.
void describeAttrs(tavu_sftp_ctx *ctx, Text &t, const uint8_t *pkt, uint32_t len) {
    if (!t.print("SFTP Context : %p\nSFTP packet received type : TAVU_SSH_FXP_ATTRS \n", ctxId(ctx))) return;
    tavu_ssh_reader r;
    tavu_ssh_reader_init(&r, pkt + 5, len - 5);
    uint32_t flags = 0, a = 0, b = 0;
    if (tavu_ssh_read_uint32(&r, &flags) != 0) return;
    if (flags & TAVU_SSH_FILEXFER_ATTR_SIZE) {
        if (tavu_ssh_read_uint32(&r, &a) != 0 || tavu_ssh_read_uint32(&r, &b) != 0) return;
        if (!t.print("Size : High: %u Low: %u \n", a, b)) return;
    }
    if (flags & TAVU_SSH_FILEXFER_ATTR_UIDGID) {
        if (tavu_ssh_read_uint32(&r, &a) != 0 || tavu_ssh_read_uint32(&r, &b) != 0) return;
        if (!t.print("Ids : UserId: %u GroupId: %u \n", a, b)) return;
    }
    if (flags & TAVU_SSH_FILEXFER_ATTR_PERMISSIONS) {
        if (tavu_ssh_read_uint32(&r, &a) != 0) return;
        // Printed in decimal and with the file type bits: a regular file with mode 0644 shows as
        // 33188.
        if (!t.print("Permission : %u \n", a)) return;
    }
    if (flags & TAVU_SSH_FILEXFER_ATTR_ACMODTIME) {
        if (tavu_ssh_read_uint32(&r, &a) != 0 || tavu_ssh_read_uint32(&r, &b) != 0) return;
        t.print("Acess time : %u ,Modified time : %u \n", a, b);
    }
}

void describeReplyText(tavu_sftp_ctx *ctx, Text &t, const uint8_t *pkt, uint32_t len) {
    // Replies come without the length prefix, so the type is at 0, the request id at 1 and the
    // fields start at 5. A case that breaks, because the packet is too short, falls through to the
    // general line at the end, while a described packet returns.
    uint8_t type = pkt[0];
    Field f;
    switch (type) {
    case TAVU_SSH_FXP_VERSION:
        if (len < 5) break;
        // VERSION has no request id, so its number is at 1.
        t.print("SFTP Context : %p\nSFTP packet received type : TAVU_SSH_FXP_VERSION \nVersion : %d", ctxId(ctx),
                static_cast<int32_t>(tavu_ssh_get_uint32(pkt + 1)));
        return;
    case TAVU_SSH_FXP_STATUS: {
        if (len < 9) break;
        uint32_t code = tavu_ssh_get_uint32(pkt + 5);
        if (!t.print("SFTP Context : %p\nSFTP packet received type : TAVU_SSH_FXP_STATUS \nStatus Code : %d, Status "
                     "string %s\n",
                     ctxId(ctx), static_cast<int32_t>(code), tavu_sftp_status_name(code)))
            return;
        // The message is optional: 14 bytes means that its length field at 9 and at least one
        // character are there.
        if (len >= 14 && fieldAt(pkt, len, 9, &f)) {
            uint32_t shown = f.present < 1023 ? f.present : 1023;
            t.print("Error String Len : %d, Error String : %.*s", static_cast<int32_t>(f.declared),
                    static_cast<int>(shown), reinterpret_cast<const char *>(f.data));
        }
        return;
    }
    case TAVU_SSH_FXP_HANDLE:
        if (!fieldAt(pkt, len, 5, &f)) break;
        if (!t.print("SFTP Context : %p\nSFTP packet received type : TAVU_SSH_FXP_HANDLE\n", ctxId(ctx))) return;
        t.handleDump(f.data, f.declared, f.present);
        return;
    case TAVU_SSH_FXP_DATA:
        if (!fieldAt(pkt, len, 5, &f)) break;
        // Shows the declared length alone; the file data is not written to the log.
        t.print("SFTP Context : %p\nSFTP packet received type : TAVU_SSH_FXP_DATA\nData Size received : %u\n",
                ctxId(ctx), f.declared);
        return;
    case TAVU_SSH_FXP_NAME:
        if (len < 9) break;
        describeName(ctx, t, pkt, len);
        return;
    case TAVU_SSH_FXP_ATTRS:
        if (len < 5) break;
        describeAttrs(ctx, t, pkt, len);
        return;
    default:
        break;
    }
    // Reached for types without a case and for packets too short for theirs, so that they still
    // leave a trace with their type number.
    t.print("SFTP Context : %p\nSFTP packet received type : %d\n", ctxId(ctx), static_cast<int32_t>(type));
}

} // namespace

int tavu_set_sftp_packet_log(tavu_sftp_ctx *ctx, uint32_t value) {
    tavu_ssh_error_clear();
    if (ctx == nullptr || value > 1) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR,
                     "tavu_set_sftp_packet_log failed due to invalid parameters , uiValue : %u, sftp context : %p ",
                     value, ctxId(ctx));
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    if (value == 1) {
        // Turning the log on again while a buffer exists changes nothing, and a buffer that has
        // grown keeps its size.
        if (ctx->log_text == nullptr) {
            if (tavu_sftp_calloc(&ctx->log_text, 1, TAVU_SFTP_LOG_TEXT_SIZE) != 0) {
                TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "Memory allocation failed");
                tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_MALLOC);
                return -1;
            }
            ctx->log_text_capacity = TAVU_SFTP_LOG_TEXT_SIZE;
            // Set after the allocation has succeeded, so a failed call leaves the log off.
            ctx->packet_log_on = 1;
        }
    } else {
        ctx->packet_log_on = 0;
        tavu_sftp_free(ctx->log_text);
        // Clearing the pointer and the capacity makes Text refuse to print and lets a later call
        // with 1 allocate afresh.
        ctx->log_text = nullptr;
        ctx->log_text_capacity = 0;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "tavu_set_sftp_packet_log passed with parameter %u", value);
    return 0;
}

// Works independently of the on/off setting: without the buffer allocated by
// tavu_set_sftp_packet_log no text is built and the callback is not called. A null cb sends the
// descriptions back to the library log. userData is stored as a bare pointer and has to stay valid
// as long as the callback uses it.
int tavu_set_sftp_packet_callback(tavu_sftp_ctx *ctx, tavu_sftp_packet_log_cb cb, void *userData) {
    tavu_ssh_error_clear();
    if (ctx == nullptr) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "setting sftp packet callback failed due to invalid parameters");
        tavu_ssh_error_push(kFunc, TAVU_SFTP_ERR_INVALID_PARAM);
        return -1;
    }
    ctx->packet_cb = cb;
    ctx->packet_data = userData;
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "sftp packet callback set successfully");
    return 0;
}

// Reads the request from send_buffer and send_length, so it has to be called while they still hold
// the packet. The presence of the text buffer decides whether anything is built; packet_log_on is
// not tested here.
void tavu_sftp_describe_request(tavu_sftp_ctx *ctx) {
    if (ctx == nullptr) return;
    Text t(ctx);
    if (!t.ok()) return;
    describeRequestText(ctx, t);
    if (t.dropped() || ctx->log_text[0] == '\0') return;
    // Text exists only if the packet had at least 5 bytes, so the type byte at 4 is valid here.
    emit(ctx, TAVU_SFTP_DIRECTION_SENT, ctx->send_buffer[4]);
}

// reply must point at the type byte, past any length prefix, and len counts from there. Lengths of
// 1 and up are accepted, because the cases check their own minimum.
void tavu_sftp_describe_reply(const uint8_t *reply, tavu_sftp_ctx *ctx, uint32_t len) {
    if (ctx == nullptr || reply == nullptr || len == 0) return;
    Text t(ctx);
    if (!t.ok()) return;
    describeReplyText(ctx, t, reply, len);
    if (t.dropped() || ctx->log_text[0] == '\0') return;
    emit(ctx, TAVU_SFTP_DIRECTION_RECEIVED, reply[0]);
}

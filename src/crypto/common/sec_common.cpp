// Base64 decoding of the PEM reader and the key-file readers.
//
// Grammar of SEC_decodeBase64: groups of four characters c1 c2 c3 c4, with
// line feeds, spaces and carriage returns skipped before each character (no
// other byte is skipped). A character outside the alphabet stops the taking
// of the group: the later ones repeat it, except that after a "=" in third
// place the fourth is the very next byte. Per group:
//   c1 outside the alphabet (the end of the text, "=", any other byte): the
//      decoding ends without error;
//   c2 outside the alphabet: error; else one byte is written;
//   c3 "=": the end when c4 is "=" too, else error;
//   c3 outside the alphabet: error; else a second byte;
//   c4 "=": the end; outside the alphabet: error; else a third byte.
// Text after the padding that ends the decoding is ignored.
#include <cstdint>

#include "crypto/common/sec_common.h"
#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"

namespace {

constexpr uint32_t kNotInAlphabet = 64;
const char kModule[] = "sec_common";

bool isSeparator(uint8_t c) { return c == '\n' || c == ' ' || c == '\r'; }

} // namespace

uint32_t tavu_base64_char_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return kNotInAlphabet;
}

uint32_t tavu_base64_decode_text(const char *text, uint8_t **out, uint32_t *outLen) {
    *out = nullptr;
    *outLen = 0;
    if (text == nullptr || text[0] == 0) return TAVU_BASE64_NO_DATA;
    const uint8_t *in = reinterpret_cast<const uint8_t *>(text);
    size_t len = tavu_sftp_strlen(text);
    // Room for the longest result: 48 bytes per 64 characters, plus one block.
    size_t blocks = (len >> 6) + 1;
    if (blocks > UINT32_MAX / 48) return TAVU_BASE64_BAD_CHAR;
    uint32_t room = static_cast<uint32_t>(blocks * 48);
    uint8_t *buf = nullptr;
    if (tavu_sftp_calloc(&buf, 1, room) != 0) return TAVU_BASE64_NO_MEMORY;

    size_t pos = 0;
    // The next character after the separators; the terminating zero is
    // returned without moving past it.
    auto take = [&]() -> uint8_t {
        while (isSeparator(in[pos])) pos++;
        uint8_t c = in[pos];
        if (c != 0) pos++;
        return c;
    };
    auto val = tavu_base64_char_value;

    uint32_t n = 0;
    uint32_t status = TAVU_BASE64_OK;
    do {
        uint8_t c1 = take();
        uint8_t c2 = val(c1) != kNotInAlphabet ? take() : c1;
        uint8_t c3 = val(c2) != kNotInAlphabet ? take() : c2;
        uint8_t c4 = val(c3) != kNotInAlphabet ? take() : (c3 == '=' ? in[pos] : c3);
        if (val(c1) == kNotInAlphabet) break;
        if (val(c2) == kNotInAlphabet) {
            status = TAVU_BASE64_BAD_GROUP;
            break;
        }
        buf[n++] = static_cast<uint8_t>(val(c1) << 2 | val(c2) >> 4);
        if (c3 == '=') {
            if (c4 != '=') status = TAVU_BASE64_BAD_GROUP;
            break;
        }
        if (val(c3) == kNotInAlphabet) {
            status = TAVU_BASE64_BAD_CHAR;
            break;
        }
        buf[n++] = static_cast<uint8_t>((val(c2) & 15) << 4 | val(c3) >> 2);
        if (c4 == '=') break;
        if (val(c4) == kNotInAlphabet) {
            status = TAVU_BASE64_BAD_CHAR;
            break;
        }
        buf[n++] = static_cast<uint8_t>(val(c3) << 6 | val(c4));
    } while (pos < len);

    if (status == TAVU_BASE64_OK && n == 0) status = TAVU_BASE64_NO_DATA;
    if (status != TAVU_BASE64_OK) {
        // What was decoded so far may be key material.
        SEC_cleanse(buf, room);
        tavu_sftp_free(buf);
        return status;
    }
    *out = buf;
    *outLen = n;
    return TAVU_BASE64_OK;
}

uint8_t *SEC_decodeBase64(const char *text, uint32_t *outLen) {
    if (outLen == nullptr) return nullptr;
    if (text == nullptr) {
        *outLen = 0;
        return nullptr;
    }
    uint8_t *out = nullptr;
    uint32_t len = 0;
    // The length is left as it was after a failure.
    switch (tavu_base64_decode_text(text, &out, &len)) {
    case TAVU_BASE64_OK:
        *outLen = len;
        return out;
    case TAVU_BASE64_NO_MEMORY:
        SEC_pushMallocError();
        return nullptr;
    case TAVU_BASE64_NO_DATA:
        *outLen = 0;
        SEC_logErrorCode(kModule, __LINE__, SEC_ERR_BASE64_NO_DATA);
        return nullptr;
    default:
        SEC_logErrorCode(kModule, __LINE__, SEC_ERR_INVALID_BASE64);
        return nullptr;
    }
}

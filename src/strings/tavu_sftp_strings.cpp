// The text class of the public interface.
#include "tavu_sftp_strings.h"

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Zeroing through a volatile pointer, so it is not dropped as a dead store
// before the buffer is freed.
void zeroBytes(char *p, size_t n) {
    volatile char *v = p;
    for (size_t i = 0; i < n; i++) v[i] = 0;
}

} // namespace

SFTP_String::SFTP_String() : buf_(nullptr), len_(0) { assign("", 0); }

SFTP_String::SFTP_String(const char *text) : buf_(nullptr), len_(0) {
    if (text == nullptr) assign("", 0);
    else assign(text, std::strlen(text));
}

SFTP_String::SFTP_String(const char *data, size_t len) : buf_(nullptr), len_(0) {
    if (data == nullptr) assign("", 0);
    else assign(data, len);
}

SFTP_String::SFTP_String(const SFTP_String &other) : buf_(nullptr), len_(0) { assign(other.buf_, other.len_); }

SFTP_String &SFTP_String::operator=(const SFTP_String &other) {
    if (this != &other) assign(other.buf_, other.len_);
    return *this;
}

SFTP_String::~SFTP_String() { release(); }

void SFTP_String::wipe() {
    zeroBytes(buf_, len_);
    len_ = 0;
}

// Builds the new buffer first, so a failed allocation (std::bad_alloc)
// leaves the object as it was.
void SFTP_String::assign(const char *data, size_t len) {
    if (len > static_cast<size_t>(INT_MAX)) throw std::length_error("SFTP_String: text too long");
    char *fresh = new char[len + 1];
    if (len != 0) std::memcpy(fresh, data, len);
    fresh[len] = '\0';
    release();
    buf_ = fresh;
    len_ = len;
}

void SFTP_String::release() {
    if (buf_ == nullptr) return;
    zeroBytes(buf_, len_);
    delete[] buf_;
    buf_ = nullptr;
    len_ = 0;
}

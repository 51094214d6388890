// The text class of the public interface: every text that crosses it is an
// SFTP_String. Each object owns its own writable, NUL-terminated copy of its
// characters, so a holder of a secret can overwrite it in place (wipe()) and
// released buffers are overwritten before they go back to the heap.
#ifndef TAVU_SFTP_STRINGS_H
#define TAVU_SFTP_STRINGS_H

#include <cstddef>

#if defined(_WIN32)
#define TAVU_STRINGS_API __declspec(dllexport)
#else
#define TAVU_STRINGS_API __attribute__((visibility("default")))
#endif

class TAVU_STRINGS_API SFTP_String {
  public:
    // The empty text: length 0, c_str gives "".
    SFTP_String();
    // A copy of a NUL-terminated text; NULL gives the empty text.
    SFTP_String(const char *text);
    // A copy of exactly len bytes (zero bytes included); NULL gives the empty
    // text. Throws std::length_error beyond what an int length can count.
    SFTP_String(const char *data, size_t len);
    SFTP_String(const SFTP_String &other);
    SFTP_String &operator=(const SFTP_String &other);
    ~SFTP_String();

    // The NUL-terminated characters, valid until the object changes or dies.
    const char *c_str() const { return buf_; }
    // The same characters, writable (length() bytes plus the terminator).
    char *data() { return buf_; }
    // Number of characters.
    int length() const { return static_cast<int>(len_); }
    int size() const { return static_cast<int>(len_); }

    // Overwrites every character with zero bytes; the text becomes empty.
    void wipe();

  private:
    void assign(const char *data, size_t len);
    void release();

    char *buf_;
    size_t len_;
};

#endif

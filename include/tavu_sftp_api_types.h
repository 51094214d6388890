// Containers and records of the public interface, and the public algorithm
// numbers. SFTP_Vector keeps its elements in memory from the OS-abstraction
// allocator, so a list built on one side of the library boundary can be
// released on the other.
#ifndef TAVU_SFTP_API_TYPES_H
#define TAVU_SFTP_API_TYPES_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "tavu_sftp_strings.h"
#include "tavu_sftposal.h"

// Public algorithm numbers.
enum SFTP_Algorithm : int {
    SFTP_CIPHER_AES128_CBC = 0x20001,
    SFTP_CIPHER_AES192_CBC = 0x20002,
    SFTP_CIPHER_AES256_CBC = 0x20003,
    SFTP_CIPHER_3DES_CBC = 0x20004,
    SFTP_CIPHER_ARCFOUR = 0x20005,

    SFTP_KEX_DH_GROUP1_SHA1 = 0x40001,
    SFTP_KEX_DH_GROUP14_SHA1 = 0x40002,
    SFTP_KEX_DH_GROUP_EXCHANGE_SHA1 = 0x40003,

    SFTP_MAC_HMAC_SHA1 = 0x60001,
    SFTP_MAC_HMAC_SHA1_96 = 0x60002,
    SFTP_MAC_HMAC_MD5 = 0x60003,
    SFTP_MAC_HMAC_MD5_96 = 0x60004,

    SFTP_AUTH_PASSWORD = 0x80001,
    SFTP_AUTH_PUBLICKEY = 0x80002,
};

// Compression is a level: 0 none, 1..9 the zlib level.
enum : int { SFTP_COMPRESSION_NONE = 0, SFTP_COMPRESSION_MAX = 9 };

// Raised when a container cannot get its storage.
class SFTP_BadAlloc : public std::bad_alloc {
  public:
    const char *what() const noexcept override { return "bad allocation"; }
};

template <class T> class SFTP_Vector {
  public:
    // Room for n default-made elements, none in use; n = 0 allocates nothing.
    explicit SFTP_Vector(uint32_t n = 0) : data_(makeStorage(n)), capacity_(n), size_(0) {}

    // The same capacity, the elements in use copied.
    SFTP_Vector(const SFTP_Vector &other) : data_(nullptr), capacity_(0), size_(0) {
        T *fresh = makeStorage(other.capacity_);
        copyInto(fresh, other.capacity_, other.data_, other.size_);
        data_ = fresh;
        capacity_ = other.capacity_;
        size_ = other.size_;
    }

    // A deep copy, as the copy constructor makes; on failure nothing changes.
    SFTP_Vector &operator=(const SFTP_Vector &other) {
        if (this != &other) {
            SFTP_Vector copy(other);
            swapWith(copy);
        }
        return *this;
    }

    virtual ~SFTP_Vector() { releaseStorage(data_, capacity_); }

    // Copies element index to out: 0, or -1 (out untouched) when index is
    // not below the size.
    int getElement(T &out, uint32_t index) const {
        if (index >= size_) return -1;
        out = data_[index];
        return 0;
    }

    // Appends a copy of e; a full vector first grows to 2 x capacity + 2.
    // Returns 0. On failure the vector is left as it was.
    int addElement(const T &e) {
        if (size_ < capacity_) {
            data_[size_] = e;
            size_++;
            return 0;
        }
        if (capacity_ > (UINT32_MAX - 2) / 2) throw SFTP_BadAlloc();
        uint32_t grown = 2 * capacity_ + 2;
        T *fresh = makeStorage(grown);
        copyInto(fresh, grown, data_, size_);
        try {
            fresh[size_] = e;
        } catch (...) {
            releaseStorage(fresh, grown);
            throw;
        }
        releaseStorage(data_, capacity_);
        data_ = fresh;
        capacity_ = grown;
        size_++;
        return 0;
    }

    // Makes the capacity n: n = 0 releases the storage; otherwise the first
    // min(size, n) elements move to new storage. Nothing when n is the
    // capacity already.
    void resize(uint32_t n) {
        if (n == capacity_) return;
        uint32_t kept = size_ < n ? size_ : n;
        T *fresh = makeStorage(n);
        copyInto(fresh, n, data_, kept);
        releaseStorage(data_, capacity_);
        data_ = fresh;
        capacity_ = n;
        size_ = kept;
    }

    uint32_t getSize() const { return size_; }

  private:
    static T *makeStorage(uint32_t n) {
        if (n == 0) return nullptr;
        if (n > SIZE_MAX / sizeof(T)) throw SFTP_BadAlloc();
        T *block = nullptr;
        if (tavu_sftp_malloc(&block, static_cast<size_t>(n) * sizeof(T)) != 0 || block == nullptr)
            throw SFTP_BadAlloc();
        uint32_t made = 0;
        try {
            for (; made < n; made++) new (block + made) T();
        } catch (...) {
            destroy(block, made);
            tavu_sftp_free(block);
            throw;
        }
        return block;
    }

    static void destroy(T *block, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) block[i].~T();
    }

    static void releaseStorage(T *block, uint32_t n) {
        if (block == nullptr) return;
        destroy(block, n);
        tavu_sftp_free(block);
    }

    // Assigns src[0..count) to fresh, which holds room elements; when an
    // assignment throws, fresh is released and the exception passed on.
    static void copyInto(T *fresh, uint32_t room, const T *src, uint32_t count) {
        try {
            for (uint32_t i = 0; i < count; i++) fresh[i] = src[i];
        } catch (...) {
            releaseStorage(fresh, room);
            throw;
        }
    }

    void swapWith(SFTP_Vector &other) {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
    }

    T *data_;
    uint32_t capacity_;
    uint32_t size_;
};

// Result of one file of a multi-file command: 0 or a public error code.
struct SFTP_FileResult {
    SFTP_String name;
    int result = 0;
};

// File attributes. The library fills the SFTP version 3 fields (flags, the
// size, uid and gid, permissions, access and modification times, and the
// long name in listings); the others are room for later protocol versions,
// always 0 or empty, and are copied with the record.
struct SFTP_FileAttr {
    uint32_t flags = 0;            // 1 size, 2 uid and gid, 4 permissions, 8 times
    uint8_t type = 0;              // 0 from SFTP version 3
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    uint32_t allocationSizeHigh = 0;
    uint32_t allocationSizeLow = 0;
    SFTP_String longName;          // the long-listing line; empty elsewhere
    uint32_t uid = 0;
    uint32_t gid = 0;
    SFTP_String owner;
    SFTP_String group;
    uint32_t permissions = 0;      // POSIX mode bits, file type included
    uint32_t accessTimeHigh = 0;   // seconds since 1970-01-01 UTC
    uint32_t accessTimeLow = 0;
    uint32_t accessTimeNseconds = 0;
    uint32_t createTimeHigh = 0;
    uint32_t createTimeLow = 0;
    uint32_t createTimeNseconds = 0;
    uint32_t modifyTimeHigh = 0;
    uint32_t modifyTimeLow = 0;
    uint32_t modifyTimeNseconds = 0;
    uint32_t changeTimeHigh = 0;
    uint32_t changeTimeLow = 0;
    uint32_t changeTimeNseconds = 0;
    SFTP_String acl;
    SFTP_String mimeType;
    SFTP_String untranslatedName;
    uint8_t textHint = 0;
    uint32_t attribBits = 0;
    uint32_t attribBitsValid = 0;
    uint32_t linkCount = 0;
};

// One entry of a listing: 0 or the public code of the failure for that name.
struct SFTP_DirEntry {
    SFTP_String name;
    uint32_t result = 0;
    SFTP_FileAttr attributes;
};

// Connection statistics of one session.
struct SFTP_ConnStatistics {
    float uploadRate = 0.0f;   // kilobytes per second of the command in progress
    float downloadRate = 0.0f;
    uint32_t bytesSent = 0;    // low 32 bits of the session's counts
    uint32_t bytesReceived = 0;
    SFTP_String serverIP;
    uint32_t serverPort = 0;
    uint32_t sessionId = 0;
};

#endif

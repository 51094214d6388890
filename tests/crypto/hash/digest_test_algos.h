// The digest classes under test, in one table with their sizes and
// OpenSSL's names, and an object of any of them in aligned storage.
#ifndef TAVU_TESTS_DIGEST_TEST_ALGOS_H
#define TAVU_TESTS_DIGEST_TEST_ALGOS_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/hash/tavu_digest.h"
#include "crypto/hash/tavu_md4.h"
#include "crypto/hash/tavu_md5.h"
#include "crypto/hash/tavu_sha1.h"
#include "crypto/hash/tavu_sha256.h"
#include "crypto/hash/tavu_sha512.h"
#include "crypto/hash/tavu_sm3.h"

namespace digest_test {

template <class T, void (*C)(T *)> void ctorOf(void *p) { C(static_cast<T *>(p)); }

struct Algo {
    const char *name;
    const TavuDigestClass *cls;
    void (*ctor)(void *);
    size_t objSize;
    uint32_t size;
    uint32_t block;
    const char *evp; // OpenSSL's name of the same digest
};

inline const Algo kAlgos[] = {
    {"MD4", &TavuMd4_class, ctorOf<TavuMd4, TavuMd4_ctor>, sizeof(TavuMd4), 16, 64, "MD4"},
    {"MD5", &TavuMd5_class, ctorOf<TavuMd5, TavuMd5_ctor>, sizeof(TavuMd5), 16, 64, "MD5"},
    {"SHA1", &TavuSha1_class, ctorOf<TavuSha1, TavuSha1_ctor>, sizeof(TavuSha1), 20, 64, "SHA1"},
    {"SHA224", &TavuSha224_class, ctorOf<TavuSha224, TavuSha224_ctor>, sizeof(TavuSha224), 28, 64, "SHA224"},
    {"SHA256", &TavuSha256_class, ctorOf<TavuSha256, TavuSha256_ctor>, sizeof(TavuSha256), 32, 64, "SHA256"},
    {"SHA384", &TavuSha384_class, ctorOf<TavuSha384, TavuSha384_ctor>, sizeof(TavuSha384), 48, 128, "SHA384"},
    {"SHA512", &TavuSha512_class, ctorOf<TavuSha512, TavuSha512_ctor>, sizeof(TavuSha512), 64, 128, "SHA512"},
    {"SM3", &TavuSm3_class, ctorOf<TavuSm3, TavuSm3_ctor>, sizeof(TavuSm3), 32, 64, "SM3"},
};

inline const Algo &algo(const std::string &name) {
    for (const Algo &a : kAlgos)
        if (name == a.name) return a;
    throw std::invalid_argument(name);
}

// An object of the algorithm in aligned storage, destroyed through slot 1.
class Obj {
  public:
    explicit Obj(const Algo &a) : mem_((a.objSize + 7) / 8) { a.ctor(ptr()); }
    ~Obj() { TavuObject_destroy(ptr()); }
    void *ptr() { return mem_.data(); }

  private:
    std::vector<uint64_t> mem_;
};

} // namespace digest_test

#endif

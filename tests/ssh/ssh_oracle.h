// OpenSSL as the reference for the SSH client's ciphers: a streaming cipher
// context without padding, kept across calls like a session direction.
#ifndef TAVU_TEST_SSH_ORACLE_H
#define TAVU_TEST_SSH_ORACLE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>

#include "support/test_support.h"

namespace tavu_test {

class EvpStream {
  public:
    // name: OpenSSL's cipher name ("AES-256-CBC", "DES-EDE3-CBC", "RC4").
    EvpStream(const char *name, const Bytes &key, const Bytes &iv, bool encrypt) {
        if (std::string(name) == "RC4") loadOpenSslLegacy();
        cipher_ = EVP_CIPHER_fetch(nullptr, name, nullptr);
        ctx_ = EVP_CIPHER_CTX_new();
        ok_ = cipher_ != nullptr && ctx_ != nullptr &&
              EVP_CipherInit_ex2(ctx_, cipher_, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(key.size())) == 1 &&
              EVP_CipherInit_ex2(ctx_, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
    }
    ~EvpStream() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
    }
    EvpStream(const EvpStream &) = delete;
    EvpStream &operator=(const EvpStream &) = delete;
    bool ok() const { return ok_; }
    Bytes update(const uint8_t *in, size_t len) {
        Bytes out(len + 32);
        int n = 0;
        if (EVP_CipherUpdate(ctx_, out.data(), &n, in, static_cast<int>(len)) != 1) n = 0;
        out.resize(static_cast<size_t>(n));
        return out;
    }
    Bytes update(const Bytes &in) { return update(in.data(), in.size()); }

  private:
    EVP_CIPHER *cipher_ = nullptr;
    EVP_CIPHER_CTX *ctx_ = nullptr;
    bool ok_ = false;
};

// Standard Base64 decoded by OpenSSL (an OpenSSH .pub line's key blob).
inline Bytes base64Decode(const std::string &text) {
    Bytes out(text.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const uint8_t *>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; i--) pad++;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// zlib itself as the other end of a compressed direction: one stream, a
// sync flush per packet.
class ZlibStream {
  public:
    explicit ZlibStream(bool compress) : compress_(compress) {
        std::memset(&z_, 0, sizeof z_);
        if (compress)
            deflateInit(&z_, 6);
        else
            inflateInit(&z_);
    }
    ~ZlibStream() {
        if (compress_)
            deflateEnd(&z_);
        else
            inflateEnd(&z_);
    }
    ZlibStream(const ZlibStream &) = delete;
    ZlibStream &operator=(const ZlibStream &) = delete;

    Bytes compress(const Bytes &in) {
        Bytes out(in.size() + in.size() / 100 + 64);
        z_.next_in = const_cast<Bytef *>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(Z_OK, deflate(&z_, Z_SYNC_FLUSH));
        out.resize(out.size() - z_.avail_out);
        return out;
    }
    Bytes decompress(const Bytes &in) {
        Bytes out;
        uint8_t chunk[65536];
        z_.next_in = const_cast<Bytef *>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        do {
            z_.next_out = chunk;
            z_.avail_out = sizeof chunk;
            int rc = inflate(&z_, Z_SYNC_FLUSH);
            EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z_.avail_out));
            if (rc != Z_OK) break;
        } while (z_.avail_out == 0 || z_.avail_in != 0);
        EXPECT_EQ(0u, z_.avail_in);
        return out;
    }

  private:
    z_stream z_;
    bool compress_;
};

} // namespace tavu_test

#endif

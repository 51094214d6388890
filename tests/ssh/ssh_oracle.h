// OpenSSL as the reference for the SSH client's ciphers: a streaming cipher
// context without padding, kept across calls like a session direction.
#ifndef TAVU_TEST_SSH_ORACLE_H
#define TAVU_TEST_SSH_ORACLE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "ssh/ssh_zlib_stream.h"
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

} // namespace tavu_test

#endif

// zlib as the other end of a compressed SSH direction in the tests.
#ifndef TAVU_TEST_SSH_ZLIB_STREAM_H
#define TAVU_TEST_SSH_ZLIB_STREAM_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "support/test_support.h"

namespace tavu_test {

// zlib itself as the other end of a compressed direction: one stream, a
// sync flush per packet.
class ZlibStream {
  public:
    // The direction is fixed for the object's life: a deflating object must get compress calls and
    // an inflating one decompress calls, as only the matching zlib state is set up.
    explicit ZlibStream(bool compress) : compress_(compress) {
        // Zeroed memory leaves the allocator hooks null, which makes zlib use its own allocators,
        // and gives inflateInit an empty input.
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
    // zlib's internal state belongs to this one z_stream, so a copy would end the same state
    // twice.
    ZlibStream(const ZlibStream &) = delete;
    ZlibStream &operator=(const ZlibStream &) = delete;

    Bytes compress(const Bytes &in) {
        Bytes out(in.size() + in.size() / 100 + 64);
        z_.next_in = const_cast<Bytef *>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        // The sync flush puts out the whole packet up to a byte boundary but keeps the history, so
        // later packets may refer back to this one.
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
            // Z_BUF_ERROR means no progress was possible, as when the last turn filled the chunk
            // exactly and nothing was left.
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

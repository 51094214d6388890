// Compression adapters over zlib.
#include "ssh/tavu_ssh_zlib.h"

#include <zlib.h>

#include "ssh/tavu_ssh_utility.h"
#include "tavu_sftposal.h"

namespace {

// One block per session direction pair: the inflate stream, then the
// deflate stream. Allocator fields stay zero: zlib allocates for itself.
struct ZlibCtx {
    z_stream inflater;
    z_stream deflater;
};

// Checked before the stream is touched, so a refused call leaves its state as it was.
bool argsOk(const void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, const uint32_t *cap,
            const uint32_t *outLen) {
    return ctx != nullptr && in != nullptr && inLen != 0 && out != nullptr && *out != nullptr && cap != nullptr &&
           *cap != 0 && outLen != nullptr && *outLen == 0;
}

// Replaces the full buffer by one of twice its capacity holding the same
// bytes, and points the stream at the new half. false when allocation fails
// or the capacity cannot double.
bool doubleOutput(z_stream *zs, uint8_t **out, uint32_t *cap, uint64_t limit) {
    // Doubled in 64 bits: a capacity of 0x80000000 would wrap to 0 in 32 bits, while here it gives
    // 0x100000000 and is cut to the limit.
    uint64_t bigger = 2 * static_cast<uint64_t>(*cap);
    if (bigger > limit) bigger = limit;
    if (bigger <= *cap) return false;
    uint8_t *fresh = nullptr;
    if (tavu_sftp_malloc(&fresh, static_cast<size_t>(bigger)) != 0) return false;
    // The whole capacity is copied because both callers come here only with avail_out at 0, when
    // every byte is output. The old buffer is then freed, so callers must read *out again
    // afterwards.
    tavu_sftp_memcpy(fresh, *out, *cap);
    tavu_sftp_free(*out);
    *out = fresh;
    zs->next_out = fresh + *cap;
    zs->avail_out = static_cast<uInt>(bigger - *cap);
    *cap = static_cast<uint32_t>(bigger);
    return true;
}

} // namespace

int tavu_ssh_zlib_init(void **ctx, int level) {
    // Zlib's own levels 0 (stored) and -1 (default) are refused too.
    if (level < 1 || level > 9) return -9;
    ZlibCtx *z = nullptr;
    if (tavu_sftp_calloc(&z, 1, sizeof(ZlibCtx)) != 0) return -1;
    if (inflateInit(&z->inflater) != Z_OK) {
        tavu_sftp_free(z);
        return -1;
    }
    if (deflateInit(&z->deflater, level) != Z_OK) {
        inflateEnd(&z->inflater);
        tavu_sftp_free(z);
        return -1;
    }
    *ctx = z;
    return 0;
}

// Clearing the caller's pointer makes a second call do nothing.
void tavu_ssh_zlib_free(void **ctx) {
    if (ctx == nullptr || *ctx == nullptr) return;
    ZlibCtx *z = static_cast<ZlibCtx *>(*ctx);
    inflateEnd(&z->inflater);
    deflateEnd(&z->deflater);
    tavu_sftp_free(z);
    *ctx = nullptr;
}

int tavu_ssh_zlib_deflate(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                          uint32_t *outLen) {
    if (!argsOk(ctx, in, inLen, out, cap, outLen)) return -1;
    z_stream *zs = &static_cast<ZlibCtx *>(ctx)->deflater;
    zs->next_in = const_cast<Bytef *>(in);
    zs->avail_in = inLen;
    zs->next_out = *out;
    zs->avail_out = *cap;
    // The sync flush brings out all the packet's data up to a byte boundary, so the peer can
    // decode it without the next packet. The history stays in the stream, so packets must be
    // inflated in the order they were deflated.
    int rc = deflate(zs, Z_SYNC_FLUSH);
    // A full buffer may mean that output is still pending, so the same flush is repeated with more
    // room until some space is left over.
    while (rc == Z_OK && zs->avail_out == 0) {
        if (!doubleOutput(zs, out, cap, UINT32_MAX)) return -1;
        rc = deflate(zs, Z_SYNC_FLUSH);
    }
    // Z_BUF_ERROR after a full buffer means the flush had nothing left.
    if (rc == Z_BUF_ERROR && zs->avail_in == 0) rc = Z_OK;
    if (rc != Z_OK && rc != Z_STREAM_END) return -1;
    *outLen = *cap - zs->avail_out;
    return Z_OK;
}

int tavu_ssh_zlib_inflate(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                          uint32_t *outLen) {
    if (!argsOk(ctx, in, inLen, out, cap, outLen)) return -1;
    z_stream *zs = &static_cast<ZlibCtx *>(ctx)->inflater;
    zs->next_in = const_cast<Bytef *>(in);
    zs->avail_in = inLen;
    zs->next_out = *out;
    zs->avail_out = *cap;
    int rc;
    // Runs until inflate can make no more progress. With ample room the first call typically gives
    // Z_OK and the next, with no input left, Z_BUF_ERROR, which is the normal end here.
    for (;;) {
        if (zs->avail_out == 0) {
            if (*cap >= TAVU_SSH_MAX_BUFFER) {
                // At the limit: one more byte of output means the payload is
                // too large.
                uint8_t probe = 0;
                zs->next_out = &probe;
                zs->avail_out = 1;
                rc = inflate(zs, Z_SYNC_FLUSH);
                if (zs->avail_out == 0) return -1;
                // The stream must not keep pointing at the local probe. With avail_out back at 0
                // the length below comes out as the full capacity.
                zs->next_out = *out + *cap;
                zs->avail_out = 0;
                // Z_OK without output means only input was consumed, so the probe is tried again.
                if (rc == Z_OK) continue;
                break;
            }
            if (!doubleOutput(zs, out, cap, TAVU_SSH_MAX_BUFFER)) return -1;
        }
        rc = inflate(zs, Z_SYNC_FLUSH);
        if (rc != Z_OK) break;
    }
    if (rc != Z_STREAM_END && rc != Z_BUF_ERROR) return -1;
    *outLen = *cap - zs->avail_out;
    return Z_OK;
}

int tavu_ssh_zlib_compress(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                           uint32_t *outLen) {
    return tavu_ssh_zlib_deflate(ctx, in, inLen, out, cap, outLen) == Z_OK ? 0 : -1;
}

int tavu_ssh_zlib_decompress(void *ctx, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                             uint32_t *outLen) {
    return tavu_ssh_zlib_inflate(ctx, in, inLen, out, cap, outLen) == Z_OK ? 0 : -1;
}

int tavu_ssh_comp_none_copy(void *, const uint8_t *in, uint32_t inLen, uint8_t **out, uint32_t *cap,
                            uint32_t *outLen) {
    // The old content is not kept, so the buffer is freed before the new one is requested.
    if (*cap < inLen) {
        tavu_sftp_free(*out);
        *out = nullptr;
        if (tavu_sftp_malloc(out, inLen) != 0) {
            *cap = 0;
            return -1;
        }
        *cap = inLen;
    }
    // memmove allows the input to overlap the output. With no input the buffer may even be null.
    if (inLen != 0) tavu_sftp_memmove(*out, in, inLen);
    *outLen = inLen;
    return 0;
}

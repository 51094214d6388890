// The segmented byte buffer of the ASN.1 codecs. Encoders fill it from the
// end towards the start (contents, then length, then identifier); decoders
// read it forwards. A writing chain grows by 1,024-byte blocks linked in front
// of the full one, so the whole encoding reads forwards from the newest node
// through the next links.
#ifndef TAVU_CRYPTO_ASN_BUF_H
#define TAVU_CRYPTO_ASN_BUF_H

#include <cstdint>

enum : uint32_t { ASN_BUF_BLOCK = 1024 };

struct AsnExpBuf {
    uint8_t *dataStart; // first valid byte
    uint8_t *dataEnd;   // one past the last valid byte
    uint8_t *curr;      // next byte to read
    AsnExpBuf *next;
    AsnExpBuf *prev;
    uint8_t *blkStart;  // the block (owned by writing nodes)
    uint8_t *blkEnd;
    uint32_t readError;  // 1 after a read past the data
    uint32_t writeError; // 1 after a failed allocation while writing
};

struct AsnOcts;

// The buffer interface handed to every encoder and decoder: fifteen slots
// working on the context (the address of `cur`), then the current node.
struct AsnBuf {
    // 0: one whole element of unknown type; never called through here.
    uint32_t (*readAny)(AsnBuf *b, AsnOcts *out, uint32_t *counter);
    // 1: the current byte, advancing; 0 and the read error past the end.
    uint8_t (*getByte)(AsnExpBuf **ctx);
    // 2: up to *len bytes of the current node, advancing; *len is set to the
    // count available.
    uint8_t *(*getSeg)(AsnExpBuf **ctx, uint32_t *len);
    // 3: copies len bytes across nodes; returns the count copied.
    uint32_t (*copy)(AsnExpBuf **ctx, uint8_t *dst, uint32_t len);
    // 4: skips len bytes across nodes; returns the count skipped.
    uint32_t (*skip)(AsnExpBuf **ctx, uint32_t len);
    // 5-7: as 1-3 without advancing.
    uint8_t (*peekByte)(AsnExpBuf **ctx);
    uint8_t *(*peekSeg)(AsnExpBuf **ctx, uint32_t *len);
    uint32_t (*peekCopy)(AsnExpBuf **ctx, uint8_t *dst, uint32_t len);
    // 8-9: writing backwards; a failed allocation sets the write error and
    // every later write is dropped.
    void (*putByteRvs)(AsnExpBuf **ctx, uint8_t byte);
    void (*putSegRvs)(AsnExpBuf **ctx, const uint8_t *data, uint32_t len);
    // 10-12: the flags.
    uint32_t (*readError)(AsnExpBuf **ctx);
    void (*setWriteError)(AsnExpBuf **ctx, uint32_t value);
    uint32_t (*writeError)(AsnExpBuf **ctx);
    // 13: every node back to its data start, flags cleared, reading from the
    // first node of the chain.
    void (*resetInReadMode)(AsnExpBuf **ctx);
    // 14: bytes left to read.
    uint32_t (*bytesLeft)(AsnExpBuf **ctx);
    AsnExpBuf **ctx;
    AsnExpBuf *cur;
    // Nesting of the decode in progress (see ASN_MAX_NESTING).
    uint32_t depth;
};

// A reading node over caller memory; it owns nothing.
void AsnExpBufInitRead(AsnExpBuf *node, const uint8_t *data, uint32_t len);
// A new writing node with an empty 1,024-byte block, or null (with the
// allocation code pushed onto the crypto error stack).
AsnExpBuf *AsnExpBufNewWrite(void);
// Releases every node of the chain that the node belongs to, wiping the
// blocks first.
void AsnExpBufFreeChain(AsnExpBuf *node);
// Fills the slots and points the buffer at the node.
void AsnBufInit(AsnBuf *b, AsnExpBuf *node);

// Short forms of the slots.
inline uint8_t AsnBufGetByte(AsnBuf *b) { return b->getByte(b->ctx); }
inline uint8_t *AsnBufGetSeg(AsnBuf *b, uint32_t *len) { return b->getSeg(b->ctx, len); }
inline uint32_t AsnBufCopy(AsnBuf *b, uint8_t *dst, uint32_t len) { return b->copy(b->ctx, dst, len); }
inline uint32_t AsnBufSkip(AsnBuf *b, uint32_t len) { return b->skip(b->ctx, len); }
inline uint8_t AsnBufPeekByte(AsnBuf *b) { return b->peekByte(b->ctx); }
inline uint32_t AsnBufPeekCopy(AsnBuf *b, uint8_t *dst, uint32_t len) { return b->peekCopy(b->ctx, dst, len); }
inline void AsnBufPutByteRvs(AsnBuf *b, uint8_t v) { b->putByteRvs(b->ctx, v); }
inline void AsnBufPutSegRvs(AsnBuf *b, const uint8_t *d, uint32_t len) { b->putSegRvs(b->ctx, d, len); }
inline bool AsnBufReadError(AsnBuf *b) { return b->readError(b->ctx) != 0; }
inline bool AsnBufWriteError(AsnBuf *b) { return b->writeError(b->ctx) != 0; }
inline void AsnBufResetInReadMode(AsnBuf *b) { b->resetInReadMode(b->ctx); }
inline uint32_t AsnBufBytesLeft(AsnBuf *b) { return b->bytesLeft(b->ctx); }

// The read position of a buffer, to look ahead and come back.
struct AsnBufMark {
    AsnExpBuf *node;
    uint8_t *curr;
    uint32_t readError;
};
AsnBufMark AsnBufSave(AsnBuf *b);
void AsnBufRestore(AsnBuf *b, const AsnBufMark &m);

#endif

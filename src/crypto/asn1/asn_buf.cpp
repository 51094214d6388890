// Segmented byte buffers: writing chains that grow backwards and reading
// views over caller memory.
#include "crypto/asn1/asn_buf.h"

#include "crypto/asn1/asn_prim.h"
#include "crypto/common/sec_errstack.h"
#include "tavu_sftposal.h"

namespace {

// Node and block come from one allocation: the block follows the node.
struct WriteNode {
    AsnExpBuf node;
    uint8_t block[ASN_BUF_BLOCK];
};

AsnExpBuf *firstNode(AsnExpBuf *n) {
    while (n->prev != nullptr) n = n->prev;
    return n;
}

// Moves *ctx to the next node that still has bytes to read; false when there
// is none (the position stays at the end of the current node).
bool advanceNode(AsnExpBuf **ctx) {
    AsnExpBuf *n = *ctx;
    while (n->curr >= n->dataEnd) {
        AsnExpBuf *nx = n->next;
        while (nx != nullptr && nx->dataStart >= nx->dataEnd) nx = nx->next;
        if (nx == nullptr) return false;
        // Arriving at a node starts it over, so a node left by a look-ahead
        // carries nothing of it.
        nx->curr = nx->dataStart;
        nx->readError = 0;
        *ctx = n = nx;
    }
    return true;
}

uint8_t getByte(AsnExpBuf **ctx) {
    if (!advanceNode(ctx)) {
        (*ctx)->readError = 1;
        return 0;
    }
    return *(*ctx)->curr++;
}

uint8_t peekByte(AsnExpBuf **ctx) {
    AsnExpBuf *n = *ctx;
    if (!advanceNode(&n)) {
        (*ctx)->readError = 1;
        return 0;
    }
    return *n->curr;
}

uint8_t *getSeg(AsnExpBuf **ctx, uint32_t *len) {
    if (!advanceNode(ctx)) {
        (*ctx)->readError = 1;
        *len = 0;
        return nullptr;
    }
    AsnExpBuf *n = *ctx;
    uint32_t avail = static_cast<uint32_t>(n->dataEnd - n->curr);
    if (*len > avail) *len = avail;
    uint8_t *p = n->curr;
    n->curr += *len;
    return p;
}

uint8_t *peekSeg(AsnExpBuf **ctx, uint32_t *len) {
    AsnExpBuf *n = *ctx;
    if (!advanceNode(&n)) {
        (*ctx)->readError = 1;
        *len = 0;
        return nullptr;
    }
    uint32_t avail = static_cast<uint32_t>(n->dataEnd - n->curr);
    if (*len > avail) *len = avail;
    return n->curr;
}

// Copies (dst non-null) or skips len bytes; the read error when they run out.
uint32_t moveBytes(AsnExpBuf **ctx, uint8_t *dst, uint32_t len) {
    uint32_t done = 0;
    while (done < len) {
        if (!advanceNode(ctx)) {
            (*ctx)->readError = 1;
            break;
        }
        AsnExpBuf *n = *ctx;
        uint32_t avail = static_cast<uint32_t>(n->dataEnd - n->curr);
        uint32_t take = len - done < avail ? len - done : avail;
        if (dst != nullptr) tavu_sftp_memcpy(dst + done, n->curr, take);
        n->curr += take;
        done += take;
    }
    return done;
}

uint32_t copyBytes(AsnExpBuf **ctx, uint8_t *dst, uint32_t len) { return moveBytes(ctx, dst, len); }
uint32_t skipBytes(AsnExpBuf **ctx, uint32_t len) { return moveBytes(ctx, nullptr, len); }

uint32_t peekCopy(AsnExpBuf **ctx, uint8_t *dst, uint32_t len) {
    // Walk a private cursor; positions of the nodes passed are restored.
    AsnExpBuf *start = *ctx;
    uint8_t *startCurr = start->curr;
    AsnExpBuf *walk = start;
    uint32_t done = 0;
    bool shortRead = false;
    while (done < len) {
        if (!advanceNode(&walk)) {
            shortRead = true;
            break;
        }
        uint32_t avail = static_cast<uint32_t>(walk->dataEnd - walk->curr);
        uint32_t take = len - done < avail ? len - done : avail;
        tavu_sftp_memcpy(dst + done, walk->curr, take);
        walk->curr += take;
        done += take;
    }
    for (AsnExpBuf *n = start->next; n != nullptr; n = n->next) n->curr = n->dataStart;
    start->curr = startCurr;
    if (shortRead) start->readError = 1;
    return done;
}

// A new node linked in front of the full one; the write error on failure.
bool growFront(AsnExpBuf **ctx) {
    AsnExpBuf *full = *ctx;
    AsnExpBuf *n = AsnExpBufNewWrite();
    if (n == nullptr) {
        full->writeError = 1;
        return false;
    }
    n->next = full;
    full->prev = n;
    *ctx = n;
    return true;
}

void putByteRvs(AsnExpBuf **ctx, uint8_t v) {
    if ((*ctx)->writeError) return;
    if ((*ctx)->dataStart == (*ctx)->blkStart && !growFront(ctx)) return;
    *--(*ctx)->dataStart = v;
}

void putSegRvs(AsnExpBuf **ctx, const uint8_t *data, uint32_t len) {
    // The tail of the run goes into the free room of this node, the rest into
    // new nodes in front, so that the run reads forwards.
    while (len > 0) {
        AsnExpBuf *n = *ctx;
        if (n->writeError) return;
        uint32_t room = static_cast<uint32_t>(n->dataStart - n->blkStart);
        if (room == 0) {
            if (!growFront(ctx)) return;
            continue;
        }
        uint32_t take = len < room ? len : room;
        n->dataStart -= take;
        tavu_sftp_memcpy(n->dataStart, data + (len - take), take);
        len -= take;
    }
}

uint32_t readError(AsnExpBuf **ctx) { return (*ctx)->readError; }
void setWriteError(AsnExpBuf **ctx, uint32_t v) { (*ctx)->writeError = v; }
uint32_t writeError(AsnExpBuf **ctx) { return (*ctx)->writeError; }

void resetInReadMode(AsnExpBuf **ctx) {
    AsnExpBuf *first = firstNode(*ctx);
    for (AsnExpBuf *n = first; n != nullptr; n = n->next) {
        n->curr = n->dataStart;
        n->readError = 0;
        n->writeError = 0;
    }
    *ctx = first;
}

uint32_t bytesLeft(AsnExpBuf **ctx) {
    // The rest of this node and of every node after it.
    AsnExpBuf *n = *ctx;
    uint64_t left = static_cast<uint64_t>(n->dataEnd - n->curr);
    for (AsnExpBuf *nx = n->next; nx != nullptr; nx = nx->next) left += static_cast<uint64_t>(nx->dataEnd - nx->dataStart);
    return left > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(left);
}

uint32_t readAnyEntry(AsnBuf *b, AsnOcts *out, uint32_t *counter) { return BDecUnknownAsnAny(b, out, counter); }

} // namespace

void AsnExpBufInitRead(AsnExpBuf *node, const uint8_t *data, uint32_t len) {
    // Reading never writes through these pointers.
    uint8_t *p = const_cast<uint8_t *>(data);
    node->dataStart = node->curr = node->blkStart = p;
    node->dataEnd = node->blkEnd = p + len;
    node->next = node->prev = nullptr;
    node->readError = node->writeError = 0;
}

AsnExpBuf *AsnExpBufNewWrite(void) {
    WriteNode *w = nullptr;
    if (tavu_sftp_malloc(&w, sizeof(WriteNode)) != 0 || w == nullptr) {
        SEC_pushMallocError();
        return nullptr;
    }
    AsnExpBuf *n = &w->node;
    n->blkStart = w->block;
    n->blkEnd = w->block + ASN_BUF_BLOCK;
    n->dataStart = n->dataEnd = n->curr = n->blkEnd;
    n->next = n->prev = nullptr;
    n->readError = n->writeError = 0;
    return n;
}

void AsnExpBufFreeChain(AsnExpBuf *node) {
    if (node == nullptr) return;
    AsnExpBuf *n = firstNode(node);
    while (n != nullptr) {
        AsnExpBuf *nx = n->next;
        // The blocks hold encodings of key records.
        SEC_cleanse(n->blkStart, static_cast<uint32_t>(n->blkEnd - n->blkStart));
        tavu_sftp_free(reinterpret_cast<WriteNode *>(n));
        n = nx;
    }
}

void AsnBufInit(AsnBuf *b, AsnExpBuf *node) {
    b->readAny = readAnyEntry;
    b->getByte = getByte;
    b->getSeg = getSeg;
    b->copy = copyBytes;
    b->skip = skipBytes;
    b->peekByte = peekByte;
    b->peekSeg = peekSeg;
    b->peekCopy = peekCopy;
    b->putByteRvs = putByteRvs;
    b->putSegRvs = putSegRvs;
    b->readError = readError;
    b->setWriteError = setWriteError;
    b->writeError = writeError;
    b->resetInReadMode = resetInReadMode;
    b->bytesLeft = bytesLeft;
    b->cur = node;
    b->ctx = &b->cur;
    b->depth = 0;
}

AsnBufMark AsnBufSave(AsnBuf *b) { return AsnBufMark{b->cur, b->cur->curr, b->cur->readError}; }

void AsnBufRestore(AsnBuf *b, const AsnBufMark &m) {
    // Nodes passed since the mark start over from their data start when read
    // again (advanceNode sets it), so only the marked node is put back.
    b->cur = m.node;
    m.node->curr = m.curr;
    m.node->readError = m.readError;
}

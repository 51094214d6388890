// Scratch context: a pool of numbers lent in frames. Lent numbers keep their
// words when returned, so a calculation that repeats allocates nothing after
// its first run; the words are wiped only when the context is freed.
#include "crypto/bn/tavu_bn.h"

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {

// Lends numbers in stack order from a linked list of fixed-size blocks. Opening a frame saves the
// count of numbers in use, each request takes the next slot, and closing the frame steps back to
// the saved count, so starts and ends must pair up and a number must not be used after its frame
// ends. Failures are remembered in the context, which keeps later ends matched to their starts.
void poolRelease(Tavu_XTAVU_XBN_CTX *ctx, uint32_t num) {
    uint32_t offset = (ctx->poolUsed - 1) % TAVU_XBN_CTX_POOL_SIZE;
    ctx->poolUsed -= num;
    while (num-- > 0) {
        // Stepping back from slot 0 moves to the last slot of the previous block. Releasing the
        // very first number leaves current before the head.
        if (offset == 0) {
            offset = TAVU_XBN_CTX_POOL_SIZE - 1;
            ctx->current = ctx->current->prev;
        } else {
            offset--;
        }
    }
}

Tavu_XTAVU_XBIGNUM *poolGet(Tavu_XTAVU_XBN_CTX *ctx) {
    if (ctx->poolUsed == ctx->poolSize) {
        Tavu_XTAVU_XBN_POOL_ITEM *item = nullptr;
        if (tavu_sftp_new(&item, sizeof(*item)) != 0) return nullptr;
        for (auto &v : item->vals) Tavu_XTAVU_XBN_init(&v);
        item->prev = ctx->tail;
        item->next = nullptr;
        if (ctx->head == nullptr) ctx->head = item;
        else ctx->tail->next = item;
        ctx->tail = item;
        ctx->current = item;
        ctx->poolSize += TAVU_XBN_CTX_POOL_SIZE;
        ctx->poolUsed++;
        return item->vals;
    }
    // current may lie before the first block once all numbers are returned, so it restarts at the
    // head. Otherwise a multiple of the block size means the current block is full.
    if (ctx->poolUsed == 0) ctx->current = ctx->head;
    else if (ctx->poolUsed % TAVU_XBN_CTX_POOL_SIZE == 0) ctx->current = ctx->current->next;
    return ctx->current->vals + (ctx->poolUsed++ % TAVU_XBN_CTX_POOL_SIZE);
}

} // namespace

Tavu_XTAVU_XBN_CTX *Tavu_XTAVU_XBN_CTX_new(void) {
    Tavu_XTAVU_XBN_CTX *ctx = nullptr;
    if (tavu_sftp_new(&ctx, sizeof(*ctx)) != 0) return nullptr;
    return ctx;
}

void Tavu_XTAVU_XBN_CTX_free(Tavu_XTAVU_XBN_CTX *ctx) {
    if (ctx == nullptr) return;
    Tavu_XTAVU_XBN_POOL_ITEM *item = ctx->head;
    while (item != nullptr) {
        Tavu_XTAVU_XBN_POOL_ITEM *next = item->next;
        for (auto &v : item->vals) {
            if (v.d != nullptr) Tavu_XTAVU_XBN_clear_free(&v);
        }
        tavu_sftp_free(item);
        item = next;
    }
    tavu_sftp_free(ctx->frameIndexes);
    tavu_sftp_free(ctx);
}

void Tavu_XTAVU_XBN_CTX_start(Tavu_XTAVU_XBN_CTX *ctx) {
    // After a failure, nested starts are only counted, so their ends undo the count and leave the
    // outer frames alone.
    if (ctx->errStack != 0 || ctx->tooMany != 0) {
        ctx->errStack++;
        return;
    }
    if (ctx->frameDepth == ctx->frameCapacity) {
        // Capacity grows 32, 48, 72 and so on.
        uint32_t cap = ctx->frameCapacity == 0 ? 32 : ctx->frameCapacity * 3 / 2;
        uint32_t *grown = nullptr;
        if (tavu_sftp_malloc(&grown, static_cast<size_t>(cap) * sizeof(uint32_t)) != 0) {
            ctx->errStack++;
            return;
        }
        if (ctx->frameDepth > 0)
            tavu_sftp_memcpy(grown, ctx->frameIndexes, static_cast<size_t>(ctx->frameDepth) * sizeof(uint32_t));
        tavu_sftp_free(ctx->frameIndexes);
        ctx->frameIndexes = grown;
        ctx->frameCapacity = cap;
    }
    ctx->frameIndexes[ctx->frameDepth++] = ctx->used;
}

void Tavu_XTAVU_XBN_CTX_end(Tavu_XTAVU_XBN_CTX *ctx) {
    if (ctx->errStack != 0) {
        ctx->errStack--;
        return;
    }
    if (ctx->frameDepth == 0) return; // no frame open: nothing to close
    uint32_t saved = ctx->frameIndexes[--ctx->frameDepth];
    if (saved < ctx->used) poolRelease(ctx, ctx->used - saved);
    ctx->used = saved;
    // A failed request spoils only its own frame; the enclosing one may ask again.
    ctx->tooMany = 0;
}

Tavu_XTAVU_XBIGNUM *Tavu_XTAVU_XBN_CTX_get(Tavu_XTAVU_XBN_CTX *ctx) {
    if (ctx->errStack != 0 || ctx->tooMany != 0) return nullptr;
    Tavu_XTAVU_XBIGNUM *ret = poolGet(ctx);
    if (ret == nullptr) {
        // Later requests in this frame now fail too, so testing the last of several numbers is
        // enough.
        ctx->tooMany = 1;
        return nullptr;
    }
    // A reused slot still holds its former value.
    Tavu_XTAVU_XBN_zero(ret);
    ctx->used++;
    return ret;
}

// Result blocks for the multiple-file tests: caller storage of a chosen
// capacity and path size installed in a context, and the entries taken out
// of it as plain records.
#ifndef TAVU_TESTS_SFTP_RESULT_BLOCKS_H
#define TAVU_TESTS_SFTP_RESULT_BLOCKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sftp/tavu_sftp_memblock.h"

namespace tavu_test {

// A copy of one attribute entry that owns its path, so it stays usable whatever later happens to
// the block.
struct AttrResult {
    uint32_t code;
    uint32_t index;
    tavu_sftp_attrs attrs;
    std::string path;
};

struct StatusResult {
    uint32_t code;
    uint32_t index;
    std::string path;
};

// Owns the storage that the context writes its results into, but not the context. It must
// therefore outlive every use the context makes of the blocks.
class ResultBlocks {
  public:
    // Each block holds capacity times entry size, and the entry size depends on pathSize. The cast
    // makes the product a size_t. The vectors are sized before the body runs, so the pointers
    // handed over are final.
    ResultBlocks(tavu_sftp_ctx *ctx, uint32_t attrCapacity, uint32_t statusCapacity, uint32_t pathSize)
        : ctx_(ctx), attr_(static_cast<size_t>(attrCapacity) * tavu_sftp_attr_entry_size(pathSize)),
          status_(static_cast<size_t>(statusCapacity) * tavu_sftp_status_entry_size(pathSize)) {
        EXPECT_EQ(0, tavu_sftp_set_memory_blocks(ctx, attr_.data(), status_.data(), attrCapacity, statusCapacity,
                                                 pathSize));
    }

    // Pops until the context returns null, which empties it: a second call straight after gives an
    // empty vector.
    std::vector<AttrResult> takeAttrs() {
        std::vector<AttrResult> out;
        while (tavu_sftp_attr_entry *e = tavu_sftp_pop_attr_entry(ctx_))
            out.push_back({e->code, e->input_index, e->attrs, tavu_sftp_attr_entry_path(e)});
        return out;
    }
    std::vector<StatusResult> takeStatus() {
        std::vector<StatusResult> out;
        while (tavu_sftp_status_entry *e = tavu_sftp_pop_status_entry(ctx_))
            out.push_back({e->code, e->input_index, tavu_sftp_status_entry_path(e)});
        return out;
    }

  private:
    tavu_sftp_ctx *ctx_;
    std::vector<uint8_t> attr_;
    std::vector<uint8_t> status_;
};

} // namespace tavu_test

#endif

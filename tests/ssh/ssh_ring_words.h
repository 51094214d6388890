// The calling thread's error words, newest first, as the tests compare them.
#ifndef TAVU_TESTS_SSH_RING_WORDS_H
#define TAVU_TESTS_SSH_RING_WORDS_H

#include <vector>

#include "ssh/tavu_ssh_error.h"

inline std::vector<uint32_t> ringWords() {
    uint32_t out[TAVU_SSH_ERR_RING_SIZE] = {};
    tavu_ssh_error_get_all(out);
    std::vector<uint32_t> words;
    for (uint32_t w : out)
        if (w != 0) words.push_back(w);
    return words;
}

#endif

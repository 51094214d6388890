// Channel records for tests of the layers below the channel operations: a
// started "sftp"-like channel linked into a session's list.
#ifndef TAVU_TEST_SSH_TEST_CHANNELS_H
#define TAVU_TEST_SSH_TEST_CHANNELS_H

#include <gtest/gtest.h>

#include <vector>

#include "ssh/tavu_ssh_channel_int.h"

namespace tavu_test {

class TestChannels {
  public:
    ~TestChannels() { clear(nullptr); }
    // A channel with local id id (remote id 100 + id), 1 GiB windows and
    // 32768-byte packets, appended to the session's list.
    tavu_ssh_channel_ctx *add(tavu_ssh_session_ctx *s, uint32_t id) {
        tavu_ssh_channel_ctx *c = nullptr;
        EXPECT_EQ(0, tavu_sftp_calloc(&c, 1, sizeof *c));
        EXPECT_EQ(0, tavu_sftp_calloc(&c->queue, 1, sizeof *c->queue));
        c->session = s;
        c->local_id = c->local_id_copy = id;
        c->remote_id = 100 + id;
        c->state = TAVU_SSH_CHANNEL_SUBSYSTEM_STARTED;
        c->local_max_packet = 32768;
        c->local_window_size = c->local_window_remaining = 1024u << 20;
        c->remote_max_packet = 32768;
        c->prev = s->channels->last;
        if (s->channels->last != nullptr)
            s->channels->last->next = c;
        else
            s->channels->first = c;
        s->channels->last = c;
        all_.push_back(c);
        return c;
    }
    // Frees the channels and empties the session's list (when given).
    void clear(tavu_ssh_session_ctx *s) {
        for (tavu_ssh_channel_ctx *c : all_) {
            tavu_ssh_channel_empty_queue(c);
            tavu_sftp_free(c->queue);
            tavu_sftp_free(c->data.data); // grown by the channel reads of a test
            tavu_sftp_free(c);
        }
        all_.clear();
        if (s != nullptr && s->channels != nullptr) s->channels->first = s->channels->last = nullptr;
    }

  private:
    std::vector<tavu_ssh_channel_ctx *> all_;
};

} // namespace tavu_test

#endif

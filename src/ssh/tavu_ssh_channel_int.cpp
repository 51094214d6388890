// Channel list and queues.
#include "ssh/tavu_ssh_channel_int.h"

#include "ssh/tavu_ssh_log.h"

tavu_ssh_channel_ctx *tavu_ssh_channel_find(tavu_ssh_session_ctx *session, uint32_t localId) {
    if (session == nullptr || session->channels == nullptr) return nullptr;
    for (tavu_ssh_channel_ctx *c = session->channels->first; c != nullptr; c = c->next)
        if (c->local_id == localId) return c;
    return nullptr;
}

void tavu_ssh_channel_empty_queue(tavu_ssh_channel_ctx *channel) {
    if (channel == nullptr || channel->queue == nullptr) return;
    tavu_ssh_channel_packet *p = channel->queue->first;
    while (p != nullptr) {
        tavu_ssh_channel_packet *next = p->next;
        tavu_sftp_free(p->msg);
        tavu_sftp_free(p);
        p = next;
    }
    channel->queue->first = channel->queue->last = nullptr;
}

void tavu_ssh_channel_cleanup(tavu_ssh_session_ctx *session) {
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Entered to remove packet brigade for the channels");
    if (session->channels != nullptr) {
        tavu_ssh_channel_ctx *c = session->channels->first;
        while (c != nullptr) {
            tavu_ssh_channel_ctx *next = c->next;
            tavu_ssh_channel_empty_queue(c);
            c->state = TAVU_SSH_CHANNEL_CLOSED;
            c->session = nullptr;
            c->next = c->prev = nullptr;
            c = next;
        }
        session->channels->first = session->channels->last = nullptr;
    }
    TAVU_SSH_LOG(TAVU_SSH_LOG_INFO, "Packet brigade for the channels removed successfully");
}

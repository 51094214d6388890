// Connection statistics by session id.
#include "api/tavu_sftp_statistics_wrp_impl.h"

#include "api/tavu_sftp_api_error_codes.h"
#include "api/tavu_sftp_globalctx_wrp_impl.h"
#include "api/tavu_sftp_lock.h"
#include "api/tavu_sftp_session_wrp_impl.h"
#include "ssh/tavu_ssh_error.h"
#include "ssh/tavu_ssh_log.h"

// Answers a statistics query for one session and turns its byte and clock words into rates.
// getConnStatistics keeps the process lock from the registry lookup to the last field, copies the
// counters into a local snapshot, has computeRates work on that copy, and then adds the server's
// port and address.
void computeRates(const SFTP_StatisticsSnapshot &s, float *uploadRate, float *downloadRate) {
    if (s.startClock == 0) {
        *uploadRate = 0.0f;
        *downloadRate = 0.0f;
        return;
    }
    uint32_t seconds = s.latestClock - s.startClock;
    // With 8192 bytes sent between clock 100 and clock 104 this gives 8.0, which the division by 4
    // seconds below makes 2.0.
    double up = static_cast<uint32_t>(s.latestSent - s.startSent) / 1024.0;
    double down = static_cast<uint32_t>(s.latestReceived - s.startReceived) / 1024.0;
    if (seconds >= 1) {
        up /= seconds;
        down /= seconds;
    }
    *uploadRate = static_cast<float>(up);
    *downloadRate = static_cast<float>(down);
}

int SFTP_Statistics_Wrp_Impl::getConnStatistics(uint32_t sessionId, SFTP_ConnStatistics *stats) {
    SFTP_LockGuard guard(SFTP_getProcessLock());
    if (guard.acquire() != 0 || !isLibraryInitialised()) return -1;
    try {
        SFTP_GlobalCtx_Wrp_Impl *ctx = SFTP_GlobalCtx_Wrp_Impl::getInstance();
        SFTP_Session_Wrp_Impl *session = nullptr;
        // The return value is not looked at; the test below relies on session still being null
        // when the id is unknown.
        if (ctx != nullptr) ctx->findSession(sessionId, &session);
        SFTP_StatisticsSnapshot snap;
        if (session == nullptr || stats == nullptr || session->takeStatisticsSnapshot(&snap) != 0) {
            // Drops older errors so that the one pushed next stands alone.
            tavu_ssh_error_clear();
            tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_INVALID_INPUT);
            TAVU_SSH_LOG(TAVU_SSH_LOG_ERROR, "API : getConnStatistics - Invalid Input");
            return -1;
        }
        stats->bytesSent = snap.latestSent;
        stats->bytesReceived = snap.latestReceived;
        computeRates(snap, &stats->uploadRate, &stats->downloadRate);
        stats->serverPort = session->getServerPortLocked();
        stats->serverIP = session->getServerIPLocked();
        stats->sessionId = sessionId;
        return 0;
    } catch (...) {
        TAVU_SSH_LOG(TAVU_SSH_LOG_FATAL, "EXCEPTION in getConnStatistics");
        tavu_sftp_api_push_error(TAVU_SFTP_API_ERR_EXCEPTION);
        return -1;
    }
}

// The statistics object: byte counts and the rates of the command in
// progress of any session, found by its id in the global context's registry.
#ifndef TAVU_SFTP_STATISTICS_WRP_IMPL_H
#define TAVU_SFTP_STATISTICS_WRP_IMPL_H

#include <cstdint>

#include "tavu_sftp_statistics_wrp.h"

struct SFTP_StatisticsSnapshot;

class SFTP_Statistics_Wrp_Impl : public SFTP_Statistics_Wrp {
  public:
    int getConnStatistics(uint32_t sessionId, SFTP_ConnStatistics *stats) override;
};

// Kilobytes per second between the start and latest words of a snapshot:
// 0 while no command runs (start clock 0); a command shorter than a second
// counts as one second. The differences are taken modulo 2^32.
void computeRates(const SFTP_StatisticsSnapshot &s, float *uploadRate, float *downloadRate);

#endif

// Connection statistics of any session by its id (SFTP_Session_Wrp::
// getSessionId). Made by SFTP_getStatistics, freed by SFTP_freeStatistics;
// it may be used while the session runs a command on another thread.
#ifndef TAVU_SFTP_STATISTICS_WRP_H
#define TAVU_SFTP_STATISTICS_WRP_H

#include <cstdint>

#include "tavu_sftp_api_types.h"

class SFTP_Statistics_Wrp {
  public:
    // Fills *stats: byte counts of the session's connection, the rates of
    // the command in progress (0 between commands), the server and the id.
    // 0, or -1: 0x640015 for an unknown id; nothing to read when the library
    // is not initialised.
    virtual int getConnStatistics(uint32_t sessionId, SFTP_ConnStatistics *stats) = 0;
    virtual ~SFTP_Statistics_Wrp() {}
};

#endif

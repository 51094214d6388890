// Stand-ins for the system DLL's ten functions and one more: the export
// check must refuse every DLL built from these with a wrong export table.
#define TAVU_PROBE(name) \
    extern "C" int name(void) { return 0; }
TAVU_PROBE(SFTP_initLibrary)
TAVU_PROBE(SFTP_finiLibrary)
TAVU_PROBE(SFTP_getGlobalCTX)
TAVU_PROBE(SFTP_getErrorDesc)
TAVU_PROBE(SFTP_getVersion)
TAVU_PROBE(SFTP_getNewSession)
TAVU_PROBE(SFTP_getStatistics)
TAVU_PROBE(SFTP_getLastError)
TAVU_PROBE(SFTP_freeSession)
TAVU_PROBE(SFTP_freeStatistics)
TAVU_PROBE(SFTP_extra)

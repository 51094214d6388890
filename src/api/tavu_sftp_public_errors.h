// Public error codes for the caller: the English description of each public
// code, the map from internal reason codes (the low 16 bits of an error
// word) to public ones, and the reading of the calling thread's last public
// error from its error ring. The global context owns one SFTP_ErrorTables,
// loaded at library initialisation and emptied at shutdown.
#ifndef TAVU_SFTP_PUBLIC_ERRORS_H
#define TAVU_SFTP_PUBLIC_ERRORS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tavu_sftp_api_errors.h"
#include "tavu_sftp_strings.h"

struct SFTP_ErrorDescRow {
    uint32_t publicCode;
    const char *text;
};

struct SFTP_ErrorMapRow {
    uint32_t internalCode;
    uint32_t publicCode;
};

// The constant tables the maps are filled from, in table order.
extern const SFTP_ErrorDescRow SFTP_ERROR_DESC_ROWS[];
extern const size_t SFTP_ERROR_DESC_ROW_COUNT;
extern const SFTP_ErrorMapRow SFTP_ERROR_MAP_ROWS[];
extern const size_t SFTP_ERROR_MAP_ROW_COUNT;
// The public codes of every other code the library pushes, read only when
// no word on the ring has a code of the map above.
extern const SFTP_ErrorMapRow SFTP_ERROR_FALLBACK_ROWS[];
extern const size_t SFTP_ERROR_FALLBACK_ROW_COUNT;

class SFTP_ErrorTables {
  public:
    // Fills both maps from the constant tables, in table order; a key met
    // again keeps its first row. May throw std::bad_alloc.
    void load();
    // Empties both maps.
    void clear();
    // The description, or "Unknown" for a code without one.
    SFTP_String getErrorDescription(uint32_t publicCode) const;
    // The public code of an internal one, or the argument itself.
    uint32_t mapToPublicError(uint32_t internalCode) const;
    // The fallback public code of an internal one, or 0.
    uint32_t mapToFallbackError(uint32_t internalCode) const;

  private:
    std::map<uint32_t, std::string> descriptions_;
    std::map<uint32_t, uint32_t> codeMap_;
    std::map<uint32_t, uint32_t> fallbackMap_;
};

// Pops the calling thread's error words, newest first, until one maps to a
// public code or the ring is empty; the words popped are gone. Stores the
// last popped reason code in *lastInternal and returns its public code.
// When no word maps, the newest word with a fallback code gives the result
// (and *lastInternal); 0 when there is none either (only pending words, or
// an empty ring). Without tables: 0, and nothing is popped.
uint32_t popLastPublicError(const SFTP_ErrorTables *tables, uint32_t *lastInternal);

#endif

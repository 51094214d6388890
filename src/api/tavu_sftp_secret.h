// Wiping of secret texts (passwords, passphrases, key file names) held in
// SFTP_String objects before they are replaced or dropped.
#ifndef TAVU_SFTP_SECRET_H
#define TAVU_SFTP_SECRET_H

#include <cstdint>

#include "crypto/common/sec_common.h"
#include "tavu_sftp_strings.h"

inline void wipeSecretText(SFTP_String &text) {
    SEC_cleanse(text.data(), static_cast<uint32_t>(text.length()));
    text.wipe();
}

// Wipes a secret copy on every way out of a scope.
struct SFTP_WipeOnExit {
    SFTP_String &text;
    ~SFTP_WipeOnExit() { wipeSecretText(text); }
};

#endif

// Long-listing lines of the listing records.
#include "api/tavu_sftp_long_listing.h"

#include <string>

#include "api/tavu_sftp_wrapper_util.h"
#include "tavu_sftposal.h"

namespace {

// Ties the file type bits of a mode to the listing letter and the type code. The code is a digit
// character, so '1' is stored as 0x31, not as 1.
struct TypeRow {
    uint32_t bits;
    char letter;
    uint8_t code;
};

const TypeRow kTypes[] = {
    {0x8000, '-', '1'}, {0x4000, 'd', '2'}, {0xA000, 'l', '3'}, {0xC000, 's', '6'},
    {0x2000, 'c', '7'}, {0x6000, 'b', '8'}, {0x1000, 'p', '9'},
};

// Returns null when the type bits match no row, as for 0x1A4, which has permissions but no type;
// callers then use '?' or '5'.
const TypeRow *typeRow(uint32_t permissions) {
    for (const TypeRow &r : kTypes)
        if ((permissions & 0xF000) == r.bits) return &r;
    // The whole four-bit field is compared above, since the values share bits: 0xC000 and 0x6000
    // both contain 0x4000.
    return nullptr;
}

// Month names of the C locale, whatever locale the application chose.
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The ten mode characters: type letter and the three classes.
void modeText(uint32_t mode, char out[11]) {
    const TypeRow *r = typeRow(mode);
    out[0] = r != nullptr ? r->letter : '?';
    out[1] = (mode & 0x100) ? 'r' : '-';
    out[2] = (mode & 0x80) ? 'w' : '-';
    // The set-user-ID bit shares this place with execute: 's' when both are set, 'S' without
    // execute. So 0x89ED gives "-rwsr-xr-x". Set-group-ID and the sticky bit work alike below.
    out[3] = (mode & 0x800) ? ((mode & 0x40) ? 's' : 'S') : ((mode & 0x40) ? 'x' : '-');
    out[4] = (mode & 0x20) ? 'r' : '-';
    out[5] = (mode & 0x10) ? 'w' : '-';
    out[6] = (mode & 0x400) ? ((mode & 0x8) ? 's' : 'S') : ((mode & 0x8) ? 'x' : '-');
    out[7] = (mode & 0x4) ? 'r' : '-';
    out[8] = (mode & 0x2) ? 'w' : '-';
    out[9] = (mode & 0x200) ? ((mode & 0x1) ? 't' : 'T') : ((mode & 0x1) ? 'x' : '-');
    out[10] = 0;
}

} // namespace

uint8_t tavu_listing_type_code(uint32_t permissions) {
    const TypeRow *r = typeRow(permissions);
    return r != nullptr ? r->code : '5';
}

// Works from the first character of a listing line. Letters without a case of their own, 's' and
// 'p' among them, give '5'.
uint8_t tavu_listing_type_code_from_letter(char first) {
    switch (first) {
    case '-': return '1';
    case 'd': return '2';
    case 'l': return '3';
    case 'c': return '7';
    case 'b': return '8';
    default: return '5';
    }
}

struct tm *tavu_listing_time(uint32_t seconds, struct tm *out) {
    convertTimeToTm(seconds, out);
    return out;
}

void tavu_listing_store_long_name(SFTP_FileAttr &attrs, const char *text, size_t len) {
    if (text == nullptr) len = 0;
    // Longer text is cut without an error to TAVU_LONG_NAME_SIZE - 1 characters.
    if (len > TAVU_LONG_NAME_SIZE - 1) len = TAVU_LONG_NAME_SIZE - 1;
    attrs.longName = SFTP_String(text, len);
}

// Fills both the long name and the type of the entry from its other attributes; the entry's name
// itself is not changed.
void formatLongListing(int form, SFTP_DirEntry &entry) {
    SFTP_FileAttr &a = entry.attributes;
    char mode[11];
    modeText(a.permissions, mode);
    struct tm t;
    tavu_listing_time(a.modifyTimeLow, &t);
    char date[64];
    if (tavu_sftp_snprintf(date, sizeof date, "%s %02d %d %02d:%02d", kMonths[t.tm_mon % 12], t.tm_mday,
                           t.tm_year + 1900, t.tm_hour, t.tm_min) < 0)
        date[0] = 0;
    // Everything but the name has a bounded width (at most about 70
    // characters), so only the name can be cut.
    char head[128];
    int n;
    // Only the remote form shows the owner and group. Mode 0x81A4, owner 0, group 0 and size 512
    // start the line with "-rw-r--r-- 0   0   512", then the date and the name.
    if (form == TAVU_LISTING_REMOTE)
        n = tavu_sftp_snprintf(head, sizeof head, "%s %-4u%-4u%-4u    %s  ", mode, a.uid, a.gid, a.sizeLow, date);
    else
        n = tavu_sftp_snprintf(head, sizeof head, "%s %-12u%s  ", mode, a.sizeLow, date);
    // A failed format leaves only the name in the line; a negative count would become a huge size
    // in the casts below.
    if (n < 0) n = 0;
    size_t nameLen = static_cast<size_t>(entry.name.length());
    // The subtraction is unsigned, so the head must stay within TAVU_LONG_NAME_SIZE - 1; keep that
    // true when widening the formats.
    size_t room = TAVU_LONG_NAME_SIZE - 1 - static_cast<size_t>(n);
    if (nameLen > room) nameLen = room;
    std::string line(head, static_cast<size_t>(n));
    line.append(entry.name.c_str(), nameLen);
    a.longName = SFTP_String(line.data(), line.size());
    a.type = tavu_listing_type_code(a.permissions);
}

// The long-listing line of a listing record, the file-type code, and the
// time conversion the line's date uses. Every text that ends up in a
// record's long name (the line built here, or a server's own long name) is
// cut to the record's size, whatever its length.
#ifndef TAVU_SFTP_LONG_LISTING_H
#define TAVU_SFTP_LONG_LISTING_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "tavu_sftp_api_types.h"

// Forms of the line: local attributes (size and date) or a remote file's
// attributes (uid, gid, size and date).
enum { TAVU_LISTING_LOCAL = 0, TAVU_LISTING_REMOTE = 1 };

// Size of a record's long name, terminating zero included: a long name holds
// at most TAVU_LONG_NAME_SIZE - 1 characters.
constexpr size_t TAVU_LONG_NAME_SIZE = 4096;

// The SFTP file type as a character for the type field: '1' regular, '2'
// directory, '3' symbolic link, '6' socket, '7' character device, '8' block
// device, '9' FIFO, '5' anything else.
uint8_t tavu_listing_type_code(uint32_t permissions);
// The type code from the first character of a server's long name ('-' '1',
// 'd' '2', 'l' '3', 'c' '7', 'b' '8'), '5' for any other.
uint8_t tavu_listing_type_code_from_letter(char first);

// Builds the line from entry.attributes and entry.name, writes the type code
// into the attributes' type field and stores the line, cut to the record's
// size, as their long name. form: TAVU_LISTING_LOCAL or TAVU_LISTING_REMOTE.
void formatLongListing(int form, SFTP_DirEntry &entry);

// Stores len bytes of a server's text as the record's long name, cut to the
// record's size.
void tavu_listing_store_long_name(SFTP_FileAttr &attrs, const char *text, size_t len);

// The listing's broken-down time of seconds since 1970-01-01 (convertTimeToTm);
// returns out.
struct tm *tavu_listing_time(uint32_t seconds, struct tm *out);

#endif

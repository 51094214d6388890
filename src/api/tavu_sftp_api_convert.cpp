// Conversions between the SFTP client's records and the public ones.
#include "api/tavu_sftp_api_convert.h"

void convertAttributes(const tavu_sftp_attrs &in, SFTP_FileAttr &out) {
    out = SFTP_FileAttr();
    out.flags = in.flags;
    out.sizeHigh = in.size_high;
    out.sizeLow = in.size_low;
    out.uid = in.uid;
    out.gid = in.gid;
    out.permissions = in.permissions;
    out.accessTimeHigh = 0;
    out.accessTimeLow = in.atime_low;
    out.modifyTimeHigh = 0;
    out.modifyTimeLow = in.mtime_low;
}

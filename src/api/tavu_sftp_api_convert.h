// Conversions between the public containers and the standard ones that the
// public API keeps inside.
#ifndef TAVU_SFTP_API_CONVERT_H
#define TAVU_SFTP_API_CONVERT_H

#include <cstdint>
#include <vector>

#include "sftp/tavu_sftp_context.h"
#include "tavu_sftp_api_types.h"

// Capacity = the list's length, then the elements appended in order. May
// throw SFTP_BadAlloc.
template <class T> void fromStdVector(const std::vector<T> &in, SFTP_Vector<T> &out) {
    if (in.size() > UINT32_MAX) throw SFTP_BadAlloc();
    out.resize(static_cast<uint32_t>(in.size()));
    for (const T &e : in) out.addElement(e);
}

// Appends the elements 0 .. size-1 to out, in order.
template <class T> void toStdVector(const SFTP_Vector<T> &in, std::vector<T> &out) {
    T e;
    for (uint32_t i = 0; i < in.getSize(); i++) {
        in.getElement(e, i);
        out.push_back(e);
    }
}

// A public attribute record from the SFTP client's decoded attributes: the
// version 3 words copied as they stand, whatever the flags say (the time
// high words 0); the type, the long name and every other field 0 or empty.
void convertAttributes(const tavu_sftp_attrs &in, SFTP_FileAttr &out);

#endif

// Conversions between the public containers and the standard ones that the
// public API keeps inside.
#ifndef TAVU_SFTP_API_CONVERT_H
#define TAVU_SFTP_API_CONVERT_H

#include <cstdint>
#include <vector>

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

#endif

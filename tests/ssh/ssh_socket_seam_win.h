// The seam's way to the OS layer's own functions on Windows: the test
// program's definitions take the place of the import library's, and the
// OS layer's DLL still exports its own.
#ifndef TAVU_TEST_SSH_SOCKET_SEAM_WIN_H
#define TAVU_TEST_SSH_SOCKET_SEAM_WIN_H

#include <windows.h>

#include <gtest/gtest.h>

namespace tavu_test {

template <class Fn> Fn realOsal(const char *name) {
    HMODULE osal = GetModuleHandleA("tavu_sftposal.dll");
    FARPROC f = osal != nullptr ? GetProcAddress(osal, name) : nullptr;
    if (f == nullptr) ADD_FAILURE() << "the OS layer's " << name << " is not found";
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(f));
}

} // namespace tavu_test

#endif

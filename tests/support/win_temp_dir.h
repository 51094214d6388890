// A fresh folder below the Windows temporary folder (GetTempPath) for the
// Windows-only tests, removed with all it holds at the end of the scope.
// Paths are UTF-8 with the drive letter and '\' as the system gives them.
#ifndef TAVU_TESTS_SUPPORT_WIN_TEMP_DIR_H
#define TAVU_TESTS_SUPPORT_WIN_TEMP_DIR_H

#include <windows.h>

#include <atomic>
#include <string>

namespace tavu_test {

inline std::wstring widen(const std::string &utf8) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n - 1) : 0, L'\0');
    if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
    return w;
}

inline std::string narrow(const std::wstring &wide) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &s[0], n, nullptr, nullptr);
    return s;
}

// Removes a file or a folder and everything below it.
inline void removeTree(const std::wstring &path) {
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return;
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW e;
    HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &e);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = e.cFileName;
            if (n != L"." && n != L"..") removeTree(path + L"\\" + n);
        } while (::FindNextFileW(h, &e));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(path.c_str());
}

class WinTempDir {
  public:
    explicit WinTempDir(const char *prefix) {
        static std::atomic<unsigned> serial{0};
        wchar_t base[MAX_PATH + 1];
        DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
        std::wstring dir(base, n);
        if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
        for (int tries = 0; tries < 100 && wide_.empty(); tries++) {
            std::wstring cand = dir + L"\\" + widen(prefix) + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                std::to_wstring(serial.fetch_add(1));
            if (::CreateDirectoryW(cand.c_str(), nullptr)) wide_ = cand;
        }
        path_ = narrow(wide_);
    }
    ~WinTempDir() {
        if (!wide_.empty()) removeTree(wide_);
    }
    WinTempDir(const WinTempDir &) = delete;
    WinTempDir &operator=(const WinTempDir &) = delete;

    // Empty when no folder could be made.
    const std::string &path() const { return path_; }
    const std::wstring &wide() const { return wide_; }
    // The folder's path and a name below it, joined by '\'.
    std::string operator/(const std::string &name) const { return path_ + "\\" + name; }

  private:
    std::wstring wide_;
    std::string path_;
};

} // namespace tavu_test

#endif

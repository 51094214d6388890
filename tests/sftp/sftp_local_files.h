// Local files of the transfer tests, written and read through the C++
// library (not through the code under test).
#ifndef TAVU_TESTS_SFTP_LOCAL_FILES_H
#define TAVU_TESTS_SFTP_LOCAL_FILES_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"

namespace tavu_test {

inline void putFile(const std::string &path, const Bytes &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}
inline Bytes getFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline bool exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace tavu_test

#endif

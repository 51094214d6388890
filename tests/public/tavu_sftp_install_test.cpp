// The installed tree alone is enough for an application: the project is
// installed into a temporary prefix and a small program is built against it,
// once through find_package(tavu_sftp) and once through pkg-config, linking
// only what an application links, and run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace {

// Each test works on an install of its own: SetUp asks for a temporary folder, installs the build
// tree below it and writes kProgram as app/main.cpp, and TearDown deletes it all. One test only
// looks at which files are there. The other two compile main.cpp, each in its own way, and pass
// the binary to expectRuns, which compares its output with kExpected. A change to the printf in
// kProgram therefore needs the same change in kExpected.
const char kProgram[] = R"CPP(
#include <cstdio>
#include <cstring>
#include "tavu_sftp.h"
int main() {
    if (SFTP_initLibrary() != 0) return 1;
    SFTP_Session_Wrp *s = SFTP_getNewSession();
    if (s == nullptr) return 2;
    if (s->setCompression(12) != -1 || SFTP_getLastError() != SFTP_ERR_INVALID_INPUT_PARAMETER) return 3;
    SFTP_Vector<int> ciphers = s->getCipher();
    SFTP_String desc = SFTP_getErrorDesc(SFTP_ERR_INVALID_INPUT);
    std::printf("%s|%u|%s\n", SFTP_getVersion(), ciphers.getSize(), desc.c_str());
    SFTP_freeSession(s);
    SFTP_finiLibrary();
    return 0;
}
)CPP";

// The stream is closed, and so flushed, when f goes out of scope, so the text is on disk before a
// compiler is started on it.
void writeText(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Version, number of ciphers a new session offers and description of SFTP_ERR_INVALID_INPUT,
// joined by bars as the printf does. A changed default cipher list alters the 5.
const char kExpected[] = "QEX 3.3.18 build 123.10|5|The user has given the invalid input\n";

class InstallTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = tavu_test::makeTempDir("tavu_install_");
        prefix_ = dir_ + "/prefix";
        std::string out;
        // The paths stand in single quotes so that a space in them does not split the argument,
        // and 2>&1 puts the error text into out for the failure message.
        ASSERT_EQ(0, tavu_test::runCommand(std::string("'") + TAVU_CMAKE_COMMAND + "' --install '" +
                                               TAVU_BUILD_DIR + "' --prefix '" + prefix_ + "' 2>&1",
                                           &out))
            << out;
        std::filesystem::create_directories(dir_ + "/app");
        writeText(dir_ + "/app/main.cpp", kProgram);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The installed library folder (lib, or lib64 on some systems).
    std::string libDir() const {
        // Looks for the .pc file and not just the folder, since a folder of either name can exist
        // without holding the library.
        for (const char *d : {"lib", "lib64"})
            if (std::filesystem::exists(prefix_ + "/" + d + "/pkgconfig/tavu_sftp.pc")) return prefix_ + "/" + d;
        return prefix_ + "/lib";
    }

    // The installed libraries lie outside the loader's usual folders, so LD_LIBRARY_PATH has to
    // name them. Error output is captured too, so even one extra warning line makes the comparison
    // fail.
    void expectRuns(const std::string &program) {
        std::string out;
        ASSERT_EQ(0, tavu_test::runCommand("LD_LIBRARY_PATH='" + libDir() + "' '" + program + "' 2>&1", &out)) << out;
        EXPECT_EQ(kExpected, out);
    }

    std::string dir_, prefix_;
};

TEST_F(InstallTest, HeadersLibrariesAndPackageFilesAreInstalled) {
    for (const char *h : {"tavu_sftp.h", "tavu_sftp_interface_functions_wrp.h", "tavu_sftp_session_wrp.h",
                          "tavu_sftp_statistics_wrp.h", "tavu_sftp_globalctx_wrp.h", "tavu_sftp_api_types.h",
                          "tavu_sftp_api_errors.h", "tavu_sftp_strings.h", "tavu_sftposal.h"})
        EXPECT_TRUE(std::filesystem::exists(prefix_ + "/include/tavu_sftp/" + h)) << h;
    for (const char *l : {"libtavu_sftp.so", "libtavu_sftp_strings.so", "libtavu_sftposal.so"})
        EXPECT_TRUE(std::filesystem::exists(libDir() + "/" + l)) << l;
    EXPECT_TRUE(std::filesystem::exists(libDir() + "/cmake/tavu_sftp/tavu_sftpConfig.cmake"));
    // Nothing of the inside: no static subsystem libraries, no private headers.
    EXPECT_FALSE(std::filesystem::exists(libDir() + "/libtavu_api.a"));
    EXPECT_FALSE(std::filesystem::exists(prefix_ + "/include/tavu_sftp/api"));
}

TEST_F(InstallTest, ProgramBuiltWithFindPackage) {
    writeText(dir_ + "/app/CMakeLists.txt",
                             "cmake_minimum_required(VERSION 3.25)\n"
                             "project(app LANGUAGES CXX)\n"
                             "set(CMAKE_CXX_STANDARD 20)\n"
                             "find_package(tavu_sftp 3 REQUIRED)\n"
                             "add_executable(app main.cpp)\n"
                             "target_link_libraries(app PRIVATE tavu_sftp::tavu_sftp)\n");
    std::string out;
    // The source tree is out of reach: only the prefix is searched.
    ASSERT_EQ(0, tavu_test::runCommand(std::string("'") + TAVU_CMAKE_COMMAND + "' -S '" + dir_ + "/app' -B '" + dir_ +
                                           "/app/build' -DCMAKE_PREFIX_PATH='" + prefix_ +
                                           "' -DCMAKE_CXX_COMPILER='" + TAVU_CXX_COMPILER + "' -DCMAKE_CXX_FLAGS='" +
                                           TAVU_SANITIZE_FLAGS + "' -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF 2>&1 && '" +
                                           TAVU_CMAKE_COMMAND + "' --build '" + dir_ + "/app/build' 2>&1",
                                       &out))
        << out;
    expectRuns(dir_ + "/app/build/app");
}

TEST_F(InstallTest, ProgramBuiltWithPkgConfig) {
    std::string out;
    // Error output is not merged here, because out is compared with the exact version text below.
    ASSERT_EQ(0, tavu_test::runCommand("PKG_CONFIG_PATH='" + libDir() + "/pkgconfig' pkg-config --modversion tavu_sftp",
                                       &out))
        << out;
    EXPECT_EQ("3.3.18\n", out);
    // The $(...) stays unquoted so that the shell splits the flags into separate arguments. It
    // comes after main.cpp because a linker may drop libraries named before the code that needs
    // them.
    ASSERT_EQ(0, tavu_test::runCommand(std::string("'") + TAVU_CXX_COMPILER + "' -std=c++20 " + TAVU_SANITIZE_FLAGS +
                                           " '" + dir_ + "/app/main.cpp' -o '" + dir_ + "/app/app_pc' $(PKG_CONFIG_PATH='" +
                                           libDir() + "/pkgconfig' pkg-config --cflags --libs tavu_sftp) 2>&1",
                                       &out))
        << out;
    expectRuns(dir_ + "/app/app_pc");
}

} // namespace

// The Windows loader finds the ten entry points of tavu_sftp.dll by their
// plain names (and by no decorated one), and they work when called through
// the addresses it hands out.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char *const kExports[] = {
    "SFTP_initLibrary",   "SFTP_finiLibrary",   "SFTP_getGlobalCTX", "SFTP_getErrorDesc",
    "SFTP_getVersion",    "SFTP_getNewSession", "SFTP_getStatistics", "SFTP_getLastError",
    "SFTP_freeSession",   "SFTP_freeStatistics",
};

class SystemDll : public ::testing::Test {
  protected:
    void SetUp() override {
        dll_ = LoadLibraryA("tavu_sftp.dll");
        ASSERT_NE(nullptr, dll_) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override {
        if (dll_ != nullptr) FreeLibrary(dll_);
    }
    template <class F> F entry(const char *name) {
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(dll_, name)));
    }

    HMODULE dll_ = nullptr;
};

TEST_F(SystemDll, EveryEntryPointByItsPlainNameOnly) {
    for (const char *name : kExports) {
        EXPECT_NE(nullptr, entry<void (*)()>(name)) << name;
        // The decorations of __cdecl and __stdcall symbols.
        EXPECT_EQ(nullptr, entry<void (*)()>((std::string("_") + name).c_str())) << name;
        EXPECT_EQ(nullptr, entry<void (*)()>((std::string(name) + "@0").c_str())) << name;
        EXPECT_EQ(nullptr, entry<void (*)()>((std::string(name) + "@4").c_str())) << name;
    }
    // Nothing of the library's inside is reachable by name.
    EXPECT_EQ(nullptr, entry<void (*)()>("tavu_ssh_htonl"));
    EXPECT_EQ(nullptr, entry<void (*)()>("SEC_cleanse"));
}

TEST_F(SystemDll, EntryPointsWorkThroughTheLoadersAddresses) {
    auto version = entry<const char *(*)()>("SFTP_getVersion");
    auto init = entry<int (*)()>("SFTP_initLibrary");
    auto fini = entry<void (*)()>("SFTP_finiLibrary");
    auto lastError = entry<int (*)()>("SFTP_getLastError");
    ASSERT_NE(nullptr, version);
    ASSERT_NE(nullptr, init);
    ASSERT_NE(nullptr, fini);
    ASSERT_NE(nullptr, lastError);
    EXPECT_STREQ("QEX 3.3.18 build 123.10", version());
    EXPECT_EQ(-1, lastError());
    ASSERT_EQ(0, init());
    EXPECT_EQ(0, lastError());
    fini();
    EXPECT_EQ(-1, lastError());
}

} // namespace

// Vendor libraries: found by their vendor name in our own places only, bound by ordinal and by
// name, and refused whole when anything is missing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/vendor_library.h"
#include "support/fixture.h"

namespace {

const char *kAdapter = "ShoestringGPUSB_DLL.dll";

using ByteFn = unsigned char (*)();
using ResetFn = void (*)();
using PresentFn = void (*)(unsigned char);
using CallsFn = int (*)(int *, int);

// Serves as a non-null starting value for entry pointers: a pointer that is null after a failed
// Load must have been cleared by Load, not just left alone.
unsigned char Sentinel()
{
    return 99;
}

// Points the library search at the folder with the fake adapter library, and puts back the
// environment variable and working folder afterwards. Both belong to the whole process, so a
// change left behind would reach later tests.
class VendorLibraryTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        const char *old = getenv("QOR_VENDOR_LIB_DIR");
        // Unset and set to empty are different states, so this flag, not an empty m_oldEnv,
        // decides in TearDown whether the variable is set again or removed.
        m_hadEnv = old != nullptr;
        if (old)
            m_oldEnv = old;
        UseDir(QOR_FAKE_GPUSB_DIR);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_oldCwd = cwd;
    }
    void TearDown() override
    {
        if (m_hadEnv)
            setenv("QOR_VENDOR_LIB_DIR", m_oldEnv.c_str(), 1);
        else
            unsetenv("QOR_VENDOR_LIB_DIR");
        EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
        QorTest::TearDown();
    }
    // An empty name removes the variable instead of setting it to an empty string, which leaves
    // only the program's own lib folder to search.
    void UseDir(const std::string &dir)
    {
        if (dir.empty())
            unsetenv("QOR_VENDOR_LIB_DIR");
        else
            setenv("QOR_VENDOR_LIB_DIR", dir.c_str(), 1);
    }
    std::vector<int> Calls(CallsFn calls)
    {
        int buf[64];
        int n = calls(buf, 64);
        // The count is capped at the buffer size, so a longer record cannot lead to a read past
        // buf.
        return std::vector<int>(buf, buf + std::min(n, 64));
    }

private:
    bool m_hadEnv = false;
    std::string m_oldEnv;
    std::string m_oldCwd;
};

} // namespace

TEST_F(VendorLibraryTest, VendorNameBecomesSharedObjectAndOrdinalSymbols)
{
    // The extension is cut in either case, and a name without one stays whole.
    EXPECT_EQ(qor::VendorLibraryStem("INPOUT32.dll"), "INPOUT32");
    EXPECT_EQ(qor::VendorLibraryStem("INPOUT32.DLL"), "INPOUT32");
    EXPECT_EQ(qor::VendorLibraryStem("plain"), "plain");

    ByteFn ord1 = nullptr, ord12 = nullptr, ord15 = nullptr;
    ResetFn reset = nullptr;
    PresentFn present = nullptr;
    CallsFn calls = nullptr;
    qor::VendorLibrary lib;
    wxString reason;
    // An ordinal is looked up as the library's stem plus "_ord" and the number, so ordinal 1 here
    // is ShoestringGPUSB_DLL_ord1. Named entries are looked up as written.
    ASSERT_FALSE(lib.Load(kAdapter,
                          {qor::ByOrdinal(1, ord1), qor::ByOrdinal(12, ord12), qor::ByName("fake_gpusb_reset", reset),
                           qor::ByName("fake_gpusb_set_present", present), qor::ByName("fake_gpusb_calls", calls)},
                          reason))
        << reason;
    EXPECT_EQ(lib.Path(), std::string(QOR_FAKE_GPUSB_DIR) + "/libShoestringGPUSB_DLL.so");
    ASSERT_TRUE(ord1 && ord12 && reset && present && calls);

    // Clears the library's record of calls, so the list compared below starts here.
    reset();
    EXPECT_EQ(ord1(), 1);
    ord12();
    present(0);
    EXPECT_EQ(ord1(), 0);
    // Only the ordinal functions are recorded: ord1, ord12 and ord1 again give 1, 12, 1, while the
    // reset and the presence switch leave no trace.
    EXPECT_EQ(Calls(calls), (std::vector<int>{1, 12, 1}));

    // A second table for the same library binds against what is loaded.
    ASSERT_FALSE(lib.Load(kAdapter, {qor::ByOrdinal(15, ord15)}, reason)) << reason;
    ord15();
    EXPECT_EQ(Calls(calls).back(), 15);

    ByteFn other = nullptr;
    // A load that fails for another library must not unload the one lib already holds.
    EXPECT_TRUE(lib.Load("INPOUT32.dll", {qor::ByOrdinal(1, other)}, reason));
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(lib.IsLoaded()) << "the library in use stays loaded";
}

TEST_F(VendorLibraryTest, MissingEntryFailsTheWholeTable)
{
    // Ordinals 1 and 12 exist in this library and 3 does not. All three pointers must still end up
    // null, so no caller can work with half a table.
    ByteFn ord1 = &Sentinel, ord3 = &Sentinel, ord12 = &Sentinel;
    qor::VendorLibrary lib;
    wxString reason;
    EXPECT_TRUE(lib.Load(kAdapter, {qor::ByOrdinal(1, ord1), qor::ByOrdinal(3, ord3), qor::ByOrdinal(12, ord12)},
                         reason));
    EXPECT_TRUE(reason.Contains("ShoestringGPUSB_DLL_ord3")) << reason;
    EXPECT_TRUE(reason.Contains("missing")) << reason;
    EXPECT_EQ(ord1, nullptr);
    EXPECT_EQ(ord3, nullptr);
    EXPECT_EQ(ord12, nullptr);
    EXPECT_FALSE(lib.IsLoaded());

    ResetFn named = nullptr;
    EXPECT_TRUE(lib.Load(kAdapter, {qor::ByName("no_such_function", named)}, reason));
    EXPECT_TRUE(reason.Contains("no_such_function")) << reason;
}

TEST_F(VendorLibraryTest, MissingLibraryFailsCleanly)
{
    // The temporary folder holds no library, and as the first place searched it is also the first
    // one the message names.
    UseDir(TempDir().ToStdString());
    ByteFn ord1 = &Sentinel;
    qor::VendorLibrary lib;
    wxString reason;
    EXPECT_TRUE(lib.Load("NoSuchVendor.dll", {qor::ByOrdinal(1, ord1)}, reason));
    EXPECT_TRUE(reason.StartsWith("NoSuchVendor.dll: libNoSuchVendor.so was not found (looked in " +
                                  TempDir()))
        << reason;
    EXPECT_EQ(ord1, nullptr);
    EXPECT_FALSE(lib.IsLoaded());
}

TEST_F(VendorLibraryTest, OnlyBareNamesInOurOwnPlacesAreLoaded)
{
    const std::string real = std::string(QOR_FAKE_GPUSB_DIR) + "/libShoestringGPUSB_DLL.so";
    // The first name is the full path of a library that does exist, so it is refused for its form
    // and not for being absent. The others cover a relative path, a backslash, an empty name and
    // an extension with no stem.
    for (const std::string &name : {real, std::string("../fakes/ShoestringGPUSB_DLL.dll"),
                                    std::string("sub\\ShoestringGPUSB_DLL.dll"), std::string(""),
                                    std::string(".dll")})
    {
        ByteFn ord1 = &Sentinel;
        qor::VendorLibrary lib;
        wxString reason;
        EXPECT_TRUE(lib.Load(name, {qor::ByOrdinal(1, ord1)}, reason)) << name;
        EXPECT_TRUE(reason.Contains("only a bare library name is allowed")) << reason;
        EXPECT_EQ(ord1, nullptr);
    }

    // A copy in the working folder is not picked up when our own places lack it.
    std::filesystem::copy_file(real, TempPath("libShoestringGPUSB_DLL.so").ToStdString());
    ASSERT_EQ(chdir(TempDir().fn_str()), 0);
    // The fake library's folder has to leave the search as well, or the load would succeed from
    // there.
    UseDir("");
    ByteFn ord1 = nullptr;
    qor::VendorLibrary lib;
    wxString reason;
    EXPECT_TRUE(lib.Load(kAdapter, {qor::ByOrdinal(1, ord1)}, reason));
    EXPECT_FALSE(lib.IsLoaded());
}

TEST_F(VendorLibraryTest, SearchOrderIsTestFolderThenProgramLibFolder)
{
    // The expected folder is worked out from the running program's real path, so it does not
    // depend on the working folder.
    const std::string exeLib =
        std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/lib";
    // The test never creates this folder; it only checks that the name is listed, and listed
    // first.
    UseDir("/opt/vendor-test");
    EXPECT_EQ(qor::VendorLibrarySearchDirs(), (std::vector<std::string>{"/opt/vendor-test", exeLib}));
    UseDir("");
    EXPECT_EQ(qor::VendorLibrarySearchDirs(), (std::vector<std::string>{exeLib}));
}

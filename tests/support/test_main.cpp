// Test main: wx initialised (GTK on the test display), assertions of the program and of wx
// turned into test failures, image handlers registered, wx logging sent to stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "core/paths.h"
#include "support/assert_capture.h"

namespace {

void WxAssertToFailure(const wxString &file, int line, const wxString &func, const wxString &cond,
                       const wxString &msg)
{
    ADD_FAILURE() << "wx assertion " << file.ToStdString() << ":" << line << " in " << func.ToStdString() << ": "
                  << cond.ToStdString() << " " << msg.ToStdString();
}

bool OnlyListing(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            return true;
    return false;
}

// Under a heavily loaded virtual display a connection can be refused now and then; a fresh
// process a moment later gets through. Only display start-up is retried, never a test.
[[noreturn]] void RetryOrFail(char **originalArgv)
{
    const char *tries = getenv("QOR_TEST_DISPLAY_RETRY");
    int n = tries ? atoi(tries) : 0;
    if (n < 5)
    {
        fprintf(stderr, "wx could not be initialised, retrying (%d)\n", n + 1);
        setenv("QOR_TEST_DISPLAY_RETRY", std::to_string(n + 1).c_str(), 1);
        usleep(300000 * (n + 1));
        execv("/proc/self/exe", originalArgv);
    }
    fprintf(stderr, "wx could not be initialised (is there a display?)\n");
    exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> originalArgv(argv, argv + argc);
    originalArgv.push_back(nullptr);
    bool listing = OnlyListing(argc, argv);

    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        RetryOrFail(originalArgv.data());
    wxTheApp->SetAppName("QORGuidingV2");
    wxTheApp->SetVendorName("Vintrelco");
    qor::UseXdgPaths();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(&WxAssertToFailure);
    qor::SetAssertHandler(&qortest::AssertToFailure);
    wxInitAllImageHandlers();

    int rc = RUN_ALL_TESTS();

    wxEntryCleanup();
    return rc;
}

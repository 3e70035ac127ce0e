// Test main: wx initialised (GTK on the test display), assertions of the program and of wx
// turned into test failures, image handlers registered, wx logging sent to stderr.
#include <gtest/gtest.h>

#include <cstring>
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

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (OnlyListing(argc, argv))
        return RUN_ALL_TESTS();

    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
    {
        fprintf(stderr, "wx could not be initialised (is there a display?)\n");
        return 2;
    }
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

// Test main: wx initialised (GTK on the test display), assertions of the program and of wx
// turned into test failures, image handlers registered, wx logging sent to stderr.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "core/paths.h"
#include "support/assert_capture.h"

// Last: Xlib's macros (None, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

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

// A virtual display resets when its last client leaves and refuses connections while it
// does, so a test process that connects in that moment would fail. Wait until the display
// takes a connection and hold that one while wx makes its own: the display cannot reset
// under it. The limit only keeps a missing display from stalling the run.
Display *HoldDisplay()
{
    const char *name = getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;)
    {
        if (Display *held = XOpenDisplay(nullptr))
            return held;
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool listing = OnlyListing(argc, argv);

    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    Display *held = HoldDisplay();
    wxApp::SetInstance(new wxApp);
    bool started = wxEntryStart(argc, argv);
    if (held)
        XCloseDisplay(held);
    if (!started)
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

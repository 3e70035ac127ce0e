// SIGTERM gives way through whatever modal window is open: the toolkit's own message box, a
// file chooser and a dialog of ours, alone or one inside another.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "core/qor.h"
#include "support/fixture.h"

namespace {

class TerminateSignalTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        qor::WatchForTerminateSignal(true);
    }
    void TearDown() override
    {
        qor::WatchForTerminateSignal(false);
        QorTest::TearDown();
    }
};

// SIGTERM arrives while the next modal loop runs.
void TerminateOnceShown()
{
    wxTheApp->CallAfter([] { raise(SIGTERM); });
}

int ShowMessageBox()
{
    wxMessageDialog box(nullptr, "No DSIs found", "Error", wxOK);
    return box.ShowModal();
}

int ShowFileChooser()
{
    wxFileDialog chooser(nullptr, "Save a file", "", "frame.fit", "*.fit", wxFD_SAVE);
    return chooser.ShowModal();
}

// A dialog of ours; `inside` runs once its loop does.
int ShowDialog(std::function<void()> inside = nullptr)
{
    wxDialog dlg(nullptr, wxID_ANY, "Settings");
    new wxButton(&dlg, wxID_OK, "OK");
    if (inside)
        dlg.CallAfter(inside);
    return dlg.ShowModal();
}

TEST_F(TerminateSignalTest, EveryKindOfModalWindowGivesWay)
{
    struct Case
    {
        const char *name;
        std::function<int()> show;
    };
    Case cases[] = {
        {"message box", [] { TerminateOnceShown(); return ShowMessageBox(); }},
        {"file chooser", [] { TerminateOnceShown(); return ShowFileChooser(); }},
        {"dialog", [] { TerminateOnceShown(); return ShowDialog(); }},
        // The box ends first, then the dialog it was shown from.
        {"message box inside a dialog", [] {
             int inner = wxID_NONE;
             int outer = ShowDialog([&] {
                 TerminateOnceShown();
                 inner = ShowMessageBox();
             });
             return inner == wxID_CANCEL ? outer : wxID_NONE;
         }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.show(), wxID_CANCEL);
        // The close taken up again after the last loop finds no frame here; it must not
        // reach the next case's window.
        wxTheApp->ProcessPendingEvents();
    }
}

} // namespace

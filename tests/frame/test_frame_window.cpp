// The main frame shown as a user meets it: the equipment connected, the window closed through
// the window system.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

#include <wx/evtloop.h>
#include <wx/timer.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/globals.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "tools/gear_dialog.h"

using namespace qortest;

namespace {

// The frame shown, with the simulator and the on-camera mount chosen in its equipment dialog.
class WindowTest : public RoadTest
{
protected:
    WindowTest() { m_buildInSetUp = false; }
    void SetUp() override
    {
        RoadTest::SetUp();
        pConfig->Profile.SetString("/camera/LastMenuChoice", "Simulator");
        pConfig->Profile.SetString("/scope/LastMenuChoice", "On-camera");
        BuildFrame();
        ASSERT_TRUE(m_frame->SetExposureDuration(10));
        // Shown, not raised: raising takes the keyboard of the shared display from the key tests.
        m_frame->Show();
        PumpUntil([this] { return m_frame->IsShownOnScreen(); });
    }
    // Connects what the equipment dialog has chosen, as a client's "set_connected" does.
    void ConnectFromOutside()
    {
        wxString error;
        ASSERT_FALSE(m_frame->pEquipmentDialog->ConnectAll(&error)) << error;
        ASSERT_TRUE(pCamera && pCamera->Connected);
    }

    std::unique_ptr<wxGUIEventLoop> m_loop;
};

// A close request from outside, as the window manager's close button sends it: a window-system
// event handled by the running loop, not a call made during idle time.
void CloseAsTheWindowManagerDoes(wxWindow *frame)
{
    using CloseFn = void (*)(void *);
    static CloseFn close = reinterpret_cast<CloseFn>(dlsym(RTLD_DEFAULT, "gtk_window_close"));
    ASSERT_NE(close, nullptr);
    close(frame->GetHandle());
}

TEST_F(WindowTest, ExitWhileLoopingEndsAtOnceAfterAnExitWasCancelled)
{
    ConnectFromOutside();
    ASSERT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(WaitForFrames(2));

    wxWindow *frame = m_frame;
    m_loop = std::make_unique<wxGUIEventLoop>();
    bool destroyed = false;
    frame->Bind(wxEVT_DESTROY, [this, frame, &destroyed](wxWindowDestroyEvent &evt) {
        if (evt.GetEventObject() == frame && m_loop && m_loop->IsRunning())
        {
            destroyed = true;
            m_loop->ScheduleExit();
        }
        evt.Skip();
    });

    // "Cancel" to the first question; the user closes again, and says "OK".
    int questions = 0;
    DialogAnswerer dialogs([&](wxDialog *) {
        if (++questions > 1)
            return wxID_OK;
        wxTheApp->CallAfter([frame] { CloseAsTheWindowManagerDoes(frame); });
        return wxID_CANCEL;
    });
    // Only a bound on a fault: the test waits on the frame's destruction.
    bool stuck = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        stuck = true;
        m_loop->ScheduleExit();
    });
    guard.StartOnce(60000);
    wxTheApp->CallAfter([frame] { CloseAsTheWindowManagerDoes(frame); });
    m_loop->Run();

    EXPECT_EQ(questions, 2);
    EXPECT_FALSE(stuck) << "the closed window stayed up";
    EXPECT_TRUE(destroyed);
    if (destroyed)
    {
        m_frame = nullptr;
        EXPECT_EQ(pFrame, nullptr);
        EXPECT_TRUE(pConfig->Global.HasEntry("/geometry"));
    }
}

} // namespace

/*
 * Runs the DSI camera class through connecting, choosing, capturing and disconnecting against
 * simulated cameras on a fake USB bus. A test adds cameras to the fixture's bus, connects, then
 * changes a camera's fault settings between captures and checks the image, the alerts or the
 * packets the fake recorded. Connect, Capture and Disconnect return true on failure. Checks that
 * read the fake's state under its lock take that lock after the camera call has returned, because
 * the transport needs the same mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "cameras/cam_dsi.h"
#include "cameras/camera.h"
#include "core/clock.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "fake_dsi.h"
#include "support/fixture.h"
#include "support/message_box_answerer.h"

namespace {

using qortest::FakeDsiBus;

std::vector<wxString> g_alerts;
void RecordAlert(const wxString &msg, int)
{
    g_alerts.push_back(msg);
}

// Answers the camera choice with a given entry (or cancels) and remembers the entries.
class ChoiceAnswerer : public wxModalDialogHook
{
public:
    // The answer is a zero-based entry; a negative one cancels. The hook works from here until
    // destruction, so a test limits it with a block.
    explicit ChoiceAnswerer(int answer) : m_answer(answer) { Register(); }
    ~ChoiceAnswerer() override { Unregister(); }
    wxArrayString entries;
    wxString caption;

protected:
    int Enter(wxDialog *dialog) override
    {
        caption = dialog->GetTitle();
        // A result from Enter stands in for showing the dialog, so the entries must be read from
        // its list box here.
        for (wxWindow *child : dialog->GetChildren())
            if (auto *list = dynamic_cast<wxListBox *>(child))
                entries = list->GetStrings();
        auto *choice = dynamic_cast<wxSingleChoiceDialog *>(dialog);
        if (!choice || m_answer < 0)
            return wxID_CANCEL;
        // The caller reads the choice back from the dialog object, so returning OK without this
        // would leave the initial selection in force.
        choice->SetSelection(m_answer);
        return wxID_OK;
    }
    void Exit(wxDialog *) override {}

private:
    int m_answer;
};

// Also keeps the style each message box was given.
class StyleAnswerer : public qortest::MessageBoxAnswerer
{
public:
    // One entry for each dialog, in order of arrival; 0 stands for one that is not a message box.
    std::vector<long> styles;

protected:
    int Enter(wxDialog *dialog) override
    {
        auto *box = dynamic_cast<wxMessageDialog *>(dialog);
        styles.push_back(box ? box->GetMessageDialogStyle() : 0);
        return MessageBoxAnswerer::Enter(dialog);
    }
};

class DsiCameraTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        g_alerts.clear();
        m_previousAlert = qor::SetAlertHandler(RecordAlert);
    }
    void TearDown() override
    {
        qor::SetAlertHandler(m_previousAlert);
        QorTest::TearDown();
    }
    FakeDsiBus bus;
    qor::AlertHandler m_previousAlert = nullptr;
};

// Declare it after the clock and before the camera: destruction then runs camera, scope, clock,
// and nothing is left pointing at a dead clock.
struct ClockScope
{
    explicit ClockScope(qor::ClockSource *c) { qor::SetClock(c); }
    ~ClockScope() { qor::SetClock(nullptr); }
};

// Searches from the newest packet back and returns its first argument byte. 999 does not fit in a
// byte, so it can only mean that the code was not sent.
unsigned LastArgOf(qortest::FakeDsiCamera &cam, int code)
{
    std::lock_guard<std::mutex> g(cam.lock);
    for (auto it = cam.packets.rbegin(); it != cam.packets.rend(); ++it)
        if ((*it)[2] == code)
            return (*it)[3];
    return 999;
}

TEST_F(DsiCameraTest, GainPercentToRegister)
{
    EXPECT_EQ(Camera_DSIClass::GainRegister(100), 63);
    // 95 * 63 / 100 is 59.85 and is expected as 59; 1 percent gives 0.63 and so 0. The value is
    // cut, not rounded.
    EXPECT_EQ(Camera_DSIClass::GainRegister(95), 59);
    EXPECT_EQ(Camera_DSIClass::GainRegister(1), 0);
}

TEST_F(DsiCameraTest, ConnectCaptureAndDisconnectADsiPro)
{
    auto fake = bus.Add("ICX254AL");
    Camera_DSIClass cam;
    EXPECT_EQ(cam.Name, "Meade DSI");
    EXPECT_EQ(cam.FullSize, wxSize(768, 505));
    ASSERT_FALSE(cam.Connect());
    EXPECT_TRUE(cam.Connected);
    // Before connecting, the camera reports a default size; the real one follows from the CCD name
    // in the EEPROM.
    EXPECT_EQ(cam.FullSize, wxSize(508, 489));

    cam.GuideCameraGain = 95;
    usImage img;
    ASSERT_FALSE(cam.Capture(50, img, false));
    EXPECT_EQ(LastArgOf(*fake, DSI_CMD_SET_GAIN), 59u);
    // Resampled from 9.6 x 7.5 micrometre pixels to square ones.
    EXPECT_EQ(img.Size, wxSize(650, 489));
    EXPECT_EQ(img.ExposureMs, 50);

    EXPECT_FALSE(cam.Disconnect());
    EXPECT_FALSE(cam.Connected);
    std::lock_guard<std::mutex> g(fake->lock);
    EXPECT_FALSE(fake->inUse);
}

TEST_F(DsiCameraTest, DsiIIIIsNotResampled)
{
    bus.Add("ICX285AL", 0);
    Camera_DSIClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    ASSERT_FALSE(cam.Capture(50, img, false));
    EXPECT_EQ(img.Size, wxSize(1360, 1024));
    cam.Disconnect();
}

TEST_F(DsiCameraTest, ConnectFailures)
{
    {
        StyleAnswerer answerer;
        Camera_DSIClass cam;
        EXPECT_TRUE(cam.Connect());
        ASSERT_EQ(answerer.messages.size(), 1u);
        EXPECT_EQ(answerer.messages[0], "No DSIs found");
        EXPECT_EQ(answerer.captions[0], "Error");
        // The plain box: an OK button and nothing else asked for, so the framework's own icon.
        EXPECT_EQ(answerer.styles[0] & (wxOK | wxCANCEL | wxYES_NO | wxICON_MASK), wxOK | wxICON_INFORMATION);
    }
    // A camera that refuses its settings is not connected, and is let go.
    auto fake = bus.Add();
    // One refusal is enough: Connect must fail on it and also close the device it had already
    // opened.
    fake->nakOn[DSI_CMD_SET_SETUP] = 1;
    Camera_DSIClass cam;
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    std::lock_guard<std::mutex> g(fake->lock);
    EXPECT_FALSE(fake->inUse);
}

TEST_F(DsiCameraTest, ChoosesAmongSeveralCameras)
{
    bus.Add("ICX254AL");
    auto busy = bus.Add("ICX429ALL");
    busy->inUse = true; // open elsewhere
    {
        // Entry 1 is the second camera, the busy one; the list's own labels count from 1.
        ChoiceAnswerer chooser(1);
        Camera_DSIClass cam;
        EXPECT_TRUE(cam.Connect()); // chosen, but it cannot be opened
        EXPECT_EQ(chooser.caption, "Which DSI camera?");
        ASSERT_EQ(chooser.entries.size(), 2u);
        EXPECT_EQ(chooser.entries[0], "1: DSI Pro");
        EXPECT_EQ(chooser.entries[1], "Unavailable");
    }
    {
        ChoiceAnswerer chooser(-1);
        Camera_DSIClass cam;
        EXPECT_TRUE(cam.Connect());
    }
    // The busy camera is still on the bus; picking the free one must work regardless.
    ChoiceAnswerer chooser(0);
    Camera_DSIClass cam;
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(cam.FullSize, wxSize(508, 489));
    cam.Disconnect();
}

TEST_F(DsiCameraTest, FailedDownloadIsNotAFrameEvenAfterAGoodOne)
{
    auto fake = bus.Add();
    Camera_DSIClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    ASSERT_FALSE(cam.Capture(50, img, false));
    // The image-ready flag of that frame must not end the next capture.
    fake->imageBytesCut = 100;
    EXPECT_TRUE(cam.Capture(50, img, false));
    EXPECT_TRUE(cam.Connected);
    fake->imageBytesCut = 0;
    EXPECT_FALSE(cam.Capture(50, img, false));
    cam.Disconnect();
}

TEST_F(DsiCameraTest, DarkIsSubtractedOnTheDeliveredGeometry)
{
    bus.Add();
    Camera_DSIClass cam;
    ASSERT_FALSE(cam.Connect());
    auto *dark = new usImage;
    ASSERT_FALSE(cam.Capture(50, *dark, false));
    // Ownership of the frame passes to the camera, yet `dark` is still read below for its size, so
    // the camera must be alive until then.
    cam.AddDarkFrame(dark);
    cam.SelectDarkFrame(50);
    usImage light;
    ASSERT_FALSE(cam.Capture(50, light, true));
    ASSERT_EQ(light.Size, dark->Size);
    // The same pattern minus itself.
    for (int i = 0; i < light.NPixels; i += 997)
        ASSERT_EQ(light.Pixels[i], 0) << i;
    cam.Disconnect();
}

TEST_F(DsiCameraTest, StopEndsTheCaptureAndDisconnectEndsTheTransfer)
{
    auto fake = bus.Add();
    Camera_DSIClass cam;
    ASSERT_FALSE(cam.Connect());
    // Image reads now hang until cancelled, so the capture can end only through the stop request,
    // not through a finished image.
    fake->blockImage = true;
    std::atomic<int> word{INTERRUPT_STOP};
    {
        WorkerInterruptScope scope(&word);
        usImage img;
        EXPECT_TRUE(cam.Capture(50, img, false));
    }
    EXPECT_TRUE(cam.Connected);
    // Must cancel the blocked read before closing; nothing in this test releases it, so waiting
    // for it to finish would hang.
    EXPECT_FALSE(cam.Disconnect()); // the read-out is still inside its transfer
    std::lock_guard<std::mutex> g(fake->lock);
    EXPECT_FALSE(fake->inUse);
}

TEST_F(DsiCameraTest, TimeoutCancelsAndDisconnects)
{
    // The timeout runs on manual time, so the test need not sit through it.
    qor::ManualClock clock;
    ClockScope scope(&clock);
    auto fake = bus.Add();
    Camera_DSIClass cam;
    ASSERT_FALSE(cam.Connect());
    fake->blockImage = true;
    usImage img;
    EXPECT_TRUE(cam.Capture(50, img, false));
    // Unlike a stop, a timeout drops the connection by itself; the test has not called Disconnect.
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].Contains("Camera timeout during capture")) << g_alerts[0];
}

} // namespace

// A whole session through the real road: the camera simulator's frames reach the frame's
// guider, which calibrates the on-camera mount and guides it through the primary worker; the
// guide log gets a calibration section and a guiding section with one record per frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <wx/ffile.h>

#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/guidinglog.h"
#include "core/numfmt.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "mounts/mount_links.h"
#include "mounts/scope_onboard_st4.h"

namespace {

// Carries calibration pulses on the frame's primary worker, as the capture loop does.
class CalibrationPulses : public MountFrameLink
{
public:
    void ScheduleCalibrationMove(Mount *mount, GUIDE_DIRECTION direction, int amount) override
    {
        mount->IncrementRequestCount();
        pFrame->PrimaryWorker()->EnqueueCalibrationMove(mount, direction, amount);
    }
};

// What the mount handed on for each guide step, to read the log's columns against.
class StepRecorder : public MountServerLink
{
public:
    void NotifyGuideStep(const GuideStepInfo &info) override { steps.push_back(info); }
    std::vector<GuideStepInfo> steps;
};

double Number(const wxString &text)
{
    double value = 0;
    EXPECT_TRUE(qor::ParseDouble(text.ToStdString(), value)) << text;
    return value;
}

class GuideLogSessionTest : public qortest::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        qor::SetClock(&clock);
        ConfigSection &profile = pConfig->Profile;
        profile.SetInt("/SimCam/nr_hot_pixels", 0);
        profile.SetDouble("/SimCam/dec_backlash", 0);
        profile.SetBoolean("/SimCam/use_pe", false);
        mountlinks::SetFrame(&pulses);
        mountlinks::SetServer(&recorder);

        camera = std::make_unique<Camera_SimClass>();
        pCamera = camera.get();
        ASSERT_FALSE(camera->Connect());
        mount = std::make_unique<ScopeOnCamera>();
        pMount = mount.get();
        ASSERT_FALSE(mount->Connect());
        ASSERT_TRUE(m_frame->SetExposureDuration(1000));
    }

    void TearDown() override
    {
        qor::SetClock(nullptr); // the close waits for the workers in real time
        CloseFrame();
        mountlinks::SetFrame(nullptr);
        mountlinks::SetServer(nullptr);
        pMount = nullptr;
        pCamera = nullptr;
        mount.reset();
        camera.reset();
        FrameTest::TearDown();
    }

    qor::ManualClock clock;
    CalibrationPulses pulses;
    StepRecorder recorder;
    std::unique_ptr<Camera_SimClass> camera;
    std::unique_ptr<ScopeOnCamera> mount;
};

TEST_F(GuideLogSessionTest, CalibratedAndGuidedSessionIsLoggedFrameByFrame)
{
    ASSERT_TRUE(GuideLog.SetLogDir(TempPath("logs")));
    ASSERT_FALSE(GuideLog.EnableLogging());
    Guider *guider = m_frame->pGuider;
    ASSERT_NE(guider, nullptr);

    // The frame's own capture loop carries every exposure and move.
    auto waitFor = [](const std::function<bool()> &done) { return qortest::PumpUntil(done, 60000); };
    ASSERT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(waitFor([&] { return m_frame->m_frameNumber >= 1; }));
    ASSERT_FALSE(guider->AutoSelect());
    ASSERT_TRUE(waitFor([&] { return guider->GetState() == STATE_SELECTED; }));

    ASSERT_FALSE(m_frame->StartGuiding());
    ASSERT_TRUE(waitFor([&] { return guider->GetState() == STATE_GUIDING; }));
    ASSERT_TRUE(mount->IsCalibrated());

    ASSERT_TRUE(waitFor([&] { return recorder.steps.size() >= 8; }));
    // Guiding ends with the loop, after the last step the log records.
    m_frame->StopCapturing();
    ASSERT_TRUE(waitFor([&] { return !m_frame->CaptureActive; }));
    const int guidedFrames = int(recorder.steps.size());
    wxString name = GuideLog.FileName();
    GuideLog.Close();

    wxString text;
    ASSERT_TRUE(wxFFile(name, "r").ReadAll(&text));
    wxArrayString lines = wxSplit(text, '\n', 0);

    // The calibration section: its heading, steps of every leg, the two directions, the end.
    int heading = lines.Index("Direction,Step,dx,dy,x,y,Dist");
    ASSERT_NE(heading, wxNOT_FOUND) << text;
    EXPECT_TRUE(lines[heading - 8].StartsWith("Calibration Begins at ")) << text;
    EXPECT_EQ(lines[heading - 3], "Mount = On Camera, " + mount->CalibrationSettingsSummary());
    size_t i = heading + 1;
    std::vector<wxString> legs;
    for (; i < lines.size() && !lines[i].StartsWith("Calibration complete"); ++i)
    {
        wxString leg = lines[i].BeforeFirst(',');
        if (lines[i].Contains(" calibration complete. "))
            leg = lines[i].BeforeFirst(' ') + " done";
        else
            EXPECT_EQ(wxSplit(lines[i], ',', 0).size(), 7u) << lines[i];
        if (legs.empty() || legs.back() != leg)
            legs.push_back(leg);
    }
    ASSERT_LT(i, lines.size()) << text;
    EXPECT_EQ(lines[i], "Calibration complete, mount = On Camera.");
    const std::vector<wxString> expectedLegs = {"West", "West done", "East", "Backlash", "North", "North done", "South"};
    EXPECT_EQ(legs, expectedLegs);

    // The guiding section: one record per guided frame, each reading back as the step sent.
    int begins = wxNOT_FOUND;
    for (size_t k = i; k < lines.size(); ++k)
        if (lines[k].StartsWith("Guiding Begins at "))
            begins = int(k);
    ASSERT_NE(begins, wxNOT_FOUND) << text;
    int columns = lines.Index("Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance,RAGuideDistance,"
                              "DECGuideDistance,RADuration,RADirection,DECDuration,DECDirection,XStep,YStep,"
                              "StarMass,SNR,ErrorCode");
    ASSERT_GT(columns, begins);
    ASSERT_EQ(recorder.steps.size(), size_t(guidedFrames));
    for (int f = 0; f < guidedFrames; ++f)
    {
        const wxString &line = lines[columns + 1 + f];
        SCOPED_TRACE(line.ToStdString());
        const GuideStepInfo &step = recorder.steps[f];
        wxArrayString c = wxSplit(line, ',', 0);
        ASSERT_EQ(c.size(), 18u);
        EXPECT_EQ(c[0], wxString::Format("%d", f + 1));
        EXPECT_EQ(step.frameNumber, f + 1);
        EXPECT_NEAR(Number(c[1]), step.time, 0.0005);
        EXPECT_EQ(c[2], "\"Mount\"");
        EXPECT_NEAR(Number(c[3]), step.cameraOffset.X, 0.0005);
        EXPECT_NEAR(Number(c[4]), step.cameraOffset.Y, 0.0005);
        EXPECT_NEAR(Number(c[5]), step.mountOffset.X, 0.0005);
        EXPECT_NEAR(Number(c[6]), step.mountOffset.Y, 0.0005);
        EXPECT_NEAR(Number(c[7]), step.guideDistanceRA, 0.0005);
        EXPECT_NEAR(Number(c[8]), step.guideDistanceDec, 0.0005);
        EXPECT_EQ(c[9], wxString::Format("%d", step.durationRA));
        EXPECT_EQ(c[10], step.durationRA > 0 ? step.directionCharRA : wxString());
        EXPECT_EQ(c[11], wxString::Format("%d", step.durationDec));
        EXPECT_EQ(c[12], step.durationDec > 0 ? step.directionCharDec : wxString());
        EXPECT_EQ(c[13] + c[14], "");
        EXPECT_NEAR(Number(c[15]), step.starMass, 0.5);
        EXPECT_NEAR(Number(c[16]), step.starSNR, 0.005);
        EXPECT_EQ(c[17], wxString::Format("%d", step.starError));
    }
    EXPECT_TRUE(lines[columns + 1 + guidedFrames].StartsWith("Guiding Ends at ")) << text;
}

} // namespace

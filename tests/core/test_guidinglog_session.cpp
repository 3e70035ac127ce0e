// A whole session through the real road: the frame loops the camera simulator, its guider
// calibrates the on-camera mount and guides it through the primary worker; the guide log gets
// a calibration section and a guiding section with one record per frame.
#include <gtest/gtest.h>

#include <vector>

#include <wx/ffile.h>

#include "core/guidinglog.h"
#include "core/numfmt.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "mounts/mount_links.h"

namespace {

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

class GuideLogSessionTest : public qortest::RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        UseManualClock();
        ConnectEquipment();
        ASSERT_TRUE(m_frame->SetExposureDuration(1000));
        m_previousServer = mountlinks::SetServer(&recorder);
    }
    void TearDown() override
    {
        mountlinks::SetServer(m_previousServer);
        RoadTest::TearDown();
    }

    StepRecorder recorder;
    MountServerLink *m_previousServer = nullptr;
};

TEST_F(GuideLogSessionTest, CalibratedAndGuidedSessionIsLoggedFrameByFrame)
{
    ASSERT_TRUE(GuideLog.SetLogDir(TempPath("logs")));
    ASSERT_FALSE(GuideLog.EnableLogging());
    Guider *guider = m_frame->pGuider;
    ASSERT_TRUE(LoopAndSelectStar());
    ASSERT_FALSE(m_frame->StartGuiding());
    ASSERT_TRUE(qortest::PumpUntil([&] { return guider->GetState() == STATE_GUIDING; }, 60000));
    ASSERT_TRUE(m_scope->IsCalibrated());
    ASSERT_TRUE(WaitForFrames(8));
    // Every frame handed over so far is guided; the exposure still out when the stop comes
    // may return a frame too, but the guider only stops on that one.
    const int guidedFrames = m_frame->m_frameNumber;
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
    wxString name = GuideLog.FileName();
    GuideLog.Close();

    wxString text;
    ASSERT_TRUE(wxFFile(name, "r").ReadAll(&text));
    wxArrayString lines = wxSplit(text, '\n', 0);

    // The calibration section: its heading, steps of every leg, the two directions, the end.
    int heading = lines.Index("Direction,Step,dx,dy,x,y,Dist");
    ASSERT_NE(heading, wxNOT_FOUND) << text;
    EXPECT_TRUE(lines[heading - 8].StartsWith("Calibration Begins at ")) << text;
    EXPECT_EQ(lines[heading - 5], "Exposure = " + m_frame->ExposureSettingText());
    EXPECT_EQ(lines[heading - 3], "Mount = On Camera, " + m_scope->CalibrationSettingsSummary());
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
    size_t stepIndex = 0;
    for (int f = 0; f < guidedFrames; ++f)
    {
        const wxString &line = lines[columns + 1 + f];
        SCOPED_TRACE(line.ToStdString());
        wxArrayString c = wxSplit(line, ',', 0);
        EXPECT_EQ(c[0], wxString::Format("%d", f + 1));
        if (c[2] == "\"DROP\"")
        {
            EXPECT_EQ(c.size(), 19u); // a lost star is a frame's record too
            continue;
        }
        ASSERT_EQ(c.size(), 18u);
        ASSERT_LT(stepIndex, recorder.steps.size());
        const GuideStepInfo &step = recorder.steps[stepIndex++];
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
    EXPECT_EQ(stepIndex, recorder.steps.size());
    EXPECT_TRUE(lines[columns + 1 + guidedFrames].StartsWith("Guiding Ends at ")) << text;
}

} // namespace

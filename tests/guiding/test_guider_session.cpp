// Whole guiding sessions: the camera simulator's frames, its on-camera ST-4 mount (and a
// scripted AO in front of it), the guider driven frame by frame, and the guide log it writes.
#include <gtest/gtest.h>

#include <memory>

#include <wx/ffile.h>
#include <wx/tokenzr.h>

#include "cameras/cam_simulator.h"
#include "core/configstore.h"
#include "core/guidinglog.h"
#include "core/numfmt.h"
#include "guider_test_support.h"
#include "mounts/scope_onboard_st4.h"
#include "support/sim_profile.h"

using namespace qortest;

namespace {

class GuiderSessionTest : public GuiderTest
{
protected:
    void SetUp() override
    {
        GuiderTest::SetUp();
        // One star, nothing moving on its own, a turned camera.
        qortest::StoreQuietSimulator(20, 0.5);

        camera = std::make_unique<Camera_SimClass>();
        ASSERT_FALSE(camera->Connect());
        {
            std::lock_guard<std::mutex> lk(SimulatorLock());
            camera->State().stars.assign(1, SimStar{-40, 30, 1.0});
        }
        pCamera = camera.get();
        scope = std::make_unique<ScopeOnCamera>();
        ASSERT_FALSE(scope->Connect());
        frame.executeMoves = true;
    }

    void TearDown() override
    {
        pMount = nullptr;
        pSecondaryMount = nullptr;
        pCamera = nullptr;
        scope.reset();
        camera.reset();
        GuiderTest::TearDown();
    }

    // One exposure of the simulator, read as the guider asks.
    void Expose()
    {
        auto *img = new usImage();
        ASSERT_FALSE(camera->Capture(1000, *img, guider->GetSubframeRect(), true));
        img->CalcStats();
        Feed(img);
    }

    void SetClouds(int clouds)
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        SimParams().clouds = clouds;
    }

    void SetBrightness(double factor)
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        camera->State().stars[0].inten = factor;
    }

    // Frames until the guider guides; false when it does not within the limit.
    bool CalibrateAndGuide(int limit = 200)
    {
        guider->StartGuiding();
        for (int i = 0; i < limit && guider->GetState() != STATE_GUIDING; ++i)
        {
            Expose();
            if (guider->GetState() < STATE_CALIBRATING_PRIMARY)
                return false;
        }
        return guider->GetState() == STATE_GUIDING;
    }

    double StarOffset() { return guider->CurrentPosition().Distance(guider->LockPosition()); }

    std::unique_ptr<Camera_SimClass> camera;
    std::unique_ptr<ScopeOnCamera> scope;
};

TEST_F(GuiderSessionTest, SelectCalibrateGuideLoseRecoverPauseDitherAndStop)
{
    pMount = scope.get();
    Expose();
    ASSERT_FALSE(guider->AutoSelect());
    ASSERT_EQ(guider->GetState(), STATE_SELECTED);

    ASSERT_TRUE(CalibrateAndGuide());
    EXPECT_TRUE(scope->IsCalibrated());
    // The simulator's camera is turned by 20 degrees: so is the measured RA axis (or it
    // points the other way round).
    double angle = fabs(remainder(scope->GetXAngle() * 180.0 / M_PI, 180.0));
    EXPECT_NEAR(angle, 20.0, 5.0);
    EXPECT_EQ(server.Count("StartCalibration"), 1);
    EXPECT_EQ(server.Count("StartGuiding"), 1);

    // Guiding holds the star on the lock position.
    frame.moves.clear();
    for (int i = 0; i < 5; ++i)
        Expose();
    EXPECT_EQ(frame.moves.size(), 5u);
    EXPECT_LT(StarOffset(), 1.0);
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_GUIDING);

    // Clouds hide the star: no moves, the state stays; clear sky brings it back.
    SetClouds(10);
    Expose();
    Expose();
    EXPECT_EQ(guider->GetState(), STATE_GUIDING);
    EXPECT_EQ(frame.moves.size(), 5u);
    ASSERT_EQ(server.lost.size(), 2u);
    EXPECT_TRUE(server.lost[0].starError == Star::STAR_LOWSNR || server.lost[0].starError == Star::STAR_LOWMASS)
        << server.lost[0].starError;
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_LOSTLOCK);
    SetClouds(0);
    Expose();
    EXPECT_EQ(frame.moves.size(), 6u);

    // A sudden jump in brightness is refused as another object.
    SetBrightness(4.0);
    Expose();
    ASSERT_EQ(server.lost.size(), 3u);
    EXPECT_EQ(server.lost[2].starError, Star::STAR_MASSCHANGE);
    EXPECT_EQ(server.lost[2].status, "Star lost - mass changed");
    SetBrightness(1.0);
    Expose();
    EXPECT_EQ(frame.moves.size(), 7u);

    guider->SetPaused(PAUSE_GUIDING);
    Expose();
    EXPECT_EQ(frame.moves.size(), 7u);
    guider->SetPaused(PAUSE_NONE);
    Expose();
    EXPECT_EQ(frame.moves.size(), 8u);

    // A dither: the lock moves and the star is brought back in large steps.
    ASSERT_EQ(guider->MoveLockPosition(Point(4.0, -3.0)), MOVE_LOCK_OK);
    EXPECT_GT(StarOffset(), 4.0);
    Expose();
    EXPECT_FALSE(frame.moves.back().normal);
    for (int i = 0; i < 4; ++i)
        Expose();
    EXPECT_TRUE(frame.moves.back().normal);
    EXPECT_LT(StarOffset(), 1.5);

    guider->StopGuiding();
    EXPECT_EQ(guider->GetState(), STATE_SELECTED);
    EXPECT_EQ(server.Count("GuidingStopped"), 1);
    Expose();
    EXPECT_EQ(guider->GetState(), STATE_SELECTED);
}

TEST_F(GuiderSessionTest, AnAOAndTheTelescopeBehindItAreBothCalibrated)
{
    ScriptedMount ao(true, "AO");
    ao.stepsToCalibrate = 3;
    pMount = &ao;
    pSecondaryMount = scope.get();

    Expose();
    ASSERT_FALSE(guider->AutoSelect());
    ASSERT_TRUE(CalibrateAndGuide());
    EXPECT_TRUE(ao.IsCalibrated());
    EXPECT_TRUE(scope->IsCalibrated());
    ASSERT_EQ(server.calibrating.size(), 2u);
    EXPECT_EQ(server.calibrating[0], &ao);
    EXPECT_EQ(server.calibrating[1], scope.get());

    frame.moves.clear();
    Expose();
    ASSERT_EQ(frame.moves.size(), 1u);
    EXPECT_EQ(frame.moves[0].mount, &ao); // guide moves go to the AO
}

TEST_F(GuiderSessionTest, GuideLogHoldsOneRecordPerGuidedFrame)
{
    ASSERT_FALSE(GuideLog.EnableLogging());
    pMount = scope.get();
    Expose();
    ASSERT_FALSE(guider->AutoSelect());
    ASSERT_TRUE(CalibrateAndGuide());

    frame.moves.clear();
    const int guided = 6;
    for (int i = 0; i < guided; ++i)
    {
        if (i == 3)
            SetClouds(10);
        if (i == 4)
            SetClouds(0);
        Expose();
    }
    guider->StopGuiding();
    wxString path = GuideLog.FileName();
    GuideLog.Close();

    wxFFile file(path, "r");
    wxString text;
    ASSERT_TRUE(file.ReadAll(&text));
    wxString section = text.Mid(text.Find("Guiding Begins"));
    section = section.Left(section.Find("Guiding Ends"));

    std::vector<wxArrayString> records;
    for (const wxString &line : wxSplit(section, '\n'))
        if (!line.empty() && wxIsdigit(line[0]))
            records.push_back(wxSplit(line, ','));
    ASSERT_EQ(records.size(), size_t(guided));

    size_t move = 0;
    for (int i = 0; i < guided; ++i)
    {
        const wxArrayString &r = records[i];
        long frameNumber;
        ASSERT_TRUE(qor::ParseLong(r[0].ToStdString(), frameNumber));
        EXPECT_EQ(frameNumber, i + 1);
        if (i == 3)
        {
            EXPECT_EQ(r[2], "\"DROP\"");
            EXPECT_EQ(r.size(), 19u);
            continue;
        }
        EXPECT_EQ(r[2], "\"Mount\"");
        ASSERT_EQ(r.size(), 18u) << i;
        double dx, dy;
        ASSERT_TRUE(qor::ParseDouble(r[3].ToStdString(), dx));
        ASSERT_TRUE(qor::ParseDouble(r[4].ToStdString(), dy));
        ASSERT_LT(move, frame.moves.size());
        EXPECT_NEAR(dx, frame.moves[move].vector.X, 0.0005);
        EXPECT_NEAR(dy, frame.moves[move].vector.Y, 0.0005);
        ++move;
    }
    EXPECT_EQ(move, frame.moves.size());
}

} // namespace

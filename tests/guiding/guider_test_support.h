// Recording neighbours of the guider, a mount whose calibration is scripted, synthetic frames
// and a fixture that builds a one-star guider in a hidden window.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>

#include "core/clock.h"
#include "core/usimage.h"
#include "guiding/guider_onestar.h"
#include "mounts/mount_fakes.h"
#include "mounts/mount_stub.h"
#include "support/fixture.h"
#include "test_star_frames.h"

namespace qortest {

// Stands in for everything around a one-star guider, so that a test can drive it frame by frame
// and read back what it asked for. The fixture installs the recorders as the global links, then
// builds the guider in a frame that is not shown. Each fed image moves the clock and the frame
// counter on before the guider gets it, and the guider's calls land in public fields of the
// recorders. Other fields there are inputs, set by the test before feeding. Teardown destroys the
// guider first and removes the links after it.
class RecordingGuiderFrame : public GuiderFrameLink
{
public:
    // The mount is held as a plain pointer, so follow it only while the test's mount is alive;
    // vector is a copy.
    struct MoveRecord
    {
        Mount *mount;
        Point vector;
        bool normal;
    };

    void SchedulePrimaryMove(Mount *mount, const Point &vector, bool normalMove) override
    {
        // Recorded before it runs, and also when the mount is null or executeMoves is off, so the
        // list holds what was requested, not what was carried out.
        moves.push_back({mount, vector, normalMove});
        if (executeMoves && mount)
            mount->Move(vector, normalMove);
    }
    // Keeps only the latest text for each field; an earlier one is overwritten.
    void SetStatusText(const wxString &text, int field) override { status[field] = text; }
    void Alert(const wxString &text, int) override { alerts.push_back(text); }
    bool CaptureActive() override { return capturing; }
    int FrameCounter() override { return frameCounter; }
    void GuidingStarted() override
    {
        // Feed counts up before it calls the guider, so the first frame fed after this reset is
        // number 1.
        frameCounter = 0;
        ++guidingStarts;
    }
    int StarFindMode() override { return starFindMode; }
    int ExposureDuration() override { return exposureMs; }
    void ResetAutoExposure() override { ++autoExposureResets; }
    void AdjustAutoExposure(double) override { ++autoExposureAdjusts; }
    void RecordStarLost(const FrameDroppedInfo &) override { ++graphStarLost; }
    double PixelScale() override { return pixelScale; }
    bool StarImageLogging() override { return starImageLogging; }
    int LoggedImageFormat() override { return loggedImageFormat; }
    int LastLoggedImageFrame() override { return lastLoggedFrame; }
    void SetLastLoggedImageFrame(int frame) override { lastLoggedFrame = frame; }
    wxString LogDir() override { return logDir; }
    void CheckShowBookmarks() override { ++showBookmarksTicks; }
    // Only the key is kept, and the reply is confirmAnswer, which is yes unless a test changes it.
    bool Confirm(const wxString &, const wxString &key, const wxString &) override
    {
        confirmKeys.push_back(key);
        return confirmAnswer;
    }

    std::vector<MoveRecord> moves;
    bool executeMoves = false;
    std::map<int, wxString> status;
    std::vector<wxString> alerts;
    bool capturing = true;
    int frameCounter = 0;
    int guidingStarts = 0;
    int starFindMode = 0;
    int exposureMs = 1000;
    int autoExposureResets = 0;
    int autoExposureAdjusts = 0;
    int graphStarLost = 0;
    double pixelScale = 1.0;
    bool starImageLogging = false;
    int loggedImageFormat = 0;
    int lastLoggedFrame = 0;
    wxString logDir;
    int showBookmarksTicks = 0;
    std::vector<wxString> confirmKeys;
    bool confirmAnswer = true;
};

// Every notification by name, in order, with the arguments the tests look at.
class RecordingGuiderServer : public GuiderServerLink
{
public:
    void NotifyLoopingExposures(int) override { events.push_back("LoopingExposures"); }
    void NotifyLoopingExposuresStopped() override { events.push_back("LoopingExposuresStopped"); }
    void NotifyStarSelected(const Point &p) override
    {
        events.push_back("StarSelected");
        selected = p;
    }
    void NotifyStarLost(const FrameDroppedInfo &info) override
    {
        events.push_back("StarLost");
        lost.push_back(info);
    }
    void NotifyStartCalibration(Mount *mount) override
    {
        events.push_back("StartCalibration");
        calibrating.push_back(mount);
    }
    void NotifyCalibrationFailed(Mount *mount, const wxString &reason) override
    {
        events.push_back("CalibrationFailed");
        failedMount = mount;
        failedReason = reason;
    }
    void NotifyStartGuiding() override { events.push_back("StartGuiding"); }
    void NotifyGuidingStopped() override { events.push_back("GuidingStopped"); }
    void NotifyLockPositionSet(const Point &p) override
    {
        events.push_back("LockPositionSet");
        lockSet = p;
    }
    void NotifyLockPositionLost() override { events.push_back("LockPositionLost"); }

    int Count(const std::string &name) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise; names must match in full, so
        // "LoopingExposures" does not count "LoopingExposuresStopped".
        for (const auto &e : events)
            n += e == name;
        return n;
    }
    // The events other than the per-frame looping ones.
    std::vector<std::string> Significant() const
    {
        std::vector<std::string> out;
        for (const auto &e : events)
            if (e != "LoopingExposures")
                out.push_back(e);
        return out;
    }
    // Empties the event names only; selected, lockSet, lost, calibrating and the failure fields
    // keep their earlier values.
    void Clear() { events.clear(); }

    std::vector<std::string> events;
    Point selected, lockSet;
    std::vector<FrameDroppedInfo> lost;
    std::vector<Mount *> calibrating;
    Mount *failedMount = nullptr;
    wxString failedReason;
};

// A mount whose calibration takes a set number of frames, or fails where it is told to. Its
// calibration is the identity (camera axes are mount axes, 1 px per ms).
class ScriptedMount : public MountStub
{
public:
    explicit ScriptedMount(bool stepGuider = false, const char *name = "Scripted") : m_stepGuider(stepGuider)
    {
        m_Name = name;
        Connect();
    }
    bool IsStepGuider() const override { return m_stepGuider; }
    wxString GetMountClassName() const override { return m_stepGuider ? "stepguider" : "scope"; }
    double GetCalibrationDistance() override { return calibrationDistance; }
    // Returns true for failure. A refused start is still counted in begins but leaves the old
    // calibration and the step count as they were.
    bool BeginCalibration(const Point &) override
    {
        ++begins;
        if (beginFails)
            return true;
        ClearCalibration();
        steps = 0;
        return false;
    }
    // Returns true for failure. With stepsToCalibrate at 3, calls one and two change only the
    // count and the third sets the calibration. The failure test comes first, so failAtStep at 3
    // fails that call with no calibration set.
    bool UpdateCalibrationState(const Point &) override
    {
        ++steps;
        if (steps == failAtStep)
            return true;
        if (steps >= stepsToCalibrate)
            Calibrate();
        return false;
    }
    bool GuidingCeases() override
    {
        ++ceases;
        return ceaseFails;
    }
    void ClearHistory() override { ++historyClears; }
    // Public, so a test can have a calibrated mount at once without stepping through the frames.
    void Calibrate() { SetCalibration(0.0, M_PI / 2, 1.0, 1.0, 0.0, PIER_SIDE_UNKNOWN); }

    bool m_stepGuider;
    double calibrationDistance = 0.0;
    bool beginFails = false;
    // Steps count up from 1, so -1 matches none of them and the calibration does not fail.
    int failAtStep = -1;
    int stepsToCalibrate = 3;
    bool ceaseFails = false;
    int begins = 0, steps = 0, ceases = 0, historyClears = 0;
};

// A frame of w x h with one Gaussian star (none when peak is 0) on a noisy sky, statistics done.
inline usImage *StarFrame(double x, double y, double peak = 3000.0, int w = 320, int h = 240, uint32_t seed = 1)
{
    // Allocated with new and handed to the caller; Feed passes it to the guider and does not
    // delete it.
    auto *img = new usImage();
    std::vector<startest::SynthStar> stars;
    if (peak > 0.0)
        stars.push_back({x, y, peak, 1.5});
    startest::MakeFrame(*img, w, h, 500.0, 5.0, stars, seed);
    img->ExposureMs = 1000;
    img->CalcStats();
    return img;
}

class GuiderTest : public QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        qor::SetClock(&clock);
        guiderlinks::SetFrame(&frame);
        guiderlinks::SetServer(&server);
        mountlinks::SetFrame(&mountFrame);
        mountFrame.runCalibrationMoves = true;
        frame.logDir = TempDir();
        parent = new wxFrame(nullptr, wxID_ANY, "guider test");
        // A panel without a sizer between them, so the frame never resizes the guider.
        panel = new wxPanel(parent);
        guider = new GuiderOneStar(panel);
        // Drops whatever events building the guider may have raised, so a test starts from an
        // empty list.
        server.Clear();
    }

    void TearDown() override
    {
        // Takes the panel and the guider with it, as a wxWidgets parent deletes its children. The
        // links must still be set here, because the guider may call them while it is destroyed.
        delete parent;
        guider = nullptr;
        // Only the pointers are reset; whatever a test made them point to is not deleted here.
        pMount = nullptr;
        pSecondaryMount = nullptr;
        pCamera = nullptr;
        guiderlinks::SetFrame(nullptr);
        guiderlinks::SetServer(nullptr);
        mountlinks::SetFrame(nullptr);
        qor::SetClock(nullptr);
        QorTest::TearDown();
    }

    // One completed exposure: the counter goes up and the guider takes the frame.
    void Feed(usImage *img, bool stopping = false)
    {
        clock.Advance(1000);
        ++frame.frameCounter;
        guider->UpdateGuideState(img, stopping);
    }
    void FeedStar(double x, double y, double peak = 3000.0) { Feed(StarFrame(x, y, peak)); }
    void FeedEmpty() { Feed(StarFrame(0, 0, 0.0)); }

    // Loops one frame, selects the star at (x, y) by position and lets the next frame take it.
    void SelectStarAt(double x, double y)
    {
        // This first frame gives the guider an image in which to find the star; the selection
        // returns false on success and the second frame completes it.
        FeedStar(x, y);
        ASSERT_FALSE(guider->SetLockPositionToStarAt(Point(x, y)));
        FeedStar(x, y);
        // A failed ASSERT leaves only this helper, so the calling test runs on unless it checks
        // for a fatal failure.
        ASSERT_EQ(guider->GetState(), STATE_SELECTED);
    }

    qor::ManualClock clock;
    RecordingGuiderFrame frame;
    RecordingGuiderServer server;
    RecordingFrameLink mountFrame;
    wxFrame *parent = nullptr;
    wxPanel *panel = nullptr;
    GuiderOneStar *guider = nullptr;
};

} // namespace qortest

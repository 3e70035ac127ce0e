// Recording stand-ins for the mounts' neighbours and a telescope whose pulses move a star on a
// simulated sky, so the mount logic runs without windows or hardware.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mounts/mount_links.h"
#include "mounts/scope.h"
#include "support/fixture.h"

namespace qortest {

// The link classes here store what the mount code tells them in public vectors and counters, and
// answer its questions from constants or public fields that a test sets beforehand. MountTest
// installs one of each through mountlinks before the test body runs and takes them out again
// afterwards. A calibration move scheduled on the frame link is normally passed straight back to
// the mount. TestScope::Guide notes the pulse and hands it to a SimulatedSky if one is attached,
// so a test can read the new star position and feed it back to the mount.
struct Pulse
{
    GUIDE_DIRECTION direction;
    int ms;
};

class RecordingFrameLink : public MountFrameLink
{
public:
    struct AlertRecord
    {
        wxString text;
        wxString button;
        MountAlertFn fn;
        long arg;
    };

    void SetStatusText(const wxString &text, int field) override { status.push_back({field, text}); }
    // Stored with an empty button and a null callback, so plain alerts and alerts with a button
    // share one list in order of arrival.
    void Alert(const wxString &text, int) override { alerts.push_back({text, wxEmptyString, nullptr, 0}); }
    void AlertWithButton(const wxString &text, const wxString &button, MountAlertFn fn, long arg, int) override
    {
        alerts.push_back({text, button, fn, arg});
    }
    void RefreshCalibrationField() override { ++refreshes; }
    void ScheduleCalibrationMove(Mount *mount, GUIDE_DIRECTION direction, int amount) override
    {
        scheduled.push_back({direction, amount});
        // The move runs inside this call, before the scheduler returns, so mount must not be null
        // here. The request is recorded first, which keeps the list in order even if the move
        // schedules another one. With runCalibrationMoves false the request is recorded and
        // nothing moves.
        if (runCalibrationMoves)
            mount->CalibrationMove(direction, amount);
    }
    bool CaptureActive() override { return capturing; }
    // Counts the request but leaves capturing as it was; a test that needs CaptureActive() to turn
    // false must clear the field itself.
    void StopCapturing() override { ++stops; }
    void RestoreCalibration() override
    {
        ++restores;
        // The base class still does its own work after the call is counted.
        MountFrameLink::RestoreCalibration();
    }
    double GetPixelScale() override { return pixelScale; }
    int FrameNumber() override { return frameNumber; }
    void AppendGraphData(const GuideStepInfo &info) override { graph.push_back(info); }
    void AppendTargetData(const GuideStepInfo &info) override { target.push_back(info); }
    void ScheduleSecondaryMove(Mount *mount, const Point &vector, bool normalMove) override
    {
        // Recorded but not carried out; the mount pointer is borrowed, so it must still be alive
        // if a test follows it.
        secondaryMoves.push_back({mount, vector, normalMove});
    }
    void AoGraphSetLimits(int xMax, int yMax, int xBump, int yBump) override
    {
        aoLimits.push_back({xMax, yMax, xBump, yBump});
    }
    void AoGraphAppend(int x, int y, const Point &smoothed) override { aoPositions.push_back({x, y, smoothed}); }
    void AoGraphShowBump(const Point &bump) override { aoBumps.push_back(bump); }

    // Searches from the newest entry back. After (0, "a"), (1, "b"), (0, "c"), field 0 gives "c".
    // A field that was never set gives the empty string, just like one set to empty text.
    wxString LastStatus(int field) const
    {
        for (auto it = status.rbegin(); it != status.rend(); ++it)
            if (it->first == field)
                return it->second;
        return wxEmptyString;
    }

    std::vector<std::pair<int, wxString>> status;
    std::vector<AlertRecord> alerts;
    std::vector<Pulse> scheduled;
    std::vector<GuideStepInfo> graph;
    std::vector<GuideStepInfo> target;
    struct SecondaryMove
    {
        Mount *mount;
        Point vector;
        bool normalMove;
    };
    std::vector<SecondaryMove> secondaryMoves;
    std::vector<std::array<int, 4>> aoLimits;
    struct AoPosition
    {
        int x, y;
        Point smoothed;
    };
    std::vector<AoPosition> aoPositions;
    std::vector<Point> aoBumps;
    int refreshes = 0;
    int stops = 0;
    int restores = 0;
    int frameNumber = 0;
    bool capturing = false;
    bool runCalibrationMoves = true;
    double pixelScale = 1.0;
};

class RecordingGuiderLink : public MountGuiderLink
{
public:
    // Fixed values, so a test can look for the same numbers in the GuideStepInfo records.
    double StarMass() override { return 1234.0; }
    double SNR() override { return 21.5; }
    int StarError() override { return 0; }
    double CurrentAvgDistance() override { return 0.75; }
    bool GetFastRecenterEnabled() override { return fastRecenter; }
    int GetMaxMovePixels() override { return maxMove; }
    bool IsCalibratingOrGuiding() override { return guiding; }

    bool fastRecenter = false;
    int maxMove = 15;
    bool guiding = false;
};

class RecordingLogLink : public MountGuideLogLink
{
public:
    struct Step
    {
        wxString direction;
        int step;
        double dx, dy, dist;
    };
    void GuideStep(const GuideStepInfo &info) override { steps.push_back(info); }
    void CalibrationStep(Mount *, const wxString &direction, int step, double dx, double dy, const Point &,
                         double dist) override
    {
        calSteps.push_back({direction, step, dx, dy, dist});
    }
    void CalibrationDirectionComplete(Mount *, const wxString &direction, double, double) override
    {
        directionsDone.push_back(direction);
    }
    void CalibrationComplete(Mount *) override { ++completes; }
    void CalibrationFailed(Mount *, const wxString &message) override { failures.push_back(message); }
    // Formats the number so that both overloads fill params with the same "name = value" text.
    void GuidingParamChange(const wxString &name, int value) override
    {
        params.push_back(name + " = " + wxString::Format("%d", value));
    }
    void GuidingParamChange(const wxString &name, const wxString &value) override { params.push_back(name + " = " + value); }

    std::vector<GuideStepInfo> steps;
    std::vector<Step> calSteps;
    std::vector<wxString> directionsDone;
    std::vector<wxString> failures;
    std::vector<wxString> params;
    int completes = 0;
};

class RecordingServerLink : public MountServerLink
{
public:
    void NotifyGuideStep(const GuideStepInfo &info) override { steps.push_back(info); }
    void NotifyCalibrationComplete(Mount *) override { ++completes; }
    void NotifyCalibrationFailed(Mount *, const wxString &reason) override { failures.push_back(reason); }

    std::vector<GuideStepInfo> steps;
    std::vector<wxString> failures;
    int completes = 0;
};

// A star on the camera that a pulse moves along the mount axes: west and north move it by
// rate x ms along the axis angles (radians, camera frame); east and south the other way.
// Declination reversals first take up `decBacklashMs` of pulse before the star moves.
struct SimulatedSky
{
    Point star{100.0, 100.0};
    double raAngle = 0.0;
    double decAngle = M_PI / 2.0;
    double raRate = 0.005;  // px per ms
    double decRate = 0.005;
    int decBacklashMs = 0;
    double southFactor = 1.0; // a south pulse moves the star this much of a north one
    bool moves = true;

    // With the default angles and rates, 1000 ms is 5 px: WEST takes the star from (100, 100) to
    // (95, 100), and NORTH from there to (95, 105).
    void Apply(GUIDE_DIRECTION direction, int ms)
    {
        // Returns before the backlash bookkeeping, so pulses sent while moves is false take up no
        // slack.
        if (!moves)
            return;
        // West pushes the star back along the RA axis angle, north forward along the Dec one.
        double angle, distance;
        switch (direction)
        {
        case WEST:
        case EAST:
            angle = direction == EAST ? raAngle : raAngle + M_PI;
            distance = raRate * ms;
            break;
        case NORTH:
        case SOUTH: {
            // m_lastDec starts as NONE, so the first declination pulse also meets the full
            // backlash. RA pulses don't touch it. With decBacklashMs at 300, a 200 ms north pulse
            // moves nothing and leaves 100; a following 500 ms one loses 100 and moves the star
            // 400 x 0.005 = 2 px.
            if (m_lastDec != direction)
                m_backlashLeft = decBacklashMs;
            m_lastDec = direction;
            int used = std::min(ms, m_backlashLeft);
            m_backlashLeft -= used;
            angle = direction == NORTH ? decAngle : decAngle + M_PI;
            distance = decRate * (ms - used) * (direction == SOUTH ? southFactor : 1.0);
            break;
        }
        // Other directions leave both the star and the backlash state alone.
        default:
            return;
        }
        star.SetXY(star.X + cos(angle) * distance, star.Y + sin(angle) * distance);
    }

private:
    GUIDE_DIRECTION m_lastDec = NONE;
    int m_backlashLeft = 0;
};

class TestScope : public Scope
{
public:
    TestScope() { m_Name = "Test Scope"; }
    // The pulse is recorded and the star moved before the result is chosen, so a queued failure
    // still shifts the star.
    MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) override
    {
        pulses.push_back({direction, durationMs});
        if (sky)
            sky->Apply(direction, durationMs);
        if (results.empty())
            return MOVE_OK;
        MOVE_RESULT r = results.front();
        results.erase(results.begin());
        return r;
    }
    bool CanCheckSlewing() override { return canCheckSlewing; }

    std::vector<Pulse> pulses;
    std::vector<MOVE_RESULT> results; // answered in order, then MOVE_OK
    // Not owned; it must outlive the pulses sent through this scope. When null, pulses are just
    // recorded.
    SimulatedSky *sky = nullptr;
    bool canCheckSlewing = false;
};

// Installs the recording links for the test and removes them afterwards.
class MountTest : public QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        mountlinks::SetFrame(&frame);
        mountlinks::SetGuider(&guider);
        mountlinks::SetGuideLog(&log);
        mountlinks::SetServer(&server);
    }
    void TearDown() override
    {
        // Cleared, not deleted: mounts stay owned by the test, and one declared in its body is
        // already destroyed by now, so these globals would dangle.
        pMount = nullptr;
        pSecondaryMount = nullptr;
        pPointingSource = nullptr;
        mountlinks::SetFrame(nullptr);
        mountlinks::SetGuider(nullptr);
        mountlinks::SetGuideLog(nullptr);
        mountlinks::SetServer(nullptr);
        QorTest::TearDown();
    }

    // GoogleTest builds a new fixture object for each test, so the records start empty.
    RecordingFrameLink frame;
    RecordingGuiderLink guider;
    RecordingLogLink log;
    RecordingServerLink server;
};

inline double Rad(double degrees)
{
    return degrees * M_PI / 180.0;
}

inline double Deg(double radians)
{
    return radians * 180.0 / M_PI;
}

} // namespace qortest

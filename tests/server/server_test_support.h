// Helpers for the server tests: a host that stands in for the rest of the program and
// records what the servers asked of it, a plain TCP client that reads while the program's
// event loop runs, and a fixture with the event server listening on a free port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/server_host.h"
#include "support/fixture.h"

namespace qortest {

class FakeHost : public ServerHost
{
public:
    struct FakeMount
    {
        bool present = false;
        bool connected = true;
        bool calibrated = false;
        MountInfo info;
    };

    FakeHost();

    // What was asked of it, in order ("StartLooping", "SetPaused(1)", "Dither(3.00,0)", ...).
    std::vector<std::string> calls;
    bool Called(const std::string &call) const;
    void ClearCalls() { calls.clear(); }

    bool hasFrame = true, hasGuider = true, hasEquipmentDialog = true;
    bool captureActive = false;
    int frameNumber = 0;
    int exposureMs = 1000;
    bool cameraConnected = true;
    bool startLoopingFails = false, startGuidingFails = false, ditherFails = false, flipFails = false;
    bool startCapturingFails = false;
    bool ditherRaOnly = false;
    double pixelScale = 1.0;
    wxString userDataDir;
    bool autoExposure = false;

    GuiderStateValue guiderState = STATE_UNINITIALIZED;
    PauseKind pause = PAUSE_NONE;
    bool autoSelectFails = false;
    bool locked = false;
    double avgDistance = 100.0;
    Point lock, star;
    bool setLockFails = false;
    bool sticky = false;
    LockShift shift;
    bool hasImage = false;
    bool saveFails = false;
    FakeMount mounts[2];
    bool gearFails = false;
    wxString gearError;
    int exposedOverride = -1; // else the state follows from the fields above

    bool HasFrame() override { return hasFrame; }
    bool HasGuider() override { return hasGuider; }
    bool HasEquipmentDialog() override { return hasEquipmentDialog; }
    bool CaptureActive() override { return captureActive; }
    int FrameNumber() override { return frameNumber; }
    int EffectiveExposureDuration() override { return cameraConnected ? exposureMs : 0; }
    bool SetExposureDuration(int ms) override;
    std::vector<int> ExposureDurationValues() override;
    bool StartLooping() override;
    bool StartGuiding() override;
    bool Dither(double amount, bool raOnly) override;
    bool FlipRACal() override;
    bool StartCapturing() override;
    void StopCapturing() override;
    void SetPaused(PauseKind kind) override;
    bool GetDitherRaOnly() override { return ditherRaOnly; }
    double GetPixelScale() override { return pixelScale; }
    wxString UserDataDir() override { return userDataDir; }
    void SetStatusText(const wxString &text, int field) override;
    bool AutoExposureEnabled() override { return autoExposure; }
    void ResetAutoExposure() override { calls.push_back("ResetAutoExposure"); }

    GuiderStateValue GuiderState() override { return guiderState; }
    bool IsCalibratingOrGuiding() override
    {
        return guiderState >= STATE_CALIBRATING_PRIMARY && guiderState <= STATE_GUIDING;
    }
    ExposedStateValue ExposedState() override;
    PauseKind GetPauseType() override { return pause; }
    PauseKind SetGuiderPaused(PauseKind kind) override;
    void ResetGuider(bool fullReset) override;
    void ForceFullFrame() override { calls.push_back("ForceFullFrame"); }
    bool AutoSelect() override;
    bool IsLocked() override { return locked; }
    double CurrentAvgDistance() override { return avgDistance; }
    Point LockPosition() override { return lock; }
    Point CurrentPosition() override { return star; }
    bool SetLockPosition(const Point &position) override;
    bool SetLockPositionToStarAt(const Point &position) override;
    bool GetStickyLockPosition() override { return sticky; }
    void SetStickyLockPosition(bool value) override;
    LockShift GetLockShift() override { return shift; }
    void EnableLockPosShift(bool enable) override;
    void SetLockPosShiftRate(const Point &rate, int units, bool mountCoords) override;
    bool HasCurrentImage() override { return hasImage; }
    bool SaveCurrentImage(const wxString &fileName) override;

    bool MountPresent(MountSlot slot) override { return mounts[slot].present; }
    bool MountConnected(MountSlot slot) override { return mounts[slot].connected; }
    bool MountCalibrated(MountSlot slot) override { return mounts[slot].calibrated; }
    void ClearCalibration(MountSlot slot) override;
    MountInfo GetMountInfo(MountSlot slot) override { return mounts[slot].info; }
    bool CameraConnected() override { return cameraConnected; }
    void FlipSimulatorPierSide() override { calls.push_back("FlipSimulatorPierSide"); }

    bool ConnectAll(wxString &error) override;
    bool DisconnectAll(wxString &error) override;
    bool SetProfile(int profileId, wxString &error) override;
};

// A plain TCP client on the loopback address. Its reads let the program's event loop run, so
// the in-process servers answer while it waits.
class TestClient
{
public:
    ~TestClient();
    bool Connect(unsigned port);
    void Close();
    bool Send(const std::string &bytes);
    // The next line without its CR LF; false when none came in time.
    bool ReadLine(std::string &line, int timeoutMs = 60000);
    // Lines until one holds `text` (that one is returned); empty when none came in time.
    std::string WaitFor(const std::string &text, int timeoutMs = 60000);
    // Exactly `n` bytes.
    bool ReadBytes(size_t n, std::string &out, int timeoutMs = 60000);
    // Lets the program run for `ms` and says whether nothing at all arrived meanwhile.
    bool NothingWithin(int ms);
    // True once the server closed the connection.
    bool ClosedByServer(int timeoutMs = 60000);
    // Every line so far ended in CR LF, with no lone line feed or carriage return.
    bool FramingOk() const { return m_framingOk; }

private:
    bool Fill();

    int m_fd = -1;
    std::string m_buffer;
    bool m_framingOk = true;
    bool m_eof = false;
};

// Sends one request line and returns the reply line (events in between are skipped).
std::string Call(TestClient &client, const std::string &request);

// The longest queue of connections not yet accepted that this process's listener on `port`
// was given, as the kernel reports it; -1 when there is no such listener.
int ListenBacklog(unsigned port);

// TCP_NODELAY as set on each socket this process accepted on `port` (the server's side of
// each connection), in no particular order.
std::vector<int> AcceptedNoDelay(unsigned port);

class EventServerTest : public QorTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A connected client past its connect-time events ("Version" ... "AppState").
    std::unique_ptr<TestClient> NewClient();

    FakeHost host;
    unsigned port = 0;
};

} // namespace qortest

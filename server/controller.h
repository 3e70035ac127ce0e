// The guide-and-settle controller: carries a client's "guide" or "dither" through to a
// settled guider, frame by frame, and reports the outcome with exactly one "SettleDone".
// One program-wide state machine, stepped on the GUI thread when an operation is asked for
// and after every frame.
#pragma once

#include <cstdint>

#include <wx/string.h>

// What a client asks the settling to be: within `tolerancePx` of the lock position for
// `settleTimeSec` whole seconds, given up after `timeoutSec` whole seconds.
struct SettleParams
{
    double tolerancePx = 0.0;
    int settleTimeSec = 0;
    int timeoutSec = 0;
};

class QorController
{
public:
    enum ControllerState
    {
        STATE_IDLE = 0,
        STATE_SETUP,
        STATE_ATTEMPT_START,
        STATE_SELECT_STAR,
        STATE_WAIT_SELECTED,
        STATE_CALIBRATE,
        STATE_CALIBRATION_WAIT,
        STATE_GUIDE,
        STATE_SETTLE_BEGIN,
        STATE_SETTLE_WAIT,
        STATE_FINISH,
    };
    enum ControllerOp
    {
        OP_DITHER = 0,
        OP_GUIDE = 1,
    };

    // The largest dither a client may ask for, in pixels.
    static constexpr double MaxDitherPixels = 100.0;

    // Start and end of the run: the stopwatches start and the state is idle.
    static void OnAppInit();
    static void OnAppExit();

    // Both true when accepted; otherwise `error` says why.
    static bool Guide(bool recalibrate, const SettleParams &settle, wxString *error);
    static bool Dither(double pixels, bool raOnly, const SettleParams &settle, wxString *error);

    // Steps the state machine until it must wait for the next frame.
    static void UpdateControllerState();
    // Ends a running operation with `reason`; nothing when idle.
    static void AbortController(const wxString &reason);

    // The camera is there and connected, and each mount present is connected.
    static bool AllConnected();

    static ControllerState State();
    static bool IsBusy() { return State() != STATE_IDLE; }

private:
    static void SetState(ControllerState state);
    static wxString ReentrancyError(const char *op);
    static void Fail(const wxString &reason);
    static void Finish();
    static bool StartCapturing();
    static bool StartGuiding();
    static void RestoreStickyLock();
    // One step of the current state; true when the next step follows at once.
    static bool Step();
    static bool SettleTest();
};

// The base of every device the guider moves: a telescope or an AO unit.
#pragma once

#include <wx/string.h>

#include "core/globals.h"
#include "core/message_box_proxy.h"
#include "core/point.h"

// The values are shared: a telescope names them by the sky, an AO unit by its own axes.
enum GUIDE_DIRECTION
{
    NONE = -1,
    NORTH = 0,
    SOUTH,
    EAST,
    WEST,
    UP = NORTH,
    DOWN = SOUTH,
    RIGHT = EAST,
    LEFT = WEST,
};

// Drivers ask their questions through the message-box base, from whatever thread they run on.
class Mount : public wxMessageBoxProxy
{
public:
    enum MOVE_RESULT
    {
        MOVE_OK = 0,           // moved, or nothing had to move
        MOVE_ERROR = 1,        // failed; guiding goes on
        MOVE_STOP_GUIDING = 2, // guiding must stop
    };

    Mount();
    virtual ~Mount();

    // The guide move by a camera-space vector; `normalMove` false skips the guide algorithms.
    virtual MOVE_RESULT Move(const Point &cameraVectorEndpoint, bool normalMove = true) = 0;
    // A move that bypasses the guide algorithms: `amount` ms for a telescope, steps for an AO.
    virtual MOVE_RESULT CalibrationMove(GUIDE_DIRECTION direction, int amount) = 0;
    // "scope" or "stepguider": the first part of the mount's profile keys.
    virtual wxString GetMountClassName() const = 0;

    // Moves queued on a worker and not yet completed (0 to 2); changed on the GUI thread only.
    virtual bool IsBusy();
    virtual void IncrementRequestCount();
    virtual void DecrementRequestCount();

    // True when moves may run on a worker thread; otherwise the GUI thread moves.
    virtual bool HasNonGuiMove();
    // True when this mount's moves must share the camera's (primary) worker.
    virtual bool RequiresPrimaryWorker();

    virtual wxString Name() const;
    // Calibrated for guiding (a telescope also needs its Dec calibration).
    virtual bool IsCalibrated();
    // The RA rate in force was rescaled for a declination other than the calibration's.
    virtual bool IsCalibrationAdjusted();
    virtual bool IsConnected();
    // Both true on failure.
    virtual bool Connect();
    virtual bool Disconnect();

protected:
    bool m_connected;
    int m_requestCount;
    wxString m_Name;
};

// What every camera driven through its maker's library shares: binding the library's entries,
// choosing among several cameras, the gain scale, waiting for an exposure with its deadline and
// interrupts, copying a frame into the image, and the two styles of guide pulse. Each driver
// derives from VendorCamera and keeps only its library's calls and quirks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "cameras/camera.h"
#include "platform/vendor_library.h"

class usImage;

// The default device gain for a percentage: 95 -> 59, 100 -> 63.
int GainPercentTo63(int percent);

// Maps a guide direction (north 0, south 1, east 2, west 3) to a library's code through its
// table; true, with `code` untouched, for any other direction.
bool LibraryDirection(int direction, const int (&codes)[4], int &code);

// Libraries whose guide call takes a bit mask and a count of 10 ms: the bits for north, south,
// east and west, and the count for a pulse (the quotient, capped at 254).
extern const int GUIDE_PORT_BITS[4];
int GuidePulseCount(int durationMs);

// A single-choice dialog of 200 x 150, centred, `initial` preselected, shown on the GUI thread
// whatever thread asks; the index chosen, or -1 when cancelled.
int ChooseOne(const wxString &message, const wxString &caption, const wxArrayString &choices, int initial = 0);

// The largest side a library may report for a frame: a figure outside 1 to this is a fault of
// the library, not a camera.
const int MAX_FRAME_SIDE = 32768;
// True, writing `driver` and the figures to the debug log, unless both sides lie in 1 to
// MAX_FRAME_SIDE (so that any product of them with a pixel's bytes fits in 32 bits).
bool BadFrameSize(const char *driver, long long width, long long height);
// A pixel size a library reports, in micrometres: kept when it is a number above 0 and below
// 100, else 0 (unspecified).
double CheckedPixelSize(double micrometres);

// The driver's side of the base's calls (GuideCamera::Connect, Disconnect and Capture), declared
// once for every driver of a maker's library; each defines them in its own file.
#define QOR_VENDOR_CAMERA_CALLS                                                                                        \
    bool ConnectCamera() override;                                                                                     \
    bool DisconnectCamera() override;                                                                                  \
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override
// The same for a driver with a guide port (GuideCamera::ST4PulseGuideScope).
#define QOR_VENDOR_GUIDE_PORT_CALLS                                                                                    \
    QOR_VENDOR_CAMERA_CALLS;                                                                                           \
    bool PulseGuideCamera(int direction, int durationMs) override

class VendorCamera : public GuideCamera
{
public:
    bool HasNonGuiCapture() override { return m_workerCapture; }
    // Every driver with a guide port takes its pulses on whatever thread sends them.
    bool ST4HasNonGuiMove() override;
    // True while the maker's library is loaded: from connect to disconnect.
    bool LibraryLoaded() const { return m_library.IsLoaded(); }

protected:
    // Cleared by the drivers whose library must be called from the GUI thread.
    bool m_workerCapture = true;

    enum class BindResult
    {
        Bound,
        CannotLoad,   // the library itself could not be loaded
        MissingEntry, // it loaded but lacks an entry: `missing` names the first, in bind order
    };

    // Loads `library` and binds `entries` in their order. On failure nothing stays bound and the
    // library is let go again; the reason goes to the debug log.
    BindResult BindLibrary(const std::string &library, const std::vector<qor::VendorEntry> &entries,
                           std::string &missing);
    // The same into another library object, for drivers that use two libraries.
    static BindResult BindLibrary(qor::VendorLibrary &into, const std::string &library,
                                  const std::vector<qor::VendorEntry> &entries, std::string &missing);
    void UnloadLibrary();
    // BindLibrary, telling the user what failed in a message box ("Could not load DLL %s", or
    // the first missing entry); true on failure.
    bool BindLibraryOrTell(const std::string &library, const std::vector<qor::VendorEntry> &entries);

    // The camera to open: -1 when there is none or the user cancelled, 0 for a single one, else
    // the user's choice in a single-choice dialog.
    int ChooseCamera(const wxArrayString &names, const wxString &message, const wxString &caption);

    // BadFrameSize, telling the user so in a message box.
    bool RefuseFrameSize(const char *driver, long long width, long long height);

    // Sizes `img` to the full frame; true, having reported the memory failure, when it cannot.
    bool InitFrame(usImage &img);

    // Sleeps through the exposure before polling starts: `sleepMs` (nothing when 0 or less) with
    // the stop and terminate bits. True when interrupted; a stop (not a terminate) calls `cancel`.
    bool SleepThroughExposure(int sleepMs, const std::function<void()> &cancel);
    // The same for libraries whose abort may fail: a stop calls `abort`, which answers whether
    // the exposure ended (true: the capture fails) or goes on, and then so does the wait.
    bool SleepThroughExposureOrAbort(int sleepMs, const std::function<bool()> &abort);

    enum class WaitResult
    {
        Ready,
        Failed, // interrupted, or the library reported an error
        TimedOut,
    };
    // Polls until the frame is ready. `poll` answers > 0 while exposing, 0 when ready, < 0 on a
    // library error. Before each poll a pending terminate fails at once and a pending stop calls
    // `cancel`, which answers whether the wait ends (failed) or goes on; past the watchdog's
    // deadline the capture fails as timed out (ReportCaptureFailure, which disconnects).
    // `pollSleepMs` is slept after each poll that is not ready; `beforeTimeout` runs just before
    // the time-out is reported.
    WaitResult WaitForFrame(const ExposureWatchdog &deadline, int pollSleepMs, const std::function<int()> &poll,
                            const std::function<bool()> &cancel, const std::function<void()> &beforeTimeout = {});

    // One call starts a pulse the library times; waits duration + 10 ms (terminate only) so the
    // pulse has ended on return.
    void WaitForLibraryPulse(int durationMs);
    // Closes the relay, waits `durationMs` with `mask`'s interrupt bits, opens it again.
    void DriverTimedPulse(int durationMs, int mask, const std::function<void()> &on, const std::function<void()> &off);

    // Copies a frame the library delivered into `img`, which already has the full size, from a
    // buffer `stride` pixels wide. With a subframe the image is cleared and row r of the
    // subframe comes from buffer row (offset.y + r), column offset.x on; without one row r of
    // the image does.
    static void CopyFrame(usImage &img, const wxRect &subframe, const unsigned char *buffer, int stride,
                          const wxPoint &offset);
    static void CopyFrame(usImage &img, const wxRect &subframe, const unsigned short *buffer, int stride,
                          const wxPoint &offset);

    qor::VendorLibrary m_library;
};

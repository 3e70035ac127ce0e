/*
 * Holds what all camera drivers share: settings checked as they come from the profile, the dark
 * frames and defect map, and the guarded entry points. Connect, Disconnect, Capture and the guide
 * pulse each call a driver's virtual method through one wrapper that turns an escaped exception
 * into a logged failure. Drivers call back into CaptureSubframe before reading pixels and
 * FinishCapture after, which applies the defect map or dark under the lock that also covers
 * loading and clearing them. Failure is returned as true throughout.
 */
#include "cameras/camera.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include <wx/intl.h>

#include "cameras/camera_config_pane.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/defect_map.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/image_math.h"
#include "core/numfmt.h"
#include "core/qor_assert.h"
#include "core/usimage.h"

namespace {

// Both the default and the shortest timeout accepted, when read from the profile and when set.
const int DEFAULT_TIMEOUT_MS = 5000;
const int MAX_TIMEOUT_MS = 9999 * 1000; // the settings pane's limit
const int DEFAULT_GAIN = 95;
const int DEFAULT_READ_DELAY = 150;
const int MAX_READ_DELAY = 250;
const double MAX_PIXEL_SIZE = 99.9;
const unsigned short DEFAULT_LE_PORT = 0x378;

CameraHost s_defaultHost;
// Null stands for the default host, so there is always a host to ask, even before one is
// installed.
std::atomic<CameraHost *> s_host{nullptr};

// Profiles can be imported from files, so the stored camera settings are checked as they are
// read, with the default for a value the settings could never have stored.
int ReadTimeoutMs()
{
    int ms = pConfig->Profile.GetInt("/camera/TimeoutMs", DEFAULT_TIMEOUT_MS);
    // Too large a value falls back to the default, while too small a one is raised to the minimum:
    // 10000000 and 3000 both give 5000, and 20000 is kept.
    if (ms > MAX_TIMEOUT_MS)
        return DEFAULT_TIMEOUT_MS;
    return std::max(ms, DEFAULT_TIMEOUT_MS);
}

int ReadGain()
{
    int gain = pConfig->Profile.GetInt("/camera/gain", DEFAULT_GAIN);
    return gain >= 1 && gain <= 100 ? gain : DEFAULT_GAIN;
}

int ReadReadDelay()
{
    int delay = pConfig->Profile.GetInt("/camera/ReadDelay", DEFAULT_READ_DELAY);
    return delay >= 0 && delay <= MAX_READ_DELAY ? delay : DEFAULT_READ_DELAY;
}

double ReadPixelSize()
{
    double size = pConfig->Profile.GetDouble("/camera/pixelsize", 0.0);
    // Not-a-number, infinite, negative and oversized values all become 0, which means unspecified.
    return std::isfinite(size) && size > 0.0 && size <= MAX_PIXEL_SIZE ? size : 0.0;
}

} // namespace

CameraHost &GetCameraHost()
{
    CameraHost *host = s_host.load();
    return host ? *host : s_defaultHost;
}

CameraHost *SetCameraHost(CameraHost *host)
{
    // Returns null when the default was in use, so the result can be passed back later to restore
    // the earlier state.
    return s_host.exchange(host);
}

GuideCamera::GuideCamera()
    : HasGuideOutput(false), TimeoutMs(DEFAULT_TIMEOUT_MS), GuideCameraGain(DEFAULT_GAIN), FullSize(0, 0),
      Connected(false), SetupDialogAvailability(0), HasPortChoice(false), HasReadDelay(false), HasGainControl(false),
      HasShutter(false), HasSubFrames(false), Port(DEFAULT_LE_PORT), ReadDelay(DEFAULT_READ_DELAY),
      ShutterClosed(false), UseSubframes(false), PixelSize(0.0), ActiveDark(nullptr), ActiveDefectMap(nullptr)
{
    // Without a configuration the defaults from the initialiser list stay in force.
    if (!pConfig)
        return;
    TimeoutMs = ReadTimeoutMs();
    GuideCameraGain = ReadGain();
    ReadDelay = ReadReadDelay();
    UseSubframes = pConfig->Profile.GetBoolean("/camera/UseSubframes", false);
    PixelSize = ReadPixelSize();
}

GuideCamera::~GuideCamera()
{
    ClearDarkLibrary();
    ClearDefectMap();
}

bool GuideCamera::ST4HasGuideOutput()
{
    return HasGuideOutput;
}

bool GuideCamera::ST4HostConnected()
{
    return Connected;
}

bool GuideCamera::ST4HasNonGuiMove()
{
    // The base has no guide port to answer for; getting here means a camera claimed one without
    // overriding this.
    QOR_ASSERT(false);
    return true;
}

bool GuideCamera::PulseGuideCamera(int, int)
{
    QOR_ASSERT(false);
    return true;
}

namespace {

// Runs one driver call; what it throws is written to the debug log and handed to `failed`,
// whose answer is the call's result.
template <typename Call, typename Failed>
bool Guarded(const wxString &camera, const char *what, Call call, Failed failed)
{
    wxString reason;
    bool outOfMemory = false;
    try
    {
        return call();
    }
    catch (const std::bad_alloc &)
    {
        // bad_alloc derives from std::exception, so its handler must come first, or running out of
        // memory would be reported as an ordinary error.
        reason = "out of memory";
        outOfMemory = true;
    }
    catch (const std::exception &e)
    {
        reason = wxString::FromUTF8(e.what());
    }
    catch (const wxString &msg)
    {
        // ERROR_INFO values are thrown as wxString in this code, so they need a handler of their
        // own.
        reason = msg;
    }
    catch (...)
    {
        reason = "unknown exception";
    }
    Debug.AddLine("%s", ERROR_INFO(wxString::Format("%s: %s failed: %s", camera, what, reason)));
    // Runs outside the try block, after the reason is logged: an exception thrown by `failed`
    // itself is not caught here.
    return failed(outOfMemory);
}

} // namespace

// The cleanup below runs only for an escaped exception. A driver that returns true must already
// have released what it opened and told the user.
bool GuideCamera::Connect()
{
    return Guarded(Name, "connect", [this]() { return ConnectCamera(); },
                   [this](bool) {
                       // Let go of whatever the driver had opened.
                       Disconnect();
                       Connected = false;
                       wxMessageBox(_("Failed to connect to the camera."), _("Error"), wxOK | wxICON_ERROR);
                       return true;
                   });
}

bool GuideCamera::Disconnect()
{
    return Guarded(Name, "disconnect", [this]() { return DisconnectCamera(); },
                   [this](bool) {
                       // Cleared here as well, because a driver that threw may not have reached
                       // the line that clears it.
                       Connected = false;
                       return true;
                   });
}

// An escaped exception always disconnects the camera, and running out of memory only changes the
// message. A plain true from the driver is passed on without disconnecting here.
bool GuideCamera::Capture(int duration, usImage &img, const wxRect &subframe, bool recon)
{
    return Guarded(Name, "capture", [&]() { return CaptureFrame(duration, img, subframe, recon); },
                   [this](bool outOfMemory) {
                       if (outOfMemory)
                           ReportCaptureFailure(CaptureFailMemory);
                       else
                           DisconnectAndAlert(_("Error capturing data from camera"));
                       return true;
                   });
}

bool GuideCamera::ST4PulseGuideScope(int direction, int durationMs)
{
    // A pulse that throws is logged and reported as failed, but the camera stays connected.
    return Guarded(Name, "guide pulse", [&]() { return PulseGuideCamera(direction, durationMs); },
                   [](bool) { return true; });
}

bool GuideCamera::HasNonGuiCapture()
{
    return false;
}

void GuideCamera::PrepareCapture()
{
}

void GuideCamera::ShowSetupDialog()
{
}

wxString GuideCamera::SettingsSummary()
{
    wxString dark;
    {
        // The lock is held while the dark's exposure is read, since another thread could replace
        // or free that image; the text made from it needs no lock.
        wxCriticalSectionLocker lock(DarkLibraryLock);
        dark = ActiveDark ? wxString::Format("have dark, dark dur = %d", ActiveDark->ExposureMs) : wxString("no dark");
    }
    wxString port = HasPortChoice ? wxString::Format(", port = 0x%hx", Port) : wxString();
    wxString delay = HasReadDelay ? wxString::Format(", delay = %d", ReadDelay) : wxString();
    wxString pixelSize = PixelSize == 0.0 ? wxString("unspecified") : qor::WxFormat("%0.1f um", PixelSize);

    return wxString::Format("Camera = %s, gain = %d%s%s, full size = %d x %d, %s, %s, pixel size = %s\n", Name,
                            GuideCameraGain, port, delay, FullSize.GetWidth(), FullSize.GetHeight(), dark,
                            ActiveDefectMap ? "defect map in use" : "no defect map", pixelSize);
}

int GuideCamera::GetCameraGain()
{
    return GuideCameraGain;
}

bool GuideCamera::SetCameraGain(int gain)
{
    bool bError = false;
    try
    {
        if (gain <= 0)
            throw ERROR_INFO("cameraGain <= 0");
        GuideCameraGain = gain;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        GuideCameraGain = DEFAULT_GAIN;
        bError = true;
    }
    pConfig->Profile.SetInt("/camera/gain", GuideCameraGain);
    return bError;
}

double GuideCamera::GetPixelSize()
{
    return PixelSize;
}

bool GuideCamera::SetPixelSize(double pixelSize)
{
    bool bError = false;
    try
    {
        // Written as a negated comparison so that not-a-number is rejected too; `pixelSize <= 0.0`
        // would let it through.
        if (!(pixelSize > 0.0))
            throw ERROR_INFO("pixel_size <= 0");
        PixelSize = pixelSize;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        PixelSize = 0.0;
        bError = true;
    }
    pConfig->Profile.SetDouble("/camera/pixelsize", PixelSize);
    return bError;
}

ConfigDialogPane *GuideCamera::GetConfigDialogPane(wxWindow *pParent)
{
    return new CameraConfigDialogPane(pParent, this);
}

void GuideCamera::SetTimeoutMs(int ms)
{
    TimeoutMs = std::max(ms, DEFAULT_TIMEOUT_MS);
    pConfig->Profile.SetInt("/camera/TimeoutMs", TimeoutMs);
}

// A dark with the same exposure as a held one replaces and frees it. A dark with a new exposure is
// only stored; SelectDarkFrame has to run before it can become active.
void GuideCamera::AddDarkFrame(usImage *dark)
{
    wxCriticalSectionLocker lock(DarkLibraryLock);
    const int key = dark->ExposureMs;
    auto it = DarkLibrary.find(key);
    if (it != DarkLibrary.end())
    {
        // Adding the same image twice must not reach the delete below, which would free the image
        // just stored.
        if (it->second == dark)
            return; // already held: nothing to replace
        // The active pointer is moved to the new image before the old one is freed, or the next
        // correction would read freed memory.
        if (ActiveDark == it->second)
            ActiveDark = dark;
        delete it->second;
        it->second = dark;
        return;
    }
    DarkLibrary[key] = dark;
}

void GuideCamera::SelectDarkFrame(int exposureMs)
{
    wxCriticalSectionLocker lock(DarkLibraryLock);
    // With darks of 1000, 2000 and 5000 ms, an exposure of 1500 selects 2000, and 6000 finds none
    // long enough and takes the last, 5000.
    auto it = DarkLibrary.lower_bound(exposureMs);
    if (it != DarkLibrary.end())
        ActiveDark = it->second;
    else
        ActiveDark = DarkLibrary.empty() ? nullptr : DarkLibrary.rbegin()->second;
}

void GuideCamera::ClearDarkLibrary()
{
    wxCriticalSectionLocker lock(DarkLibraryLock);
    for (auto &entry : DarkLibrary)
        delete entry.second;
    DarkLibrary.clear();
    // The active dark is one of the images just freed, so it is reset under the same lock.
    ActiveDark = nullptr;
}

void GuideCamera::ClearDefectMap()
{
    wxCriticalSectionLocker lock(DarkLibraryLock);
    if (ActiveDefectMap)
    {
        Debug.AddLine("Clearing defect map...");
        delete ActiveDefectMap;
        ActiveDefectMap = nullptr;
    }
}

void GuideCamera::AttachDefectMap(DefectMap *defectMap)
{
    wxCriticalSectionLocker lock(DarkLibraryLock);
    // Attaching the map already held must not free it. Passing null frees the held map and leaves
    // none.
    if (ActiveDefectMap != defectMap)
        delete ActiveDefectMap;
    ActiveDefectMap = defectMap;
}

void GuideCamera::ApplyDarkCorrection(usImage &img)
{
    // Held for the whole correction, so a thread that clears or replaces a dark or map waits until
    // this frame is done with it.
    wxCriticalSectionLocker lock(DarkLibraryLock);
    if (ActiveDefectMap)
        RemoveDefects(img, *ActiveDefectMap);
    else if (ActiveDark)
        Subtract(img, *ActiveDark);
}

void GuideCamera::DisconnectAndAlert(const wxString &message)
{
    // Disconnecting comes first, so the camera is already released when the user is told that it
    // was.
    Disconnect();
    qor::RaiseAlert(message + "\n" +
                        _("The camera has been disconnected. Please resolve the problem and re-connect the camera."),
                    wxICON_EXCLAMATION);
}

void GuideCamera::ReportCaptureFailure(CaptureFailure kind)
{
    wxString message;
    switch (kind)
    {
    case CaptureFailMemory:
        message = _("Memory allocation error during capture");
        break;
    case CaptureFailTimeout:
        message = _("Camera timeout during capture");
        break;
    }
    // Whatever the kind of failure, the camera ends up disconnected.
    DisconnectAndAlert(message);
}

wxRect GuideCamera::CaptureSubframe(const wxRect &requested) const
{
    if (!UseSubframes || requested.GetWidth() < 1 || requested.GetHeight() < 1)
        return wxRect();
    // On a 1280 x 960 sensor, a 32 x 32 request at (1270, 100) is cut to 10 x 32. One that lies
    // wholly outside leaves nothing and falls back to the full frame.
    wxRect clipped = requested.Intersect(wxRect(wxPoint(0, 0), FullSize));
    if (clipped.GetWidth() < 1 || clipped.GetHeight() < 1)
        return wxRect();
    return clipped;
}

void GuideCamera::FinishCapture(usImage &img, int duration, bool recon, bool smooth)
{
    img.ExposureMs = duration;
    img.StackCount = 1;
    if (!recon)
        return;
    // The correction works on single pixels, so it comes before the mean; averaging first would
    // spread a bad pixel into its neighbours.
    ApplyDarkCorrection(img);
    if (smooth)
        Mean2x2(img);
}

// The clock starts at construction, so build this when the exposure starts. The exposure is
// widened to 64 bits before the addition, so two large int values cannot overflow.
ExposureWatchdog::ExposureWatchdog(int exposureMs, int timeoutMs)
    : m_startMs(qor::SteadyMs()), m_limitMs(static_cast<int64_t>(exposureMs) + timeoutMs)
{
}

int64_t ExposureWatchdog::ElapsedMs() const
{
    return qor::SteadyMs() - m_startMs;
}

bool ExposureWatchdog::Expired() const
{
    // The limit itself still counts as in time: with 2000 ms plus a timeout of 5000, it expires
    // from 7001 ms on.
    return ElapsedMs() > m_limitMs;
}

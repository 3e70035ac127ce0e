/*
 * Runs a camera through a late-bound automation driver: every call goes by name or by a dispatch
 * id looked up at connect. AcquireCameraDispatch creates the driver once and registers it in the
 * interface table, and the connect task, captures, guide pulses and disconnect fetch it again
 * through m_dwCookie. ConnectCamera must succeed before a capture or pulse, since it fills the
 * dispatch ids, FullSize and the capability flags they use. CaptureFrame then sets the area,
 * starts the exposure, polls for the image and copies it. The bool methods that do device work
 * return true for failure, while the lookup and acquire helpers return true for success.
 */
#include "cameras/cam_ascomlate.h"

#include <algorithm>

#include <wx/intl.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/runinbg.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

namespace am = qor::automation;

namespace {

std::wstring W(const wxString &s)
{
    return s.ToStdWstring();
}

void Alert(const wxString &text)
{
    qor::RaiseAlert(text, wxICON_EXCLAMATION);
}

// Numbers come back as whatever integer or floating type the driver chose.
double Number(const VARIANT &v)
{
    // The tag decides which union member is valid, so reading another one would give garbage. A
    // type not listed here, or an empty result, reads as 0. A VT_BOOL that is true reads as -1,
    // the automation value of VARIANT_TRUE, so test such a result against zero and not against 1.
    switch (v.vt)
    {
    case am::VT_I2:
        return v.iVal;
    case am::VT_I4:
        return v.lVal;
    case am::VT_INT:
        return v.intVal;
    case am::VT_R8:
        return v.dblVal;
    case am::VT_BOOL:
        return v.boolVal;
    default:
        return 0.0;
    }
}

} // namespace

// Connects the driver on the task's own thread, as a slow driver may take its time.
class Camera_ASCOMLateClass::ConnectInBg : public ConnectCameraInBg
{
public:
    ConnectInBg(wxWindow *parent, Camera_ASCOMLateClass *cam) : ConnectCameraInBg(parent), m_cam(cam) {}

    bool Entry() override
    {
        try
        {
            // An interface pointer belongs to the apartment it was made in, so this thread takes
            // its own from the table by cookie and does not borrow the caller's.
            // AcquireCameraDispatch must therefore have registered the driver before the task
            // runs.
            GitDispatchRef ref(m_cam->m_pIGlobalInterfaceTable, m_cam->m_dwCookie);
            ComDispatch driver(ref.Get(), nullptr);
            if (!driver.SetProperty(L"Connected", true))
            {
                SetErrorMsg(FormatExcepInfo(driver.Excep()));
                return true;
            }
            return false;
        }
        catch (const wxString &msg)
        {
            Debug.AddLine("%s", msg);
            SetErrorMsg(msg);
            return true;
        }
    }

private:
    Camera_ASCOMLateClass *m_cam;
};

// Maps display name to ProgID. AscomCameraChoices fills it and LookupCameraProgId reads it, so a
// choice made without that listing finds nothing. Two drivers with the same display name share one
// entry, and the later one wins.
std::map<wxString, wxString> &Camera_ASCOMLateClass::AscomCameraProgIds()
{
    static std::map<wxString, wxString> map;
    return map;
}

// No driver is touched here. The ids start at -1, the automation value for an unknown member, and
// FullSize is a placeholder until ConnectCamera reads the real size. A camera chosen by name and
// the chooser entry get different setup dialog availability.
Camera_ASCOMLateClass::Camera_ASCOMLateClass(const wxString &choice)
    : m_bIsColor(false), dispid_setxbin(-1), dispid_setybin(-1), dispid_startx(-1), dispid_starty(-1),
      dispid_numx(-1), dispid_numy(-1), dispid_startexposure(-1), dispid_stopexposure(-1), dispid_imageready(-1),
      dispid_imagearray(-1), dispid_ispulseguiding(-1), dispid_pulseguide(-1), m_driverVersion(1), m_choice(choice)
{
    Name = choice;
    FullSize = wxSize(100, 100);
    HasGuideOutput = false;
    HasGainControl = false;
    HasSubFrames = true;
    Connected = false;
    SetupDialogAvailability = IsChooser(choice) ? 0 : 2;
}

Camera_ASCOMLateClass::~Camera_ASCOMLateClass() = default;

void Camera_ASCOMLateClass::AscomCameraChoices(wxArrayString &list)
{
    try
    {
        ComDispatch profile;
        if (!profile.CreateFromProgId(am::PROFILE_PROGID))
            throw ERROR_INFO("ASCOM Camera: could not instantiate ASCOM profile class");
        VARIANT res;
        // The result must be an object before pdispVal is used, as the union would otherwise hold
        // something else.
        if (!profile.CallMethod(&res, L"RegisteredDevices", L"Camera") || res.vt != am::VT_DISPATCH)
            throw ERROR_INFO("ASCOM Camera: could not query registered camera devices");
        DispatchIdCache idcache;
        ComDispatch ilist(res.pdispVal, &idcache);
        VARIANT vcount;
        if (!ilist.GetProperty(&vcount, L"Count"))
            throw ERROR_INFO("ASCOM Camera: could not query registered cameras");
        int count = static_cast<int>(Number(vcount));
        // The chooser entry goes in only once the device list has answered, so a machine without
        // the platform gets no entry at all. With a count of 0 it is the single entry.
        list.Add("ASCOM Camera Chooser");

        DispatchIdCache itemcache;
        for (int i = 0; i < count; ++i)
        {
            VARIANT kvpair;
            // An item that cannot be read is skipped, so one bad registration does not hide the
            // drivers after it.
            if (!ilist.GetProperty(&kvpair, L"Item", i) || kvpair.vt != am::VT_DISPATCH)
                continue;
            ComDispatch item(kvpair.pdispVal, &itemcache);
            VARIANT key, value;
            if (!item.GetProperty(&key, L"Key") || !item.GetProperty(&value, L"Value"))
                continue;
            wxString name = AscomDisplayName(wxString(value.bstrVal));
            AscomCameraProgIds()[name] = wxString(key.bstrVal);
            list.Add(name);
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
    }
}

// Fills progId and returns true only when the user picked a driver. Each failure before that shows
// its own message, while an empty answer from the chooser returns false silently and leaves the
// stored id as it was.
bool Camera_ASCOMLateClass::ChooseAscomCamera(wxString &progId)
{
    const long style = wxOK | wxICON_ERROR;
    ComDispatch chooser;
    if (!chooser.CreateFromProgId(am::CHOOSER_PROGID))
    {
        ::wxMessageBox(_("Failed to find the ASCOM Chooser. Make sure it is installed"), _("Error"), style);
        return false;
    }
    if (!chooser.SetProperty(L"DeviceType", std::wstring(L"Camera")))
    {
        ::wxMessageBox(_("Failed to set the Chooser's type to Camera. Something is wrong with ASCOM"), _("Error"),
                       style);
        return false;
    }
    // The id stored from the last choice is handed to the chooser as its starting selection; it is
    // empty the first time.
    wxString previous = pConfig->Profile.GetString("/camera/ASCOMlate/camera_id", wxEmptyString);
    VARIANT res;
    if (!chooser.CallMethod(&res, L"Choose", W(previous)))
    {
        ::wxMessageBox(_("Failed to run the Scope Chooser. Something is wrong with ASCOM"), _("Error"), style);
        return false;
    }
    wxString chosen(res.bstrVal);
    if (chosen.IsEmpty())
        return false;
    pConfig->Profile.SetString("/camera/ASCOMlate/camera_id", chosen);
    progId = chosen;
    return true;
}

// True does not mean the driver is known: a name absent from the map gives an empty progId, and
// AcquireCameraDispatch then fails when it tries to create it. False comes only from the chooser
// path.
bool Camera_ASCOMLateClass::LookupCameraProgId(wxString &progId)
{
    if (IsChooser(m_choice))
        return ChooseAscomCamera(progId);
    auto it = AscomCameraProgIds().find(m_choice);
    progId = it == AscomCameraProgIds().end() ? wxString() : it->second;
    return true;
}

// Returns true with `out` holding the driver. The first call creates and registers it; once the
// cookie is set, later calls skip the lookup, so the chooser does not open again and the setup
// dialog and ConnectCamera work on the same driver object.
bool Camera_ASCOMLateClass::AcquireCameraDispatch(ComDispatch &out)
{
    if (m_dwCookie != 0)
    {
        IDispatch *idisp = nullptr;
        if (am::Failed(m_pIGlobalInterfaceTable->GetInterfaceFromGlobal(m_dwCookie, &idisp)))
        {
            Debug.AddLine("Camera_ASCOMLateClass: m_dwCookie is non-zero but GetInterfaceFromGlobal failed!");
            return false;
        }
        out.Attach(idisp, nullptr);
        return true;
    }
    wxString progId;
    if (!LookupCameraProgId(progId))
        return false;
    // Only ProgIDs registered in process can be created: a choice never names a file.
    if (!out.CreateFromProgId(W(progId)))
    {
        Debug.AddLine("%s", "ASCOM Camera: Could not get CLSID for camera " + progId);
        return false;
    }
    // A driver that could not be registered is refused even though it was created, because the
    // worker threads would have no way to reach it.
    switch (RegisterInGit(out.IDisp()))
    {
    case GIT_NO_TABLE:
        Debug.AddLine("ASCOM Camera: Cannot CoCreateInstance of Global Interface Table");
        return false;
    case GIT_NOT_REGISTERED:
        Debug.AddLine("ASCOM Camera: Cannot register with Global Interface Table");
        return false;
    case GIT_OK:
        break;
    }
    return true;
}

// Stores the id in the caller's member, where it outlives this wrapper and serves the ones that
// captures and pulses build later. A missing name is shown to the user here, so the caller just
// gives up.
bool Camera_ASCOMLateClass::LookupRequiredDispId(DISPID &dispid, ComDispatch &driver, const wchar_t *name)
{
    if (driver.LookupDispatchId(dispid, name))
        return true;
    Alert(_("ASCOM Camera Driver missing required property ") + wxString(name));
    return false;
}

bool Camera_ASCOMLateClass::ConnectCamera()
{
    DispatchIdCache dispatchIdCache;
    ComDispatch driver(&dispatchIdCache);
    if (!AcquireCameraDispatch(driver))
    {
        Alert(_("Could not create ASCOM camera object"));
        return true;
    }

    // Only the Connected property is set on the task. The property reads below stay on this thread
    // and come after it, as many drivers refuse them while disconnected.
    auto task = std::make_shared<ConnectInBg>(GetCameraHost().ConnectParent(), this);
    if (task->Run())
    {
        Alert(_("ASCOM driver problem: Connect") + ":\n" + task->GetErrorMsg());
        return true;
    }

    VARIANT vname;
    if (driver.GetProperty(&vname, L"Name"))
    {
        Name = wxString(vname.bstrVal);
        Debug.AddLine("setting camera Name = %s", Name);
    }

    VARIANT v;
    if (!driver.GetProperty(&v, L"CanPulseGuide"))
    {
        Alert(_("ASCOM driver missing the CanPulseGuide property"));
        return true;
    }
    // CanPulseGuide must exist, but it may be false: the camera then connects and PulseGuideCamera
    // refuses each pulse.
    HasGuideOutput = v.boolVal != VARIANT_FALSE;

    // A driver without HasShutter counts as having none, so CaptureFrame will ask it for light
    // frames only.
    HasShutter = driver.GetProperty(&v, L"HasShutter") && v.boolVal != VARIANT_FALSE;

    if (!driver.GetProperty(&v, L"CameraXSize"))
    {
        Alert(_("ASCOM driver missing the CameraXSize property"));
        return true;
    }
    int width = static_cast<int>(Number(v));
    if (!driver.GetProperty(&v, L"CameraYSize"))
    {
        Alert(_("ASCOM driver missing the CameraYSize property"));
        return true;
    }
    FullSize = wxSize(width, static_cast<int>(Number(v)));

    // A driver that has no InterfaceVersion is taken as version 1, and SensorType is not asked of
    // it. From version 2 on, a SensorType above 1 marks the frames as colour; 0 and 1 do not.
    m_driverVersion = driver.GetProperty(&v, L"InterfaceVersion") ? static_cast<int>(Number(v)) : 1;
    if (m_driverVersion > 1 && driver.GetProperty(&v, L"SensorType") && Number(v) > 1)
        m_bIsColor = true;

    if (!driver.GetProperty(&v, L"PixelSizeX"))
    {
        Alert(_("ASCOM driver missing the PixelSizeX property"));
        return true;
    }
    double pixelSizeX = Number(v);
    if (!driver.GetProperty(&v, L"PixelSizeY"))
    {
        Alert(_("ASCOM driver missing the PixelSizeY property"));
        return true;
    }
    // One value stands for both axes, so the larger is kept: 5.2 by 5.4 gives 5.4.
    PixelSize = std::max(pixelSizeX, Number(v));

    // Holds a reference to the member, so the loop below writes each id straight into the object.
    struct Required
    {
        DISPID &id;
        const wchar_t *name;
    };
    for (const Required &r : {Required{dispid_setxbin, L"BinX"}, Required{dispid_setybin, L"BinY"},
                              Required{dispid_startx, L"StartX"}, Required{dispid_starty, L"StartY"},
                              Required{dispid_numx, L"NumX"}, Required{dispid_numy, L"NumY"},
                              Required{dispid_imageready, L"ImageReady"}, Required{dispid_imagearray, L"ImageArray"},
                              Required{dispid_startexposure, L"StartExposure"},
                              Required{dispid_stopexposure, L"StopExposure"},
                              Required{dispid_pulseguide, L"PulseGuide"},
                              Required{dispid_ispulseguiding, L"IsPulseGuiding"}})
        if (!LookupRequiredDispId(r.id, driver, r.name))
            return true;

    // Captures count on unbinned frames of FullSize. The binning is set first because the subframe
    // numbers are counted in binned pixels. A driver that ignores either setting is caught by the
    // size check in ASCOM_Image.
    ASCOM_PutBinning(driver, 1);
    ASCOM_PutSubframe(driver, wxRect(wxPoint(0, 0), FullSize));

    Connected = true;
    return false;
}

// Returns false, meaning success, when there is nothing to disconnect. If the driver refuses or
// cannot be fetched, Connected stays true. The table registration is kept, so the next
// ConnectCamera reuses the same driver object.
bool Camera_ASCOMLateClass::DisconnectCamera()
{
    if (!Connected)
    {
        Debug.AddLine("ASCOM camera: attempt to disconnect when not connected");
        return false;
    }
    try
    {
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        if (!driver.SetProperty(L"Connected", false))
        {
            Debug.AddLine("%s", FormatExcepInfo("ASCOM disconnect", driver.Excep()));
            Alert(FormatExcepInfo(_("ASCOM driver problem -- cannot disconnect"), driver.Excep()));
            return true;
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    Connected = false;
    return false;
}

// Stops at the first property the driver refuses, so after a failure the second may still have its
// old value.
bool Camera_ASCOMLateClass::ASCOM_PutBinning(ComDispatch &driver, int binning)
{
    return !driver.SetProperty(dispid_setxbin, static_cast<short>(binning)) ||
           !driver.SetProperty(dispid_setybin, static_cast<short>(binning));
}

// Sent in the order x, y, width, height, stopping at the first refusal, which can leave the driver
// with a mix of the old and new areas.
bool Camera_ASCOMLateClass::ASCOM_PutSubframe(ComDispatch &driver, const wxRect &sub)
{
    return !driver.SetProperty(dispid_startx, static_cast<int32_t>(sub.x)) ||
           !driver.SetProperty(dispid_starty, static_cast<int32_t>(sub.y)) ||
           !driver.SetProperty(dispid_numx, static_cast<int32_t>(sub.width)) ||
           !driver.SetProperty(dispid_numy, static_cast<int32_t>(sub.height));
}

bool Camera_ASCOMLateClass::ASCOM_StartExposure(ComDispatch &driver, double seconds, bool light)
{
    VARIANT res;
    return !driver.CallMethod(&res, dispid_startexposure, seconds, light);
}

bool Camera_ASCOMLateClass::ASCOM_StopExposure(ComDispatch &driver)
{
    VARIANT res;
    return !driver.CallMethod(&res, dispid_stopexposure);
}

// `ready` is written only on success; a false return says the query worked, not that the image is
// there.
bool Camera_ASCOMLateClass::ASCOM_ImageReady(ComDispatch &driver, bool &ready)
{
    VARIANT res;
    if (!driver.GetProperty(&res, dispid_imageready))
        return true;
    ready = res.boolVal != VARIANT_FALSE;
    return false;
}

// Reads the whole array, checks it, and only then allocates `img`, so a mismatch leaves the
// caller's image alone. For a subframe of 100x80 the array must be 100 wide, 80 high and hold 8000
// values.
bool Camera_ASCOMLateClass::ASCOM_Image(ComDispatch &driver, usImage &img, bool useSubframe, const wxRect &sub)
{
    VARIANT res;
    if (!driver.GetProperty(&res, dispid_imagearray))
        return true;

    // The driver decides what it sends: only an array of 32-bit integers of exactly the area
    // asked for is read, so a driver that ignored the subframe or binned cannot make the copy
    // run past either buffer.
    const wxRect area = useSubframe ? sub : wxRect(wxPoint(0, 0), FullSize);
    const am::SafeArray2D *arr = res.parray.get();
    if (res.vt != (am::VT_ARRAY | am::VT_I4) || !arr || arr->elementType != am::VT_I4 ||
        arr->width != area.width || arr->height != area.height ||
        arr->data.size() != static_cast<size_t>(area.width) * static_cast<size_t>(area.height))
    {
        Debug.AddLine("ASCOM Camera: image array type %u size %ldx%ld does not match the %dx%d asked for",
                      static_cast<unsigned>(res.vt), arr ? arr->width : 0L, arr ? arr->height : 0L, area.width,
                      area.height);
        return true;
    }

    if (img.Init(FullSize))
    {
        Alert(_("Cannot allocate memory to download image from camera"));
        return true;
    }

    // Values outside the 16-bit range are clamped: a saturated pixel must not wrap to dark.
    auto pixel = [](int32_t v) { return static_cast<unsigned short>(std::clamp<int32_t>(v, 0, 65535)); };
    // The source runs row by row with x fastest, and in the subframe case it covers that area
    // alone. The image is still FullSize: the first value lands at sub.x, sub.y and everything
    // outside the subframe is 0.
    const int32_t *src = arr->data.data();
    if (useSubframe)
    {
        img.Subframe = sub;
        std::fill(img.Pixels, img.Pixels + img.NPixels, 0);
        for (int y = 0; y < sub.height; ++y)
            for (int x = 0; x < sub.width; ++x)
                img.Pixel(sub.x + x, sub.y + y) = pixel(*src++);
    }
    else
    {
        for (int i = 0; i < img.NPixels; ++i)
            img.Pixels[i] = pixel(src[i]);
    }
    return false;
}

// True means the exposure was stopped and the capture should end. When the driver refuses the stop
// the result is false, and the caller goes on waiting for the frame.
bool Camera_ASCOMLateClass::AbortExposureOnStop(ComDispatch &driver)
{
    bool err = ASCOM_StopExposure(driver);
    Debug.AddLine("ASCOM_StopExposure returns err = %d", err ? 1 : 0);
    return !err;
}

bool Camera_ASCOMLateClass::CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon)
{
    try
    {
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);

        // An empty clipped area means a full frame, so `sub` is a real rectangle either way and is
        // sent each time, which also undoes the subframe of an earlier capture.
        const wxRect clipped = CaptureSubframe(subframe);
        const bool useSubframe = !clipped.IsEmpty();
        const wxRect sub = useSubframe ? clipped : wxRect(wxPoint(0, 0), FullSize);

        ASCOM_PutSubframe(driver, sub);

        // A dark needs a shutter to close: without one the driver is asked for a light frame even
        // if ShutterClosed is set. The driver takes seconds, so 2500 ms becomes 2.5.
        const bool takeDark = HasShutter && ShutterClosed;
        if (ASCOM_StartExposure(driver, duration / 1000.0, !takeDark))
        {
            Debug.AddLine("%s", FormatExcepInfo("ASCOM_StartExposure failed", driver.Excep()));
            Alert(FormatExcepInfo(_("ASCOM error -- Cannot start exposure with given parameters"), driver.Excep()));
            return true;
        }

        const ExposureWatchdog watchdog(duration, TimeoutMs);

        // Sleeps through all but the last 100 ms, then polls every 20 ms: a 2000 ms exposure
        // sleeps 1900 ms, and one of 100 ms or less goes straight to polling. Terminate leaves at
        // once without asking the driver to stop.
        if (duration > 100)
        {
            if (InterruptibleSleep(duration - 100, INTERRUPT_STOP | INTERRUPT_TERMINATE))
            {
                if (WorkerThread::TerminateRequested())
                    return true;
                if (AbortExposureOnStop(driver))
                    return true;
            }
        }

        while (true)
        {
            qor::Clock().SleepMs(20);
            bool ready = false;
            if (ASCOM_ImageReady(driver, ready))
            {
                Debug.AddLine("%s", FormatExcepInfo("ASCOM_ImageReady failed", driver.Excep()));
                Alert(FormatExcepInfo(_("Exception thrown polling camera"), driver.Excep()));
                return true;
            }
            if (ready)
                break;
            // Checked after the ready test, so a frame that is already there is kept even if a
            // stop arrived meanwhile. A refused stop is tried again on the next round, until the
            // frame comes or the watchdog expires.
            if (int pending = WorkerThread::PendingInterrupts())
            {
                if (pending & INTERRUPT_TERMINATE)
                    return true;
                if (AbortExposureOnStop(driver))
                    return true;
            }
            if (watchdog.Expired())
            {
                ReportCaptureFailure(CaptureFailTimeout);
                return true;
            }
        }

        if (ASCOM_Image(driver, img, useSubframe, sub))
        {
            Debug.AddLine("%s", FormatExcepInfo("ASCOM_Image failed", driver.Excep()));
            Alert(FormatExcepInfo(_("Error reading image"), driver.Excep()));
            return true;
        }

        FinishCapture(img, duration, recon, m_bIsColor);
        return false;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

// A failed query raises an alert and counts as not moving, so a wait in PulseGuideCamera ends
// there. With no primary mount connected the driver is not asked.
bool Camera_ASCOMLateClass::ASCOM_IsMoving(ComDispatch &driver)
{
    if (!GetCameraHost().PrimaryMountConnected())
        return false;
    VARIANT res;
    if (!driver.GetProperty(&res, dispid_ispulseguiding))
    {
        Debug.AddLine("%s", FormatExcepInfo("ASCOM driver failed checking IsPulseGuiding", driver.Excep()));
        Alert(FormatExcepInfo(_("ASCOM driver failed checking IsPulseGuiding"), driver.Excep()));
        return false;
    }
    return res.boolVal == VARIANT_TRUE;
}

// Serves drivers that return after the pulse and drivers that return at once. If the call itself
// took durationMs or longer, the pulse is over and IsPulseGuiding is not asked; otherwise it is
// polled every 50 ms until it clears.
bool Camera_ASCOMLateClass::PulseGuideCamera(int direction, int durationMs)
{
    if (!HasGuideOutput)
        return true;
    try
    {
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        const int64_t start = qor::SteadyMs();
        // The limit runs from before the call: a 300 ms pulse may take up to 5300 ms before it is
        // given up as failed.
        const int64_t limit = durationMs + 5000;
        VARIANT res;
        if (!driver.CallMethod(&res, dispid_pulseguide, static_cast<short>(direction), static_cast<int32_t>(durationMs)))
            return true;
        if (qor::SteadyMs() - start >= durationMs || !ASCOM_IsMoving(driver))
            return false;
        while (true)
        {
            qor::Clock().SleepMs(50);
            if (WorkerThread::TerminateRequested())
                return true;
            if (qor::SteadyMs() - start > limit)
            {
                Debug.AddLine("Mount watchdog timed-out waiting for ASCOM_IsMoving to clear");
                return true;
            }
            if (!ASCOM_IsMoving(driver))
                return false;
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

// Works without a connection, creating the driver if need be, which for the chooser entry opens
// the chooser first.
void Camera_ASCOMLateClass::ShowSetupDialog()
{
    ComDispatch driver;
    if (!AcquireCameraDispatch(driver))
        return;
    VARIANT res;
    if (!driver.CallMethod(&res, L"SetupDialog"))
        Alert(FormatExcepInfo(driver.Excep()));
}

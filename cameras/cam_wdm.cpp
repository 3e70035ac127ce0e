/*
 * Makes a guide exposure by adding up the video frames that arrive while it lasts. The capture kit
 * delivers frames on its own thread to FrameCallback from connect to disconnect, and m_captureMode
 * decides whether a frame is used. BeginCapture clears the image, lends its pixels to the callback
 * and opens the gate; WaitForCaptureEnd requests a stop, waits for the callback to answer by going
 * idle and takes the pixels back. The mode and counters are atomic, while the buffer pointer is
 * guarded by m_stackLock.
 */
#include "cameras/cam_wdm.h"

#include <algorithm>

#include <wx/choicdlg.h>
#include <wx/intl.h>

#include "cameras/webcam_stack.h"
#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

Camera_WDMClass::Camera_WDMClass(int deviceNumber)
    : m_deviceNumber(deviceNumber), m_captureMode(CAPTURE_IDLE), m_stackedFrames(0), m_framesSeen(0),
      m_framesAdded(0), m_stackBuffer(nullptr), m_stackPixels(0)
{
    Name = "Windows Camera";
    FullSize = wxSize(640, 480);
    SetupDialogAvailability = 1;
    HasPortChoice = false;
    HasReadDelay = false;
    Connected = false;
}

// Does nothing when no kit is held, so failure paths can call it at any stage.
void Camera_WDMClass::ReleaseVidCap()
{
    if (!m_pVidCap)
        return;
    m_pVidCap->Uninit();
    m_pVidCap.reset();
}

bool Camera_WDMClass::ConnectCamera()
{
    wxWindow *parent = GetCameraHost().ConnectParent();
    // Gives each failure below the same ending: the reason is logged, the kit is released and true
    // is returned for the caller to pass on.
    auto fail = [this](const wxString &reason) {
        Debug.AddLine("%s", ERROR_INFO(reason));
        ReleaseVidCap();
        return true;
    };

    m_pVidCap = qor::AcquireVidCap();
    if (!m_pVidCap)
        return fail("no video capture kit");

    if (m_pVidCap->Init())
    {
        wxMessageBox(_("Error initializing WDM services"), _("Error"), wxOK | wxICON_ERROR);
        return fail("CVFAILED(VidCap->Init())");
    }

    int nDevices = 0;
    if (m_pVidCap->GetNumDevices(nDevices))
    {
        wxMessageBox(_("Error detecting WDM devices"), _("Error"), wxOK | wxICON_ERROR);
        return fail("CVFAILED(m_pVidCap->GetNumDevices(nDevices))");
    }

    if (nDevices > 0)
    {
        wxArrayString devices;
        for (int i = 0; i < nDevices; i++)
        {
            std::string name;
            // A device that cannot be queried still gets a line, because the position in the list
            // is used as the device number.
            if (m_pVidCap->GetDeviceInfo(i, name))
                devices.Add(wxString::Format("%d: Not available", i));
            else
                devices.Add(wxString::Format("%d: %s", i, wxString::FromUTF8(name.c_str())));
        }
        m_deviceNumber = wxGetSingleChoiceIndex(_("Select WDM camera"), _("Camera choice"), devices, parent,
                                                wxDefaultCoord, wxDefaultCoord, true, 200, 150);
        if (m_deviceNumber == -1)
            return fail("m_deviceNumber == -1");
    }
    else
        m_deviceNumber = 0;

    if (m_pVidCap->Connect(m_deviceNumber))
    {
        wxMessageBox(wxString::Format(_("Error connecting to WDM device #%d"), m_deviceNumber), _("Error"),
                     wxOK | wxICON_ERROR);
        return fail("Error connecting to WDM device");
    }

    std::string deviceName;
    // False means success here; on failure the camera keeps the name it had.
    if (!m_pVidCap->GetDeviceName(deviceName))
        Name = wxString::FromUTF8(deviceName.c_str());

    int nModes = 0;
    // A failed count is treated as no modes, which leaves the list empty and ends the connect
    // below without showing a dialog.
    if (m_pVidCap->GetNumSupportedModes(nModes))
        nModes = 0;
    wxArrayString modeNames;
    std::vector<int> modeOfEntry;
    for (int i = 0; i < nModes; i++)
    {
        qor::VidCapMode mode;
        if (m_pVidCap->GetModeInfo(i, mode))
            continue;
        modeNames.Add(wxString::Format("%dx%d (%s)", mode.width, mode.height,
                                       wxString::FromUTF8(mode.formatName.c_str())));
        // Unreadable modes are left out of the list, so a list position is not a mode number. If
        // mode 1 of 0, 1 and 2 fails, choosing entry 1 has to activate mode 2.
        modeOfEntry.push_back(i);
    }
    int entry = modeNames.empty() ? -1
                                  : wxGetSingleChoiceIndex(_("Select camera mode"), _("Camera mode"), modeNames,
                                                           parent);
    if (entry == -1)
        return fail("user did not choose a mode");
    int modeIndex = modeOfEntry[entry];

    if (m_pVidCap->SetMode(modeIndex))
    {
        wxMessageBox(wxString::Format(_("Error activating video mode %d"), modeIndex), _("Error"),
                     wxOK | wxICON_ERROR);
        return fail("setmode() failed");
    }

    qor::VidCapMode current;
    // The size comes from the mode now active and not from the list text, since FrameCallback
    // drops frames that differ from FullSize.
    if (m_pVidCap->GetCurrentMode(current) || current.width <= 0 || current.height <= 0)
    {
        wxMessageBox(wxString::Format(_("Error probing video mode %d"), modeIndex), _("Error"), wxOK | wxICON_ERROR);
        return fail("GetCurrentMode() failed");
    }
    FullSize = wxSize(current.width, current.height);
    // Must be idle before delivery starts: frames arrive from then on, long before a capture has
    // lent out a buffer.
    m_captureMode = CAPTURE_IDLE;

    if (m_pVidCap->StartImageCap([this](int status, const unsigned char *grey, int width, int height) {
            return FrameCallback(status, grey, width, height);
        }))
    {
        wxMessageBox(_("Failed to start image capture!"), _("Error"), wxOK | wxICON_ERROR);
        return fail("StartImageCap() failed");
    }

    GetCameraHost().SetStatusText(wxString::Format(_("%d x %d mode activated"), current.width, current.height), 1);
    Connected = true;
    return false;
}

bool Camera_WDMClass::DisconnectCamera()
{
    if (m_pVidCap)
    {
        // Stopping waits for a callback in progress, so none runs once the object is gone.
        m_pVidCap->StopImageCap();
        m_pVidCap->Disconnect();
        ReleaseVidCap();
    }
    m_captureMode = CAPTURE_IDLE;
    Connected = false;
    return false;
}

bool Camera_WDMClass::FrameCallback(int status, const unsigned char *grey, int width, int height)
{
    // Counted before any test, so dropped frames count too and WaitForCaptureEnd can give up after
    // three callbacks without a usable one.
    m_framesSeen++;

    // Answers a pending stop request. The mode is then idle, so the frame that brings the answer
    // is not added; in other modes the exchange changes nothing.
    int expected = CAPTURE_STOP_REQUESTED;
    m_captureMode.compare_exchange_strong(expected, CAPTURE_IDLE);

    if (status >= 0 && m_captureMode != CAPTURE_IDLE && grey)
    {
        std::lock_guard<std::mutex> lock(m_stackLock);
        // A frame of another geometry than the mode's would put its rows in the wrong places.
        if (m_stackBuffer && width == FullSize.GetWidth() && height == FullSize.GetHeight())
        {
            uint64_t total = StackGreyFrame(m_stackBuffer, m_stackPixels, grey,
                                            static_cast<size_t>(width) * static_cast<size_t>(height));
            m_framesAdded++;
            // A frame whose total is 100 or less stays in the image but is not counted as stacked,
            // and the mode does not move on, so the wait for a brighter frame continues.
            if (total > 100)
            {
                m_stackedFrames++;
                // Exchanges are used instead of plain stores because the exposing thread may
                // request a stop at this moment. The exchange then fails and the request stays for
                // the next callback to answer.
                int mode = CAPTURE_ONE_FRAME;
                if (!m_captureMode.compare_exchange_strong(mode, CAPTURE_IDLE))
                {
                    // The failed exchange has overwritten mode with the current value, so it must
                    // be set again before the second try.
                    mode = CAPTURE_STACK_FRAMES;
                    m_captureMode.compare_exchange_strong(mode, CAPTURE_STACKING_ACTIVE);
                }
            }
        }
    }
    // Only Disconnect ends the delivery: a kit told to stop after one dropped frame would leave
    // every later capture without frames.
    return true;
}

bool Camera_WDMClass::BeginCapture(usImage &img, CaptureMode captureMode)
{
    QOR_ASSERT(captureMode == CAPTURE_ONE_FRAME || captureMode == CAPTURE_STACK_FRAMES);

    if (img.Init(FullSize))
    {
        m_captureMode = CAPTURE_STOP_REQUESTED;
        ReportCaptureFailure(CaptureFailMemory);
        Debug.AddLine("%s", ERROR_INFO("img.Init() failed"));
        return true;
    }
    // Frames are added to what the buffer holds, so it has to start at zero.
    std::fill(img.Pixels, img.Pixels + img.NPixels, static_cast<unsigned short>(0));
    // Reset while the gate is still closed; a count left from the last capture would end the first
    // wait at once or hide a capture without frames.
    m_stackedFrames = 0;
    m_framesSeen = 0;
    m_framesAdded = 0;
    {
        std::lock_guard<std::mutex> lock(m_stackLock);
        m_stackBuffer = img.Pixels;
        m_stackPixels = static_cast<size_t>(img.NPixels);
    }
    m_captureMode = captureMode; // last: this opens the gate for the callback
    return false;
}

// Runs in two phases, each limited to 101 sleeps of 10 ms, or about a second: first for a counted
// frame, then for the callback to confirm the stop.
void Camera_WDMClass::WaitForCaptureEnd()
{
    int sleeps = 0;
    // After a longer exposure the callback has normally moved on to CAPTURE_STACKING_ACTIVE, and
    // this loop is skipped. It matters for single frames and for exposures shorter than the frame
    // interval.
    while ((m_captureMode == CAPTURE_ONE_FRAME || m_captureMode == CAPTURE_STACK_FRAMES) && m_stackedFrames == 0 &&
           m_framesSeen < 3)
    {
        if (++sleeps > 101 || WorkerThread::PendingInterrupts())
        {
            Debug.AddLine("breaking out of lower loop");
            break;
        }
        qor::Clock().SleepMs(10);
    }

    // Set even if a single-frame capture has already gone idle, so the loop below then waits for
    // one more callback.
    m_captureMode = CAPTURE_STOP_REQUESTED;

    sleeps = 0;
    while (m_captureMode != CAPTURE_IDLE)
    {
        if (++sleeps > 101)
        {
            Debug.AddLine("breaking out of lower loop");
            break;
        }
        qor::Clock().SleepMs(10);
    }

    // Whether or not the callback answered, it must never again write into this image.
    std::lock_guard<std::mutex> lock(m_stackLock);
    m_stackBuffer = nullptr;
    m_stackPixels = 0;
}

bool Camera_WDMClass::GotNoFrame()
{
    // Tests the frames added and not those counted as stacked, so a capture of very dark frames,
    // as with a covered lens, is still a valid image.
    if (m_framesAdded > 0)
        return false;
    // An image of zeros is no exposure. A stop or terminate on the worker just ends the capture;
    // otherwise the device has stopped delivering.
    if (WorkerThread::PendingInterrupts())
        Debug.AddLine("%s", ERROR_INFO("no frame before the capture was interrupted"));
    else
    {
        Debug.AddLine("%s", ERROR_INFO("no frame from the device"));
        ReportCaptureFailure(CaptureFailTimeout);
    }
    return true;
}

bool Camera_WDMClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (BeginCapture(img, CAPTURE_STACK_FRAMES))
    {
        Debug.AddLine("%s", ERROR_INFO("BeingCapture() failed"));
        return true;
    }
    // An interrupted exposure still ends normally, with the frames it has.
    InterruptibleSleep(duration, INTERRUPT_STOP | INTERRUPT_TERMINATE);
    WaitForCaptureEnd();
    if (GotNoFrame())
        return true;
    // Frames too dark to be counted are in the image but not in this number.
    GetCameraHost().SetStatusText(wxString::Format(_("%d frames"), static_cast<int>(m_stackedFrames)), 1);
    if (recon)
        ApplyDarkCorrection(img);
    return false;
}

// Takes no duration: the capture ends with the first frame bright enough to count, or when
// WaitForCaptureEnd gives up.
bool Camera_WDMClass::CaptureOneFrame(usImage &img, const wxRect &, bool recon)
{
    if (BeginCapture(img, CAPTURE_ONE_FRAME))
    {
        Debug.AddLine("%s", ERROR_INFO("BeingCapture() failed"));
        return true;
    }
    WaitForCaptureEnd();
    if (GotNoFrame())
        return true;
    if (recon)
        ApplyDarkCorrection(img);
    return false;
}

void Camera_WDMClass::ShowSetupDialog()
{
    // A true result means that no dialog could be shown, which is only logged.
    if (m_pVidCap && m_pVidCap->ShowPropertyDialog(GetCameraHost().ConnectParent()))
        Debug.AddLine("the capture device has no settings page here");
}

/*
 * Connects one DSI camera over USB and takes exposures from it; every bool method here returns
 * true on failure. ConnectCamera creates the device object, lets the user choose when several
 * cameras are found, and applies the settings. It drops the object again on each failure, so a
 * null m_device means there is no camera and CaptureFrame tests for that. A capture sets gain and
 * exposure, starts a read-out that runs on its own, polls until the image is ready, then collects
 * and reshapes it.
 */
#include "cameras/cam_dsi.h"

#include <wx/choicdlg.h>
#include <wx/intl.h>

#include "cameras/dsi_usb_device.h"
#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/image_math.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

Camera_DSIClass::Camera_DSIClass()
{
    Name = "Meade DSI";
    FullSize = wxSize(768, 505);
    HasGainControl = true;
}

// Defined here, where DsiUsbDevice is a complete type: unique_ptr cannot delete the class that the
// header only forward-declares.
Camera_DSIClass::~Camera_DSIClass() = default;

bool Camera_DSIClass::ConnectCamera()
{
    m_device = std::make_unique<DsiUsbDevice>();

    int count = DsiUsbDevice::CountDevices();
    if (count == 0)
    {
        wxMessageBox(_("No DSIs found"), _("Error"), wxOK);
        m_device.reset();
        return true;
    }

    int deviceNumber = 1;
    if (count > 1)
    {
        wxArrayString names;
        for (int i = 1; i <= count; i++)
        {
            // Each device is opened just long enough to read its model name. One that will not
            // open still gets a row, which keeps rows and device numbers in step: the third row
            // gives choice 2 and opens device 3.
            DsiUsbDevice probe;
            if (probe.Open(i))
                names.Add(wxString::Format("%u: %s", (unsigned) i, probe.GetModelName()));
            else
                names.Add("Unavailable");
            probe.Close();
        }
        int choice = wxGetSingleChoiceIndex(_("If using Envisage, disable live\npreview for this camera"),
                                            _("Which DSI camera?"), names, GetCameraHost().ConnectParent(),
                                            wxDefaultCoord, wxDefaultCoord, true, 200, 150);
        // A cancelled dialog returns -1 and counts as a failed connection.
        if (choice < 0)
        {
            m_device.reset();
            return true;
        }
        deviceNumber = choice + 1;
    }

    if (!m_device->Open(deviceNumber))
    {
        Debug.AddLine("%s", ERROR_INFO(wxString("DSI open failed: ") + m_device->GetLastError()));
        m_device.reset();
        return true;
    }

    // The size set in the constructor is only a default until the opened model reports its own.
    FullSize = wxSize(m_device->GetOutputWidth(), m_device->GetOutputHeight());

    // The result is kept rather than tested at once, so that a single check after the setters
    // covers both this call and, through HasError, theirs.
    bool ok = m_device->InitialiseSettings(1000, 63, 255, true, 0);
    m_device->SetSetupOption(true);
    if (m_device->IsDsiIII())
        m_device->SetBinningMode(1);
    else
        m_device->SetLongExposureThreshold(501);
    m_device->SetOffset(255);
    m_device->SetFastReadout(true);
    // A camera that did not take its settings would deliver frames nobody asked for.
    if (!ok || m_device->HasError())
    {
        Debug.AddLine("%s", ERROR_INFO(wxString("DSI initialisation failed: ") + m_device->GetLastError()));
        m_device->Close();
        m_device.reset();
        return true;
    }

    Connected = true;
    return false;
}

bool Camera_DSIClass::DisconnectCamera()
{
    if (m_device)
        m_device->Close();
    Connected = false;
    m_device.reset();
    return false;
}

bool Camera_DSIClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!m_device)
        return true;

    // The percentage is scaled to 0..63 with the fraction dropped: 50 gives 50 * 63 / 100 = 31.
    m_device->SetGain(GainRegister(GuideCameraGain));
    m_device->SetExposure(duration);

    if (img.Init(m_device->GetOutputWidth(), m_device->GetOutputHeight()))
    {
        ReportCaptureFailure(CaptureFailMemory);
        return true;
    }

    // A read-out the last capture gave up on may still be finishing its download.
    m_device->WaitIdle(TimeoutMs);
    // No buffer is passed because the pixels are fetched later, by CollectImage.
    if (!m_device->GetImage(nullptr, true))
    {
        Debug.AddLine("%s", ERROR_INFO("DSI refused the read-out"));
        return true;
    }

    const ExposureWatchdog watchdog(duration, TimeoutMs);
    // Sleeps through all but the last 100 ms and leaves the rest to the polling loop: a 2000 ms
    // exposure sleeps for 1900 ms, one of 100 ms or less not at all.
    if (duration > 100 && InterruptibleSleep(duration - 100, INTERRUPT_STOP | INTERRUPT_TERMINATE))
    {
        m_device->Cancel();
        return true;
    }

    while (!m_device->IsImageReady())
    {
        if (m_device->IsImageFailed())
        {
            Debug.AddLine("%s", ERROR_INFO(wxString("DSI read-out failed: ") + m_device->GetLastError()));
            return true;
        }
        qor::Clock().SleepMs(20);
        if (WorkerThread::PendingInterrupts())
        {
            m_device->Cancel();
            return true;
        }
        if (watchdog.Expired())
        {
            m_device->Cancel();
            ReportCaptureFailure(CaptureFailTimeout);
            return true;
        }
    }

    if (!m_device->CollectImage(img.Pixels, img.NPixels))
    {
        Debug.AddLine("%s", ERROR_INFO("DSI image could not be collected"));
        return true;
    }

    // The averaging comes before the resampling, while the pixels still lie on the sensor's own
    // colour grid.
    if (m_device->IsColourSensor())
        Mean2x2(img);
    if (m_device->IsDsiII())
        ResampleToSquarePixels(img, 6.5f, 6.25f);
    else if (!m_device->IsDsiIII())
        ResampleToSquarePixels(img, 9.6f, 7.5f);

    // Darks come through this same road, so they are corrected on the final geometry.
    FinishCapture(img, duration, recon);
    return false;
}

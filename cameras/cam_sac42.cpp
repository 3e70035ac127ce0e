/*
 * Takes an exposure as a series of short 8-bit frames and sums them into the 16-bit image. One
 * parameter block, m_params, carries gain, geometry, exposure and target buffer to the library:
 * PrepareCapture stores the gain in it and CaptureFrame fills in the rest before each series.
 * ReleaseCamera is the common way out, used both for a failed connection and for an ordinary
 * disconnect.
 */
#include "cameras/cam_sac42.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/usimage.h"

Camera_SAC42Class::Camera_SAC42Class()
{
    Name = "SAC4-2";
    FullSize = wxSize(1280, 1024);
    HasGainControl = true;
    m_workerCapture = false;
    // A starting gain for all three channels, because ConnectCamera hands the block to the library
    // before any PrepareCapture need have run.
    std::fill(m_params.gain, m_params.gain + 3, (uint8_t)60);
}

bool Camera_SAC42Class::ConnectCamera()
{
    std::string missing;
    if (BindLibrary("FcApi.dll",
                    {qor::ByName("FclInitialize", m_api.Initialize), qor::ByName("FclUninitialize", m_api.Uninitialize),
                     qor::ByName("FclSetBw", m_api.SetBw), qor::ByName("FclStopView", m_api.StopView),
                     qor::ByName("FclGetOneFrame", m_api.GetOneFrame)},
                    missing) != BindResult::Bound)
    {
        // The reason (no library, or the entry it lacks) is in the debug log.
        wxMessageBox(_("Error connecting to SAC4-2"), _("Error"), wxOK | wxICON_ERROR);
        return true;
    }

    // Zero means success here, as it does for GetOneFrame.
    if (m_api.Initialize("SAC4-2 camera", &m_flags, m_params, &m_camera) != 0)
    {
        ReleaseCamera();
        wxMessageBox(_("Error connecting to SAC4-2"), _("Error"), wxOK | wxICON_ERROR);
        return true;
    }
    m_api.SetBw(m_camera, 1);
    m_api.StopView(m_camera);
    Connected = true;
    return false;
}

void Camera_SAC42Class::ReleaseCamera()
{
    // The pointers are null when no library is loaded, so this test lets a disconnect run without
    // a connection. The handle goes back first, while the library is still there to take it.
    if (m_library.IsLoaded())
        m_api.Uninitialize(&m_camera);
    m_camera = nullptr;
    UnloadLibrary();
    m_api = FclApi{};
}

bool Camera_SAC42Class::DisconnectCamera()
{
    ReleaseCamera();
    m_frame.clear();
    m_frame.shrink_to_fit();
    Connected = false;
    return false;
}

void Camera_SAC42Class::PrepareCapture()
{
    // Nothing is sent yet: the gain reaches the camera with the next GetOneFrame.
    std::fill(m_params.gain, m_params.gain + 3, (uint8_t)GainPercentTo63(GuideCameraGain));
}

bool Camera_SAC42Class::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    const int width = FullSize.GetWidth(), height = FullSize.GetHeight();
    m_frame.resize((size_t)width * (size_t)height);
    // Set for each capture because disconnecting frees the buffer, and a pointer kept from before
    // would no longer be valid.
    m_params.buffer = m_frame.data();
    m_params.height = height;
    m_params.width = width;
    m_params.xOffset = 0;
    m_params.yOffset = 0;
    if (InitFrame(img))
        return true;
    // No frame is taken for an exposure of 0: the image is then black, not left uninitialised.
    std::memset(img.Pixels, 0, sizeof(unsigned short) * (size_t)img.NPixels);

    // Longer exposures are taken as frames of at most m_maxFrameMs, summed.
    for (int remaining = duration; remaining > 0;)
    {
        // A duration of 5000 is taken as frames of 2000, 2000 and 1000 ms.
        m_params.exposureMs = std::min(remaining, m_maxFrameMs);
        remaining -= m_params.exposureMs;
        if (m_api.GetOneFrame(m_camera, m_params) != 0)
        {
            // A failed frame ends the connection as well as the capture, so the camera must be
            // connected again before the next one.
            DisconnectAndAlert(_("Error capturing data from camera"));
            return true;
        }
        // A 16-bit pixel has room for 257 frames at full brightness, as 257 x 255 = 65535; at two
        // seconds each that is 514 seconds.
        for (int i = 0; i < img.NPixels; ++i)
            img.Pixels[i] = (unsigned short)(img.Pixels[i] + m_frame[(size_t)i]);
    }

    FinishCapture(img, duration, recon, m_color);
    return false;
}

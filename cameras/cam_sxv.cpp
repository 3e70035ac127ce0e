/*
 * Reads cameras through a vendor USB library and turns their raw rows into an image. Connecting
 * opens the cameras found, lets one be chosen and derives from its model code and parameters how a
 * frame is read; it also sizes the raw buffer that each capture reuses. CaptureFrame exposes and
 * reads into that buffer, ExpandRawFrame builds the image from it, and resampling and the shared
 * finishing step follow. FullSize holds the full image height, so for an interlaced camera the
 * rows read are half of it.
 */
#include "cameras/cam_sxv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include <wx/intl.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/image_math.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

namespace {

const char LIBRARY[] = "SXUSB.dll";
const int CMOS_GUIDER = 39;
const int SUPERSTAR = 57;
const int LODESTAR = 70;
const int REFERENCE_COLUMNS = 16; // the CMOS guider's black references at the start of each row
const int SHUTTER_SETTLE_MS = 200;

} // namespace

wxString SxModelName(int model)
{
    // Tested first because 70 is 0x46, which the bit rule below would name SXV-M6.
    if (model == LODESTAR)
        return "SXV-Lodestar";
    // Bit 0x40 picks M or H, the low five bits are the number and bit 0x80 adds a C: 0xC9 becomes
    // SXV-M9C.
    wxString name = wxString::Format("SXV-%c%d", (model & 0x40) ? 'M' : 'H', model & 0x1F);
    if (model & 0x80)
        name += 'C';
    return name;
}

Camera_SXVClass::Camera_SXVClass()
{
    Name = "Starlight Xpress SXV";
    FullSize = wxSize(1280, 1024);
    HasGainControl = false;
    HasGuideOutput = true;
}

// The common way out of a failed connect. It returns true so that callers can return its result
// directly, and it clears the handle because DisconnectCamera and the capture methods take a
// non-null handle as an open camera.
bool Camera_SXVClass::FailConnect()
{
    UnloadLibrary();
    m_api = SxApi{};
    m_handle = nullptr;
    return true;
}

bool Camera_SXVClass::ConnectCamera()
{
    std::string missing;
    if (BindLibrary(LIBRARY,
                    {qor::ByName("sxOpen", m_api.Open), qor::ByName("sxClose", m_api.Close),
                     qor::ByName("sxReset", m_api.Reset), qor::ByName("sxGetCameraModel", m_api.GetCameraModel),
                     qor::ByName("sxGetCameraParams", m_api.GetCameraParams),
                     qor::ByName("sxClearPixels", m_api.ClearPixels),
                     qor::ByName("sxExposePixels", m_api.ExposePixels),
                     qor::ByName("sxLatchPixels", m_api.LatchPixels), qor::ByName("sxReadPixels", m_api.ReadPixels),
                     qor::ByName("sxSetShutter", m_api.SetShutter),
                     qor::ByName("sxSetSTAR2000", m_api.SetSTAR2000)},
                    missing) != BindResult::Bound)
        return FailConnect();

    // A library that knows more cameras than we do fills the spare room of the table.
    qor::LibraryRecord<std::array<void *, SX_MAX_CAMERAS>> handles;
    // The clamp keeps the loop inside the handle table when the library reports more cameras than
    // fit, and turns a negative result into no cameras.
    const int count = std::clamp(m_api.Open(handles->data()), 0, SX_MAX_CAMERAS);
    wxArrayString names;
    for (int i = 0; i < count; ++i)
        names.Add(SxModelName(m_api.GetCameraModel((*handles)[(size_t)i])));
    int choice = ChooseCamera(names, _("Select SX camera"), _("Camera choice"));
    if (choice < 0)
        return FailConnect();
    m_handle = (*handles)[(size_t)choice];

    qor::LibraryRecord<SxCameraParams> params;
    m_api.GetCameraParams(m_handle, 0, params.get());
    m_params = *params;
    m_model = m_api.GetCameraModel(m_handle);
    // Bit 0x40 marks an interlaced camera except when the number is 25. Model 70 (0x46, number 6)
    // is interlaced; model 89 (0x59, number 25) is progressive.
    const bool interlaced = (m_model & 0x40) != 0 && (m_model & 0x1F) != 25;
    // The rows read are doubled for an interlaced camera: its full height is checked.
    if (BadFrameSize("SXV", m_params.width, (long long)m_params.height * (interlaced ? 2 : 1)))
    {
        qor::RaiseAlert(_("Connect failed: could not retrieve camera parameters."), wxICON_EXCLAMATION);
        return FailConnect();
    }
    // Pixel sizes that are not positive numbers cannot be squared: the pixels are taken as square.
    if (!(std::isfinite(m_params.pixelWidth) && std::isfinite(m_params.pixelHeight) && m_params.pixelWidth > 0.0f &&
          m_params.pixelHeight > 0.0f))
    {
        Debug.AddLine("%s", ERROR_INFO(wxString::Format("SXV: pixel size %g x %g", (double)m_params.pixelWidth,
                                                        (double)m_params.pixelHeight)));
        // Equal sizes also make CaptureFrame skip the resampling.
        m_params.pixelWidth = m_params.pixelHeight = 1.0f;
    }

    FullSize = wxSize(m_params.width, m_params.height);
    Name = m_model == CMOS_GUIDER ? wxString("CMOS Guider") : m_model == SUPERSTAR ? wxString("Superstar guider")
                                                                                   : SxModelName(m_model);
    m_subModel = m_model & 0x1F;
    m_color = (m_model & 0x80) != 0;
    m_interlaced = interlaced;
    // The parameters give the height of one read: 500 rows make a 1000-row image, and CaptureFrame
    // halves it again to get the rows to ask for.
    if (m_interlaced)
        FullSize.SetHeight(FullSize.GetHeight() * 2);
    HasShutter = (m_params.extraCaps & 0x20) != 0;

    try
    {
        // Sized for the full image, so an interlaced read, with half the rows, fills only the
        // first half.
        m_raw.assign((size_t)FullSize.GetWidth() * (size_t)FullSize.GetHeight(), 0);
    }
    catch (const std::bad_alloc &)
    {
        Debug.AddLine("%s", ERROR_INFO("SXV: cannot allocate the raw frame"));
        return FailConnect();
    }
    Connected = true;
    return false;
}

bool Camera_SXVClass::DisconnectCamera()
{
    // Assigning a fresh vector lets go of the memory, whereas clear() would keep the capacity.
    m_raw = std::vector<uint16_t>();
    Connected = false;
    if (m_handle)
    {
        // Reset and Close are calls into the library, so they must come before it is unloaded and
        // the table is cleared.
        m_api.Reset(m_handle);
        m_api.Close(m_handle);
        m_handle = nullptr;
    }
    UnloadLibrary();
    m_api = SxApi{};
    return false;
}

bool Camera_SXVClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected || !m_handle)
        return true;
    const int columns = FullSize.GetWidth();
    const int rows = m_interlaced ? FullSize.GetHeight() / 2 : FullSize.GetHeight();

    // Decided once for the whole capture, so a shutter closed here is opened again below even if
    // ShutterClosed changes during the exposure.
    const bool shutterClosed = HasShutter && ShutterClosed;
    if (shutterClosed)
    {
        m_api.SetShutter(m_handle, 1);
        qor::Clock().SleepMs(SHUTTER_SETTLE_MS);
    }
    if (m_model == CMOS_GUIDER)
    {
        // The CMOS guider times its own exposure.
        m_api.ClearPixels(m_handle, 8, 0);
        // The duration is handed to the library, so this branch has no sleep that a stop could
        // shorten.
        m_api.ExposePixels(m_handle, 1, 0, 0, 0, columns, rows, 1, 1, duration);
    }
    else
    {
        // Here the host does the timing: the exposure runs from this clear to the latch after the
        // sleep, so anything added between them lengthens it.
        m_api.ClearPixels(m_handle, 0, 0);
        // A stop only shortens the exposure: the frame is read either way.
        InterruptibleSleep(duration, INTERRUPT_STOP | INTERRUPT_TERMINATE);
        m_api.LatchPixels(m_handle, 3, 0, 0, 0, columns, rows, 1, 1);
    }
    // Both sides were checked at connect, so the count fits in the library's int.
    m_api.ReadPixels(m_handle, m_raw.data(), (int)((size_t)rows * (size_t)columns));
    if (shutterClosed)
    {
        m_api.SetShutter(m_handle, 0);
        qor::Clock().SleepMs(SHUTTER_SETTLE_MS);
    }

    // The reference columns are read but do not reach the image: 1280 columns read give an image
    // 1264 wide.
    const int imageWidth = m_model == CMOS_GUIDER ? columns - REFERENCE_COLUMNS : columns;
    if (imageWidth <= 0)
    {
        Debug.AddLine("%s", ERROR_INFO("SXV: the camera's rows hold no pixels"));
        return true;
    }
    if (img.Init(imageWidth, FullSize.GetHeight()))
    {
        ReportCaptureFailure(CaptureFailMemory);
        return true;
    }
    ExpandRawFrame(img, rows, columns);

    // Darks are taken through this same road, so they have the geometry of the lights; they are
    // taken without correction and smoothing, which come in that order to the lights only.
    if (m_params.pixelWidth != m_params.pixelHeight)
        ResampleToSquarePixels(img, m_params.pixelWidth, m_params.pixelHeight);
    FinishCapture(img, duration, recon, true);
    return false;
}

// Writes without bounds checks, so the image must already have the size CaptureFrame gives it: the
// full height, and the columns read less the references for the CMOS guider.
void Camera_SXVClass::ExpandRawFrame(usImage &img, int rows, int columns) const
{
    const uint16_t *raw = m_raw.data();
    unsigned short *dst = img.Pixels;
    if (m_model == CMOS_GUIDER)
    {
        for (int r = 0; r < rows; ++r)
        {
            const uint16_t *row = raw + (size_t)r * columns;
            // Even and odd columns have separate black levels. The 16 references hold eight of
            // each, hence the division by 8, and as 16 is even the first image pixel pairs with
            // the even mean.
            int sums[2] = {0, 0};
            for (int c = 0; c < REFERENCE_COLUMNS; ++c)
                sums[c & 1] += row[c];
            const int means[2] = {sums[0] / 8, sums[1] / 8};
            for (int c = REFERENCE_COLUMNS; c < columns; ++c)
            {
                // The added 1000 keeps pixels slightly darker than the reference from being cut to
                // zero: with a mean of 1200, a raw 1100 becomes 900 and a raw 1500 becomes 1300.
                // The clamp then guards the narrowing to 16 bits.
                int v = row[c] - means[c & 1] + 1000;
                *dst++ = (unsigned short)(v < 0 ? 0 : v > 65535 ? 65535 : v);
            }
        }
    }
    else if (m_interlaced)
    {
        // Each field row fills every other image row; the rows between are the mean of their
        // neighbours, and the last repeats the one above it.
        for (int r = 0; r < rows; ++r)
        {
            const uint16_t *row = raw + (size_t)r * columns;
            // With field rows of 100 and 200, image rows 0, 1 and 2 become 100, 150 and 200.
            unsigned short *even = dst + (size_t)(2 * r) * columns;
            unsigned short *odd = even + columns;
            for (int c = 0; c < columns; ++c)
                even[c] = row[c];
            if (r + 1 < rows)
            {
                // Reading one row ahead is allowed only because the last field row takes the other
                // branch. The mean is computed in int, so two values of 65535 do not wrap.
                const uint16_t *next = row + columns;
                for (int c = 0; c < columns; ++c)
                    odd[c] = (unsigned short)((row[c] + next[c]) / 2);
            }
            else
            {
                for (int c = 0; c < columns; ++c)
                    odd[c] = row[c];
            }
        }
    }
    else
    {
        for (size_t i = 0; i < (size_t)rows * columns; ++i)
            dst[i] = raw[i];
    }
}

bool Camera_SXVClass::PulseGuideCamera(int direction, int durationMs)
{
    if (!Connected || !m_handle)
        return true;
    // Any other direction waits with every relay open.
    static const int bits[4] = {0x02, 0x04, 0x08, 0x01};
    // Each direction has its own relay bit, in the order of the table: 0 gives 0x02 and 3 gives
    // 0x01.
    const int relays = direction >= 0 && direction <= 3 ? bits[direction] : 0;
    // The first callback closes the relay and the second opens them all. Only a terminate is named
    // as an interrupt, not a stop.
    DriverTimedPulse(
        durationMs, INTERRUPT_TERMINATE, [&]() { m_api.SetSTAR2000(m_handle, relays); },
        [&]() { m_api.SetSTAR2000(m_handle, 0); });
    return false;
}

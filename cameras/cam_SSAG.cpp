/*
 * Runs the autoguider through a vendor library whose file is chosen by the version of the
 * installed USB driver. ConnectCamera binds the library and opens the camera; CaptureFrame
 * programs the sensor, starts an exposure, waits for it and fetches the pixels; PulseGuideCamera
 * sends guide pulses through the same table. DisconnectCamera closes the camera before the library
 * is unloaded. s_dllinst records which camera's library is loaded and must be null before another
 * load.
 */
#include "cameras/cam_SSAG.h"

#include <cstdlib>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "core/usimage.h"
#include "core/yield.h"

namespace {

// The library is loaded once for the whole program: two cameras never hold it at once.
const qor::VendorLibrary *s_dllinst = nullptr;

const int SENSOR_WIDTH = 1280, SENSOR_HEIGHT = 1024;

bool IsSsagHardwareId(const std::string &id)
{
    // The vendor and product part only: what follows it (revision, interface) varies.
    static const char *const prefixes[] = {"USB\\VID_1856&PID_0012", "USB\\VID_1856&PID_0011"};
    // Both prefixes are exactly 21 characters long. An id that goes on with "&REV_0100" still
    // matches, a shorter one does not, and the comparison is case-sensitive.
    for (const char *prefix : prefixes)
        if (id.compare(0, 21, prefix, 21) == 0)
            return true;
    return false;
}

// The version's leading number; 0 when it has none.
int LeadingNumber(const std::string &version)
{
    // strtol stops at the first character that is not part of the number, so "3.0.1" gives 3.
    // Empty text, a negative number or one above 1000000 gives 0.
    const char *begin = version.c_str();
    char *end = nullptr;
    long n = strtol(begin, &end, 10);
    return end == begin || n < 0 || n > 1000000 ? 0 : (int)n;
}

} // namespace

// The first matching device decides. A leading version number of 3 or more gives 4, so "3.1" gives
// 4 and "2.9" gives 2. A missing driver key, a missing version or no device at all gives 2, so the
// caller has a library to try in every case.
int SsagDriverGeneration(const std::vector<qor::UsbPresentDevice> &devices)
{
    Debug.AddLine("Checking SSAG driver version");
    for (const qor::UsbPresentDevice &device : devices)
    {
        if (!IsSsagHardwareId(device.hardwareId))
            continue;
        Debug.AddLine("Found SSAG device %s", device.hardwareId);
        if (!device.driverKey)
        {
            Debug.AddLine("SSAG failed to get SDRP_DRIVER registry property for SSAG");
            return 2;
        }
        if (!device.driverVersion)
        {
            Debug.AddLine("%s", "SSAG failed to get " + wxString::FromUTF8(*device.driverKey) + " driver property value");
            return 2;
        }
        Debug.AddLine("SSAG driver version is %s", *device.driverVersion);
        return LeadingNumber(*device.driverVersion) >= 3 ? 4 : 2;
    }
    Debug.AddLine("No SSAG device was found");
    return 2;
}

Camera_SSAGClass::Camera_SSAGClass()
{
    Name = "StarShoot Autoguider";
    FullSize = wxSize(SENSOR_WIDTH, SENSOR_HEIGHT);
    HasGuideOutput = true;
    HasGainControl = true;
    PixelSize = 5.2;
}

Camera_SSAGClass::~Camera_SSAGClass()
{
    UnloadSsagLibrary();
}

// True means failure. The assertion holds only if the previous owner has unloaded, which is why
// each failed connect and each disconnect must end in UnloadSsagLibrary or in a load that never
// succeeded.
bool Camera_SSAGClass::LoadSsagLibrary()
{
    QOR_ASSERT(s_dllinst == 0);
    const char *name = SsagDriverGeneration(qor::PresentUsbDevices()) == 4 ? "SSAGIFv4.dll" : "SSAGIFv2.dll";
    Debug.AddLine("Loading SSAG dll %s", name);

    std::string missing;
    switch (BindLibrary(name,
                        {qor::ByName("_SSAG_openUSB", m_api.openUSB),
                         qor::ByName("_SSAG_SETBUFFERMODE", m_api.SETBUFFERMODE),
                         qor::ByName("_SSAG_GuideCommand", m_api.GuideCommand),
                         qor::ByName("_SSAG_ProgramCamera", m_api.ProgramCamera),
                         qor::ByName("_SSAG_SetNoiseReduction", m_api.SetNoiseReduction),
                         qor::ByName("_SSAG_closeUSB", m_api.closeUSB),
                         qor::ByName("_SSAG_ThreadedExposure", m_api.ThreadedExposure),
                         qor::ByName("_SSAG_isExposing", m_api.isExposing),
                         qor::ByName("_SSAG_GETBUFFER", m_api.GETBUFFER)},
                        missing))
    {
    case BindResult::Bound:
        // Pointing at this camera's own m_library lets UnloadSsagLibrary clear the record only
        // when it is the owner.
        s_dllinst = &m_library;
        return false;
    case BindResult::CannotLoad:
        Debug.AddLine("%s", ERROR_INFO("SSAG LoadLibrary failed"));
        break;
    case BindResult::MissingEntry:
        Debug.AddLine("%s", ERROR_INFO("SSAGIF DLL missing " + wxString::FromUTF8(missing)));
        Debug.AddLine("%s", ERROR_INFO("SSAG failed to load required symbols"));
        break;
    }
    // A missing entry can leave the table partly bound, so it is emptied as a whole.
    m_api = SsagApi{};
    return true;
}

// Does nothing when no library is loaded, so the destructor can follow a disconnect. The table is
// emptied because its pointers lead into the unloaded library.
void Camera_SSAGClass::UnloadSsagLibrary()
{
    if (!m_library.IsLoaded())
        return;
    Debug.AddLine("Unloading SSAG DLL");
    UnloadLibrary();
    m_api = SsagApi{};
    if (s_dllinst == &m_library)
        s_dllinst = nullptr;
}

bool Camera_SSAGClass::ConnectCamera()
{
    if (LoadSsagLibrary())
        return true;

    qor::SafeYield();
    int opened = m_api.openUSB();
    qor::SafeYield();
    // Zero means the camera did not open. The library is let go here so that the next attempt can
    // load it again.
    if (opened == 0)
    {
        UnloadSsagLibrary();
        return true;
    }
    m_api.SETBUFFERMODE(0);
    Connected = true;
    qor::SafeYield();
    return false;
}

bool Camera_SSAGClass::DisconnectCamera()
{
    // The table is bound only while the library is loaded, so this test keeps closeUSB from being
    // called through a null pointer.
    if (m_library.IsLoaded())
        m_api.closeUSB();
    UnloadSsagLibrary();
    Connected = false;
    return false;
}

void Camera_SSAGClass::PrepareCapture()
{
    if (!Connected)
        return;
    m_api.ProgramCamera(0, 0, SENSOR_WIDTH, SENSOR_HEIGHT, GainPercentTo63(GuideCameraGain));
    m_api.SetNoiseReduction(0);
}

bool Camera_SSAGClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    // Programmed again for each frame, so a gain changed since PrepareCapture takes effect. The
    // window is the whole sensor, as the requested subframe is not used.
    m_api.ProgramCamera(0, 0, SENSOR_WIDTH, SENSOR_HEIGHT, GainPercentTo63(GuideCameraGain));
    if (InitFrame(img))
        return true;

    // Created before the exposure starts, so that its time covers the exposure as well as the wait
    // for the frame.
    ExposureWatchdog deadline(duration, TimeoutMs);
    m_api.ThreadedExposure(duration, 0);
    // The library cannot abort an exposure: a stop only ends the wait.
    auto stop = []() { Debug.AddLine("SSAG: StopExposure"); };
    // Sleeps until 100 ms before the expected end, 900 ms for an exposure of 1000, and leaves the
    // rest to the polling below, which sees the actual end.
    if (SleepThroughExposure(duration - 100, stop))
        return true;
    WaitResult waited = WaitForFrame(
        deadline, 50, [this]() { return m_api.isExposing() != 0 ? 1 : 0; },
        [&]() {
            stop();
            return true;
        });
    if (waited != WaitResult::Ready)
        return true;

    // The library wants a size in bytes and a pixel takes two: 1280 x 1024 pixels make 2621440
    // bytes.
    m_api.GETBUFFER(img.Pixels, img.NPixels * 2);
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_SSAGClass::PulseGuideCamera(int direction, int durationMs)
{
    int bits = 0;
    // The connection is tested first, and a direction that cannot be translated fails before any
    // command is sent.
    if (!Connected || LibraryDirection(direction, GUIDE_PORT_BITS, bits))
        return true;
    // The command takes its length in units of 10 ms, hence the conversion, while the wait after
    // it takes milliseconds. Returning only after the wait keeps the caller from going on during
    // the pulse.
    m_api.GuideCommand(bits, GuidePulseCount(durationMs));
    WaitForLibraryPulse(durationMs);
    return false;
}

/*
 * Runs an SBIG camera by sending numbered commands, with parameter and result records, through one
 * library function. Connecting binds that function, opens the driver, asks which device to open,
 * links to it and takes frame and pixel size from the chosen CCD. A capture starts an exposure,
 * sleeps through most of it, polls until it is done, ends it and only then reads the lines. The
 * chosen CCD and the bound function are the state shared between calls. Methods returning bool
 * give true for failure, and commands return 0 for success.
 */
#include "cameras/cam_sbig.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>
#include <wx/textdlg.h>
#include <wx/tokenzr.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

namespace {

const char LIBRARY[] = "SBIGUDrv.dll";

// The interface choices, in the order of the stored index.
enum Interface
{
    INTERFACE_USB,
    INTERFACE_ETHERNET,
    INTERFACE_LPT_378,
    INTERFACE_LPT_278,
    INTERFACE_LPT_3BC,
    INTERFACE_COUNT
};

} // namespace

// Each hexadecimal digit becomes one decimal digit: 0x00000740 gives 740, not the 1856 of a plain
// binary reading.
unsigned long SbigDecodeBcd(uint32_t bcd)
{
    unsigned long value = 0;
    for (int shift = 28; shift >= 0; shift -= 4)
        value = value * 10 + ((bcd >> shift) & 0xF);
    return value;
}

bool SbigParseIpAddress(const wxString &text, uint32_t &address)
{
    // Empty tokens are kept so that "1.2.3." yields four parts with an empty last one, which the
    // loop then rejects.
    wxArrayString parts = wxStringTokenize(text, ".", wxTOKEN_RET_EMPTY_ALL);
    if (parts.size() != 4)
        return true;
    uint32_t value = 0;
    for (const wxString &part : parts)
    {
        unsigned long n = 0;
        // IsNumber accepts a leading sign, hence the separate tests for one. The three-character
        // limit keeps out long zero-padded numbers, and n > 255 the rest.
        if (part.empty() || part.length() > 3 || !part.IsNumber() || part[0] == '-' || part[0] == '+' ||
            !part.ToULong(&n) || n > 255)
            return true;
        value = (value << 8) | (uint32_t)n;
    }
    // Written only once all four parts have passed, so a bad text leaves the caller's address
    // untouched.
    address = value;
    return false;
}

Camera_SBIGClass::Camera_SBIGClass()
{
    Name = "SBIG";
    HasGuideOutput = true;
    HasShutter = true;
    HasSubFrames = true;
    Connected = false;
}

uint16_t Camera_SBIGClass::Command(short command, void *params, void *results)
{
    return m_api.UnivDrvCommand ? m_api.UnivDrvCommand(command, params, results) : 1;
}

bool Camera_SBIGClass::ConnectCamera()
{
    std::string missing;
    // The open command is sent only if binding succeeded, since || stops at the first failure.
    if (BindLibrary(LIBRARY, {qor::ByName("SBIGUnivDrvCommand", m_api.UnivDrvCommand)}, missing) != BindResult::Bound ||
        Command(SBIG_OPEN_DRIVER, nullptr, nullptr) != 0)
    {
        // Nothing is open yet.
        UnloadLibrary();
        // The pointer led into the library just unloaded. Clearing it makes a later Command return
        // 1 instead of calling code that is gone.
        m_api = SbigApi{};
        wxMessageBox(_("Error loading SBIG driver and/or DLL"), _("Message"), wxOK);
        return true;
    }
    if (OpenCamera())
    {
        // The driver is open from here on, so a failure needs the full disconnect and not just an
        // unload.
        Disconnect();
        return true;
    }
    Connected = true;
    return false;
}

bool Camera_SBIGClass::ChooseDevice(SbigOpenDeviceParams &device)
{
    wxArrayString interfaces;
    // These names must keep the order of the Interface enum, because the picked list position is
    // used directly as an Interface value and is stored as one.
    for (const char *name : {"USB", "Ethernet", "LPT 0x378", "LPT 0x278", "LPT 0x3BC"})
        interfaces.Add(name);
    int stored = pConfig->Profile.GetInt("/camera/sbig/interface", INTERFACE_USB);
    if (stored < 0 || stored >= INTERFACE_COUNT)
        stored = INTERFACE_USB;
    int chosen = ChooseOne(_("Select interface"), _("Interface"), interfaces, stored);
    if (chosen < 0)
        return true;
    // Stored before anything is opened, so the choice is offered again even when the connection
    // then fails.
    pConfig->Profile.SetInt("/camera/sbig/interface", chosen);

    switch (chosen)
    {
    case INTERFACE_USB:
    {
        // A failed list leaves the record as it was: no camera, not whatever memory held.
        qor::LibraryRecord<SbigUsbList> list;
        if (Command(SBIG_LIST_USB, nullptr, list.get()) != 0)
            list->count = 0;
        // The library's count is capped at the size of the entries array, which bounds the loop
        // below.
        int count = std::min<int>(list->count, SBIG_USB_ENTRIES);
        device.deviceType = 0x7F00;
        // With no camera or just one listed there is nothing to ask, and the type set above stays.
        if (count >= 2)
        {
            wxArrayString names;
            for (int i = 0; i < count; ++i)
            {
                const char *name = list->entries[i].name;
                // A name that fills its field may have no terminating zero, so its length is
                // bounded by the field size.
                names.push_back(wxString::FromUTF8(name, strnlen(name, sizeof(list->entries[i].name))));
            }
            int choice = ChooseCamera(names, _("Select USB camera"), _("Camera name"));
            if (choice < 0)
                return true;
            // Types follow the list order from 0x7F02: the second camera, choice 1, becomes
            // 0x7F03.
            device.deviceType = (uint16_t)(0x7F02 + std::min(choice, 3));
        }
        return false;
    }
    case INTERFACE_ETHERNET:
    {
        device.deviceType = 0x7F01;
        wxString answer = wxGetTextFromUser(_("IP address"), _("Enter IP address"),
                                            pConfig->Profile.GetString("/camera/sbig/ipaddr", ""));
        // Cancel and a blank entry both arrive as an empty string. Returning here keeps the
        // address stored earlier.
        if (answer.empty())
            return true;
        // Saved before it is checked, so a mistyped address comes back next time to be corrected.
        pConfig->Profile.SetString("/camera/sbig/ipaddr", answer);
        if (SbigParseIpAddress(answer, device.ipAddress))
        {
            wxMessageBox(wxString::Format(_("Invalid IP address %s"), answer), _("Error"), wxOK);
            return true;
        }
        return false;
    }
    default:
    {
        static const uint16_t bases[] = {0x378, 0x278, 0x3BC};
        // For LPT 0x278 chosen is 3, which gives device type 2 and the second base address. The
        // table must keep the enum's order.
        device.deviceType = (uint16_t)(chosen - INTERFACE_LPT_378 + 1);
        device.lptBaseAddress = bases[chosen - INTERFACE_LPT_378];
        return false;
    }
    }
}

bool Camera_SBIGClass::OpenCamera()
{
    SbigOpenDeviceParams device{};
    if (ChooseDevice(device))
        return true;

    // The order is fixed: open the device, establish the link, then query the CCD. An error return
    // cleans up nothing here, as ConnectCamera disconnects.
    uint16_t code = Command(SBIG_OPEN_DEVICE, &device, nullptr);
    if (code != 0)
    {
        wxMessageBox(wxString::Format(_("Cannot open SBIG camera: Code %d"), code), _("Error"), wxOK);
        return true;
    }
    qor::LibraryRecord<SbigLinkResults> link;
    code = Command(SBIG_ESTABLISH_LINK, nullptr, link.get());
    if (code != 0)
    {
        wxMessageBox(wxString::Format(_("Link to SBIG camera failed: Code %d"), code), _("Error"), wxOK);
        return true;
    }

    SbigCcdInfoParams request{SBIG_CCD_TRACKING};
    qor::LibraryRecord<SbigCcdInfoResults> info;
    // The question appears only if the tracking CCD query succeeds. After a yes, info already
    // holds that CCD's data.
    m_useTrackingCcd = Command(SBIG_CCD_INFO, &request, info.get()) == 0 &&
                       wxMessageBox(_("Tracking CCD found, use it?\n\nNo = use main image CCD"), _("CCD Choice"),
                                    wxYES_NO | wxICON_QUESTION) == wxYES;
    if (!m_useTrackingCcd)
    {
        request.request = SBIG_CCD_IMAGING;
        // Emptied before reuse, so nothing from the tracking CCD's reply can pass for the main
        // CCD's.
        info.Clear();
        if (Command(SBIG_CCD_INFO, &request, info.get()) != 0)
        {
            wxMessageBox(_("Error getting info on main CCD"), _("Error"), wxOK);
            return true;
        }
    }
    if (RefuseFrameSize("SBIG", info->width, info->height))
        return true;
    FullSize = wxSize(info->width, info->height);
    // Both sizes are BCD in hundredths, so 0x740 becomes 7.4. Comparing them undecoded works
    // because BCD values sort like the numbers they spell. The larger side is used.
    PixelSize = CheckedPixelSize((double)SbigDecodeBcd(std::max(info->pixelWidth, info->pixelHeight)) / 100.0);
    Name = wxString::FromUTF8(info->name, strnlen(info->name, sizeof(info->name)));
    return false;
}

bool Camera_SBIGClass::DisconnectCamera()
{
    // Device first, then driver, then the library that carries both commands. After an earlier
    // disconnect the pointer is null and no command is sent.
    if (m_api.UnivDrvCommand)
    {
        Command(SBIG_CLOSE_DEVICE, nullptr, nullptr);
        Command(SBIG_CLOSE_DRIVER, nullptr, nullptr);
    }
    UnloadLibrary();
    m_api = SbigApi{};
    Connected = false;
    return false;
}

bool Camera_SBIGClass::EndExposure(uint16_t ccd)
{
    SbigEndExposureParams end{ccd};
    return Command(SBIG_END_EXPOSURE, &end, nullptr) != 0;
}

bool Camera_SBIGClass::CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon)
{
    if (!Connected)
        return true;

    const wxRect sub = CaptureSubframe(subframe);
    // The exposure needs a real rectangle, so an empty subframe becomes the full sensor here.
    // ReadOut still gets sub, whose emptiness selects a full-frame read.
    const wxRect region = sub.IsEmpty() ? wxRect(wxPoint(0, 0), FullSize) : sub;
    const uint16_t ccd = m_useTrackingCcd ? SBIG_CCD_TRACKING : SBIG_CCD_IMAGING;
    SbigStartExposureParams exposure{};
    exposure.ccd = ccd;
    // The duration goes out in hundredths of a second: 2500 ms becomes 250, and anything under 10
    // ms becomes 0.
    exposure.exposureTime = (uint32_t)std::max(duration, 0) / 10;
    exposure.antiBloomingState = ccd;
    exposure.shutter = ShutterClosed ? 2 : 1;
    exposure.readoutMode = 0;
    exposure.top = (uint16_t)region.y;
    exposure.left = (uint16_t)region.x;
    exposure.height = (uint16_t)region.height;
    exposure.width = (uint16_t)region.width;

    // Done before the start command, so a failure here leaves no exposure running.
    if (InitFrame(img))
        return true;
    if (Command(SBIG_START_EXPOSURE, &exposure, nullptr) != 0)
    {
        DisconnectAndAlert(_("Cannot start exposure"));
        return true;
    }

    ExposureWatchdog deadline(duration, TimeoutMs);
    // Sleeps all but the last 100 ms, 4900 of 5000, and leaves the exact end to the polling below.
    if (duration > 100 && InterruptibleSleep(duration - 100, INTERRUPT_STOP | INTERRUPT_TERMINATE))
    {
        if (WorkerThread::TerminateRequested())
            return true;
        // An exposure that will not end is waited for as usual.
        if (!EndExposure(ccd))
            return true;
    }

    // A failed wait can mean a failed status command or a terminate request. This flag tells them
    // apart, as only the first disconnects the camera.
    bool pollFailed = false;
    qor::Clock().SleepMs(20);
    WaitResult waited = WaitForFrame(
        deadline, 20,
        [&]() {
            SbigCommandStatusParams query{SBIG_EXPOSURE_STATUS};
            qor::LibraryRecord<SbigCommandStatusResults> result;
            if (Command(SBIG_COMMAND_STATUS, &query, result.get()) != 0)
            {
                pollFailed = true;
                return -1;
            }
            // The tracking CCD's state sits two bits above the main one's.
            int state = ccd == SBIG_CCD_TRACKING ? result->status >> 2 : result->status;
            // For the tracking CCD a status of 12 shifts down to 3, which reports the frame as
            // ready.
            return state == 3 ? 0 : 1;
        },
        [&]() {
            EndExposure(ccd);
            return true;
        },
        [&]() { EndExposure(ccd); });
    if (waited == WaitResult::TimedOut)
        return true;
    if (waited == WaitResult::Failed)
    {
        if (pollFailed)
            DisconnectAndAlert(_("Cannot poll exposure"));
        else
            EndExposure(ccd); // a terminate: the exposure is ended too
        return true;
    }
    if (EndExposure(ccd))
    {
        DisconnectAndAlert(_("Cannot stop exposure"));
        return true;
    }
    if (ReadOut(img, sub, ccd))
    {
        DisconnectAndAlert(_("Error downloading data"));
        return true;
    }
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_SBIGClass::ReadOut(usImage &img, const wxRect &subframe, uint16_t ccd)
{
    SbigReadLineParams line{ccd, 0, 0, (uint16_t)FullSize.GetWidth()};
    if (subframe.IsEmpty())
    {
        img.Subframe = wxRect();
        for (int y = 0; y < FullSize.GetHeight(); ++y)
            if (Command(SBIG_READ_LINE, &line, &img.Pixel(0, y)) != 0)
                return true;
        return false;
    }

    img.Subframe = subframe;
    // Only pixels inside the subframe are read, so the rest of the image must be zeroed first.
    std::memset(img.Pixels, 0, sizeof(unsigned short) * (size_t)img.NPixels);
    // Lines come in sequence, so the rows above the subframe are passed over first. With y 100 and
    // height 50, the reads fill rows 100 to 149.
    SbigSkipLinesParams skip{ccd, 0, (uint16_t)subframe.y};
    Command(SBIG_SKIP_LINES, &skip, nullptr);
    line.firstPixel = (uint16_t)subframe.x;
    line.pixelCount = (uint16_t)subframe.width;
    for (int r = 0; r < subframe.height; ++r)
        if (Command(SBIG_READ_LINE, &line, &img.Pixel(subframe.x, subframe.y + r)) != 0)
            return true;
    return false;
}

bool Camera_SBIGClass::PulseGuideCamera(int direction, int durationMs)
{
    SbigRelayParams relay{};
    // Relay times are also hundredths of a second: a 500 ms pulse is sent as 50. The switch sets
    // one relay and leaves the others at 0.
    const uint16_t hundredths = (uint16_t)(std::max(durationMs, 0) / 10);
    switch (direction)
    {
    case 0: // north
        relay.yMinus = hundredths;
        break;
    case 1: // south
        relay.yPlus = hundredths;
        break;
    case 2: // east
        relay.xPlus = hundredths;
        break;
    case 3: // west
        relay.xMinus = hundredths;
        break;
    default:
        break;
    }
    if (Command(SBIG_PULSE_RELAYS, &relay, nullptr) != 0)
        return true;

    // The relays time the pulse themselves, so this only waits: 450 ms of a 500 ms pulse, then
    // polling every 10 ms. Pulses of 60 ms or less go straight to polling.
    if (durationMs > 60)
        qor::Clock().SleepMs(durationMs - 50);
    ExposureWatchdog watchdog(durationMs, 5000);
    qor::Clock().SleepMs(10);
    for (;;)
    {
        SbigCommandStatusParams query{SBIG_PULSE_RELAYS};
        qor::LibraryRecord<SbigCommandStatusResults> result;
        if (Command(SBIG_COMMAND_STATUS, &query, result.get()) != 0)
        {
            qor::RaiseAlert(_("Cannot check SBIG relay status"), wxICON_EXCLAMATION);
            return true;
        }
        // Tested before terminate and timeout, so a pulse that has finished counts as a success
        // even if the deadline has just passed.
        if (result->status == 0)
            return false;
        if (WorkerThread::TerminateRequested())
            return true;
        if (watchdog.Expired())
        {
            qor::RaiseAlert(_("Timeout expired waiting for guide pulse to complete."), wxICON_EXCLAMATION);
            return true;
        }
        qor::Clock().SleepMs(10);
    }
}

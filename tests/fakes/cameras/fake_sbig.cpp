// A stand-in for SBIG's universal driver library: cameras listed on USB, a main CCD and an
// optional tracking CCD with binary-coded-decimal pixel sizes, an exposure and a relay pulse
// that stay busy for a number of status polls, lines read from a sensor whose pixels encode
// their position (x + 3 y), and every command able to fail. Knobs (fake_set):
//   fail_<command number>  the result code of that command (0)
//   usb_count              cameras found (1); usb_fail makes the list fail, writing junk
//   tracking               1 when there is a tracking CCD (1)
//   busy_polls             status polls before an exposure completes (0; -1: never)
//   relay_busy_polls       status polls before a pulse ends (0; -1: never)
//   read_fail_line         the sensor line whose read fails (-1)
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cameras/sbig_api.h"
#include "fake_common.h"

namespace {

int s_pollsLeft = 0;
int s_relayPollsLeft = 0;
int s_line = 0;
uint16_t s_ccd = SBIG_CCD_IMAGING;

void FillCcdInfo(uint16_t request, SbigCcdInfoResults *info)
{
    if (request == SBIG_CCD_TRACKING)
    {
        snprintf(info->name, sizeof(info->name), "SBIG ST-402 Tracking CCD");
        info->width = (uint16_t)fake::Knob("track_width", 64);
        info->height = (uint16_t)fake::Knob("track_height", 48);
        info->pixelWidth = 0x00000900; // 9.00 micrometres
        info->pixelHeight = 0x00000850;
        return;
    }
    snprintf(info->name, sizeof(info->name), "SBIG ST-402 Main CCD");
    info->width = (uint16_t)fake::Knob("main_width", 200);
    info->height = (uint16_t)fake::Knob("main_height", 150);
    info->pixelWidth = 0x00000720;
    info->pixelHeight = 0x00001125; // 11.25 micrometres
}

void ListUsb(SbigUsbList *list)
{
    int count = fake::Knob("usb_count", 1);
    list->count = (uint16_t)count;
    for (int i = 0; i < std::min(count, (int)SBIG_USB_ENTRIES); ++i)
        snprintf(list->entries[i].name, sizeof(list->entries[i].name), "ST-i #%d", i + 1);
    // The last entry's name fills its field with no terminator.
    if (count == SBIG_USB_ENTRIES)
        memset(list->entries[SBIG_USB_ENTRIES - 1].name, 'N', sizeof(list->entries[0].name));
}

uint16_t Status(const SbigCommandStatusParams *query, SbigCommandStatusResults *result)
{
    int &left = query->command == SBIG_PULSE_RELAYS ? s_relayPollsLeft : s_pollsLeft;
    bool busy = left != 0;
    if (left > 0)
        --left;
    if (query->command == SBIG_PULSE_RELAYS)
        result->status = busy ? 1 : 0;
    else // in progress 2, complete 3; the tracking CCD's two bits higher up
        result->status = (uint16_t)((busy ? 2 : 3) << (s_ccd == SBIG_CCD_TRACKING ? 2 : 0));
    return 0;
}

uint16_t ReadLine(const SbigReadLineParams *line, uint16_t *pixels)
{
    if (s_line == fake::Knob("read_fail_line", -1))
        return 8;
    for (int i = 0; i < line->pixelCount; ++i)
        pixels[i] = (uint16_t)(line->firstPixel + i + 3 * s_line);
    ++s_line;
    return 0;
}

} // namespace

void fake::ResetState()
{
    s_pollsLeft = s_relayPollsLeft = s_line = 0;
    s_ccd = SBIG_CCD_IMAGING;
}

extern "C" uint16_t SBIGUnivDrvCommand(short command, void *params, void *results)
{
    uint16_t forced = (uint16_t)fake::Knob("fail_" + std::to_string(command));
    switch (command)
    {
    case SBIG_OPEN_DRIVER:
        fake::Log("open driver");
        break;
    case SBIG_CLOSE_DRIVER:
        fake::Log("close driver");
        break;
    case SBIG_LIST_USB:
        fake::Log("list usb");
        if (fake::Knob("usb_fail"))
        {
            // What a failed list may leave behind.
            memset(results, 'x', sizeof(SbigUsbList));
            return 5;
        }
        ListUsb(static_cast<SbigUsbList *>(results));
        break;
    case SBIG_OPEN_DEVICE:
    {
        auto *p = static_cast<const SbigOpenDeviceParams *>(params);
        fake::Log("open device %#x %#x %#x", p->deviceType, p->lptBaseAddress, (unsigned)p->ipAddress);
        break;
    }
    case SBIG_ESTABLISH_LINK:
        fake::Log("link");
        static_cast<SbigLinkResults *>(results)->cameraType = 17;
        break;
    case SBIG_CCD_INFO:
    {
        uint16_t request = static_cast<const SbigCcdInfoParams *>(params)->request;
        fake::Log("info %d", request);
        if (request == SBIG_CCD_TRACKING && !fake::Knob("tracking", 1))
            return 9;
        if (!forced)
            FillCcdInfo(request, static_cast<SbigCcdInfoResults *>(results));
        break;
    }
    case SBIG_START_EXPOSURE:
    {
        auto *p = static_cast<const SbigStartExposureParams *>(params);
        fake::Log("start ccd %d time %u abg %d shutter %d mode %d at %d,%d %dx%d", p->ccd, (unsigned)p->exposureTime,
                  p->antiBloomingState, p->shutter, p->readoutMode, p->left, p->top, p->width, p->height);
        s_ccd = p->ccd;
        s_pollsLeft = fake::Knob("busy_polls", 0);
        s_line = 0;
        break;
    }
    case SBIG_COMMAND_STATUS:
        if (forced)
            return forced;
        return Status(static_cast<const SbigCommandStatusParams *>(params),
                      static_cast<SbigCommandStatusResults *>(results));
    case SBIG_END_EXPOSURE:
        fake::Log("end %d", static_cast<const SbigEndExposureParams *>(params)->ccd);
        break;
    case SBIG_SKIP_LINES:
    {
        auto *p = static_cast<const SbigSkipLinesParams *>(params);
        fake::Log("skip %d %d", p->ccd, p->lines);
        s_line += p->lines;
        break;
    }
    case SBIG_READ_LINE:
    {
        auto *p = static_cast<const SbigReadLineParams *>(params);
        fake::Log("read %d %d+%d", p->ccd, p->firstPixel, p->pixelCount);
        if (forced)
            return forced;
        return ReadLine(p, static_cast<uint16_t *>(results));
    }
    case SBIG_PULSE_RELAYS:
    {
        auto *p = static_cast<const SbigRelayParams *>(params);
        fake::Log("relay %d %d %d %d", p->xPlus, p->xMinus, p->yPlus, p->yMinus);
        s_relayPollsLeft = fake::Knob("relay_busy_polls", 0);
        break;
    }
    case SBIG_CLOSE_DEVICE:
        fake::Log("close device");
        break;
    default:
        fake::Log("unknown %d", command);
        return 1;
    }
    return forced;
}

// The SBIG universal driver library as this program calls it: its one entry, the commands sent
// through it and the records they take, written from the fields the drivers use. The layout is
// our own; a library built against another one is not compatible.
#pragma once

#include <cstdint>

extern "C" {

// Command numbers; the status of an exposure is asked about under its older number.
enum SbigCommand : short
{
    SBIG_EXPOSURE_STATUS = 1,
    SBIG_END_EXPOSURE = 2,
    SBIG_READ_LINE = 3,
    SBIG_SKIP_LINES = 4,
    SBIG_PULSE_RELAYS = 7,
    SBIG_ESTABLISH_LINK = 9,
    SBIG_CCD_INFO = 11,
    SBIG_COMMAND_STATUS = 12,
    SBIG_OPEN_DRIVER = 17,
    SBIG_CLOSE_DRIVER = 18,
    SBIG_OPEN_DEVICE = 27,
    SBIG_CLOSE_DEVICE = 28,
    SBIG_LIST_USB = 40,
    SBIG_START_EXPOSURE = 50,
};

enum SbigCcd : uint16_t
{
    SBIG_CCD_IMAGING = 0,
    SBIG_CCD_TRACKING = 1,
};

// One camera found on USB: 78 bytes, its name from the fifth on (not always terminated).
struct SbigUsbEntry
{
    unsigned char head[4];
    char name[74];
};

enum
{
    SBIG_USB_ENTRIES = 4
};

struct SbigUsbList
{
    uint16_t count;
    SbigUsbEntry entries[SBIG_USB_ENTRIES];
};

struct SbigOpenDeviceParams
{
    uint16_t deviceType;
    uint16_t lptBaseAddress;
    uint32_t ipAddress; // first number of the dotted form in the most significant byte
};

struct SbigLinkResults
{
    uint16_t cameraType;
};

struct SbigCcdInfoParams
{
    uint16_t request; // an SbigCcd
};

// Readout mode 0's geometry; pixel sizes are binary-coded decimal, hundredths of a micrometre.
struct SbigCcdInfoResults
{
    char name[64];
    uint16_t width;
    uint16_t height;
    uint32_t pixelWidth;
    uint32_t pixelHeight;
};

struct SbigStartExposureParams
{
    uint16_t ccd;
    uint32_t exposureTime; // hundredths of a second
    uint16_t antiBloomingState;
    uint16_t shutter; // 1 open, 2 closed
    uint16_t readoutMode;
    uint16_t top;
    uint16_t left;
    uint16_t height;
    uint16_t width;
};

struct SbigCommandStatusParams
{
    uint16_t command;
};

struct SbigCommandStatusResults
{
    uint16_t status;
};

struct SbigEndExposureParams
{
    uint16_t ccd;
};

struct SbigSkipLinesParams
{
    uint16_t ccd;
    uint16_t readoutMode;
    uint16_t lines;
};

// Results: the line's 16-bit pixels.
struct SbigReadLineParams
{
    uint16_t ccd;
    uint16_t readoutMode;
    uint16_t firstPixel;
    uint16_t pixelCount;
};

// Durations in hundredths of a second.
struct SbigRelayParams
{
    uint16_t xPlus;
    uint16_t xMinus;
    uint16_t yPlus;
    uint16_t yMinus;
};

} // extern "C"

struct SbigApi
{
    uint16_t (*UnivDrvCommand)(short command, void *params, void *results); // 0 on success
};

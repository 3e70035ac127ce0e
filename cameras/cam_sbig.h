// SBIG cameras, through SBIG's universal driver library: the tracking CCD or the main imaging
// CCD, subframes read line by line, and guide pulses through the camera's relays.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "cameras/sbig_api.h"
#include "cameras/vendor_camera.h"

// A 32-bit binary-coded-decimal value read as eight decimal digits, most significant first.
unsigned long SbigDecodeBcd(uint32_t bcd);
// Four numbers 0 to 255 with points between them, the first in the most significant byte;
// true when `text` is not such an address.
bool SbigParseIpAddress(const wxString &text, uint32_t &address);

class Camera_SBIGClass : public VendorCamera
{
public:
    Camera_SBIGClass();

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    // The library's result code (0 on success); 1 when no library is bound.
    uint16_t Command(short command, void *params, void *results);
    // Connect's steps after the driver opened: true on failure, every message shown.
    bool OpenCamera();
    // The device to open as the user chose it; true when the user cancelled or the address
    // was not valid.
    bool ChooseDevice(SbigOpenDeviceParams &device);
    bool ReadOut(usImage &img, const wxRect &subframe, uint16_t ccd);
    bool EndExposure(uint16_t ccd);

    bool m_useTrackingCcd = false;
    SbigApi m_api{};
};

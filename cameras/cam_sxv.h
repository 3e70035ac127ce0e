// Starlight Xpress cameras, through the SXUSB library: progressive cameras, interlaced ones
// read as one half-height frame, and the CMOS guider whose rows begin with black references.
#pragma once

#include <vector>

#include <wx/string.h>

#include "cameras/sxusb_api.h"
#include "cameras/vendor_camera.h"

// "SXV-M9C"-style names from the model code; model 70 is the Lodestar.
wxString SxModelName(int model);

class Camera_SXVClass : public VendorCamera
{
public:
    Camera_SXVClass();

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    bool FailConnect();
    void ExpandRawFrame(usImage &img, int rows, int columns) const;

    SxApi m_api{};
    void *m_handle = nullptr;
    SxCameraParams m_params{};
    int m_model = 0;
    int m_subModel = 0;
    bool m_interlaced = false;
    bool m_color = false;
    std::vector<uint16_t> m_raw; // full width x full height
};

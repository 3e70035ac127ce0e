// ZWO ASI cameras, through the maker's library, in continuous 8-bit video mode.
#pragma once

#include <vector>

#include <wx/gdicmn.h>

#include "cameras/asi_api.h"
#include "cameras/vendor_camera.h"

// One axis of the region read for a subframe starting at `start`, `size` long, on a sensor
// `sensor` pixels long: the start aligned down and the end aligned up to 32 pixels, the region
// moved back inside the sensor where the alignment would pass its edge, and the whole axis when
// no aligned region fits.
struct AsiAxis
{
    int start;
    int size;
};
AsiAxis AsiRegionAxis(int start, int size, int sensor);

class Camera_ZWO : public VendorCamera
{
public:
    Camera_ZWO();
    ~Camera_ZWO() override;

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    bool Fail(const wxString &message);
    // Programs `region` unless it is current; true when the camera refused it.
    bool ApplyRegion(const wxRect &region);
    void StopCapture();

    AsiApi m_api{};
    wxRect m_region;
    std::vector<unsigned char> m_buffer;
    bool m_capturing = false;
    int m_camera = 0;
    int m_gainControl = 0;
    int m_exposureControl = 0;
    long m_minGain = 0;
    long m_maxGain = 0;
};

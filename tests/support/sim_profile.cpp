/*
 * Writes the simulator's settings straight into the current profile, so pConfig must exist and the
 * call must come before the camera connects and reads them.
 */
#include "support/sim_profile.h"

#include "core/configstore.h"

namespace qortest {

void StoreQuietSimulator(double camAngle, double noise, double decBacklash)
{
    ConfigSection &c = pConfig->Profile;
    c.SetInt("/SimCam/nr_stars", 1);
    c.SetInt("/SimCam/nr_hot_pixels", 0);
    c.SetDouble("/SimCam/noise", noise);
    c.SetBoolean("/SimCam/use_pe", false);
    c.SetDouble("/SimCam/seeing_scale", 0);
    c.SetDouble("/SimCam/dec_drift", 0);
    c.SetDouble("/SimCam/dec_backlash", decBacklash);
    c.SetDouble("/SimCam/cam_angle", camAngle);
}

} // namespace qortest

// The restore-calibration dialog shows the saved calibration of the mount it restores first.
#include <gtest/gtest.h>

#include <cmath>

#include <wx/grid.h>

#include "core/configstore.h"
#include "core/globals.h"
#include "mounts/calrestore_dialog.h"
#include "mounts/mount_stub.h"
#include "support/fixture.h"

namespace {

// Checks that the dialog takes the time stamp from the "scope" settings even when the primary
// mount is an AO, while the angle comes from the AO's "stepguider" settings.
class AoStub : public qortest::MountStub
{
public:
    wxString GetMountClassName() const override { return "stepguider"; }
};

class CalrestoreTest : public qortest::QorTest
{
};

TEST_F(CalrestoreTest, TheTimeStampIsTheTelescopesWhateverThePrimaryMount)
{
    ConfigSection &profile = pConfig->Profile;
    profile.SetString("/scope/calibration/timestamp", "telescope's time");
    profile.SetString("/stepguider/calibration/timestamp", "AO's time");
    // Stored in radians; pi/2 is shown as 90.0 deg.
    profile.SetDouble("/stepguider/calibration/xAngle", M_PI / 2);
    AoStub ao;
    pMount = &ao;
    {
        CalrestoreDialog dialog;
        EXPECT_EQ(dialog.Grid()->GetCellValue(0, 1), "telescope's time");
        // The rest is the AO's own.
        EXPECT_EQ(dialog.Grid()->GetCellValue(0, 3), "90.0 deg");
    }
    // Must be cleared before ao goes out of scope, or the global would dangle.
    pMount = nullptr;
}

} // namespace

// A mount with every device operation answered trivially, for tests that need a Mount but
// not its calibration or its driver; they override what they look at.
#pragma once

#include "mounts/mount.h"

namespace qortest {

class MountStub : public Mount
{
public:
    using Mount::Move;
    MOVE_RESULT Move(GUIDE_DIRECTION, int, bool, MoveResultInfo *) override { return MOVE_OK; }
    MOVE_RESULT CalibrationMove(GUIDE_DIRECTION, int) override { return MOVE_OK; }
    int GetCalibrationStep() override { return 0; }
    double GetCalibrationDistance() override { return 0.0; }
    bool BeginCalibration(const Point &) override { return false; }
    bool UpdateCalibrationState(const Point &) override { return false; }
    bool GuidingCeases() override { return false; }
    ConfigDialogPane *GetConfigDialogPane(wxWindow *) override { return nullptr; }
    wxString GetMountClassName() const override { return "scope"; }
};

} // namespace qortest

// The identity algorithm: every offset is moved in full, with no minimum and no history.
#pragma once

#include <wx/intl.h>

#include "guiding/guide_algorithm.h"

class GuideAlgorithmIdentity : public GuideAlgorithm
{
public:
    GuideAlgorithmIdentity(const Owner &owner, GuideAxis axis);

    GuideAlgorithmType Algorithm() const override { return GUIDE_ALGORITHM_IDENTITY; }
    void Reset() override {}
    double Result(double input) override { return input; }
    wxString GetSettingsSummary() override { return "\n"; }
    wxString GetConfigName() const override { return "Identity"; }

protected:
    wxString SettingsHeading() const override { return _("Guide Algorithm"); }
};

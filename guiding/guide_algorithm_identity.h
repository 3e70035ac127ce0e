// The identity algorithm: every offset is moved in full, with no minimum and no history.
#pragma once

#include "guiding/guide_algorithm.h"

class GuideAlgorithmIdentity : public GuideAlgorithm
{
public:
    class GuideAlgorithmIdentityConfigDialogPane;

    GuideAlgorithmIdentity(const Owner &owner, GuideAxis axis);

    GuideAlgorithmType Algorithm() const override { return GUIDE_ALGORITHM_IDENTITY; }
    void Reset() override {}
    double Result(double input) override { return input; }
    ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent) override;
    wxString GetSettingsSummary() override { return "\n"; }
    wxString GetConfigName() const override { return "Identity"; }
};

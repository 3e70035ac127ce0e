#include "guiding/guide_algorithm_identity.h"

#include <wx/intl.h>

class GuideAlgorithmIdentity::GuideAlgorithmIdentityConfigDialogPane : public GuideAlgorithmNoSettingsPane
{
public:
    explicit GuideAlgorithmIdentityConfigDialogPane(wxWindow *pParent)
        : GuideAlgorithmNoSettingsPane(_("Guide Algorithm"), pParent)
    {
    }
};

GuideAlgorithmIdentity::GuideAlgorithmIdentity(const Owner &owner, GuideAxis axis) : GuideAlgorithm(owner, axis)
{
}

ConfigDialogPane *GuideAlgorithmIdentity::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuideAlgorithmIdentityConfigDialogPane(pParent);
}

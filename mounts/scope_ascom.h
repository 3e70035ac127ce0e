// Telescopes driven through automation drivers. No such driver is available in this build:
// the list of them is empty and a telescope chosen by such a name fails to connect.
#pragma once

#include <wx/arrstr.h>

#include "mounts/scope.h"

class ScopeASCOM : public Scope
{
public:
    explicit ScopeASCOM(const wxString &choice);
    bool Connect() override;
    MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) override;

    // The display names of the drivers that can be chosen.
    static wxArrayString EnumAscomScopes();

private:
    wxString m_choice;
};

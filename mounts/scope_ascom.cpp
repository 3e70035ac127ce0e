#include "mounts/scope_ascom.h"

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "mounts/mount_links.h"

ScopeASCOM::ScopeASCOM(const wxString &choice) : m_choice(choice)
{
    m_Name = choice;
}

wxArrayString ScopeASCOM::EnumAscomScopes()
{
    return wxArrayString();
}

bool ScopeASCOM::Connect()
{
    Debug.AddLine("%s", ERROR_INFO("no driver available for " + m_choice));
    mountlinks::Frame().Alert(wxString::Format(_("The telescope driver for %s is not available on this system"), m_choice),
                              wxICON_ERROR);
    return true;
}

Mount::MOVE_RESULT ScopeASCOM::Guide(GUIDE_DIRECTION, int)
{
    return MOVE_ERROR;
}

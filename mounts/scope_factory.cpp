// The telescopes that can be chosen, and the object built for each choice.
#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "mounts/scope.h"
#include "mounts/scope_ascom.h"
#include "mounts/scope_gpint.h"
#include "mounts/scope_gpusb.h"
#include "mounts/scope_onboard_st4.h"
#include "mounts/scope_onstepguider.h"

int CompareNoCase(const wxString &first, const wxString &second)
{
    return first.CmpNoCase(second);
}

namespace {

void SortNoCase(wxArrayString &list)
{
    list.Sort([](const wxString &a, const wxString &b) { return CompareNoCase(a, b); });
}

} // namespace

// The whole list is sorted at the end, so the "None" entry takes its alphabetical place among the
// drivers and adapters.
wxArrayString ScopeList()
{
    wxArrayString list;
    list.Add(_("None"));
    for (const wxString &name : ScopeASCOM::EnumAscomScopes())
        list.Add(name);
    for (const char *choice : {"On-camera", "On-AO", "GPUSB", "GPINT 3BC", "GPINT 378", "GPINT 278"})
        list.Add(choice);
    SortNoCase(list);
    return list;
}

// Offers only "None" and the automation drivers. The drivers are sorted before they are added,
// which keeps "None" first, unlike in ScopeList.
wxArrayString AuxScopeList()
{
    wxArrayString ascom = ScopeASCOM::EnumAscomScopes();
    SortNoCase(ascom);
    wxArrayString list;
    list.Add(_("None"));
    for (const wxString &name : ascom)
        list.Add(name);
    return list;
}

// Matches by substring and the first match wins, so any choice containing "ASCOM" becomes a driver
// scope even if its name also contains a later keyword such as "GPUSB". The caller owns the
// returned object. Null means either that "None" was chosen or that the choice was empty or
// unknown; the latter two are logged, not thrown to the caller.
Scope *ScopeFactory(const wxString &choice)
{
    Scope *pReturn = nullptr;
    try
    {
        if (choice.IsEmpty())
            throw qor::ErrorText("scope", 313, "ScopeFactory called with choice.IsEmpty()");

        Debug.AddLine("ScopeFactory(%s)", choice);

        if (choice.Contains("ASCOM"))
            pReturn = new ScopeASCOM(choice);
        else if (choice.Contains(_("None")))
            pReturn = nullptr;
        else if (choice.Contains("On-camera"))
            pReturn = new ScopeOnCamera();
        else if (choice.Contains("On-AO"))
            pReturn = new ScopeOnStepGuider();
        else if (choice.Contains("GPUSB"))
            pReturn = new ScopeGpUsb();
        else if (choice.Contains("GPINT 3BC"))
            pReturn = new ScopeGpInt(0x3BC);
        else if (choice.Contains("GPINT 378"))
            pReturn = new ScopeGpInt(0x378);
        else if (choice.Contains("GPINT 278"))
            pReturn = new ScopeGpInt(0x278);
        else
            throw qor::ErrorText("scope", 383, "ScopeFactory: Unknown Scope choice");

        if (pReturn)
        {
            // The scope's own ability to report slewing is the default, so without a saved setting
            // a mount that cannot report it does not stop guiding on slews.
            bool stopOnSlew = pConfig->Profile.GetBoolean("/scope/StopGuidingWhenSlewing", pReturn->CanCheckSlewing());
            pReturn->SetStopGuidingOnSlew(stopOnSlew);
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        delete pReturn;
        pReturn = nullptr;
    }
    return pReturn;
}

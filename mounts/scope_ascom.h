// Telescopes driven through automation drivers, reached by late binding. The driver object is
// created on the GUI thread and registered in the interface table; every call sequence, on any
// thread, takes it from there. Guide pulses are timed here: a pulse has ended, by the driver's
// own report, before the move returns. This build registers no drivers, so the list is empty
// unless something (a test) registers one.
#pragma once

#include <map>

#include <wx/arrstr.h>

#include "core/comdispatch.h"
#include "mounts/scope.h"

class ComDispatch;

class ScopeASCOM : public Scope, public ASCOM_COMMON
{
public:
    explicit ScopeASCOM(const wxString &choice);
    ~ScopeASCOM() override;

    bool HasNonGuiMove() override { return true; }
    bool HasSetupDialog() const override;
    void SetupDialog() override;
    bool Connect() override;
    bool Disconnect() override;
    double GetDeclination() override;
    bool GetGuideRates(double *pRAGuideRate, double *pDecGuideRate) override;
    bool GetCoordinates(double *ra, double *dec, double *siderealTime) override;
    bool GetSiteLatLong(double *latitude, double *longitude) override;
    bool CanSlew() override;
    bool SlewToCoordinates(double ra, double dec) override;
    bool CanCheckSlewing() override { return true; }
    bool Slewing() override;
    PierSide SideOfPier() override;
    bool CanReportPosition() override { return true; }
    bool CanPulseGuide() override;
    MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) override;

    // The display names of the installed drivers, the chooser entry first; empty when the
    // device profile cannot be reached.
    static wxArrayString EnumAscomScopes();

private:
    // The ProgID for a choice: the chooser's answer for the chooser entry, else the listed one.
    bool GetProgId(wxString &progId);
    static bool ChooseScope(wxString &progId);
    // The driver into `driver`, created and registered on first use; true on success.
    bool Create(ComDispatch &driver);
    bool IsGuiding(ComDispatch &driver);
    bool IsSlewing(ComDispatch &driver);
    void AbortSlew(ComDispatch &driver);
    // Sets "Connected" on the driver taken from the table; true on success.
    bool PutConnected(bool connected, wxString &excepText);
    // Connect's required lookups and optional capabilities; true on failure (already reported).
    bool LookupDispids(ComDispatch &driver);

    class ConnectInBg;

    DISPID dispid_connected;
    DISPID dispid_ispulseguiding;
    DISPID dispid_isslewing;
    DISPID dispid_pulseguide;
    DISPID dispid_declination;
    DISPID dispid_rightascension;
    DISPID dispid_siderealtime;
    DISPID dispid_sitelatitude;
    DISPID dispid_sitelongitude;
    DISPID dispid_slewtocoordinates;
    DISPID dispid_raguiderate;
    DISPID dispid_decguiderate;
    DISPID dispid_sideofpier;
    DISPID dispid_abortslew;

    bool m_bCanCheckPulseGuiding;
    bool m_bCanGetCoordinates;
    bool m_bCanGetGuideRates;
    bool m_bCanSlew;
    bool m_bCanPulseGuide;
    bool m_bStuckPulseWorkaround;
    wxString m_choice;

    static std::map<wxString, wxString> s_progIdByName;
};

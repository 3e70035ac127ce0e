/*
 * Drives a telescope through its ASCOM COM driver: finds the driver, connects to it, reads its
 * position and state, and sends guide pulses. Create makes the driver object once and registers it
 * in the Global Interface Table; later calls, on whichever thread, fetch their own interface
 * through m_dwCookie. Connect must come first, because it looks up the dispatch ids and capability
 * flags that the other calls rely on. Inside most methods a failure is thrown as a string, logged
 * in the catch block and turned into a return value, where true usually means failure.
 */
#include "mounts/scope_ascom.h"

#include <wx/intl.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/runinbg.h"
#include "core/worker_thread.h"
#include "mounts/mount_links.h"

// Maps display name to ProgID. EnumAscomScopes fills it and GetProgId reads it, so a driver picked
// by name is found only after an enumeration in this run has listed it. If two drivers share a
// display name, the later one replaces the earlier.
std::map<wxString, wxString> ScopeASCOM::s_progIdByName;

namespace {

// This entry stands for no driver of its own: picking it makes GetProgId open the ASCOM Chooser
// instead of looking in the map.
const wchar_t *const CHOOSER_ENTRY = L"ASCOM Telescope Chooser";
// Compared with the name the driver reports once connected, not with the name in the choice list.
// The match is exact, so a driver reporting even a slightly different name gets no workaround.
const char *const STUCK_PULSE_DRIVER = "Gemini Telescope .NET";

std::wstring W(const wxString &s)
{
    return s.ToStdWstring();
}

// Reads the exception details held by this ComDispatch, so it should be called before another call
// is made on the same object.
wxString ExcepText(const ComDispatch &d)
{
    return FormatExcepInfo(d.Excep());
}

// The short waits between polls in Guide. It goes through the program's clock, the long wait for a
// pulse through InterruptibleSleep.
void Sleep(int ms)
{
    qor::Clock().SleepMs(ms);
}

} // namespace

// Sets "Connected" on the connect task's own thread, as a slow driver may take its time.
class ScopeASCOM::ConnectInBg : public ConnectMountInBg
{
public:
    // Keeps a plain pointer to the telescope, which must therefore outlive the task.
    ConnectInBg(wxWindow *parent, ScopeASCOM *scope) : ConnectMountInBg(parent), m_scope(scope) {}

    // Follows the task's convention: false is success, true is failure with the text left for
    // GetErrorMsg. The driver is reached through PutConnected and the interface table, since an
    // interface obtained on the window's thread may not be used directly on this one.
    bool Entry() override
    {
        wxString excepText;
        if (m_scope->PutConnected(true, excepText))
            return false;
        SetErrorMsg(excepText);
        return true;
    }

private:
    ScopeASCOM *m_scope;
};

// An id of -1 means "not looked up or not offered", and each capability starts as absent. Nothing
// is created here: the choice is only remembered until Create needs it. The name is provisional,
// as Connect replaces it with the one the driver reports.
ScopeASCOM::ScopeASCOM(const wxString &choice)
    : dispid_connected(-1), dispid_ispulseguiding(-1), dispid_isslewing(-1), dispid_pulseguide(-1),
      dispid_declination(-1), dispid_rightascension(-1), dispid_siderealtime(-1), dispid_sitelatitude(-1),
      dispid_sitelongitude(-1), dispid_slewtocoordinates(-1), dispid_raguiderate(-1), dispid_decguiderate(-1),
      dispid_sideofpier(-1), dispid_abortslew(-1), m_bCanCheckPulseGuiding(false), m_bCanGetCoordinates(false),
      m_bCanGetGuideRates(false), m_bCanSlew(false), m_bCanPulseGuide(false), m_bStuckPulseWorkaround(false),
      m_choice(choice)
{
    m_Name = choice;
}

ScopeASCOM::~ScopeASCOM() = default;

// Asks the ASCOM profile for the registered telescopes and returns their display names, recording
// each ProgID on the way. An error ends the search but not the call: what was gathered so far is
// returned, which is an empty list when ASCOM is not installed.
wxArrayString ScopeASCOM::EnumAscomScopes()
{
    wxArrayString list;
    try
    {
        ComDispatch profile;
        if (!profile.CreateFromProgId(qor::automation::PROFILE_PROGID))
            throw ERROR_INFO("ASCOM Camera: could not instantiate ASCOM profile class ASCOM.Utilities.Profile. Is "
                             "ASCOM installed?");
        VARIANT res;
        if (!profile.CallMethod(&res, L"RegisteredDevices", L"Telescope"))
            throw ERROR_INFO("ASCOM Camera: could not query registered telescope devices: " + ExcepText(profile));
        // The type is checked before the pointer is used, because a VARIANT is a union and
        // pdispVal has a meaning only for VT_DISPATCH.
        if (res.vt != qor::automation::VT_DISPATCH || !res.pdispVal)
            throw ERROR_INFO("ASCOM Camera: could not query registered telescope devices: " + ExcepText(profile));
        DispatchIdCache idcache;
        ComDispatch ilist(res.pdispVal, &idcache);
        VARIANT vcount;
        if (!ilist.GetProperty(&vcount, L"Count"))
            throw ERROR_INFO("ASCOM Camera: could not query registered telescopes: " + ExcepText(ilist));
        int count = vcount.lVal;
        // Added only once the registry has answered, so the chooser is not offered when ASCOM
        // cannot be reached. It comes first, and is there even when the count is 0.
        list.Add(CHOOSER_ENTRY);

        // One cache serves all the items, which are the same kind of key and value pair. It is
        // declared outside the loop so that it outlives each item.
        DispatchIdCache itemcache;
        for (int i = 0; i < count; ++i)
        {
            VARIANT kvpair;
            // One unreadable entry is skipped rather than ending the enumeration, so the other
            // drivers can still be chosen.
            if (!ilist.GetProperty(&kvpair, L"Item", i) || kvpair.vt != qor::automation::VT_DISPATCH)
                continue;
            ComDispatch item(kvpair.pdispVal, &itemcache);
            VARIANT key, value;
            if (!item.GetProperty(&key, L"Key") || !item.GetProperty(&value, L"Value"))
                continue;
            // The pair's key is the ProgID and its value the readable name. The map must use the
            // same converted name as the list, since GetProgId searches with the text the user
            // picked.
            wxString ascomName = AscomDisplayName(wxString(value.bstrVal));
            s_progIdByName[ascomName] = wxString(key.bstrVal);
            list.Add(ascomName);
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
    }
    return list;
}

// Runs the ASCOM Chooser and returns true with the ProgID picked. On failure or cancel it returns
// false and leaves both progId and the saved choice as they were.
bool ScopeASCOM::ChooseScope(wxString &progId)
{
    const long style = wxOK | wxICON_ERROR;
    ComDispatch chooser;
    if (!chooser.CreateFromProgId(qor::automation::CHOOSER_PROGID))
    {
        Debug.AddLine("%s", "Chooser instantiate failed: " + ExcepText(chooser));
        ::wxMessageBox(_("Failed to find the ASCOM Chooser. Make sure it is installed"), _("Error"), style);
        return false;
    }
    // Has to be set before Choose, as it decides which kind of device the dialog lists.
    if (!chooser.SetProperty(L"DeviceType", std::wstring(L"Telescope")))
    {
        Debug.AddLine("%s", "Chooser put prop failed: " + ExcepText(chooser));
        ::wxMessageBox(_("Failed to set the Chooser's type to Telescope. Something is wrong with ASCOM"), _("Error"),
                       style);
        return false;
    }
    // The last pick is offered as the preselected driver; an empty text means there was none. It
    // is kept in the global settings, so it is shared by all profiles.
    wxString previous = pConfig->Global.GetString("/scope/ascom/ScopeID", wxEmptyString);
    VARIANT res;
    if (!chooser.CallMethod(&res, L"Choose", W(previous)))
    {
        ::wxMessageBox(_("Failed to run the Telescope Chooser. Something is wrong with ASCOM"), _("Error"), style);
        return false;
    }
    // An empty result means the user closed the dialog without choosing, so there is no message.
    wxString chosen(res.bstrVal);
    if (chosen.IsEmpty())
        return false;
    pConfig->Global.SetString("/scope/ascom/ScopeID", chosen);
    progId = chosen;
    return true;
}

// False comes only from the chooser path. A name missing from the map gives true with an empty
// ProgID, and it is left to Create to fail on it.
bool ScopeASCOM::GetProgId(wxString &progId)
{
    if (IsChooser(m_choice))
        return ChooseScope(progId);
    auto it = s_progIdByName.find(m_choice);
    progId = it == s_progIdByName.end() ? wxString() : it->second;
    return true;
}

// The chooser entry names no particular driver, so there is nothing to set up until a real one is
// selected.
bool ScopeASCOM::HasSetupDialog() const
{
    return !IsChooser(m_choice);
}

// Works without a connection, as only the driver object is needed. Create registers that object,
// so a later Connect on this telescope uses the same instance instead of making another.
void ScopeASCOM::SetupDialog()
{
    ComDispatch driver;
    if (!Create(driver))
        return;
    VARIANT res;
    if (!driver.CallMethod(&res, L"SetupDialog"))
        wxMessageBox(wxString(driver.Excep().bstrSource) + ":\n" + wxString(driver.Excep().bstrDescription),
                     _("Error"), wxOK | wxICON_ERROR);
}

// Gives the caller a usable driver, either the one already registered or a new one. Returns true
// on success, unlike Connect and LookupDispids, where true is failure.
bool ScopeASCOM::Create(ComDispatch &driver)
{
    try
    {
        // A non-zero cookie means the driver exists. Fetching it from the table gives an interface
        // valid on the calling thread, and also avoids opening the chooser a second time.
        if (m_dwCookie != 0)
        {
            IDispatch *idisp = nullptr;
            if (qor::automation::Failed(m_pIGlobalInterfaceTable->GetInterfaceFromGlobal(m_dwCookie, &idisp)))
                throw ERROR_INFO("ScopeASCOM: m_dwCookie is non-zero but GetInterfaceFromGlobal failed!");
            driver.Attach(idisp, nullptr);
            return true;
        }

        wxString progId;
        if (!GetProgId(progId))
            throw ERROR_INFO("ASCOM Scope: Chooser returned an error");
        // Only ProgIDs registered in process can be created: a choice never names a file.
        if (!driver.CreateFromProgId(W(progId)))
            throw ERROR_INFO("Could not establish instance of " + progId);
        Debug.AddLine("pScopeDriver = 0x%p", static_cast<void *>(driver.IDisp()));

        // Registration is part of creating: the other methods reach the driver only through the
        // cookie, so an object that could not be registered counts as a failure even though it was
        // made.
        switch (RegisterInGit(driver.IDisp()))
        {
        case GIT_NO_TABLE:
            throw ERROR_INFO("ASCOM Scope: Cannot CoCreateInstance of Global Interface Table");
        case GIT_NOT_REGISTERED:
            throw ERROR_INFO("ASCOM Scope: Cannot register with Global Interface Table");
        case GIT_OK:
            break;
        }
        return true;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return false;
    }
}

// Sets the driver's Connected property, for both connecting and disconnecting. It does not test
// IsConnected, because Connect uses it before Scope::Connect has run. It needs a registered driver
// and a looked-up dispid_connected. On failure excepText holds the driver's own text or the caught
// message.
bool ScopeASCOM::PutConnected(bool connected, wxString &excepText)
{
    try
    {
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        if (driver.SetProperty(dispid_connected, connected))
            return true;
        excepText = ExcepText(driver);
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        excepText = msg;
    }
    return false;
}

// Finds the numeric ids once so that later calls need not search by name. Connected, Slewing and
// PulseGuide are required: a missing one gives a message box and a result of true. The rest are
// optional, and their absence is recorded in a flag or as an id of -1.
bool ScopeASCOM::LookupDispids(ComDispatch &driver)
{
    const wxString error = _("Error");
    try
    {
        if (!driver.LookupDispatchId(dispid_connected, L"Connected"))
        {
            wxMessageBox("ASCOM driver problem -- cannot connect", error, wxOK | wxICON_ERROR);
            throw ERROR_INFO("ASCOM Scope: Could not get the dispatch id for the Connected property");
        }
        // Without this property IsGuiding always answers false, so Guide relies on elapsed time
        // alone to decide that a pulse is over.
        m_bCanCheckPulseGuiding = driver.LookupDispatchId(dispid_ispulseguiding, L"IsPulseGuiding");
        if (!m_bCanCheckPulseGuiding)
            Debug.AddLine("cannot get dispid_ispulseguiding");
        if (!driver.LookupDispatchId(dispid_isslewing, L"Slewing"))
        {
            wxMessageBox("ASCOM driver missing the Slewing property", error, wxOK | wxICON_ERROR);
            throw ERROR_INFO("ASCOM Scope: Could not get the dispatch id for the Slewing property");
        }
        if (!driver.LookupDispatchId(dispid_pulseguide, L"PulseGuide"))
        {
            wxMessageBox("ASCOM driver missing the PulseGuide property", error, wxOK | wxICON_ERROR);
            throw ERROR_INFO("ASCOM Scope: Could not get the dispatch id for the PulseGuide property");
        }

        // Cleared first and set only at the end of the chain, as coordinates are usable only when
        // declination, right ascension and sidereal time are all there. This also gives a
        // reconnect a fresh start after GetDeclination has cleared the flag.
        m_bCanGetCoordinates = false;
        if (!driver.LookupDispatchId(dispid_declination, L"Declination"))
            Debug.AddLine("cannot get dispid_declination");
        else if (!driver.LookupDispatchId(dispid_rightascension, L"RightAscension"))
            Debug.AddLine("cannot get dispid_rightascension");
        else if (!driver.LookupDispatchId(dispid_siderealtime, L"SiderealTime"))
            Debug.AddLine("cannot get dispid_siderealtime");
        else
            m_bCanGetCoordinates = true;

        if (!driver.LookupDispatchId(dispid_sitelatitude, L"SiteLatitude"))
        {
            // Written back explicitly so that -1 is certain after a failed lookup; GetSiteLatLong
            // tests for that value.
            dispid_sitelatitude = -1;
            Debug.AddLine("cannot get dispid_sitelatitude");
        }
        if (!driver.LookupDispatchId(dispid_sitelongitude, L"SiteLongitude"))
        {
            dispid_sitelongitude = -1;
            Debug.AddLine("cannot get dispid_sitelongitude");
        }

        // Only says that the method exists. Connect also asks the driver's CanSlew property and
        // may clear the flag again.
        m_bCanSlew = driver.LookupDispatchId(dispid_slewtocoordinates, L"SlewToCoordinates");
        if (!m_bCanSlew)
            Debug.AddLine("cannot get dispid_slewtocoordinates");

        // The same all-or-nothing rule as for coordinates: both axes must have a guide rate, or
        // neither is offered.
        m_bCanGetGuideRates = false;
        if (!driver.LookupDispatchId(dispid_decguiderate, L"GuideRateDeclination"))
            Debug.AddLine("cannot get dispid_decguiderate");
        else if (!driver.LookupDispatchId(dispid_raguiderate, L"GuideRateRightAscension"))
            Debug.AddLine("cannot get dispid_raguiderate");
        else
            m_bCanGetGuideRates = true;

        if (!driver.LookupDispatchId(dispid_sideofpier, L"SideOfPier"))
        {
            Debug.AddLine("cannot get dispid_sideofpier");
            // SideOfPier takes -1 as "not supported" and then reports an unknown side.
            dispid_sideofpier = -1;
        }
        if (!driver.LookupDispatchId(dispid_abortslew, L"AbortSlew"))
        {
            Debug.AddLine("cannot get dispid_abortslew");
            dispid_abortslew = -1;
        }
        return false;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

// Returns false on success. The order matters: the driver is created and registered, its ids are
// looked up, the Connected property is set in the background, and only then are its name and
// abilities read. Scope::Connect comes last, so the base class does not hear of a connection that
// failed at an earlier step.
bool ScopeASCOM::Connect()
{
    const wxString error = _("Error");
    try
    {
        Debug.AddLine("Connecting");
        if (IsConnected())
        {
            wxMessageBox("Scope already connected", error, wxOK);
            throw ERROR_INFO("ASCOM Scope: Connected - Already Connected");
        }

        ComDispatch driver;
        if (!Create(driver))
        {
            wxMessageBox("Could not establish instance of " + m_choice, error, wxOK | wxICON_ERROR);
            throw ERROR_INFO("ASCOM Scope: Could not establish ASCOM Scope instance");
        }

        // LookupDispids has already told the user and logged the reason, so nothing is added here.
        if (LookupDispids(driver))
            return true;

        // Needs the two steps above: the task finds the driver by the cookie from Create and sets
        // the property by the id from LookupDispids.
        auto task = std::make_shared<ConnectInBg>(mountlinks::Frame().DialogParent(), this);
        if (task->Run())
        {
            wxMessageBox("ASCOM driver problem during connection: " + task->GetErrorMsg(), error,
                         wxOK | wxICON_ERROR);
            throw ERROR_INFO("ASCOM Scope: Could not set Connected property to true");
        }

        VARIANT vRes;
        if (!driver.GetProperty(&vRes, L"Name"))
        {
            wxMessageBox("ASCOM driver problem getting Name property", error, wxOK | wxICON_ERROR);
            throw ERROR_INFO("ASCOM Scope: Could not get the scope name: " + ExcepText(driver));
        }
        // Text is wide throughout here; the display name is kept as the driver gave it.
        m_Name = wxString(vRes.bstrVal);
        Debug.AddLine("%s", "Scope reports its name as " + m_Name);

        // Assigned on every connection, so the workaround does not carry over if the driver now
        // reports another name.
        m_bStuckPulseWorkaround = m_Name == STUCK_PULSE_DRIVER;
        if (m_bStuckPulseWorkaround)
            Debug.AddLine("ASCOM scope: enabling stuck guide pulse workaround");

        // A failed read counts as no support. The connection still goes ahead, since such a mount
        // can serve for position and slewing; Guide refuses the pulses.
        m_bCanPulseGuide = driver.GetProperty(&vRes, L"CanPulseGuide") && vRes.boolVal != VARIANT_FALSE;
        if (!m_bCanPulseGuide)
            Debug.AddLine("Connecting to ASCOM scope that does not support PulseGuide");

        // Having the method is not enough: a driver may expose SlewToCoordinates and still report
        // that this mount cannot slew. A failed query is taken as a no.
        if (m_bCanSlew)
        {
            if (!driver.GetProperty(&vRes, L"CanSlew"))
            {
                Debug.AddLine("%s", "ASCOM scope got error invoking CanSlew: " + ExcepText(driver));
                m_bCanSlew = false;
            }
            else if (vRes.boolVal == VARIANT_FALSE)
            {
                Debug.AddLine("ASCOM scope reports CanSlew = false");
                m_bCanSlew = false;
            }
        }

        mountlinks::Frame().SetStatusText(Name() + _(" connected"), 0);
        Scope::Connect();
        Debug.AddLine("Connect success");
        return false;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

// Returns true if the driver refused or there was no connection.
bool ScopeASCOM::Disconnect()
{
    bool bError = false;
    try
    {
        Debug.AddLine("Disconnecting");
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: attempt to disconnect when not connected");
        wxString excepText;
        if (!PutConnected(false, excepText))
        {
            mountlinks::Frame().Alert(_("ASCOM driver problem during disconnect"), wxICON_EXCLAMATION);
            throw ERROR_INFO("ASCOM Scope: Could not set Connected property to false: " + excepText);
        }
        Debug.AddLine("Disconnected Successfully");
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        bError = true;
    }
    // Runs on the failure paths too, so the program's side is closed even when the driver reports
    // a problem.
    Scope::Disconnect();
    return bError;
}

// Returns radians. The driver gives degrees, so 45 becomes 45 / 180 * pi, about 0.7854. When the
// driver gives no value, the result is the base class's declination, fetched at the start.
double ScopeASCOM::GetDeclination()
{
    double dReturn = Scope::GetDeclination();
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: cannot get Declination when not connected to mount");
        if (!m_bCanGetCoordinates)
            throw THROW_INFO("!m_bCanGetCoordinates");
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        VARIANT vRes;
        if (!driver.GetProperty(&vRes, dispid_declination))
            throw ERROR_INFO("GetDeclination() fails: " + ExcepText(driver));
        dReturn = vRes.dblVal / 180.0 * 3.141592653589793;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        // Shared with GetCoordinates: after a failure here neither method asks the driver again
        // until LookupDispids sets the flag on the next connection.
        m_bCanGetCoordinates = false;
    }
    Debug.AddLine("ScopeASCOM::GetDeclination() returns %.4f", dReturn);
    return dReturn;
}

// Returns false on success. Both rates are read into locals before either output is written, so a
// failure on the second leaves the caller's variables untouched. The locals are then zeroed, which
// affects only the log line.
bool ScopeASCOM::GetGuideRates(double *pRAGuideRate, double *pDecGuideRate)
{
    bool bError = false;
    double dec = 0.0, ra = 0.0;
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: cannot get guide rates when not connected");
        if (!m_bCanGetGuideRates)
            throw THROW_INFO("ASCOM Scope: not capable of getting guide rates");
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        VARIANT vRes;
        if (!driver.GetProperty(&vRes, dispid_decguiderate))
            throw ERROR_INFO("ASCOM Scope: GuideRateDec() failed: " + ExcepText(driver));
        dec = vRes.dblVal;
        if (!driver.GetProperty(&vRes, dispid_raguiderate))
            throw ERROR_INFO("ASCOM Scope: GuideRateRA() failed: " + ExcepText(driver));
        ra = vRes.dblVal;
        *pDecGuideRate = dec;
        *pRAGuideRate = ra;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        bError = true;
        dec = ra = 0.0;
    }
    Debug.AddLine("ScopeASCOM::GetGuideRates() returns %u %.4f %.4f", bError ? 1u : 0u, dec, ra);
    return bError;
}

// Returns false on success and writes the three outputs only after all three reads have worked.
// The values are passed on in the driver's units, so the declination here is in degrees, while
// GetDeclination gives radians. A failed read does not clear the capability flag.
bool ScopeASCOM::GetCoordinates(double *ra, double *dec, double *siderealTime)
{
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: cannot get coordinates when not connected");
        if (!m_bCanGetCoordinates)
            throw THROW_INFO("ASCOM Scope: not capable of getting coordinates");
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        VARIANT vRA, vDec, vST;
        if (!driver.GetProperty(&vRA, dispid_rightascension))
            throw ERROR_INFO("ASCOM Scope: get right ascension failed: " + ExcepText(driver));
        if (!driver.GetProperty(&vDec, dispid_declination))
            throw ERROR_INFO("ASCOM Scope: get declination failed: " + ExcepText(driver));
        if (!driver.GetProperty(&vST, dispid_siderealtime))
            throw ERROR_INFO("ASCOM Scope: get sidereal time failed: " + ExcepText(driver));
        *ra = vRA.dblVal;
        *dec = vDec.dblVal;
        *siderealTime = vST.dblVal;
        return false;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

// True means that no position was obtained, and the outputs are then unchanged.
bool ScopeASCOM::GetSiteLatLong(double *latitude, double *longitude)
{
    try
    {
        // The connection first: a telescope never connected has looked up no ids yet, and the
        // caller must hear why it got nothing.
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: cannot get site latitude/longitude when not connected");
        // A driver without the site properties: nothing to say, and nothing to log.
        if (dispid_sitelatitude == -1 || dispid_sitelongitude == -1)
            return true;
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        VARIANT vLat, vLong;
        if (!driver.GetProperty(&vLat, dispid_sitelatitude))
            throw ERROR_INFO("ASCOM Scope: get site latitude failed: " + ExcepText(driver));
        if (!driver.GetProperty(&vLong, dispid_sitelongitude))
            throw ERROR_INFO("ASCOM Scope: get site longitude failed: " + ExcepText(driver));
        *latitude = vLat.dblVal;
        *longitude = vLong.dblVal;
        return false;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

// Answers from the flag set by Connect, without a call to the driver. When not connected the
// message is built just for the log and not thrown.
bool ScopeASCOM::CanSlew()
{
    if (!IsConnected())
    {
        Debug.AddLine("%s", ERROR_INFO("ASCOM Scope: cannot get CanSlew property when not connected to mount"));
        return false;
    }
    return m_bCanSlew;
}

// Returns false on success. The coordinates go to the driver unconverted, in the units
// GetCoordinates returns. This is ASCOM's synchronous slew, so the calling thread may be held
// until the mount arrives.
bool ScopeASCOM::SlewToCoordinates(double ra, double dec)
{
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: cannot slew when not connected");
        if (!m_bCanSlew)
            throw THROW_INFO("ASCOM Scope: not capable of slewing");
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        VARIANT vRes;
        if (!driver.CallMethod(&vRes, dispid_slewtocoordinates, ra, dec))
            throw ERROR_INFO("ASCOM Scope: slew to coordinates failed");
        return false;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

// False covers both "not slewing" and "could not tell", so it is no proof that the mount is at
// rest.
bool ScopeASCOM::Slewing()
{
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: Cannot check Slewing when not connected to mount");
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        return IsSlewing(driver);
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return false;
    }
}

PierSide ScopeASCOM::SideOfPier()
{
    PierSide pierSide = PIER_SIDE_UNKNOWN;
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: cannot get side of pier when not connected");
        if (dispid_sideofpier == -1)
            throw THROW_INFO("ASCOM Scope: not capable of getting side of pier");
        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);
        VARIANT vRes;
        if (!driver.GetProperty(&vRes, dispid_sideofpier))
            throw ERROR_INFO("ASCOM Scope: SideOfPier failed: " + ExcepText(driver));
        // Drivers return this enumeration as a 16-bit or a 32-bit integer, and the value must be
        // read from the matching member of the union. Values other than 0 and 1 leave the side
        // unknown.
        long value = vRes.vt == qor::automation::VT_I2 ? vRes.iVal : vRes.lVal;
        if (value == 0)
            pierSide = PIER_SIDE_EAST;
        else if (value == 1)
            pierSide = PIER_SIDE_WEST;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
    }
    Debug.AddLine("ScopeASCOM::SideOfPier() returns %d", static_cast<int>(pierSide));
    return pierSide;
}

// Reflects the last Connect, or a later Guide in which the driver turned out not to support
// pulses.
bool ScopeASCOM::CanPulseGuide()
{
    return m_bCanPulseGuide;
}

// Takes the caller's driver, as Guide polls it many times during one pulse. Failure is reported as
// false, which ends the waiting in Guide rather than prolonging it.
bool ScopeASCOM::IsGuiding(ComDispatch &driver)
{
    bool bReturn = false;
    try
    {
        if (!m_bCanCheckPulseGuiding)
            throw ERROR_INFO("ASCOM Scope: IsGuiding - !m_bCanCheckPulseGuiding");
        VARIANT vRes;
        if (!driver.GetProperty(&vRes, dispid_ispulseguiding))
        {
            mountlinks::Frame().Alert(_("ASCOM driver failed checking IsPulseGuiding"), wxICON_EXCLAMATION);
            throw ERROR_INFO("ASCOM Scope: IsGuiding - IsPulseGuiding failed: " + ExcepText(driver));
        }
        bReturn = vRes.boolVal == VARIANT_TRUE;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        bReturn = false;
    }
    Debug.AddLine("IsGuiding returns %d", bReturn ? 1 : 0);
    return bReturn;
}

// Shared by Slewing and Guide, the latter passing the interface it already holds. A failed query
// alerts the user but returns false, so it does not stop guiding by itself.
bool ScopeASCOM::IsSlewing(ComDispatch &driver)
{
    VARIANT vRes;
    if (!driver.GetProperty(&vRes, dispid_isslewing))
    {
        Debug.AddLine("%s", "ScopeASCOM::IsSlewing failed: " + ExcepText(driver));
        mountlinks::Frame().Alert(_("ASCOM driver failed checking Slewing"), wxICON_EXCLAMATION);
        return false;
    }
    bool bReturn = vRes.boolVal == VARIANT_TRUE;
    Debug.AddLine("IsSlewing returns %d", bReturn ? 1 : 0);
    return bReturn;
}

void ScopeASCOM::AbortSlew(ComDispatch &driver)
{
    Debug.AddLine("ScopeASCOM: AbortSlew");
    VARIANT vRes;
    if (!driver.CallMethod(&vRes, dispid_abortslew))
        mountlinks::Frame().Alert(_("ASCOM driver failed calling AbortSlew"), wxICON_EXCLAMATION);
}

// Sends one pulse and returns only when it is over, in four steps: refuse if slewing, wait out an
// earlier pulse, send the new one, then wait for its end by time and by the driver's word. Errors
// give MOVE_ERROR, a slew gives MOVE_STOP_GUIDING.
Mount::MOVE_RESULT ScopeASCOM::Guide(GUIDE_DIRECTION direction, int duration)
{
    MOVE_RESULT result = MOVE_OK;
    try
    {
        Debug.AddLine("Guiding  Dir = %d, Dur = %d", static_cast<int>(direction), duration);
        if (!IsConnected())
            throw ERROR_INFO("ASCOM Scope: attempt to guide when not connected");
        if (!m_bCanPulseGuide)
        {
            mountlinks::Frame().Alert(_("ASCOM driver does not support PulseGuide"), wxICON_EXCLAMATION);
            throw ERROR_INFO("ASCOM scope: guide command issued but PulseGuide not supported");
        }

        GitDispatchRef ref(m_pIGlobalInterfaceTable, m_dwCookie);
        ComDispatch driver(ref.Get(), nullptr);

        // Sets the result before the caller throws, so the catch block can tell a slew from an
        // ordinary error. With the stop-on-slew setting off, the driver is not asked at all.
        auto startedSlewing = [&]() {
            if (GetStopGuidingOnSlew() && IsSlewing(driver))
            {
                result = MOVE_STOP_GUIDING;
                return true;
            }
            return false;
        };

        if (startedSlewing())
            throw ERROR_INFO("attempt to guide while slewing");

        // A pulse sent during another could be refused or merged by the mount, so the earlier one
        // gets 20 polls of 50 ms, about one second, to finish. Slewing is tested on each round, as
        // it can begin while waiting.
        if (IsGuiding(driver))
        {
            Debug.AddLine("Entered PulseGuideScope while moving");
            int i;
            for (i = 0; i < 20; ++i)
            {
                Sleep(50);
                if (startedSlewing())
                    throw ERROR_INFO("attempt to guide while slewing");
                if (!IsGuiding(driver))
                    break;
                Debug.AddLine("Still moving");
            }
            // The counter reaches 20 only if no poll broke out of the loop, so this means the
            // mount never stopped.
            if (i == 20)
            {
                Debug.AddLine("Still moving after 1s - aborting");
                throw ERROR_INFO("ASCOM Scope: scope is still moving after 1 second");
            }
            Debug.AddLine("Movement stopped - continuing");
        }

        // Taken before the call, because some drivers return at once and others only after the
        // pulse. Time spent inside the call then counts towards the pulse. A steady clock keeps
        // changes of the system time out of it.
        const int64_t start = qor::SteadyMs();
        auto elapsedMs = [start]() { return static_cast<long>(qor::SteadyMs() - start); };
        VARIANT vRes;
        // The direction's number is passed straight to the driver, so the values of
        // GUIDE_DIRECTION must agree with ASCOM's guide directions. The casts select the 16-bit
        // and 32-bit argument types that PulseGuide takes.
        if (!driver.CallMethod(&vRes, dispid_pulseguide, static_cast<short>(direction), static_cast<int32_t>(duration)))
        {
            // Keep the pulse's own exception text: the check below is a second call.
            wxString excepText = ExcepText(driver);
            VARIANT vCan;
            if (driver.GetProperty(&vCan, L"CanPulseGuide") && vCan.boolVal == VARIANT_FALSE)
            {
                Debug.AddLine("Tried to guide mount that has no PulseGuide support");
                // Later pulses then stop at the check near the top, with an alert, and do not
                // reach the driver.
                m_bCanPulseGuide = false;
            }
            throw ERROR_INFO("ASCOM Scope: pulseguide command failed: " + excepText);
        }

        long elapsed = elapsedMs();
        if (elapsed < duration)
        {
            // Sleeps for what is left plus a margin of 10 ms. For a 500 ms pulse whose call
            // returned after 20 ms that is 490 ms; a call that took 500 ms or more skips the
            // sleep.
            unsigned long rem = static_cast<unsigned long>(duration - elapsed + 10);
            Debug.AddLine("PulseGuide returned control before completion, sleep %lu", rem);
            if (InterruptibleSleep(static_cast<int>(rem), INTERRUPT_TERMINATE))
                throw ERROR_INFO("ASCOM Scope: thread terminate requested");
        }

        // The time is up but the driver may still report movement, so poll every 20 ms until it
        // stops. Interrupts and slewing are checked on each round, so that a stuck pulse does not
        // hold the worker thread.
        if (IsGuiding(driver))
        {
            Debug.AddLine("scope still moving after pulse duration time elapsed");
            bool abortTried = false;
            while (true)
            {
                Sleep(20);
                if (WorkerThread::PendingInterrupts())
                    throw ERROR_INFO("ASCOM Scope: thread interrupt requested");
                if (startedSlewing())
                    throw ERROR_INFO("attempt to guide while slewing");
                elapsed = elapsedMs();
                if (!IsGuiding(driver))
                {
                    Debug.AddLine("scope move finished after %ld + %ld ms", static_cast<long>(duration),
                                  elapsed - duration);
                    break;
                }
                // Tried once, and only for the driver with the workaround. For a 500 ms pulse it
                // happens after 1500 ms, leaving about a second for the abort to take effect
                // before the limit below.
                if (elapsed > duration + 1000 && m_bStuckPulseWorkaround && !abortTried)
                {
                    Debug.AddLine("scope still moving after %ld + %ld ms, try aborting slew",
                                  static_cast<long>(duration), elapsed - duration);
                    AbortSlew(driver);
                    abortTried = true;
                    continue;
                }
                // The final limit, 2500 ms for a 500 ms pulse. The driver is asked once more, so a
                // pulse that ended since the last poll still counts as a success.
                if (elapsed > duration + 2000)
                {
                    if (IsGuiding(driver))
                        throw ERROR_INFO("timeout exceeded waiting for guiding pulse to complete");
                    break;
                }
            }
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        // Keeps MOVE_STOP_GUIDING if startedSlewing has set it; any other exception becomes a
        // plain error.
        if (result == MOVE_OK)
            result = MOVE_ERROR;
    }

    // Raised here once, whichever of the slewing checks stopped the pulse.
    if (result == MOVE_STOP_GUIDING)
        mountlinks::Frame().Alert(_("Guiding stopped: the scope started slewing."), wxICON_EXCLAMATION);
    return result;
}

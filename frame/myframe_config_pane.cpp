/*
 * Builds the Global Settings page, moves values between its controls and the main frame, and holds
 * the flag that asks for a configuration reset at exit. The constructor creates the controls and
 * fills the language list, LoadValues copies the current settings into them, and UnloadValues
 * writes them back. LoadValues has to run before UnloadValues, because it records the language row
 * that a later change is measured against. A confirmed reset takes a different path: nothing on
 * the page is stored, a flag is raised and an exit command is queued. The free functions at the
 * top parse typed numbers and turn translation folders into language rows.
 */
#include "frame/myframe_config_pane.h"

#include <atomic>
#include <climits>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "core/debuglog.h"
#include "core/guidinglog.h"
#include "core/number_spin.h"
#include "frame/myframe.h"

namespace {

// LoadValues reads and UnloadValues writes through this one constant, so the two cannot drift
// apart. Changing the text would orphan the value users have already saved, and the checkbox would
// fall back to unticked.
const char *const LISTEN_ALL_KEY = "/ServerListenAll";

// GTK draws its own arrow and +/- buttons beside the text, wider than the sizes the widths
// below were chosen for.
const int GTK_CHOICE_EXTRA = 20;
const int GTK_SPIN_EXTRA = 60;

} // namespace

// Reads like a forgiving atoi: "  +750mm" gives 750 and "750.5" gives 750, while "mm750" and "- 5"
// give 0 because a digit must follow the blanks and the optional sign directly. Zero therefore
// means either a typed 0 or no number at all.
int ParseLeadingInt(const wxString &text)
{
    size_t i = 0, n = text.length();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    // The wider type leaves room for one step past the int range: a value of at most 2147483647
    // times ten plus nine is 21474836479, which still fits.
    long long value = 0;
    bool any = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        // The loop keeps consuming digits even after the value has stopped growing, so an overlong
        // number is still treated as one number.
        any = true;
        // A number too long for an int is held at the int's limit rather than wrapping.
        if (value <= INT_MAX)
            value = value * 10 + (text[i] - '0');
    }
    if (!any)
        return 0;
    // For "99999999999" the value stops at 9999999999 after ten digits and becomes 2147483647
    // here. The clamp comes before the sign is applied, so the lowest result is -2147483647.
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

wxArrayString AvailableTranslations()
{
    // A translations object of our own, so the program's language is left alone.
    wxTranslations probe;
    return probe.GetAvailableTranslations("messages");
}

// Row order matters to the caller, which keeps the labels and the language ids in two parallel
// lists. The two fixed entries come first, so the list has usable rows even when `available` is
// empty.
std::vector<LanguageEntry> BuildLanguageEntries(const wxArrayString &available)
{
    std::vector<LanguageEntry> entries;
    entries.push_back({_("System default"), wxLANGUAGE_DEFAULT});
    entries.push_back({"English", wxLANGUAGE_ENGLISH_US});
    for (const wxString &name : available)
    {
        // The folder name is looked up as a locale name. A null result means wxWidgets does not
        // know it, and without a language id the row could not be stored, so it is left out.
        const wxLanguageInfo *info = wxLocale::FindLanguageInfo(name);
        if (!info)
        {
            Debug.AddLine("skipping translation folder %s: not a known language", name);
            continue;
        }
        wxString label;
        {
            // A fresh object for each language keeps a catalogue loaded for the previous one from
            // answering for this one. The inner block ends both the probe and the log suppression
            // before the next folder is handled.
            wxTranslations probe;
            probe.SetLanguage(info->CanonicalName);
            // Loading may fail for a folder, which is no reason to bother the user with log
            // messages; the label then stays empty and the fallback below applies.
            wxLogNull quiet;
            if (probe.AddCatalog("messages"))
                label = probe.GetHeaderValue("Language-Name", "messages");
        }
        // Covers both a catalogue that did not load and one without a Language-Name header: the
        // row then shows the description from wxWidgets' own language table.
        if (label.empty())
            label = info->Description;
        entries.push_back({label, info->Language});
    }
    return entries;
}

// Controls appear on the page in the order they are added here. They start with placeholder
// values; the real settings arrive with LoadValues. The old language choice starts at -1, meaning
// no row.
MyFrameConfigDialogPane::MyFrameConfigDialogPane(wxWindow *pParent, MyFrame *pFrame)
    : ConfigDialogPane(_("Global Settings"), pParent), m_pFrame(pFrame), m_oldLanguageChoice(-1),
      m_resetRequested(false)
{
    m_pResetConfiguration = new wxCheckBox(pParent, wxID_ANY, _("Reset Configuration"), wxDefaultPosition,
                                           wxSize(75, -1));
    AddControlWithTooltip(m_pResetConfiguration,
                          _("Reset all configuration to fresh install status -- Note: this closes QOR2"));

    m_pResetDontAskAgain = new wxCheckBox(pParent, wxID_ANY, _("Reset \"Don't Ask Again\" messages"),
                                          wxDefaultPosition, wxSize(75, -1));
    AddControlWithTooltip(m_pResetDontAskAgain,
                          _("Restore any messages that were hidden when you checked \"Don't Ask Again\"."));

    wxString formats[] = {_("Low Q JPEG"), _("High Q JPEG"), _("Raw FITS")};
    // The widest label decides the width, so longer translated texts still fit. The count passed
    // must match the array above.
    int width = MaxStringWidth(formats, 3) + 35 + GTK_CHOICE_EXTRA;
    m_pLoggedImageFormat =
        new wxChoice(pParent, wxID_ANY, wxDefaultPosition, wxSize(width, -1), WXSIZEOF(formats), formats);
    AddLabeledControl(_("Image logging format"), m_pLoggedImageFormat, _("File format of logged images"));

    m_pDitherRaOnly = new wxCheckBox(pParent, wxID_ANY, _("Dither RA only"), wxDefaultPosition, wxSize(75, -1));
    AddControlWithTooltip(m_pDitherRaOnly, _("Constrain dither to RA only?"));

    m_pDitherScaleFactor = new wxSpinCtrlDouble(pParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                                wxSize(StringWidth("000.00") + 30 + GTK_SPIN_EXTRA, -1), wxSP_ARROW_KEYS, 0.1,
                                                100.0, 1.0, 1.0);
    m_pDitherScaleFactor->SetDigits(1);
    AddLabeledControl(_("Dither scale"), m_pDitherScaleFactor,
                      _("Scaling for dither commands. Default = 1.0 (0.01-100.0)"));

    wxString noise[] = {_("None"), _("2x2 mean"), _("3x3 median")};
    width = MaxStringWidth(noise, 3) + 35 + GTK_CHOICE_EXTRA;
    m_pNoiseReduction = new wxChoice(pParent, wxID_ANY, wxDefaultPosition, wxSize(width, -1), WXSIZEOF(noise), noise);
    AddLabeledControl(_("Noise Reduction"), m_pNoiseReduction, _("Technique to reduce noise in images"));

    m_pTimeLapse = new qor::WholeSpinCtrl(pParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                  wxSize(StringWidth("00000") + 30 + GTK_SPIN_EXTRA, -1), wxSP_ARROW_KEYS, 0, 10000, 0);
    AddLabeledControl(_("Time Lapse (ms)"), m_pTimeLapse,
                      _("How long should QOR wait between guide frames? Default = 0ms, useful when using very short "
                        "exposures (e.g., using a video camera) but wanting to send guide commands less "
                        "frequently"));

    m_pFocalLength = new wxTextCtrl(pParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                    wxSize(StringWidth("00000") + 30, -1));
    AddLabeledControl(_("Focal length (mm)"), m_pFocalLength,
                      _("Guider telescope focal length, used with the camera pixel size to display guiding error "
                        "in arc-sec."));

    wxArrayString labels;
    for (const LanguageEntry &e : BuildLanguageEntries(AvailableTranslations()))
    {
        labels.Add(e.label);
        // Row i of the choice stands for m_languageIds[i]. The choice is created without sorting;
        // a sorted one would break this pairing and store the wrong language.
        m_languageIds.push_back(e.language);
    }
    m_pLanguage = new wxChoice(pParent, wxID_ANY, wxDefaultPosition,
                               wxSize(StringWidth(_("System default")) + 35 + GTK_CHOICE_EXTRA, -1), labels);
    AddLabeledControl(_("Language"), m_pLanguage,
                      wxString::Format(_("%s Language. You'll have to restart QOR to take effect."),
                                       _("QOR2 Guiding")));

    Add(BuildLogFolderBox());

    m_pAutoLoadCalibration = new wxCheckBox(pParent, wxID_ANY, _("Auto restore calibration"));
    AddControlWithTooltip(m_pAutoLoadCalibration,
                          _("Automatically restore calibration data from last successful calibration when "
                            "connecting equipment."));

    Add(BuildAutoExposureBox());

    // The servers answer on the loopback address unless the user opens them to the network.
    m_pServerListenAll = new wxCheckBox(pParent, wxID_ANY, _("Servers listen on all network interfaces"));
    AddControlWithTooltip(m_pServerListenAll,
                          _("Let imaging programs on other computers connect to the QOR servers. Unticked, only "
                            "programs on this computer can connect."));
    wxStaticText *listenNote = new wxStaticText(
        pParent, wxID_ANY,
        _("Unticked: the servers listen on this computer only (loopback). Ticked: on all network interfaces, "
          "so anyone on the network can control guiding. Takes effect when the servers next start."));
    // Wrap breaks the label text as it stands at this moment, so it has to follow the creation of
    // the text. The limit is the width of forty letters M, which scales with the font.
    listenNote->Wrap(StringWidth("M") * 40);
    AddControl(listenNote);
}

wxSizer *MyFrameConfigDialogPane::BuildLogFolderBox()
{
    wxStaticBoxSizer *box = new wxStaticBoxSizer(wxVERTICAL, m_pParent, _("Log File Location"));
    m_pLogDir = new wxTextCtrl(m_pParent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(250, -1));
    m_pLogDir->SetToolTip(_("Folder for guide and debug logs; empty string to restore the default location"));
    m_pSelectDir = new wxButton(m_pParent, wxID_ANY, _("Browse..."));
    // The handler is bound to this pane, so the pane must live as long as the button can be
    // clicked.
    m_pSelectDir->Bind(wxEVT_BUTTON, &MyFrameConfigDialogPane::OnBrowseLogFolder, this);
    box->Add(m_pLogDir, wxSizerFlags().Expand().Border(wxALL, 3));
    box->Add(m_pSelectDir, wxSizerFlags().Centre().Border(wxALL, 3));
    return box;
}

wxSizer *MyFrameConfigDialogPane::BuildAutoExposureBox()
{
    wxArrayString all, labels;
    MyFrame::ExposureDurationLabels(all);
    // The automatic entry is what these limits bound, so it is not offered here.
    for (size_t i = 1; i < all.size(); ++i)
        labels.Add(all[i]);

    wxStaticBoxSizer *box = new wxStaticBoxSizer(wxVERTICAL, m_pParent, _("Auto Exposure"));
    m_pAutoExpMin = new wxComboBox(m_pParent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, labels,
                                   wxCB_READONLY);
    m_pAutoExpMin->SetToolTip(_("Auto exposure minimum duration"));
    m_pAutoExpMax = new wxComboBox(m_pParent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, labels,
                                   wxCB_READONLY);
    m_pAutoExpMax->SetToolTip(_("Auto exposure maximum duration"));
    m_pAutoExpTargetSnr = new wxSpinCtrlDouble(m_pParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                               wxSize(StringWidth("00.0") + 30 + GTK_SPIN_EXTRA, -1), wxSP_ARROW_KEYS, 3.5, 99.9, 6.0,
                                               1.0);
    m_pAutoExpTargetSnr->SetDigits(1);
    m_pAutoExpTargetSnr->SetToolTip(_("Auto exposure target SNR value"));

    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(m_pParent, wxID_ANY, _("Min") + _(": ")), wxSizerFlags().Centre());
    row->Add(m_pAutoExpMin);
    row->AddSpacer(10);
    row->Add(new wxStaticText(m_pParent, wxID_ANY, _("Max") + _(": ")), wxSizerFlags().Centre());
    row->Add(m_pAutoExpMax);
    box->Add(row);
    box->AddSpacer(10);
    wxBoxSizer *snrRow = new wxBoxSizer(wxHORIZONTAL);
    snrRow->Add(new wxStaticText(m_pParent, wxID_ANY, _("Target SNR") + _(": ")), wxSizerFlags().Centre());
    snrRow->Add(m_pAutoExpTargetSnr);
    box->Add(snrRow);
    return box;
}

int MyFrameConfigDialogPane::GetFocalLength() const
{
    return ParseLeadingInt(m_pFocalLength->GetValue());
}

void MyFrameConfigDialogPane::SetFocalLength(int focalLength)
{
    m_pFocalLength->SetValue(wxString::Format("%d", focalLength));
}

namespace {

// Turns a stored duration into the exact text of a list entry, which a read-only combo box needs
// to accept it. The index refers to the full list, automatic entry included, so it needs no shift.
// The fallback must itself be a listed duration, as its index is used directly.
wxString DurationLabel(int ms, int fallbackMs)
{
    wxArrayString labels;
    MyFrame::ExposureDurationLabels(labels);
    int index = ExposureDurationIndex(ms);
    // The automatic entry (index 0) is no limit either.
    if (index <= 0)
        index = ExposureDurationIndex(fallbackMs);
    return labels[index];
}

} // namespace

void MyFrameConfigDialogPane::LoadValues()
{
    // Both reset boxes are one-time actions rather than settings, so each load clears them and
    // forgets an earlier confirmation.
    m_resetRequested = false;
    m_pResetConfiguration->SetValue(false);
    m_pResetDontAskAgain->SetValue(false);

    m_pLoggedImageFormat->SetSelection(m_pFrame->GetLoggedImageFormat());
    m_pNoiseReduction->SetSelection(m_pFrame->GetNoiseReductionMethod());
    m_pDitherRaOnly->SetValue(m_pFrame->GetDitherRaOnly());
    m_pDitherScaleFactor->SetValue(m_pFrame->GetDitherScaleFactor());
    m_pTimeLapse->SetValue(m_pFrame->GetTimeLapse());
    SetFocalLength(m_pFrame->GetFocalLength());
    m_pAutoLoadCalibration->SetValue(m_pFrame->GetAutoLoadCalibration());

    int language = m_pFrame->GetLanguage();
    // A stored language without a row, such as one whose catalogue is gone, leaves this at -1 and
    // the choice shows nothing selected. If two rows share an id, the later one wins.
    m_oldLanguageChoice = -1;
    for (size_t i = 0; i < m_languageIds.size(); ++i)
        if (m_languageIds[i] == language)
            m_oldLanguageChoice = static_cast<int>(i);
    m_pLanguage->SetSelection(m_oldLanguageChoice);

    m_pLogDir->SetValue(GuideLog.GetLogDir());

    const AutoExposureSettings &ae = m_pFrame->GetAutoExposureConfig();
    m_pAutoExpMin->SetValue(DurationLabel(ae.minMs, 1000));
    m_pAutoExpMax->SetValue(DurationLabel(ae.maxMs, 5000));
    m_pAutoExpTargetSnr->SetValue(ae.targetSnr);

    m_pServerListenAll->SetValue(pConfig->Global.GetBoolean(LISTEN_ALL_KEY, false));

    // These controls are locked while capture runs. UnloadValues still reads them, and then simply
    // writes back what was loaded.
    bool idle = !m_pFrame->CaptureActive;
    m_pResetConfiguration->Enable(idle);
    m_pFocalLength->Enable(idle);
    m_pLanguage->Enable(idle);
    m_pLogDir->Enable(idle);
    m_pSelectDir->Enable(idle);
}

void MyFrameConfigDialogPane::UnloadValues()
{
    // The reset is settled before anything is stored. Answering No only drops the reset; the rest
    // of the page is then saved as usual.
    if (m_pResetConfiguration->GetValue())
    {
        int answer = wxMessageBox(_("This will reset all QOR2 configuration values and exit the program.  Are you "
                                    "sure?"),
                                  _("Confirmation"), wxYES_NO, m_pParent);
        if (answer == wxYES)
        {
            // The store is wiped as the program ends, after everything that still writes on the
            // way out, so nothing of the old settings survives into the fresh ones.
            m_resetRequested = true;
            MyFrame::RequestConfigReset();
            // The exit is queued rather than handled at once, so this method can return before the
            // frame starts to close. QueueEvent takes ownership of the event, which must not be
            // deleted here.
            wxCommandEvent *exit = new wxCommandEvent(wxEVT_MENU, wxID_EXIT);
            m_pFrame->GetEventHandler()->QueueEvent(exit);
            return;
        }
    }

    if (m_pResetDontAskAgain->GetValue())
        ConfirmDialog::ResetAllDontAskAgain();

    m_pFrame->SetLoggedImageFormat(m_pLoggedImageFormat->GetSelection());
    m_pFrame->SetNoiseReductionMethod(m_pNoiseReduction->GetSelection());
    m_pFrame->SetDitherRaOnly(m_pDitherRaOnly->GetValue());
    m_pFrame->SetDitherScaleFactor(m_pDitherScaleFactor->GetValue());
    m_pFrame->SetTimeLapse(m_pTimeLapse->GetValue());
    m_pFrame->SetFocalLength(GetFocalLength());

    int choice = m_pLanguage->GetSelection();
    // With no row selected the choice is -1 and the stored language is left untouched. The restart
    // message appears only when the row differs from the one LoadValues selected.
    if (choice >= 0 && static_cast<size_t>(choice) < m_languageIds.size())
    {
        m_pFrame->SetLanguage(m_languageIds[choice]);
        if (choice != m_oldLanguageChoice)
            wxMessageBox(_("You must restart QOR for the language change to take effect."), _("Info"), wxOK,
                         m_pParent);
    }

    wxString logDir = m_pLogDir->GetValue();
    // Guide log and debug log move together, and only on a real change, so pressing OK with the
    // same folder leaves both logs alone.
    if (logDir != GuideLog.GetLogDir())
    {
        GuideLog.ChangeLogDir(logDir);
        Debug.ChangeLogDir(logDir);
    }

    m_pFrame->SetAutoLoadCalibration(m_pAutoLoadCalibration->GetValue());

    int minMs = MyFrame::ExposureDurationFromLabel(m_pAutoExpMin->GetValue());
    int maxMs = MyFrame::ExposureDurationFromLabel(m_pAutoExpMax->GetValue());
    // A label that yields no positive duration falls back to the same 1000 and 5000 ms that
    // LoadValues uses. The order check comes after the fallbacks, so it also covers them: a
    // minimum of 6000 with a maximum replaced by 5000 is stored as 6000 for both.
    if (minMs <= 0)
        minMs = 1000;
    if (maxMs <= 0)
        maxMs = 5000;
    if (maxMs < minMs)
        maxMs = minMs;
    m_pFrame->SetAutoExposureConfig(minMs, maxMs, m_pAutoExpTargetSnr->GetValue());

    pConfig->Global.SetBoolean(LISTEN_ALL_KEY, m_pServerListenAll->GetValue());
}

void MyFrameConfigDialogPane::OnBrowseLogFolder(wxCommandEvent &)
{
    // wxDirSelector returns an empty string on cancel, which must not overwrite the text, since an
    // empty folder means the default location. Only the text field changes here; the logs move
    // when UnloadValues runs.
    wxString dir = wxDirSelector(_("Choose a location"), m_pLogDir->GetValue());
    if (!dir.empty())
        m_pLogDir->SetValue(dir);
}

// ---------------------------------------------------------------- the frame's side

namespace {

// Atomic, so the flag can be set and read from different threads without a lock. It lives outside
// the pane and the frame, so it can still be read after both are gone.
std::atomic<bool> s_configResetRequested{false};

} // namespace

ConfigDialogPane *MyFrame::GetConfigDialogPane(wxWindow *pParent)
{
    return new MyFrameConfigDialogPane(pParent, this);
}

void MyFrame::RequestConfigReset()
{
    Debug.AddLine("configuration reset requested; the settings are deleted at exit");
    s_configResetRequested = true;
}

bool MyFrame::ConfigResetRequested()
{
    // Only looks at the request and leaves it pending, unlike TakeConfigReset.
    return s_configResetRequested.load();
}

bool MyFrame::TakeConfigReset()
{
    // Reads and clears in one step, so a single request yields true to one caller only and the
    // reset is not carried out twice.
    return s_configResetRequested.exchange(false);
}

/*
 * Runs the new-profile wizard as one dialog whose pages share the same controls. Next and Back
 * both go through ChangePage, which checks the page being left, moves m_page, has SetupPage
 * relabel and show or hide the rows, and then refreshes the help text. The event handlers copy the
 * user's choices into the m_selected..., m_pixelSize and m_focalLength members, so those and not
 * the controls hold the answers while pages change. Stepping past the finish page reaches
 * PAGE_DONE, where FinishWizard creates the profile first and then writes the answers into it. If
 * the profile can't be created, the wizard returns to the finish page with nothing written.
 */
#include "tools/profile_wizard.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/number_spin.h"
#include "core/debuglog.h"
#include "core/guidinglog.h"
#include "mounts/calstep_calc.h"
#include "mounts/scope.h"

namespace {

// Help text wraps at this width inside a control TEXT_WIDTH wide, which leaves 25 pixels spare on
// the right.
const int HELP_WIDTH = 400;
const int TEXT_WIDTH = 425;
// Room a status field needs beside its text: the padding GTK draws around it and the size grip.
const int STATUS_MARGIN = 40;

// Starting guide speed, steps per direction and declination for the first calibration step.
const double WIZARD_GUIDE_SPEED = 0.5;
const int WIZARD_CAL_STEPS = 12;
const double WIZARD_CAL_DECLINATION = 0.0;

// A 55 x 55 picture: a coloured tile with a letter, one per kind of page.
wxBitmap PageBitmap(const wxColour &colour, const wxString &letter)
{
    wxBitmap bmp(55, 55);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRoundedRectangle(4, 4, 47, 47, 8);
    dc.SetFont(wxFont(20, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    dc.SetTextForeground(*wxWHITE);
    wxSize ext = dc.GetTextExtent(letter);
    // Centres the text in the tile by its measured size: text 25 pixels wide starts at (55 - 25) /
    // 2 = 15. This works for the two letters of "AO" as well as for a single one.
    dc.DrawText(letter, (55 - ext.GetWidth()) / 2, (55 - ext.GetHeight()) / 2);
    // The bitmap has to be released from the DC before it is returned, since a bitmap still
    // selected into a DC can't be relied on for use elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

wxString PageTitle(int page)
{
    switch (page)
    {
    case ProfileWizard::PAGE_INTRO:
        return _("Introduction");
    case ProfileWizard::PAGE_CAMERA:
        return _("Choose a Guide Camera");
    case ProfileWizard::PAGE_MOUNT:
        return _("Choose a Mount Connection");
    case ProfileWizard::PAGE_AUX_MOUNT:
        return _("Choose an Auxillary Mount Connection (optional)");
    case ProfileWizard::PAGE_AO:
        return _("Choose an Adaptive Optics Device (optional)");
    // PAGE_FINISH lands here. SetupPage returns before asking for a title when the page is
    // PAGE_DONE.
    default:
        return _("Finish Creating Your New Profile");
    }
}

wxString PageHelp(int page)
{
    switch (page)
    {
    case ProfileWizard::PAGE_INTRO:
        return _("This short sequence of steps will help you identify the equipment you want to use for guiding and "
                 "will associate it with a profile name of your choice. This profile will then be available any "
                 "time you run QOR2.  At a minimum, you will need to choose both the guide camera and the mount "
                 "interface that QOR2 will use for guiding.  You will also enter some information about the optical "
                 "characteristics of your setup. QOR2 will use this to create a good 'starter set' of guiding and "
                 "calibration parameters. If you are a new user, please review the 'Impatient Instructions' under "
                 "the 'Help' menu after the wizard dialog has finished.");
    case ProfileWizard::PAGE_CAMERA:
        return _("Select your guide camera from the list.  All cameras supported by QOR2 and all installed ASCOM "
                 "cameras are shown. If your camera is not shown, it is either not supported by QOR2 or its camera "
                 "driver is not installed. You must also specify the pixel size of the camera and the focal length "
                 "of your guide scope so that QOR2 can compute the correct image scale.");
    case ProfileWizard::PAGE_MOUNT:
        return _("Select your mount interface from the list.  This determines how QOR2 will move the telescope and "
                 "get pointing information. For most modern mounts, the ASCOM interface is a good choice if you are "
                 "running MS Windows.  The other interfaces are available for cases where ASCOM is not available or "
                 "isn't well supported by mount firmware.");
    case ProfileWizard::PAGE_AUX_MOUNT:
        return _("The mount interface you chose in the previous step doesn't provide pointing information, so QOR2 "
                 "will not be able to automatically adjust guiding for side-of-pier and declination. You can enable "
                 "these features by choosing an 'Aux Mount' connection that does provide pointing information.  The "
                 "Aux Mount interface will be used only for that purpose and not for sending guide commands.");
    case ProfileWizard::PAGE_AO:
        return _("If you have an adaptive optics (AO) device, you can select it here.  The AO device will be used for "
                 "high speed, small guiding corrections, while the mount interface you chose earlier will be used "
                 "for larger ('bump') corrections. Calibration of both interfaces will be handled automatically.");
    case ProfileWizard::PAGE_FINISH:
        return _("Your profile is complete and ready to save.  Give it a name and, optionally, build a dark-frame "
                 "library for it.  This is strongly recommended for best results in both calibration and guiding. "
                 "You can always change the settings in this new profile by clicking on the QOR2 camera icon, "
                 "selecting the profile name you just entered, and making your changes there.");
    // Reached with PAGE_DONE: after a successful finish ChangePage still calls ShowPageHelp, which
    // then needs a harmless empty text.
    default:
        return wxEmptyString;
    }
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ProfileWizard, wxDialog)
    EVT_CHOICE(ID_COMBO, ProfileWizard::OnEquipmentChoice)
    EVT_SPINCTRLDOUBLE(ID_PIXELSIZE, ProfileWizard::OnPixelSizeChange)
    EVT_SPINCTRLDOUBLE(ID_FOCALLENGTH, ProfileWizard::OnFocalLengthChange)
    EVT_BUTTON(ID_DETECT_PIXELSIZE, ProfileWizard::OnDetectPixelSize)
    EVT_BUTTON(ID_PREV, ProfileWizard::OnBack)
    EVT_BUTTON(ID_NEXT, ProfileWizard::OnNext)
wxEND_EVENT_TABLE()
// clang-format on

ProfileWizard::ProfileWizard(wxWindow *parent, bool showGreeting, GearFactories factories)
    : wxDialog(parent, wxID_ANY, _("New Profile Wizard"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      m_mountReportsPosition(false), m_selectedAuxMount(_("None")), m_selectedAo(_("None")), m_focalLength(300),
      m_pixelSize(5.0), m_page(showGreeting ? PAGE_INTRO : PAGE_CAMERA), m_launchDarks(true),
      m_factories(std::move(factories)), m_helpMinHeight(0)
{
    // The pictures must exist before the controls are built, because the wxStaticBitmap below
    // takes the one for the starting page.
    const wxColour blue(40, 90, 170), green(40, 140, 70), purple(120, 60, 140);
    m_pageBitmaps[PAGE_INTRO] = PageBitmap(blue, "Q");
    m_pageBitmaps[PAGE_CAMERA] = PageBitmap(green, "C");
    m_pageBitmaps[PAGE_MOUNT] = PageBitmap(purple, "M");
    m_pageBitmaps[PAGE_AUX_MOUNT] = m_pageBitmaps[PAGE_MOUNT];
    m_pageBitmaps[PAGE_AO] = PageBitmap(wxColour(170, 90, 40), "AO");
    m_pageBitmaps[PAGE_FINISH] = m_pageBitmaps[PAGE_INTRO];

    // Holds all rows from top to bottom. The row sizers kept as members are plain pointers for
    // showing and hiding; this sizer owns them, and the dialog owns this one after SetSizer.
    m_pTopSizer = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer *header = new wxBoxSizer(wxHORIZONTAL);
    m_pBitmap = new wxStaticBitmap(this, wxID_ANY, m_pageBitmaps[m_page], wxDefaultPosition, wxSize(55, 55));
    header->Add(m_pBitmap, wxSizerFlags().Border(wxALL, 5));
    // With wxST_NO_AUTORESIZE the control keeps its size when the label changes, so SetupPage has
    // to work out the height for each headline itself.
    m_pHeadline = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(TEXT_WIDTH, 40),
                                   wxST_NO_AUTORESIZE);
    wxFont bold = m_pHeadline->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    m_pHeadline->SetFont(bold);
    header->Add(m_pHeadline, wxSizerFlags(1).Centre().Border(wxALL, 5));
    m_pTopSizer->Add(header, wxSizerFlags().Expand());

    m_pHelpGroup = new wxStaticBoxSizer(wxVERTICAL, this, _("More Info"));
    m_pInstructions = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(TEXT_WIDTH, -1));
    m_pHelpGroup->Add(m_pInstructions, wxSizerFlags().Border(wxALL, 5));
    m_pTopSizer->Add(m_pHelpGroup, wxSizerFlags().Expand().Border(wxALL, 5));

    m_pChoiceRow = new wxBoxSizer(wxHORIZONTAL);
    m_pChoiceLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
    m_pChoice = new wxChoice(this, ID_COMBO, wxDefaultPosition, wxSize(250, -1));
    m_pChoiceRow->Add(m_pChoiceLabel, wxSizerFlags().Centre().Border(wxALL, 5));
    m_pChoiceRow->Add(m_pChoice, wxSizerFlags(1).Centre().Border(wxALL, 5));
    m_pTopSizer->Add(m_pChoiceRow, wxSizerFlags().Expand());

    m_pPixelSizeRow = new wxBoxSizer(wxHORIZONTAL);
    // The control starts at 5.0, the same as m_pixelSize. The member is updated only by
    // OnPixelSizeChange, so the two must start equal or an untouched control would show one value
    // and the profile get another.
    m_pPixelSize = new wxSpinCtrlDouble(this, ID_PIXELSIZE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxSP_ARROW_KEYS, 1.0, 20.0, 5.0, 0.1);
    m_pPixelSize->SetDigits(2);
    m_pPixelSize->SetToolTip(_("Click Detect to read the pixel size from the camera. Otherwise, you can get this value "
                               "from your camera documentation or from an online source.  You can use the up/down "
                               "control or type in a value directly."));
    m_pDetectButton = new wxButton(this, ID_DETECT_PIXELSIZE, _("Detect"));
    // No camera is chosen yet. SetupPage and OnEquipmentChoice enable the button once there is one
    // to connect to.
    m_pDetectButton->Enable(false);
    m_pDetectButton->SetToolTip(_("Connect to camera and detect pixel size"));
    m_pPixelSizeRow->Add(new wxStaticText(this, wxID_ANY, _("Guide camera pixel size (microns)") + _(": ")),
                         wxSizerFlags().Centre().Border(wxALL, 5));
    m_pPixelSizeRow->Add(m_pPixelSize, wxSizerFlags().Centre().Border(wxALL, 5));
    m_pPixelSizeRow->Add(m_pDetectButton, wxSizerFlags().Centre().Border(wxALL, 5));
    m_pTopSizer->Add(m_pPixelSizeRow);

    m_pFocalLengthRow = new wxBoxSizer(wxHORIZONTAL);
    // The 300 matches the starting value of m_focalLength, which changes only in
    // OnFocalLengthChange; change both together.
    m_pFocalLength = new qor::NumberSpinCtrl(this, ID_FOCALLENGTH, qor::NumberSpinCtrl::WHOLE, 0, 50, 3000, 300, 50);
    m_pFocalLength->SetToolTip(_("This is the focal length of the guide scope - or the imaging scope if you are "
                                 "using an off-axis-guider or an adaptive optics device.  You can use the up/down "
                                 "control or type in a value directly."));
    m_pFocalLengthRow->Add(new wxStaticText(this, wxID_ANY, _("Guide scope focal length (mm)") + _(": ")),
                           wxSizerFlags().Centre().Border(wxALL, 5));
    m_pFocalLengthRow->Add(m_pFocalLength, wxSizerFlags().Centre().Border(wxALL, 5));
    m_pTopSizer->Add(m_pFocalLengthRow);

    wxBoxSizer *nameRow = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer *nameLine = new wxBoxSizer(wxHORIZONTAL);
    m_pProfileName = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(250, -1));
    nameLine->Add(new wxStaticText(this, wxID_ANY, _("Profile Name") + _(": ")),
                  wxSizerFlags().Centre().Border(wxALL, 5));
    nameLine->Add(m_pProfileName, wxSizerFlags().Centre().Border(wxALL, 5));
    nameRow->Add(nameLine);
    m_pLaunchDarks = new wxCheckBox(this, wxID_ANY, _("Build dark library"));
    m_pLaunchDarks->SetValue(true);
    m_pLaunchDarks->SetToolTip(
        _("Check this to automatically start the process of building a dark library for this profile."));
    nameRow->Add(m_pLaunchDarks, wxSizerFlags().Border(wxALL, 5));
    // Keeps the name line and the dark-library check box under one sizer, so ShowNameRows can show
    // or hide them together.
    m_pNameRow = nameRow;
    m_pTopSizer->Add(m_pNameRow);

    wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_pPrevButton = new wxButton(this, ID_PREV, _("< Back"));
    m_pPrevButton->SetToolTip(_("Back up to the previous screen"));
    m_pNextButton = new wxButton(this, ID_NEXT, _("Next >"));
    m_pNextButton->SetToolTip(_("Move forward to next screen"));
    buttons->AddStretchSpacer();
    buttons->Add(m_pPrevButton, wxSizerFlags().Border(wxALL, 5));
    buttons->Add(m_pNextButton, wxSizerFlags().Border(wxALL, 5));
    m_pTopSizer->Add(buttons, wxSizerFlags().Expand());

    m_pStatusBar = new wxStatusBar(this, wxID_ANY, 0);
    m_pStatusBar->SetFieldsCount(1);
    m_pTopSizer->Add(m_pStatusBar, wxSizerFlags().Expand());

    SetSizer(m_pTopSizer);
    // A step of 0 stays on the starting page and passes validation, so this just fills in the page
    // and its help. It must come last because it touches the sizer, the status bar and most of the
    // controls made above.
    ChangePage(0);
}

double ProfileWizard::StartingMinMove(double imageScale)
{
    // The result falls towards 0.1515 as the scale grows: 1.0 gives 0.3063 and 2.0 gives 0.0774 +
    // 0.1515 = 0.2289. The scale must not be zero.
    return 0.1548 / imageScale + 0.1515;
}

bool ProfileWizard::IsNone(const wxString &choice) const
{
    // An empty string means nothing was picked yet, "None" that the user declined. The comparison
    // uses the translated word, so it matches a list entry only if that entry is translated the
    // same way.
    return choice.empty() || choice == _("None");
}

void ProfileWizard::ShowStatus(const wxString &text, bool append)
{
    wxString now = append ? m_pStatusBar->GetStatusText() + " " + text : text;
    m_pStatusBar->SetStatusText(now);
    // The status bar asks for no room for its text: the window widens to show it whole, the
    // field's own margins and the size grip included.
    int needed = m_pStatusBar->GetTextExtent(now).GetWidth() + 2 * m_pStatusBar->GetBorderX() + STATUS_MARGIN;
    // The minimum width only grows. Text 300 pixels wide with a border of 2 needs 300 + 4 + 40 =
    // 344, and a shorter message afterwards leaves the window at that width instead of making it
    // jump.
    if (needed > m_pStatusBar->GetMinSize().GetWidth())
    {
        m_pStatusBar->SetMinSize(wxSize(needed, -1));
        Layout();
        Fit();
    }
}

void ProfileWizard::FillChoice(const wxArrayString &list, const wxString &selected)
{
    // Set/Append raise no choice events; only the user's selection does.
    m_pChoice->Set(list);
    // Set has dropped the old selection. With nothing remembered the box stays blank, so the user
    // must make a real choice and thereby raise the event that stores it.
    if (!selected.empty())
        m_pChoice->SetStringSelection(selected);
}

void ProfileWizard::ShowChoiceRow(bool show)
{
    // Showing or hiding a row doesn't move the others by itself. This helper and the two below
    // rely on the Layout and Fit that SetupPage and ShowPageHelp do afterwards.
    m_pTopSizer->Show(m_pChoiceRow, show, true);
}

void ProfileWizard::ShowOpticsRows(bool show)
{
    m_pTopSizer->Show(m_pPixelSizeRow, show, true);
    m_pTopSizer->Show(m_pFocalLengthRow, show, true);
}

void ProfileWizard::ShowNameRows(bool show)
{
    m_pTopSizer->Show(m_pNameRow, show, true);
}

bool ProfileWizard::ValidatePage(int page, int step)
{
    // Going back (-1) or redrawing (0) is allowed from an incomplete page; only moving forward
    // needs valid answers.
    if (step < 1)
        return true;

    switch (page)
    {
    case PAGE_CAMERA:
        // The members are checked rather than the controls, so a value counts once its change
        // handler has stored it.
        if (IsNone(m_selectedCamera) || m_pixelSize <= 0 || m_focalLength < 1)
        {
            ShowStatus(_("Please specify camera type, guider focal length, and guide camera pixel size"));
            return false;
        }
        return true;
    case PAGE_MOUNT:
        if (IsNone(m_selectedMount))
        {
            ShowStatus(_("Please select a mount type to handle guider commands"));
            return false;
        }
        return true;
    case PAGE_FINISH:
        // This check also stores the name: FinishWizard uses m_profileName and doesn't read the
        // box again.
        m_profileName = m_pProfileName->GetValue();
        if (m_profileName.empty())
        {
            ShowStatus(_("Please specify a name for the profile."));
            return false;
        }
        if (pConfig->GetProfileId(m_profileName) > 0)
        {
            ShowStatus(_("There is already a profile with that name. Please choose a different name."));
            return false;
        }
        return true;
    // The introduction needs no answer, and the auxiliary mount and AO are optional.
    default:
        return true;
    }
}

void ProfileWizard::ChangePage(int step)
{
    // Clears the old message before validating, so that a message from ValidatePage or
    // FinishWizard stays on view.
    ShowStatus(wxEmptyString);
    if (ValidatePage(m_page, step))
    {
        // The clamp keeps the page within the enum: Back on PAGE_INTRO gives max(0, -1) = 0, and
        // Next on PAGE_FINISH gives 5 + 1 = 6, PAGE_DONE. On failed validation m_page is untouched
        // and only the help is refreshed.
        m_page = std::max(static_cast<int>(PAGE_INTRO), std::min(static_cast<int>(PAGE_DONE), m_page + step));
        // Going forward from PAGE_MOUNT (2) lands on 3, and the nested call moves on to PAGE_AO
        // (4); going back from 4 lands on 3 and then 2. The test for step != 0 matters because a
        // step of 0 would call itself here without end.
        if (m_page == PAGE_AUX_MOUNT && m_mountReportsPosition && step != 0)
        {
            // A mount that reports its position needs no auxiliary mount: skip the page both ways.
            ChangePage(step);
            // The nested call has already set up the page and shown its help.
            return;
        }
        // m_pageBitmaps has PAGE_DONE entries, so PAGE_DONE itself is one past its end.
        if (m_page < PAGE_DONE)
        {
            m_pBitmap->SetBitmap(m_pageBitmaps[m_page]);
            m_pBitmap->SetSize(m_pageBitmaps[m_page].GetSize());
        }
        SetupPage();
        // SetupPage did nothing for PAGE_DONE, so the finish page's controls are still in place.
        // If FinishWizard fails it sets m_page back to PAGE_FINISH, and the dialog is usable again
        // as it stands.
        if (m_page == PAGE_DONE)
            FinishWizard();
        else if (step < 0 && m_page == PAGE_AO)
        {
            // Back from the finish page.
            ShowChoiceRow(true);
            // SetupPage doesn't undo the finish page's changes when it sets up PAGE_AO, so the
            // button and the rows are restored here.
            m_pNextButton->SetLabel(_("Next >"));
            m_pNextButton->SetToolTip(_("Move forward to next screen"));
            ShowNameRows(false);
        }
    }
    ShowPageHelp();
}

// Sets up the controls for m_page. Several pages set only what differs from their neighbours,
// which relies on pages being entered in order: PAGE_MOUNT, for example, never shows the choice
// row because each page next to it already has it visible. A new page, or a jump between pages,
// must set every row itself.
void ProfileWizard::SetupPage()
{
    if (m_page >= PAGE_DONE)
        return;
    SetTitle(_("New Profile Wizard - ") + PageTitle(m_page));
    switch (m_page)
    {
    case PAGE_INTRO:
        m_pHeadline->SetLabel(_("Welcome to the QOR2 'first light' wizard"));
        m_pPrevButton->Enable(false);
        ShowChoiceRow(false);
        ShowOpticsRows(false);
        ShowNameRows(false);
        // Stays in force until another page sets it, so the 85 set by PAGE_CAMERA also serves all
        // later pages.
        m_helpMinHeight = 150;
        break;
    case PAGE_CAMERA:
        m_pHeadline->SetLabel(_("Select your guide camera and specify the optical properties of your guiding set-up"));
        // Breaks this headline at 400 pixels; the common Wrap at 425 below then finds lines that
        // already fit.
        m_pHeadline->Wrap(HELP_WIDTH);
        m_pChoiceLabel->SetLabel(_("Guide Camera:"));
        FillChoice(m_factories.cameraList(), m_selectedCamera);
        // Coming back to this page with a camera already chosen raises no choice event, so the
        // button's state is worked out again here.
        m_pDetectButton->Enable(!IsNone(m_selectedCamera));
        m_pPrevButton->Enable(true);
        ShowChoiceRow(true);
        ShowOpticsRows(true);
        ShowNameRows(false);
        m_helpMinHeight = 85;
        break;
    case PAGE_MOUNT:
        m_pHeadline->SetLabel(
            _("Select your mount connection - this will determine how guide signals are transmitted"));
        m_pChoiceLabel->SetLabel(_("Mount:"));
        FillChoice(m_factories.scopeList(), m_selectedMount);
        m_pPrevButton->Enable(true);
        // The optics rows belong to PAGE_CAMERA; hiding them here keeps them hidden on the pages
        // that follow.
        ShowOpticsRows(false);
        break;
    case PAGE_AUX_MOUNT:
        m_pHeadline->SetLabel(_("Since your primary mount connection does not report pointing position, you may want "
                                "to choose an 'Aux Mount' connection"));
        m_pChoiceLabel->SetLabel(_("Aux Mount:"));
        FillChoice(m_factories.auxScopeList(), m_selectedAuxMount);
        break;
    case PAGE_AO:
        m_pHeadline->SetLabel(_("Specify your adaptive optics device if desired"));
        m_pChoiceLabel->SetLabel(_("AO:"));
        FillChoice(m_factories.stepGuiderList(), m_selectedAo);
        break;
    case PAGE_FINISH:
        m_pHeadline->SetLabel(_("Enter a name for your profile and optionally launch the process to build a dark "
                                "library"));
        ShowChoiceRow(false);
        ShowNameRows(true);
        // The same button now finishes the wizard. ChangePage puts the old label back when the
        // user returns to PAGE_AO.
        m_pNextButton->SetLabel(_("Finish"));
        m_pNextButton->SetToolTip(_("Finish creating the equipment profile"));
        break;
    }
    // Long headlines (bold) take a third line rather than being cut off.
    m_pHeadline->Wrap(TEXT_WIDTH);
    // At least 40 pixels high, more when the wrapped text needs it: a best height of 32 gives 40,
    // and 54 gives 54.
    m_pHeadline->SetMinSize(wxSize(TEXT_WIDTH, std::max(40, m_pHeadline->GetBestSize().GetHeight())));
    Layout();
    Fit();
}

void ProfileWizard::ShowPageHelp()
{
    // Wrap puts line breaks into the label, so the full text is set again each time before
    // wrapping.
    m_pInstructions->SetLabel(PageHelp(m_page));
    m_pInstructions->Wrap(HELP_WIDTH);
    m_pInstructions->SetMinSize(wxDefaultSize);
    // m_helpMinHeight is a floor, not a limit. With a floor of 85, text 60 pixels high gets 85 and
    // text 120 high gets 120, so short help texts don't make the window jump between pages.
    m_pInstructions->SetMinSize(
        wxSize(TEXT_WIDTH, std::max(m_helpMinHeight, m_pInstructions->GetBestSize().GetHeight())));
    Layout();
    Fit();
}

void ProfileWizard::OnNext(wxCommandEvent &)
{
    // On PAGE_FINISH this step reaches PAGE_DONE, so ChangePage goes on to create the profile.
    ChangePage(1);
}

void ProfileWizard::OnBack(wxCommandEvent &)
{
    ChangePage(-1);
}

void ProfileWizard::OnEquipmentChoice(wxCommandEvent &)
{
    // One choice box serves four pages, so m_page decides which member receives the text. The
    // introduction and finish pages hide the box and need no case.
    wxString text = m_pChoice->GetStringSelection();
    switch (m_page)
    {
    case PAGE_CAMERA:
        m_selectedCamera = text;
        m_pDetectButton->Enable(!IsNone(text));
        break;
    case PAGE_MOUNT:
    {
        m_selectedMount = text;
        // Built only to ask; never connected.
        std::unique_ptr<Scope> scope(text.empty() ? nullptr : m_factories.scopeFactory(text));
        // No scope object, whether from an empty choice or a factory that returned null, counts as
        // a mount that can't report its position, so the auxiliary mount page is offered.
        m_mountReportsPosition = scope && scope->CanReportPosition();
        // The auxiliary page will now be skipped, so a choice made there for an earlier mount is
        // cleared; otherwise it would be written to the profile unseen.
        if (m_mountReportsPosition)
            m_selectedAuxMount = _("None");
        break;
    }
    case PAGE_AUX_MOUNT:
        m_selectedAuxMount = text;
        break;
    case PAGE_AO:
        m_selectedAo = text;
        break;
    }
}

void ProfileWizard::OnPixelSizeChange(wxSpinDoubleEvent &)
{
    m_pixelSize = m_pPixelSize->GetValue();
}

void ProfileWizard::OnFocalLengthChange(wxSpinDoubleEvent &)
{
    // Drops a fraction rather than rounding, and writes the whole number back so the control shows
    // what is stored: 300.7 becomes 300.
    m_focalLength = static_cast<int>(std::trunc(m_pFocalLength->GetValue()));
    m_pFocalLength->SetValue(m_focalLength);
}

void ProfileWizard::OnDetectPixelSize(wxCommandEvent &)
{
    // The camera object lives for this call only; the unique_ptr destroys it on the way out, after
    // the disconnect below.
    std::unique_ptr<GuideCamera> camera(m_factories.cameraFactory(m_selectedCamera));
    wxString error;
    {
        // The inner block ends the busy cursor before a message box can open.
        wxBusyCursor busy;
        if (!camera)
            error = _("Could not initialize camera");
        else
        {
            ShowStatus(_("Connecting to camera..."));
            // Connect returns true on failure, and so does Disconnect below.
            bool failed = camera->Connect();
            ShowStatus(wxEmptyString);
            if (failed)
                error = _("Could not connect to camera");
            else
            {
                // The control holds the value to its range: no size reported (0) reads 1.0.
                m_pPixelSize->SetValue(camera->PixelSize);
                // Setting the value from code raises no change event, so the handler is called by
                // hand to copy the value into m_pixelSize. The handler ignores its argument, so an
                // empty event will do.
                wxSpinDoubleEvent dummy;
                OnPixelSizeChange(dummy);
            }
        }
    }
    if (!error.empty())
        wxMessageBox(error, _("Detect Pixel Size"), wxOK, this);
    // Disconnects only a camera that did connect. A failure here is just logged, since the pixel
    // size has already been taken.
    if (camera && camera->Connected && camera->Disconnect())
        Debug.AddLine("Camera disconnect failed!");
}

void ProfileWizard::SetStartingMinMove(double imageScale)
{
    // Both axes start with the same minimum move, each stored under its own algorithm's key. The
    // new profile must be current by now, as the values go into pConfig->Profile.
    double minMove = StartingMinMove(imageScale);
    pConfig->Profile.SetDouble("/scope/GuideAlgorithm/X/Hysteresis/minMove", minMove);
    pConfig->Profile.SetDouble("/scope/GuideAlgorithm/Y/ResistSwitch/minMove", minMove);
}

void ProfileWizard::FinishWizard()
{
    m_launchDarks = m_pLaunchDarks->GetValue();

    double imageScale;
    int calStep;
    // One call gives both results: calStep is stored as the calibration duration, and imageScale
    // sets the minimum moves at the end.
    CalculateStepSize(m_focalLength, m_pixelSize, WIZARD_GUIDE_SPEED, WIZARD_CAL_STEPS, WIZARD_CAL_DECLINATION,
                      &imageScale, &calStep);

    // Logged before the profile is created, so the answers are in the debug log even when creation
    // fails.
    Debug.AddLine("Profile Wiz: Name=%s, Camera=%s, Mount=%s, AuxMount=%s, AO=%s, PixelSize=%0.1f, FocalLength=%d, "
                  "CalStep=%d, LaunchDarks=%d",
                  m_profileName, m_selectedCamera, m_selectedMount, m_selectedAuxMount, m_selectedAo, m_pixelSize,
                  m_focalLength, calStep, m_launchDarks ? 1 : 0);

    // Returns true on failure. This must come before the writes below, which go to the current
    // profile; without the early return they would change the settings of another one.
    if (pConfig->SetCurrentProfile(m_profileName))
    {
        // Back on the finish page, so "Finish" reads and checks the name in the box again.
        m_page = PAGE_FINISH;
        ShowStatus(wxString::Format(_("Could not create profile %s"), m_profileName));
        // ChangePage then refreshes the finish page's help, which leaves the status message in
        // place.
        return;
    }

    // The device choices are saved as the text shown in the lists, not as an index, so they don't
    // depend on the order of the lists.
    pConfig->Profile.SetString("/camera/LastMenuChoice", m_selectedCamera);
    pConfig->Profile.SetString("/scope/LastMenuChoice", m_selectedMount);
    pConfig->Profile.SetString("/scope/LastAuxMenuChoice", m_selectedAuxMount);
    pConfig->Profile.SetString("/stepguider/LastMenuChoice", m_selectedAo);
    pConfig->Profile.SetInt("/frame/focalLength", m_focalLength);
    pConfig->Profile.SetDouble("/camera/pixelsize", m_pixelSize);
    pConfig->Profile.SetInt("/scope/CalibrationDuration", calStep);

    GuideLog.EnableLogging();

    SetStartingMinMove(imageScale);

    // Last, once everything is written, because it lets the caller's ShowModal return FINISHED.
    EndModal(FINISHED);
}

void ProfileWizard::EndModal(int retCode)
{
    // wxDialog::EndModal may be called only while a modal loop is running. Otherwise the code is
    // merely recorded for GetReturnCode, and the dialog is neither hidden nor destroyed here.
    if (IsModal())
        wxDialog::EndModal(retCode);
    else
        SetReturnCode(retCode);
}

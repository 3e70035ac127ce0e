/*
 * Leads the user through drift alignment of the azimuth and altitude axes. m_adjustMode selects
 * the axis with its texts and stored targets, and m_step selects what ApplyStep does. Starting a
 * drift can take several passes: ApplyStep issues one frame command, returns, and goes on when the
 * next tool-state notice calls it again, until guiding runs. A timer polls the pointing source for
 * the displayed position, the guider's circle correction and the end of a slew. The constructor
 * saves the graph, sticky-lock and subframe settings, and OnCloseWindow puts them back, so closing
 * has to go through that handler.
 */
#include "tools/drift_tool.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "core/debuglog.h"
#include "core/number_spin.h"
#include "frame/graph.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "mounts/scope.h"

namespace {

constexpr double DEG = M_PI / 180.0;

Guider *FrameGuider()
{
    return pFrame ? pFrame->pGuider : nullptr;
}

// Runs one of the frame's own commands, as its menu or tool bar would.
void FrameCommand(int id, int checked = 0)
{
    if (!pFrame)
        return;
    wxCommandEvent evt(wxEVT_MENU, id);
    // ProcessEvent runs the frame's handler before it returns, so code after a FrameCommand sees
    // its immediate effects.
    evt.SetInt(checked);
    evt.SetEventObject(pFrame);
    pFrame->GetEventHandler()->ProcessEvent(evt);
}

void CheckStickyMenuItem(bool check)
{
    // Looked up first because Check expects the item to exist. Check sends no menu event, so the
    // guider has to be set apart from this.
    if (pFrame && pFrame->GetMenuBar() && pFrame->GetMenuBar()->FindItem(MENU_STICKY_LOCK))
        pFrame->GetMenuBar()->Check(MENU_STICKY_LOCK, check);
}

wxString Instructions(DriftAdjustMode mode)
{
    if (mode == ADJUST_AZIMUTH)
        return _("Slew to near the Meridian and the Equator.\nPress Drift to measure drift.\n"
                 "Press Adjust and adjust your mount's azimuth.\nRepeat Drift/Adjust until "
                 "alignment is complete.\nThen, click Altitude to begin Altitude adjustment.");
    return _("Slew to a location near the Equator and the Eastern or Western horizon.\n"
             "Press Drift to measure drift.\nPress Adjust and adjust your mount's altitude.\n"
             "Repeat Drift/Adjust until alignment is complete.\nClick Azimuth to repeat "
             "Azimuth adjustment.");
}

// The instructions keep one size for both modes; 300 x 90 holds them only in small fonts, so
// the box grows to the longer of the two texts in the font the label really has.
wxSize InstructionsSize(wxWindow *label)
{
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    wxSize size(300, 90);
    for (DriftAdjustMode mode : {ADJUST_AZIMUTH, ADJUST_ALTITUDE})
    {
        wxCoord w = 0, h = 0;
        dc.GetMultiLineTextExtent(Instructions(mode), &w, &h);
        // IncTo raises each side on its own: a text of 320 x 80 turns 300 x 90 into 324 x 90.
        size.IncTo(wxSize(w + 4, h + 4));
    }
    return size;
}

GraphLogWindow *Graph()
{
    return pFrame ? pFrame->pGraphWindow : nullptr;
}

bool GuidingNow()
{
    Guider *guider = FrameGuider();
    return guider && guider->GetState() == STATE_GUIDING;
}

// The two illustrations: a mount seen from above (azimuth) and from the side (altitude),
// with the axis the user turns.
wxBitmap *DrawPicture(bool azimuth)
{
    // The caller owns the bitmap; the window keeps both pictures and deletes them in its
    // destructor.
    auto *bmp = new wxBitmap(74, 87);
    wxMemoryDC dc(*bmp);
    dc.SetBackground(wxBrush(wxColour(204, 204, 204)));
    dc.Clear();
    dc.SetPen(wxPen(wxColour(40, 40, 40), 2));
    dc.SetBrush(wxBrush(wxColour(120, 120, 140)));
    dc.DrawRectangle(30, 55, 14, 25); // pier
    dc.DrawRectangle(22, 38, 30, 17); // head
    dc.SetPen(wxPen(wxColour(200, 30, 30), 3));
    if (azimuth)
    {
        dc.DrawLine(8, 20, 66, 20);
        dc.DrawLine(8, 20, 16, 14);
        dc.DrawLine(8, 20, 16, 26);
        dc.DrawLine(66, 20, 58, 14);
        dc.DrawLine(66, 20, 58, 26);
    }
    else
    {
        dc.DrawLine(62, 8, 62, 70);
        dc.DrawLine(62, 8, 56, 16);
        dc.DrawLine(62, 8, 68, 16);
        dc.DrawLine(62, 70, 56, 62);
        dc.DrawLine(62, 70, 68, 62);
    }
    // The bitmap has to be released from the DC before a control can use it.
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

} // namespace

// Degrees from the meridian, wrapped into the range above -180 up to 180; positive lies east,
// where the right ascension exceeds the sidereal time. RA 23.5 h at sidereal time 0.5 h gives 345,
// which becomes -15. One wrap is enough for inputs of 0 to 24 h, whose difference stays within 360
// degrees.
double DriftMeridianOffset(double raHours, double siderealHours)
{
    double offset = (raHours - siderealHours) * 15.0;
    if (offset > 180.0)
        offset -= 360.0;
    if (offset <= -180.0)
        offset += 360.0;
    return offset;
}

// Reverses DriftMeridianOffset: an offset of -65 degrees is -4.33 h, and at sidereal time 2 h the
// sum -2.33 wraps to 21.67 h. The slew fields allow 90 degrees, or 6 h, either way, so one wrap
// brings the result into 0 to 24 h.
double DriftSlewTargetRA(double offsetDeg, double siderealHours)
{
    double ra = offsetDeg * 24.0 / 360.0 + siderealHours;
    if (ra >= 24.0)
        ra -= 24.0;
    else if (ra < 0.0)
        ra += 24.0;
    return ra;
}

// The cosine in the numerator is that of the altitude on the meridian, measured from the southern
// horizon. Latitude 40 and declination 0 give cos(50) / cos(0), about 0.64. From 60 degrees of
// declination on, north or south, the factor is 1.0, which keeps the division away from the poles.
double DriftAzimuthCorrection(double latitudeDeg, double decDeg)
{
    double d = decDeg * DEG;
    if (std::fabs(d) < M_PI / 3.0)
        return std::cos((90.0 - latitudeDeg + decDeg) * DEG) / std::cos(d);
    return 1.0;
}

// Works from the absolute sine, so east and west of the meridian give the same factor. Declination
// 0 and an offset of -65 degrees give 0.42 / 0.91, about 0.47.
double DriftAltitudeCorrection(double decDeg, double meridianOffsetDeg)
{
    double a = meridianOffsetDeg * DEG;
    double sinA = std::fabs(std::sin(a));
    // Near the meridian and the anti-meridian the division by sin(a) has no useful value.
    if (sinA < std::sin(15.0 * DEG) + 1e-12)
        return 1.0;
    // The term under the root equals 1 minus the product of the squares of cos(dec) and sin(a), so
    // it cannot be negative. The small tolerance in the test above makes exactly 15 degrees count
    // as too near.
    double c = std::cos(decDeg * DEG);
    double ca = std::cos(a);
    return std::sqrt(c * c * (ca * ca - 1.0) + 1.0) / sinA;
}

// Builds the controls first, then saves the settings the tool changes, and finally runs
// ApplyAdjustMode and ApplyStep, which need the controls, the status bar and the saved values.
DriftToolWin::DriftToolWin()
    : wxFrame(pFrame, wxID_ANY, _("Drift Align"), wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxFRAME_FLOAT_ON_PARENT |
                  wxFRAME_NO_TASKBAR),
      m_adjustMode(ADJUST_AZIMUTH), m_step(STEP_IDLE), m_driftRunning(false), m_decGuidingSuspended(false),
      m_savedStickyLock(false), m_savedUseSubframes(false), m_haveCamera(false), m_savedGraphUnits(0),
      m_savedGraphLength(0), m_savedGraphHeight(0), m_graphSaved(false), m_mountCanSlew(false), m_slewInProgress(false),
      m_siteKnown(false), m_siteLatitude(0.0), m_pollTimer(nullptr)
{
    SetBackgroundColour(wxColour(204, 204, 204));
    m_azArrowBmp = DrawPicture(true);
    m_altArrowBmp = DrawPicture(false);

    auto *top = new wxBoxSizer(wxVERTICAL);
    auto *instrRow = new wxBoxSizer(wxHORIZONTAL);
    m_bmp = new wxStaticBitmap(this, wxID_ANY, *m_azArrowBmp, wxDefaultPosition, wxSize(80, 100));
    instrRow->Add(m_bmp, wxSizerFlags().Border(wxALL, 5));
    m_instructions = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, 90),
                                      wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    m_instructions->SetInitialSize(InstructionsSize(m_instructions));
    instrRow->Add(m_instructions, wxSizerFlags().Border(wxALL, 5));
    top->Add(instrRow);

    auto *pointing = new wxStaticBoxSizer(wxVERTICAL, this, _("Scope Pointing"));
    wxWindow *pp = pointing->GetStaticBox();
    auto *grid = new wxFlexGridSizer(5, 5, 5);
    grid->AddSpacer(1);
    grid->Add(new wxStaticText(pp, wxID_ANY, _("Meridian Offset (deg)")));
    grid->Add(new wxStaticText(pp, wxID_ANY, _("Declination (deg)")));
    grid->AddSpacer(1);
    grid->AddSpacer(1);
    grid->Add(new wxStaticText(pp, wxID_ANY, _("Current")), wxSizerFlags().CenterVertical());
    m_raCurrent = new wxTextCtrl(pp, wxID_ANY, "--", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_decCurrent = new wxTextCtrl(pp, wxID_ANY, "--", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    grid->Add(m_raCurrent);
    grid->Add(m_decCurrent);
    grid->AddSpacer(1);
    grid->AddSpacer(1);
    grid->Add(new wxStaticText(pp, wxID_ANY, _("Slew To")), wxSizerFlags().CenterVertical());
    m_raSlew = new qor::WholeSpinCtrl(pp, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, -90,
                              90, 0);
    m_decSlew = new qor::WholeSpinCtrl(pp, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, -90,
                               90, 0);
    grid->Add(m_raSlew);
    grid->Add(m_decSlew);
    m_slew = new wxButton(pp, DRIFT_SLEW, _("Slew"));
    m_slew->SetToolTip(_("Click to slew to given coordinates."));
    grid->Add(m_slew);
    wxString saveLabel = _("Save");
    m_saveCoords = new wxButton(pp, DRIFT_SAVE, saveLabel, wxDefaultPosition,
                                wxSize(GetTextExtent(saveLabel).GetWidth() + 16, -1));
    m_saveCoords->SetToolTip(_("Click to save these coordinates as the default location for this axis adjustment."));
    grid->Add(m_saveCoords);
    pointing->Add(grid, wxSizerFlags().Border(wxALL, 5));
    top->Add(pointing, wxSizerFlags().Border(wxALL, 5).Expand());

    m_notesLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
    top->Add(m_notesLabel, wxSizerFlags().Border(wxLEFT | wxRIGHT, 5));
    m_notes = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 54), wxTE_MULTILINE);
    if (pFrame)
        pFrame->WatchTextCtrlFocus(m_notes);
    top->Add(m_notes, wxSizerFlags().Border(wxALL, 5).Expand());

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_drift = new wxButton(this, DRIFT_DRIFT, _("Drift"));
    m_adjust = new wxButton(this, DRIFT_ADJUST, _("Adjust"));
    m_phaseBtn = new wxButton(this, DRIFT_MODE, "> Altitude");
    buttons->Add(m_drift, wxSizerFlags().Border(wxALL, 5));
    buttons->Add(m_adjust, wxSizerFlags().Border(wxALL, 5));
    buttons->Add(m_phaseBtn, wxSizerFlags().Border(wxALL, 5));
    top->Add(buttons, wxSizerFlags().Center());

    CreateStatusBar(1);
    SetSizerAndFit(top);

    Bind(wxEVT_BUTTON, &DriftToolWin::OnSlewButton, this, DRIFT_SLEW);
    Bind(wxEVT_BUTTON, &DriftToolWin::OnSaveButton, this, DRIFT_SAVE);
    Bind(wxEVT_BUTTON, &DriftToolWin::OnDriftButton, this, DRIFT_DRIFT);
    Bind(wxEVT_BUTTON, &DriftToolWin::OnAdjustButton, this, DRIFT_ADJUST);
    Bind(wxEVT_BUTTON, &DriftToolWin::OnModeButton, this, DRIFT_MODE);
    Bind(TOOL_STATE_NOTIFY_EVENT, &DriftToolWin::OnToolStateNotify, this);
    Bind(wxEVT_CLOSE_WINDOW, &DriftToolWin::OnCloseWindow, this);
    Bind(wxEVT_TIMER, &DriftToolWin::OnPollTimer, this, DRIFT_TIMER);
    // ApplyAdjustMode loads the notes with ChangeValue, which raises no such event, so a load is
    // not written back to the profile.
    m_notes->Bind(wxEVT_TEXT, &DriftToolWin::OnNotesChanged, this);

    int x = pConfig->Global.GetInt("/DriftTool/pos.x", -1);
    int y = pConfig->Global.GetInt("/DriftTool/pos.y", -1);
    if (x == -1 || y == -1)
        Centre();
    else
        Move(x, y);

    // A missing pointing source can neither slew nor report where it points.
    m_mountCanSlew = pPointingSource && pPointingSource->CanSlew();
    double lat = 0.0, lon = 0.0;
    // GetSiteLatLong returns true on failure, hence the negation. Without a known site the circle
    // correction is not updated from the pointing.
    if (pPointingSource && !pPointingSource->GetSiteLatLong(&lat, &lon))
    {
        m_siteLatitude = lat;
        m_siteKnown = true;
    }
    // A source that can do neither needs no polling, and m_pollTimer stays null.
    if (m_mountCanSlew || (pPointingSource && pPointingSource->CanReportPosition()))
    {
        m_pollTimer = new wxTimer(this, DRIFT_TIMER);
        m_pollTimer->Start(1500, wxTIMER_CONTINUOUS);
    }

    if (GraphLogWindow *graph = Graph())
    {
        // The drift is read off the graph, so a hidden graph pane is opened with the frame's own
        // command.
        if (!pFrame->GetAuiManager().GetPane("GraphLog").IsShown())
            FrameCommand(MENU_GRAPH, 1);
        // The stored length and height are held to what the graph can draw.
        const GraphLimits &lim = graph->Client()->m_limits;
        m_savedGraphUnits = graph->SetUnits(0);
        m_savedGraphLength = int(graph->GetLength());
        graph->SetLength(std::clamp(pConfig->Global.GetInt("/DriftTool/GraphLength", 400), int(lim.minLength),
                                    int(lim.maxLength)));
        m_savedGraphHeight = int(graph->GetHeight());
        graph->SetHeight(std::clamp(pConfig->Global.GetInt("/DriftTool/GraphHeight", 16), int(lim.minHeight),
                                    int(lim.maxHeight)));
        graph->Refresh();
        // Tells OnCloseWindow that there are saved values to put back; a graph that was missing
        // here is left alone.
        m_graphSaved = true;
    }

    if (Guider *guider = FrameGuider())
    {
        // Sticky is switched off while the tool is open; the old value is read before it is
        // overwritten.
        m_savedStickyLock = guider->GetLockPosIsSticky();
        guider->SetLockPosIsSticky(false);
    }
    CheckStickyMenuItem(false);

    m_haveCamera = pCamera != nullptr;
    m_savedUseSubframes = pCamera && pCamera->UseSubframes;

    m_adjustMode = ADJUST_AZIMUTH;
    m_step = STEP_IDLE;
    ApplyAdjustMode();
    // The idle step sends a frame that is already guiding back to looping.
    ApplyStep();
}

DriftToolWin::~DriftToolWin()
{
    delete m_pollTimer;
    delete m_azArrowBmp;
    delete m_altArrowBmp;
    if (pFrame && pFrame->pDriftTool == this)
        pFrame->pDriftTool = nullptr;
}

void DriftToolWin::SetStatus(const wxString &text)
{
    SetStatusText(text, 0);
}

// The value called ra is an offset from the meridian in degrees. With nothing stored, azimuth
// starts at 0, on the meridian, and altitude at -65, to the west of it; both start at declination
// 0.
void DriftToolWin::LoadSlewTarget(double *ra, double *dec)
{
    bool az = m_adjustMode == ADJUST_AZIMUTH;
    *ra = pConfig->Global.GetDouble(az ? "/DriftTool/Az/SlewRAOfs" : "/DriftTool/Alt/SlewRAOfs", az ? 0.0 : -65.0);
    *dec = pConfig->Global.GetDouble(az ? "/DriftTool/Az/SlewDec" : "/DriftTool/Alt/SlewDec", 0.0);
}

void DriftToolWin::SaveSlewTarget(double ra, double dec)
{
    bool az = m_adjustMode == ADJUST_AZIMUTH;
    pConfig->Global.SetDouble(az ? "/DriftTool/Az/SlewRAOfs" : "/DriftTool/Alt/SlewRAOfs", ra);
    pConfig->Global.SetDouble(az ? "/DriftTool/Az/SlewDec" : "/DriftTool/Alt/SlewDec", dec);
}

// Fills the window for the current axis: target, title, picture, instructions and notes. It leaves
// m_step alone, so OnModeButton resets the step itself.
void DriftToolWin::ApplyAdjustMode()
{
    double ra = 0.0, dec = 0.0;
    LoadSlewTarget(&ra, &dec);
    // Stored values may have decimals but the fields hold whole degrees: ceil makes 12.2 into 13
    // and -65.5 into -65.
    m_raSlew->SetValue(static_cast<int>(std::ceil(ra)));
    m_decSlew->SetValue(static_cast<int>(std::ceil(dec)));

    if (m_adjustMode == ADJUST_AZIMUTH)
    {
        SetTitle(_("Drift Align - Azimuth Adjustment"));
        m_bmp->SetBitmap(*m_azArrowBmp);
        m_instructions->SetLabel(Instructions(ADJUST_AZIMUTH));
        m_notesLabel->SetLabel(_("Azimuth adjustment notes"));
        m_notes->ChangeValue(pConfig->Profile.GetString("/DriftTool/Az/Notes", wxEmptyString));
        m_phaseBtn->SetLabel(_("> Altitude"));
    }
    else
    {
        SetTitle(_("Drift Align - Altitude Adjustment"));
        m_bmp->SetBitmap(*m_altArrowBmp);
        m_instructions->SetLabel(Instructions(ADJUST_ALTITUDE));
        m_notesLabel->SetLabel(_("Altitude adjustment notes"));
        m_notes->ChangeValue(pConfig->Profile.GetString("/DriftTool/Alt/Notes", wxEmptyString));
        m_phaseBtn->SetLabel(_("< Azimuth"));
    }
}

void DriftToolWin::EnableSlewInputs(bool enable)
{
    m_raSlew->Enable(enable);
    m_decSlew->Enable(enable);
    m_saveCoords->Enable(enable);
    // A running slew keeps its button off even when a step enables the other inputs.
    m_slew->Enable(enable && !m_slewInProgress);
}

// Undoes what STEP_ADJUST did to the camera; without a camera now or at opening it does nothing.
void DriftToolWin::RestoreSubframes()
{
    // The camera that was there at opening; another one keeps its own setting.
    if (pCamera && m_haveCamera)
        pCamera->UseSubframes = m_savedUseSubframes;
}

// Brings controls, camera and frame into line with m_step. It runs after a button press and again
// on tool-state notices, so a pass has to tolerate being repeated. A drift that cannot start
// changes m_step to idle and falls through to the last section, which shows the reason.
void DriftToolWin::ApplyStep()
{
    wxString message;
    Guider *guider = FrameGuider();

    if (m_step == STEP_DRIFT)
    {
        m_drift->Enable(false);
        m_adjust->Enable(true);
        EnableSlewInputs(false);
        RestoreSubframes();

        // A drift under way is left alone by later notices; otherwise the graph would be cleared
        // again and its data lost.
        if (m_driftRunning)
            return;

        if (!pCamera || !pCamera->Connected || !pMount || !pMount->IsConnected() || !guider)
        {
            message = _("Please connect a camera and a mount");
            m_step = STEP_IDLE;
        }
        else if (!pMount->IsCalibrated())
        {
            message = _("Please calibrate before starting drift alignment");
            m_step = STEP_IDLE;
        }
        else if (!pFrame->CaptureActive)
        {
            // From here on one command per pass: looping, then a star, then guiding. The return
            // waits for the notice that the state has changed.
            SetStatus(_("Start Looping..."));
            FrameCommand(BUTTON_LOOP);
            return;
        }
        else
        {
            switch (guider->GetState())
            {
            case STATE_UNINITIALIZED:
            case STATE_SELECTING:
            case STATE_CALIBRATED:
                SetStatus(_("Auto-selecting a star"));
                FrameCommand(MENU_AUTOSTAR);
                break;
            case STATE_SELECTED:
                SetStatus(_("Start guiding..."));
                FrameCommand(BUTTON_GUIDE);
                break;
            // Calibration is left to finish; nothing is issued until the guider reports another
            // state.
            case STATE_CALIBRATING_PRIMARY:
            case STATE_CALIBRATING_SECONDARY:
                break;
            case STATE_GUIDING:
                // With Dec corrections suspended the star is free to drift. The suspension lasts
                // through repeated drifts and adjustments until closing ends it, and the flag
                // prevents a second one.
                if (!m_decGuidingSuspended)
                {
                    pMount->SuspendDecGuiding();
                    m_decGuidingSuspended = true;
                }
                SetStatus(_("Drifting... click Adjust when done drifting"));
                if (GraphLogWindow *graph = Graph())
                {
                    // Starting empty, the trend lines describe this drift and not the earlier
                    // points.
                    graph->ClearData();
                    graph->EnableTrendLines(true);
                }
                m_driftRunning = true;
                break;
            case STATE_STOP:
                break;
            }
            return;
        }
    }

    if (m_step == STEP_ADJUST)
    {
        m_drift->Enable(true);
        m_adjust->Enable(false);
        m_driftRunning = false;
        EnableSlewInputs(m_mountCanSlew);
        SetStatus(m_adjustMode == ADJUST_AZIMUTH ? _("Adjust azimuth, click Drift when done")
                                                 : _("Adjust altitude, click Drift when done"));
        // Full frames while the mount is moved, so the star is not lost.
        if (pCamera)
            pCamera->UseSubframes = false;
        // GuidingNow also proves that guider is not null. The frame is sent back to looping, and
        // the lock position moves to where the star is now.
        if (GuidingNow())
        {
            FrameCommand(BUTTON_LOOP);
            guider->SetLockPosition(guider->CurrentPosition());
            if (GraphLogWindow *graph = Graph())
                graph->Refresh();
        }
        return;
    }

    // STEP_IDLE, also after a drift that could not start.
    m_drift->Enable(true);
    m_adjust->Enable(true);
    m_driftRunning = false;
    EnableSlewInputs(m_mountCanSlew);
    // An empty message clears the bar; there is text when a drift could not start.
    SetStatus(message);
    RestoreSubframes();
    // Also reached on notices: guiding begun while the tool is idle is turned back to looping.
    if (GuidingNow())
        FrameCommand(BUTTON_LOOP);
}

void DriftToolWin::OnDriftButton(wxCommandEvent &)
{
    m_step = STEP_DRIFT;
    ApplyStep();
}

void DriftToolWin::OnAdjustButton(wxCommandEvent &)
{
    m_step = STEP_ADJUST;
    ApplyStep();
}

void DriftToolWin::OnModeButton(wxCommandEvent &)
{
    m_adjustMode = m_adjustMode == ADJUST_AZIMUTH ? ADJUST_ALTITUDE : ADJUST_AZIMUTH;
    ApplyAdjustMode();
    if (m_step != STEP_IDLE)
    {
        m_step = STEP_IDLE;
        ApplyStep();
    }
}

void DriftToolWin::OnToolStateNotify(wxCommandEvent &)
{
    ApplyStep();
}

void DriftToolWin::RefreshPointing()
{
    if (!pMount || !pPointingSource)
        return;
    double ra = 0.0, dec = 0.0, st = 0.0;
    // True means failure; the fields and the correction then keep their last values.
    if (pPointingSource->GetCoordinates(&ra, &dec, &st))
        return;
    double offset = DriftMeridianOffset(ra, st);
    m_raCurrent->SetValue(wxString::Format("%+.f", offset));
    m_decCurrent->SetValue(wxString::Format("%+.f", dec));

    Guider *guider = FrameGuider();
    if (m_siteKnown && guider)
    {
        double factor = m_adjustMode == ADJUST_AZIMUTH ? DriftAzimuthCorrection(m_siteLatitude, dec)
                                                       : DriftAltitudeCorrection(dec, offset);
        guider->SetPolarAlignCircleCorrection(factor);
    }
}

void DriftToolWin::OnPollTimer(wxTimerEvent &)
{
    RefreshPointing();
    // The end of a slew is noticed here, so the button may stay off about 1.5 s longer than the
    // mount moves. A source that has gone counts as finished.
    if (m_slewInProgress && (!pPointingSource || !pPointingSource->Slewing()))
    {
        m_slew->Enable(true);
        m_slewInProgress = false;
        GetStatusBar()->PopStatusText(0);
    }
}

void DriftToolWin::OnSlewButton(wxCommandEvent &)
{
    double raOffset = m_raSlew->GetValue();
    double decTarget = m_decSlew->GetValue();
    double ra = 0.0, dec = 0.0, st = 0.0;
    // The sidereal time read here turns the offset into a right ascension; without it no slew is
    // tried.
    if (!pPointingSource || pPointingSource->GetCoordinates(&ra, &dec, &st))
    {
        Debug.AddLine("Drift tool: slew failed to get scope coordinates");
        return;
    }
    wxBusyCursor busy;
    double slewRA = DriftSlewTargetRA(raOffset, st);
    Debug.AddLine("Drift tool slew from ra %.2f, dec %.1f to ra %.2f, dec %.1f", ra, dec, slewRA, decTarget);
    m_slewInProgress = true;
    m_slew->Enable(false);
    GetStatusBar()->PushStatusText(_("Slewing ..."), 0);
    // True means failure: the status text and the flag are undone at once instead of being left to
    // the timer.
    if (pPointingSource->SlewToCoordinates(slewRA, decTarget))
    {
        GetStatusBar()->PopStatusText(0);
        m_slewInProgress = false;
        m_slew->Enable(true);
        Debug.AddLine("Drift tool: slew failed");
    }
    // Stored after a failed slew too, so the target asked for comes back next time.
    SaveSlewTarget(raOffset, decTarget);
}

void DriftToolWin::OnSaveButton(wxCommandEvent &)
{
    SaveSlewTarget(m_raSlew->GetValue(), m_decSlew->GetValue());
    SetStatus(_("Coordinates saved."));
}

void DriftToolWin::OnNotesChanged(wxCommandEvent &)
{
    pConfig->Profile.SetString(m_adjustMode == ADJUST_ALTITUDE ? "/DriftTool/Alt/Notes" : "/DriftTool/Az/Notes",
                               m_notes->GetValue());
}

void DriftToolWin::OnCloseWindow(wxCloseEvent &evt)
{
    Debug.AddLine("Close DriftTool");

    if (m_decGuidingSuspended)
    {
        // The mount the tool suspended may have gone with an equipment change.
        if (pMount)
            pMount->RestoreDecGuiding();
        if (GraphLogWindow *graph = Graph())
            graph->EnableTrendLines(false);
        m_decGuidingSuspended = false;
    }

    GraphLogWindow *graph = Graph();
    // The graph's present length and height become the tool's stored ones before the old values
    // overwrite them.
    if (graph && m_graphSaved)
    {
        graph->SetUnits(m_savedGraphUnits);
        pConfig->Global.SetInt("/DriftTool/GraphLength", int(graph->GetLength()));
        graph->SetLength(unsigned(m_savedGraphLength));
        pConfig->Global.SetInt("/DriftTool/GraphHeight", int(graph->GetHeight()));
        graph->SetHeight(unsigned(m_savedGraphHeight));
        graph->Refresh();
    }

    if (m_savedStickyLock)
    {
        if (Guider *guider = FrameGuider())
            guider->SetLockPosIsSticky(true);
        CheckStickyMenuItem(true);
    }

    RestoreSubframes();

    wxPoint pos = GetPosition();
    pConfig->Global.SetInt("/DriftTool/pos.x", pos.x);
    pConfig->Global.SetInt("/DriftTool/pos.y", pos.y);

    // Back to the neutral factor, the one the correction functions also fall back on.
    if (Guider *guider = FrameGuider())
        guider->SetPolarAlignCircleCorrection(1.0);

    // Skipping lets the default handling go on and destroy the window, which runs the destructor.
    evt.Skip();
}

wxWindow *CreateDriftToolWindow()
{
    // A pixel scale of exactly 1.0 is taken to mean that focal length and pixel size are not set.
    // Null is returned when the user declines, so callers have to expect it.
    if (pFrame && pFrame->GetPixelScale() == 1.0)
    {
        bool confirmed = ConfirmDialog::Confirm(
            _("The Drift Align tool is most effective when QOR2 knows your guide\nscope focal length and camera "
              "pixel size.\n\nEnter your guide scope focal length on the Global tab in the Brain.\nEnter your "
              "camera pixel size on the Camera tab in the Brain.\n\nWould you like to run the drift tool anyway?"),
            "/drift_tool_without_pixscale", _("Confirm"));
        if (!confirmed)
            return nullptr;
    }
    return new DriftToolWin();
}

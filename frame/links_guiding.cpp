// The main frame's answers to what the guider asks of it (the defaults of `GuiderFrameLink`),
// and the frame's guider for the state clients see. Without a frame the moves are only
// logged, status goes to the debug log and alerts to the alert handler.
#include <wx/datetime.h>
#include <wx/menu.h>

#include "core/clock.h"
#include "core/confirm_dialog.h"
#include "core/debuglog.h"
#include "core/guidinglog.h"
#include "core/host_alert.h"
#include "frame/graph.h"
#include "frame/myframe.h"
#include "frame/star_profile.h"
#include "guiding/guider.h"
#include "guiding/guider_links.h"

namespace {

// Tells a tool window to reload what it shows (the frame is the event's source).
void NotifyTool(wxWindow *tool)
{
    // The frame is tested as well as the tool because the event below takes both its id and its
    // source from it; a tool window that is not built arrives here as null and is skipped.
    if (!pFrame || !tool)
        return;
    wxCommandEvent evt(TOOL_STATE_NOTIFY_EVENT, pFrame->GetId());
    evt.SetEventObject(pFrame);
    // Posting queues a copy of the event, so the local one may go out of scope. The tool reloads
    // when its event loop gets to it, not before this call returns.
    wxPostEvent(tool, evt);
}

} // namespace

void GuiderFrameLink::SchedulePrimaryMove(Mount *mount, const Point &vector, bool normalMove)
{
    if (pFrame)
    {
        pFrame->SchedulePrimaryMove(mount, vector, normalMove);
        return;
    }
    // Without a frame the move is dropped, not kept for later. Only the mount's address is
    // printed, so the pointer is not dereferenced on this path.
    Debug.AddLine("no frame to schedule the guide move of %p (%.2f, %.2f)", static_cast<void *>(mount), vector.X,
                  vector.Y);
}

void GuiderFrameLink::RefreshButtonStates()
{
    if (pFrame)
        pFrame->RefreshButtonStates();
}

void GuiderFrameLink::AdjustAutoExposure(double snr)
{
    if (pFrame)
        pFrame->AdjustAutoExposure(snr);
}

void GuiderFrameLink::SetStatusText(const wxString &text, int field)
{
    if (pFrame)
        pFrame->SetStatusText(text, field);
    else
        Debug.AddLine("Status Line %d: %s", field, text);
}

void GuiderFrameLink::Alert(const wxString &text, int iconFlags)
{
    if (pFrame)
        pFrame->Alert(text, iconFlags);
    else
        qor::RaiseAlert(text, iconFlags);
}

bool GuiderFrameLink::CaptureActive()
{
    return pFrame && pFrame->CaptureActive;
}

int GuiderFrameLink::FrameCounter()
{
    return pFrame ? pFrame->m_frameNumber : 0;
}

void GuiderFrameLink::GuidingStarted()
{
    if (!pFrame)
        return;
    // The milliseconds count from the Unix epoch. MyFrame::TimeSinceGuidingStarted() subtracts
    // this time from the present one: a start at 10000 ms read at 12500 ms gives 2.5 s.
    pFrame->m_guidingStartTime = wxDateTime(wxLongLong(qor::Clock().WallMs()));
    // FrameCounter() here and FrameNumber() in the mount and server links read this same field, so
    // they all see the restart.
    pFrame->m_frameNumber = 0;
}

int GuiderFrameLink::StarFindMode()
{
    return pFrame ? pFrame->GetStarFindMode() : 0;
}

int GuiderFrameLink::ExposureDuration()
{
    return pFrame ? pFrame->EffectiveExposureDuration() : 0;
}

void GuiderFrameLink::ResetAutoExposure()
{
    if (pFrame)
        pFrame->ResetAutoExposure();
}

double GuiderFrameLink::PixelScale()
{
    // 1.0 is also what the frame answers while the pixel size or the focal length is unknown, so
    // callers cannot tell that case from having no frame.
    return pFrame ? pFrame->GetPixelScale() : 1.0;
}

double GuiderFrameLink::DisplayGamma()
{
    return pFrame ? pFrame->GetDisplayGamma() : 1.0;
}

wxColour GuiderFrameLink::RaColor()
{
    // The guide graph's defaults while there is no graph.
    return pFrame && pFrame->pGraphWindow ? pFrame->pGraphWindow->GetRaOrDxColor() : wxColour(100, 100, 255);
}

wxColour GuiderFrameLink::DecColor()
{
    return pFrame && pFrame->pGraphWindow ? pFrame->pGraphWindow->GetDecOrDyColor() : wxColour(255, 0, 0);
}

void GuiderFrameLink::UpdateStarProfile(const usImage &frame, const Point &star)
{
    // The star is tested before its coordinates are narrowed to float, so an invalid position does
    // not reach the profile window, which keeps what it had.
    if (pFrame && pFrame->pStarProfileWindow && star.IsValid())
        pFrame->pStarProfileWindow->UpdateData(&frame, float(star.X), float(star.Y));
}

void GuiderFrameLink::RecordStarLost(const FrameDroppedInfo &info)
{
    if (pFrame && pFrame->pGraphWindow)
        pFrame->pGraphWindow->RecordStarLost(info);
}

bool GuiderFrameLink::StarImageLogging()
{
    return pFrame && pFrame->GetStarImageLogging();
}

int GuiderFrameLink::LoggedImageFormat()
{
    return pFrame ? pFrame->GetLoggedImageFormat() : 0;
}

int GuiderFrameLink::LastLoggedImageFrame()
{
    return pFrame ? pFrame->m_lastLoggedImageFrame : 0;
}

// Without a frame the number is not kept anywhere, and LastLoggedImageFrame() goes on answering 0.
void GuiderFrameLink::SetLastLoggedImageFrame(int frame)
{
    if (pFrame)
        pFrame->m_lastLoggedImageFrame = frame;
}

wxString GuiderFrameLink::LogDir()
{
    return GuideLog.GetLogDir();
}

void GuiderFrameLink::CheckShowBookmarks()
{
    // The item is looked up first because wxWidgets asserts when asked to check an id the menu bar
    // does not hold.
    if (pFrame && pFrame->GetMenuBar() && pFrame->GetMenuBar()->FindItem(MENU_SHOW_BOOKMARKS))
        pFrame->GetMenuBar()->Check(MENU_SHOW_BOOKMARKS, true);
}

void GuiderFrameLink::UpdateNudgeLockControls()
{
    // This test guards only the read of the dialog pointer; NotifyTool() itself deals with a
    // dialog that is not open.
    if (pFrame)
        NotifyTool(pFrame->pNudgeLockDialog);
}

void GuiderFrameLink::UpdateCometToolControls()
{
    if (pFrame)
        NotifyTool(pFrame->pCometTool);
}

bool GuiderFrameLink::Confirm(const wxString &prompt, const wxString &configKey, const wxString &title)
{
    return ConfirmDialog::Confirm(prompt, configKey, title);
}

Guider *guiderlinks::FrameGuider()
{
    return pFrame ? pFrame->pGuider : nullptr;
}

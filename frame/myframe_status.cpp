// The main frame's alert bar and status bar. Alert, AlertWithButton and SetStatusText may be
// called from any thread: off the GUI thread they only queue a thread event to the frame.
#include <atomic>

#include <wx/infobar.h>
#include <wx/statusbr.h>
#include <wx/textwrapper.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "frame/myframe.h"
#include "frame/statistics.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "server/event_server.h"

namespace {

// The frame that core code's alerts go to; set while a frame has installed its handler.
std::atomic<MyFrame *> s_alertFrame{nullptr};

class StringWrapper : public wxTextWrapper
{
public:
    StringWrapper(wxWindow *win, const wxString &text, int width) { Wrap(win, text, width); }
    const wxString &Result() const { return m_wrapped; }

protected:
    void OnOutputLine(const wxString &line) override { m_wrapped += line; }
    void OnNewLine() override { m_wrapped += "\n"; }

private:
    wxString m_wrapped;
};

} // namespace

wxString WrapText(wxWindow *win, const wxString &text, int width)
{
    return StringWrapper(win, text, width).Result();
}

void MyFrame::InstallAlertHandler()
{
    s_alertFrame = this;
    m_previousAlertHandler = qor::SetAlertHandler(&MyFrame::AlertFromCore);
}

void MyFrame::RemoveAlertHandler()
{
    MyFrame *self = this;
    if (s_alertFrame.compare_exchange_strong(self, nullptr))
        qor::SetAlertHandler(m_previousAlertHandler);
}

int MyFrame::GuiderDisplayWidth() const
{
    return pGuider ? pGuider->GetSize().GetWidth() : 0;
}

void MyFrame::AlertFromCore(const wxString &msg, int iconFlags)
{
    if (MyFrame *frame = s_alertFrame.load())
        frame->Alert(msg, iconFlags);
    else
        Debug.Write("Alert: " + msg + "\n");
}

void MyFrame::Alert(const wxString &msg, int flags)
{
    AlertWithButton(msg, wxEmptyString, nullptr, 0, flags);
}

void MyFrame::AlertWithButton(const wxString &msg, const wxString &buttonLabel, alert_fn *fn, long arg, int flags)
{
    if (!wxThread::IsMain())
    {
        wxThreadEvent *evt = new wxThreadEvent(wxEVT_THREAD, ALERT_THREAD_EVENT_ID);
        evt->SetPayload<AlertParams *>(new AlertParams{msg.Clone(), buttonLabel.Clone(), flags, fn, arg});
        wxQueueEvent(this, evt);
        return;
    }
    AlertParams params{msg, buttonLabel, flags, fn, arg};
    ShowAlert(params);
}

void MyFrame::OnAlertEvent(wxThreadEvent &evt)
{
    AlertParams *params = evt.GetPayload<AlertParams *>();
    ShowAlert(*params);
    delete params;
}

void MyFrame::ShowAlert(const AlertParams &params)
{
    Debug.Write("Alert: " + params.msg + "\n");

    // A new alert replaces the shown one; the replaced alert's action is forgotten.
    m_alertCallback = params.fn;
    m_alertArg = params.arg;

    // Only buttons the bar holds can be taken away (the first alert has none).
    if (m_infoBar->HasButtonId(BUTTON_ALERT_ACTION))
        m_infoBar->RemoveButton(BUTTON_ALERT_ACTION);
    if (m_infoBar->HasButtonId(BUTTON_ALERT_CLOSE))
        m_infoBar->RemoveButton(BUTTON_ALERT_CLOSE);

    if (params.fn)
    {
        m_infoBar->AddButton(BUTTON_ALERT_ACTION, params.buttonLabel);
        m_infoBar->AddButton(BUTTON_ALERT_CLOSE, _("Close"));
    }

    m_alertMessage = params.msg;
    m_alertFlags = params.flags;
    LayoutAlert(true);

    EvtServer.NotifyAlert(params.msg, params.flags);
}

int MyFrame::AlertWrapWidth() const
{
    // No guider means no wrapping.
    int guiderWidth = GuiderDisplayWidth();
    if (!guiderWidth)
        return 0;
    int buttonSpace = m_infoBar->HasButtonId(BUTTON_ALERT_ACTION) ? 280 : 80;
    return std::max(100, guiderWidth - buttonSpace);
}

void MyFrame::LayoutAlert(bool newAlert)
{
    m_alertLayoutPending = false;
    // A dismissed alert stays dismissed.
    if (!m_infoBar || (!newAlert && !m_infoBar->IsShown()))
        return;
    int width = AlertWrapWidth();
    wxString text = width ? WrapText(m_infoBar, m_alertMessage, width) : m_alertMessage;
    if (!newAlert && text == m_alertWrapped)
        return;
    m_alertWrapped = text;
    m_infoBar->ShowMessage(text, m_alertFlags);
    // The bar resizes its parent only when it appears: a message that replaces a shown one,
    // or the same one wrapped again, needs the panel laid out again, or its lines and buttons
    // keep the old bar's height.
    if (m_guiderPanel)
        m_guiderPanel->Layout();
}

void MyFrame::OnAlertAreaSize(wxSizeEvent &evt)
{
    evt.Skip();
    // Once the sizes have settled: the guider is resized while its panel is being laid out.
    if (!m_alertLayoutPending && m_infoBar && m_infoBar->IsShown())
    {
        m_alertLayoutPending = true;
        CallAfter(&MyFrame::LayoutAlert, false);
    }
}

void MyFrame::OnInfoBarButton(wxCommandEvent &evt)
{
    if (evt.GetId() == BUTTON_ALERT_ACTION && m_alertCallback)
        m_alertCallback(m_alertArg);
    m_infoBar->Dismiss();
}

void MyFrame::SetStatusText(const wxString &text, int number)
{
    Debug.AddLine("Status Line %d: %s", number, text);

    // Field 1 always goes through the queue so its clearing timer starts when it is shown.
    if (!wxThread::IsMain() || number == 1)
    {
        wxThreadEvent *evt = new wxThreadEvent(wxEVT_THREAD, STATUS_TEXT_THREAD_EVENT_ID);
        evt->SetString(text.Clone());
        evt->SetInt(number);
        wxQueueEvent(this, evt);
        return;
    }
    wxFrame::SetStatusText(text, number);
}

void MyFrame::OnStatusTextEvent(wxThreadEvent &evt)
{
    int field = evt.GetInt();
    wxFrame::SetStatusText(evt.GetString(), field);
    if (field == 1)
        m_statusTimer.StartOnce(2500);
}

void MyFrame::OnStatusFieldTimer(wxTimerEvent &)
{
    wxFrame::SetStatusText(wxEmptyString, 1);
}

void MyFrame::SetupStatusBar()
{
    const int fieldCount = 6;
    wxStatusBar *statusBar = CreateStatusBar(fieldCount, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");

    // The bar draws a field's text inside the field's borders and a margin of its own on each
    // side, so a short text needs more than a fifth on top; and the size grip is drawn over
    // the end of the last field.
    const int textMargin = 2;
    const int padding = 2 * statusBar->GetBorderX() + 2 * textMargin;
    auto fixedWidth = [statusBar, padding](const wxString &text) {
        int w, h;
        statusBar->GetTextExtent(text, &w, &h);
        return std::max(w * 120 / 100, w + padding);
    };
    // The grip is a square as high as the bar.
    const int gripWidth = statusBar->HasFlag(wxSTB_SIZEGRIP)
                              ? std::max(statusBar->GetSize().GetHeight(), statusBar->GetBestSize().GetHeight())
                              : 0;
    int widths[fieldCount] = {
        -3,
        -5,
        fixedWidth(_("Camera")),
        fixedWidth(_("Mount")),
        fixedWidth(_("AO")),
        std::max(fixedWidth(_("Cal +")), fixedWidth(_("No cal"))) + gripWidth,
    };
    statusBar->SetStatusWidths(fieldCount, widths);
    RefreshCalibrationField();
}

void MyFrame::RefreshCalibrationField()
{
    bool calibrated = pMount || pSecondaryMount;
    bool adjusted = false;
    for (Mount *mount : {pMount, pSecondaryMount})
    {
        if (!mount)
            continue;
        if (!mount->IsCalibrated())
            calibrated = false;
        if (mount->IsCalibrationAdjusted())
            adjusted = true;
    }

    wxString text = !calibrated ? _("No cal") : adjusted ? _("Cal +") : _("Cal");
    SetStatusText(text, 5);
    if (pStatsWindow)
        pStatsWindow->RefreshPointingCells();
}

wxString MyFrame::DarksWarningEnabledKey()
{
    return wxString::Format("/Confirm/%d/DarksWarningEnabled", pConfig->m_currentProfileId);
}

void MyFrame::SuppressDarksWarning(long)
{
    pConfig->Global.SetBoolean(DarksWarningEnabledKey(), false);
}

#include "core/message_box_proxy.h"

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "core/debuglog.h"
#include "core/main_window.h"

wxDEFINE_EVENT(MSGBOX_PROXY_REQUEST_EVENT, wxCommandEvent);

namespace {

class MessageBoxTitles : public wxModalDialogHook
{
protected:
    int Enter(wxDialog *dialog) override
    {
        auto *box = dynamic_cast<wxMessageDialogBase *>(dialog);
        if (box && box->GetCaption() == wxMessageBoxCaptionStr && wxTheApp)
        {
            // The box's window is made only after this call, and it runs the box's own event
            // loop, which handles this once the box is up. A box answered without being shown
            // has no window, and one already gone is never touched.
            wxWeakRef<wxDialog> ref(dialog);
            wxString caption = box->GetCaption();
            wxTheApp->CallAfter([ref, caption] {
                if (!ref || !ref->GetHandle())
                    return;
                // The box's own SetTitle only changes its caption: the window's is wanted.
                ref->wxTopLevelWindow::SetTitle(caption);
            });
        }
        return wxID_NONE;
    }
    void Exit(wxDialog *) override {}
};

} // namespace

void qor::InstallMessageBoxTitles()
{
    static MessageBoxTitles *s_hook = nullptr;
    if (!s_hook)
    {
        s_hook = new MessageBoxTitles;
        s_hook->Register();
    }
}

wxMessageBoxProxy::wxMessageBoxProxy()
    : m_style(0), m_parent(nullptr), m_x(wxDefaultCoord), m_y(wxDefaultCoord), m_semaphore(0, 0), m_result(0)
{
}

int wxMessageBoxProxy::wxMessageBox(const wxString &message, const wxString &caption, long style, wxWindow *parent,
                                    int x, int y)
{
    if (!wxThread::IsMain())
    {
        // Without a main window nobody could ever answer; the caller would wait for good.
        wxWindow *frame = qor::MainWindow();
        if (!frame)
        {
            Debug.AddLine("wxMessageBoxProxy(%s): no main window to show it, answering Cancel", message);
            return wxCANCEL;
        }

        m_message = message;
        m_caption = caption;
        m_style = style;
        m_parent = parent;
        m_x = x;
        m_y = y;

        wxCommandEvent evt(MSGBOX_PROXY_REQUEST_EVENT, wxID_ANY);
        evt.SetClientData(this);
        wxQueueEvent(frame, evt.Clone());

        m_semaphore.Wait();
        return m_result;
    }

    Debug.AddLine("wxMessageBoxProxy(%s)", message);
    // The framework's box, not this member of the same name.
    return ::wxMessageBox(message, caption, style, parent, x, y);
}

void wxMessageBoxProxy::ShowOnMainThread()
{
    m_result = ::wxMessageBox(m_message, m_caption, m_style, m_parent, m_x, m_y);
    m_semaphore.Post();
}

void wxMessageBoxProxy::AnswerWithoutShowing(int result)
{
    m_result = result;
    m_semaphore.Post();
}

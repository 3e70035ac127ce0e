// Message boxes from any thread. Device code runs on worker and background threads, but a
// box may only be shown on the GUI thread: off it, the request goes to the main frame and
// the caller waits for the user's answer. Cameras and mounts take this as a base.
#pragma once

#include <wx/event.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/thread.h>

class wxWindow;

// The request a worker queues to the main frame (identifier -1, client data = the proxy).
wxDECLARE_EVENT(MSGBOX_PROXY_REQUEST_EVENT, wxCommandEvent);

namespace qor {

// wxGTK gives a message box captioned with its own default ("Message") no title at all. Once
// installed (the main frame does it), every such box is given its title as it comes up.
void InstallMessageBoxTitles();

} // namespace qor

class wxMessageBoxProxy
{
public:
    wxMessageBoxProxy();

    // The framework's message box, callable from any thread; returns its answer (wxOK,
    // wxYES, wxNO, wxCANCEL). Off the GUI thread it blocks until the user has answered.
    int wxMessageBox(const wxString &message, const wxString &caption = wxMessageBoxCaptionStr,
                     long style = wxOK | wxCENTRE, wxWindow *parent = nullptr, int x = wxDefaultCoord,
                     int y = wxDefaultCoord);

    // The GUI-thread side of a request: shows the box, stores the answer, wakes the caller.
    void ShowOnMainThread();
    // Answers a request without showing it (the program is closing), waking the caller.
    void AnswerWithoutShowing(int result);

private:
    wxString m_message;
    wxString m_caption;
    long m_style;
    wxWindow *m_parent;
    int m_x;
    int m_y;
    wxSemaphore m_semaphore;
    int m_result;
};

// Background tasks: a slow call (a driver that searches for its hardware while connecting)
// runs on a short-lived thread of its own while the GUI thread waits without freezing. The
// windows are disabled meanwhile, and after 2.5 s a progress window offers Cancel.
//
// A task that ignores Cancel is never killed: it is left running and Run reports failure.
// So that nothing it uses is freed under it, a task must be owned by a std::shared_ptr when
// Run is called (std::make_shared<MyTask>(...)->Run()): the thread keeps the task alive until
// its body returns. Whatever else the body uses (the device it connects) must outlive it too;
// its owner checks IsRunning before deleting such a device.
#pragma once

#include <memory>

#include <wx/progdlg.h>
#include <wx/string.h>

class wxWindow;
class RunInBgImpl;

class RunInBg : public std::enable_shared_from_this<RunInBg>
{
public:
    // `parent` may be null: it parents the progress window and shows the wait cursor.
    RunInBg(wxWindow *parent, const wxString &title, const wxString &message);
    virtual ~RunInBg();
    RunInBg(const RunInBg &) = delete;
    RunInBg &operator=(const RunInBg &) = delete;

    // The task body, on the background thread; true means it failed. It must not touch windows.
    virtual bool Entry() = 0;
    // On the GUI thread, just before a task that did not answer Cancel is left running.
    virtual void OnCancel();
    // On the GUI thread, as soon as the user presses Cancel: a body that can be interrupted
    // (an exposure waiting on its interrupt word) is told here.
    virtual void OnCancelRequested();

    // GUI thread, once per object. True when the task failed, or was cancelled and left running.
    bool Run();
    // True while the body has not returned (after Run, only for a task left running).
    bool IsRunning() const;
    // How many task bodies, of any task, have not returned yet: while any has, a device it may
    // be connecting must not be freed.
    static int RunningTasks();

    wxString GetErrorMsg() const;
    // Task bodies explain a failure with it before they return. Once a task has been left
    // running, the cancellation's message stands.
    void SetErrorMsg(const wxString &msg);

private:
    RunInBgImpl *m_pImpl;
};

// The pulsed progress window with Cancel shown while a task runs long.
class ProgressWindow : public wxProgressDialog
{
public:
    ProgressWindow(const wxString &title, const wxString &message, int maximum, wxWindow *parent);
};

class ConnectCameraInBg : public RunInBg
{
public:
    explicit ConnectCameraInBg(wxWindow *parent);
};

class ConnectMountInBg : public RunInBg
{
public:
    explicit ConnectMountInBg(wxWindow *parent);
};

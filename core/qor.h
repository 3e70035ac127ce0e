// The application object: start-up (command line, one copy per instance number, settings,
// debug log, locale, profile, main frame) and shut-down.
#pragma once

#include <wx/app.h>
#include <wx/intl.h>

class wxCmdLineParser;
class wxSingleInstanceChecker;

#define APPNAME "QOR2 Guiding"
#define QOR_VERSION "2.4.0"

class QorApp : public wxApp
{
public:
    // Instance numbers run 1..100: each number owns its own settings, lock and server ports,
    // and anything else would let two copies share one settings store.
    static const long MIN_INSTANCE = 1;
    static const long MAX_INSTANCE = 100;

    QorApp();
    ~QorApp() override;

    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser &parser) override;
    bool OnCmdLineParsed(wxCmdLineParser &parser) override;

    // Yielding belongs to the GUI thread; from any other thread these do nothing.
    bool SafeYield(wxWindow *win, bool onlyIfNeeded) override;
    bool SafeYieldFor(wxWindow *win, long eventsToProcess) override;

    long GetInstanceNumber() const { return m_instanceNumber; }
    bool ResetRequested() const { return m_resetConfig; }

private:
    void InstallLogTargets();

    wxSingleInstanceChecker *m_instanceChecker;
    long m_instanceNumber;
    bool m_resetConfig;
    wxLocale m_locale;
};

wxDECLARE_APP(QorApp);

namespace qor {

// The folder that holds the single-instance lock: the user's runtime folder, else the
// settings folder.
wxString InstanceLockDir();

// The four lines that open every debug log: program version, then the wx, cfitsio and
// OpenCV versions this program actually runs with.
void WriteVersionLines();

// Formats a wx assertion for the debug log (the program never shows wx's assertion dialog).
void WxAssertToDebugLog(const wxString &file, int line, const wxString &func, const wxString &cond,
                        const wxString &msg);

// The first run of a new settings store (or a start after -R): the equipment dialog's
// new-profile wizard. Nothing happens when the store is not new.
void RunFirstRunPath();

// SIGTERM closes the main frame the orderly way, whatever modal dialogs are open; false puts
// back the dialogs' watch (the signal handler stays).
void WatchForTerminateSignal(bool watch);

// Closes the main frame the orderly way. A modal dialog's loop may be on the stack: the
// innermost one is cancelled first and the close tried again once its loop has returned.
void CloseFrameOrderly();

} // namespace qor

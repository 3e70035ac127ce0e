#include "core/qor.h"

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include <fitsio.h>
#include <gtk/gtk.h>
#include <opencv2/core/utility.hpp>

#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/globals.h"
#include "core/paths.h"
#include "core/qor_assert.h"
#include "frame/myframe.h"
#include "platform/com_init.h"
#include "tools/gear_dialog.h"
#include "server/controller.h"

namespace {

// Asks the main frame to close the orderly way (settings saved, workers ended). The close
// runs as a later event of its own: run inside wx's signal callback, the frame's deferred
// deletion never happens and the program would not end.
void OnTerminateSignal(int)
{
    wxTheApp->CallAfter(&qor::CloseFrameOrderly);
}

// C numbers everywhere: a '.' decimal mark whatever the user's language.
void ForceCNumericLocale()
{
    if (!setlocale(LC_NUMERIC, "C"))
        Debug.AddLine("setlocale(LC_NUMERIC, \"C\") failed");
}

// The dialogs whose modal loops are running, innermost last. Only the innermost loop can
// be ended, so an orderly close has to know which one that is.
class ModalDialogTracker : public wxModalDialogHook
{
public:
    wxDialog *Innermost() const { return m_open.empty() ? nullptr : m_open.back(); }
    void Install()
    {
        if (!m_installed)
            Register();
        m_installed = true;
    }
    void Uninstall()
    {
        if (m_installed)
            Unregister();
        m_installed = false;
    }

protected:
    int Enter(wxDialog *dialog) override
    {
        Debug.AddLine("modal dialog shown: %s", dialog->GetClassInfo()->GetClassName());
        m_open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog *dialog) override
    {
        auto it = std::find(m_open.rbegin(), m_open.rend(), dialog);
        if (it != m_open.rend())
            m_open.erase(std::next(it).base());
        // The loop has returned now; the close goes on from the loop below it.
        if (closePending)
            wxTheApp->CallAfter(&qor::CloseFrameOrderly);
    }

public:
    // A close waits for a modal loop to end.
    bool closePending = false;

private:
    std::vector<wxDialog *> m_open;
    bool m_installed = false;
};

ModalDialogTracker s_modalDialogs;

// Ends the loop of a dialog shown modally, whichever loop that is: a dialog of ours runs the
// framework's, and EndModal ends it; the toolkit's own message box runs GTK's, which ends
// only when the box is answered.
void CancelModalLoop(wxDialog *dialog)
{
    if (dialog->IsModal())
    {
        dialog->EndModal(wxID_CANCEL);
        return;
    }
    GtkWidget *widget = static_cast<GtkWidget *>(dialog->GetHandle());
    if (widget && GTK_IS_DIALOG(widget))
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    else
        Debug.AddLine("an orderly close waits for a dialog it cannot end");
}

} // namespace

namespace qor {

wxString InstanceLockDir()
{
    wxString runtime;
    if (wxGetEnv("XDG_RUNTIME_DIR", &runtime) && !runtime.empty() && wxFileName::DirExists(runtime))
        return runtime;
    wxString dir = wxStandardPaths::Get().GetUserConfigDir();
    MakeDirs(dir);
    return dir;
}

void WriteVersionLines()
{
    float fitsVersion = 0.0f;
    fits_get_version(&fitsVersion);
    Debug.AddLine("QOR2 version %s begins execution with:", QOR_VERSION);
    Debug.AddLine("   %s", wxGetLibraryVersionInfo().GetVersionString());
    Debug.AddLine("   cfitsio %.2lf", static_cast<double>(fitsVersion));
    Debug.AddLine("   opencv %s", wxString(cv::getVersionString()));
}

void WxAssertToDebugLog(const wxString &file, int line, const wxString &func, const wxString &cond,
                        const wxString &msg)
{
    Debug.AddLine("wx assertion failed: %s:%d in %s(): %s %s", file, line, func, cond, msg);
}

void RunFirstRunPath()
{
    if (pConfig && pConfig->m_isNewConfig && pFrame && pFrame->pEquipmentDialog)
        pFrame->pEquipmentDialog->ShowProfileWizard();
}

void WatchForTerminateSignal(bool watch)
{
    if (!watch)
    {
        s_modalDialogs.Uninstall();
        return;
    }
    s_modalDialogs.Install();
    wxTheApp->SetSignalHandler(SIGTERM, &OnTerminateSignal);
}

void CloseFrameOrderly()
{
    wxDialog *innermost = s_modalDialogs.Innermost();
    if (innermost)
    {
        // Only the innermost modal loop can end, and the frame may not be destroyed under it:
        // the close is taken up again when the loop has returned.
        s_modalDialogs.closePending = true;
        CancelModalLoop(innermost);
        return;
    }
    s_modalDialogs.closePending = false;
    if (pFrame)
        pFrame->Close(true);
}

} // namespace qor

QorApp::QorApp() : m_instanceChecker(nullptr), m_instanceNumber(1), m_resetConfig(false)
{
    // No framework dialog may ever block the program, from the first moment on.
    wxSetAssertHandler(&qor::WxAssertToDebugLog);
}

void QorApp::InstallLogTargets()
{
    // The framework puts its GUI log target in place while it initialises, so ours goes in
    // once the application runs; the same for the assertion handler.
    delete wxLog::SetActiveTarget(new DebugLogTarget);
    wxSetAssertHandler(&qor::WxAssertToDebugLog);
}

QorApp::~QorApp()
{
    delete m_instanceChecker;
}

void QorApp::OnInitCmdLine(wxCmdLineParser &parser)
{
    static const wxCmdLineEntryDesc cmdLineDesc[] = {
        {wxCMD_LINE_OPTION, "i", "instanceNumber", "sets the QOR2 instance number (default = 1)",
         wxCMD_LINE_VAL_NUMBER, 0},
        {wxCMD_LINE_SWITCH, "R", "Reset", "Reset all QOR2 settings to default values", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    parser.SetDesc(cmdLineDesc);
    parser.SetSwitchChars("-");
}

bool QorApp::OnCmdLineParsed(wxCmdLineParser &parser)
{
    long n;
    if (parser.Found("i", &n))
    {
        if (n < MIN_INSTANCE || n > MAX_INSTANCE)
        {
            wxMessageOutput::Get()->Printf("The instance number must be between %ld and %ld.\n", MIN_INSTANCE,
                                           MAX_INSTANCE);
            parser.Usage();
            return false;
        }
        m_instanceNumber = n;
    }
    m_resetConfig = parser.Found("R");
    return true;
}

bool QorApp::OnInit()
{
    InstallLogTargets();
    // Numbers the first log lines carry must not take a comma from the environment's locale.
    ForceCNumericLocale();
    qor::UseXdgPaths();

    // The lock is named after the executable, as the framework knows it before we rename the
    // application for its folders.
    wxString exeName = GetAppName();

    if (!wxApp::OnInit())
        return false;

    m_instanceChecker = new wxSingleInstanceChecker;
    wxString lockName = wxString::Format("%s.%ld", exeName, m_instanceNumber);
    m_instanceChecker->Create(lockName, qor::InstanceLockDir());
    if (m_instanceChecker->IsAnotherRunning())
    {
        wxLogError(_("QOR2 instance %ld is already running. Use the -i INSTANCE_NUM command-line option to "
                     "start a different instance."),
                   m_instanceNumber);
        delete m_instanceChecker;
        m_instanceChecker = nullptr;
        return false;
    }

    SetAppName("QORGuidingV2");
    SetVendorName("Vintrelco");

    pConfig = new ConfigStore("QORGuidingV2", static_cast<int>(m_instanceNumber));

    Debug.Enable(pConfig->Global.GetBoolean("/EnableDebugLog", true));
    qor::WriteVersionLines();
    qor::RemoveLeftoverSaves();

    long hr = qor::platform::ComInitializeThread(qor::platform::ComApartment::SingleThreaded);
    Debug.AddLine("CoInitializeEx returns %x", static_cast<unsigned>(hr));

    if (m_resetConfig)
        pConfig->DeleteAll();

    wxFileTranslationsLoader::AddCatalogLookupPathPrefix("locale");
    wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(qor::JoinPath(exe.GetPath(), "locale"));
    m_locale.Init(pConfig->Global.GetInt("/wxLanguage", wxLANGUAGE_DEFAULT), wxLOCALE_LOAD_DEFAULT);
    if (!m_locale.AddCatalog("messages"))
        Debug.AddLine("locale.AddCatalog failed");
    ForceCNumericLocale();

    pConfig->InitializeProfile();

    QorController::OnAppInit();

    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxPNGHandler);

    qor::WatchForTerminateSignal(true);

    pFrame = new MyFrame(static_cast<int>(m_instanceNumber), &m_locale);
    pFrame->Show(true);

    // As the first thing the main loop does: a wizard shown from here would run before the
    // loop that watches for SIGTERM has started, and the program could not be closed.
    CallAfter(&qor::RunFirstRunPath);

    return true;
}

int QorApp::OnExit()
{
    qor::WatchForTerminateSignal(false);
    // "Reset Configuration" wipes the store last, after everything that wrote on the way out.
    if (MyFrame::TakeConfigReset() && pConfig)
        pConfig->DeleteAll();

    if (MyFrame::WorkerWasAbandoned())
    {
        // A worker that would not end may still use the devices, the settings and the log, so
        // none of them is taken down; every setting is already on disk.
        Debug.AddLine("a worker thread did not end; leaving without cleanup");
        fflush(nullptr);
        _exit(0);
    }

    QOR_ASSERT(pMount == NULL);
    QOR_ASSERT(pSecondaryMount == NULL);
    QOR_ASSERT(pCamera == NULL);

    QorController::OnAppExit();

    delete pConfig;
    pConfig = nullptr;

    delete m_instanceChecker;
    m_instanceChecker = nullptr;

    return wxApp::OnExit();
}

bool QorApp::SafeYield(wxWindow *win, bool onlyIfNeeded)
{
    if (!wxIsMainThread())
        return !onlyIfNeeded;
    return wxApp::SafeYield(win, onlyIfNeeded);
}

bool QorApp::SafeYieldFor(wxWindow *win, long eventsToProcess)
{
    if (!wxIsMainThread())
        return true;
    return wxApp::SafeYieldFor(win, eventsToProcess);
}

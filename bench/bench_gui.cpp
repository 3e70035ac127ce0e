/*
 * Starts wxWidgets by hand, once per process, and gives the benchmarks two ways to turn its event
 * loop plus a filter that times worker frames. GuiReady has to return true first, because the
 * pumps use the application object and the active loop it installs. A FrameTimer collects nothing
 * by itself: its figures grow only while a pump dispatches events.
 */
#include "bench_gui.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/globals.h"
#include "core/paths.h"
#include "core/worker_thread.h"
#include "frame/myframe.h"
#include "guiding/guider.h"

namespace qorbench {

bool GuiReady()
{
    // The static initialiser runs once, so a failure is remembered as well: later calls return
    // false without trying again.
    static bool ready = [] {
        if (!getenv("DISPLAY"))
            return false;
        static int argc = 1;
        static char name[] = "qor_bench";
        static char *argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        if (!wxEntryStart(argc, argv))
            return false;
        wxTheApp->SetAppName("QORGuidingV2");
        wxTheApp->SetVendorName("Vintrelco");
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxInitAllImageHandlers();
        // One event loop for the whole run, as the program has; without it every yield
        // would build a loop of its own.
        wxEventLoopBase::SetActive(wxTheApp->GetTraits()->CreateEventLoop());

        std::string base = "/tmp/qorbench-XXXXXX";
        if (!mkdtemp(base.data()))
            return false;
        // Set before UseXdgPaths and the ConfigStore, so that paths taken from the environment
        // after this point fall inside the new folder.
        setenv("HOME", (base + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/home/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/home/.local/share").c_str(), 1);
        qor::MakeDirs(wxString::FromUTF8(base + "/home/.config"));
        qor::UseXdgPaths();
        pConfig = new ConfigStore("QORGuidingV2", 1);
        pConfig->Global.SetBoolean("/ServerMode", false);
        const char *logDir = getenv("QOR_SOAK_LOGDIR");
        Debug.SetLogDir(logDir ? wxString::FromUTF8(logDir) : wxString::FromUTF8(base + "/logs"));
        Debug.Enable(true, true);
        return true;
    }();
    return ready;
}

void PumpFor(double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The test comes last, so PumpFor(0.0) still makes one pass; PumpUntil depends on that.
    do
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    } while (std::chrono::steady_clock::now() < end);
}

void RunLoopFor(double seconds)
{
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    wxTimer stop;
    // Run returns only once something calls Exit, here the one-shot timer: 2.5 seconds becomes
    // 2500 ms.
    stop.Bind(wxEVT_TIMER, [loop](wxTimerEvent &) { loop->Exit(); });
    stop.StartOnce(int(seconds * 1000.0));
    loop->Run();
}

FrameTimer::FrameTimer(MyFrame *frame) : m_frame(frame)
{
    wxEvtHandler::AddFilter(this);
}

FrameTimer::~FrameTimer()
{
    wxEvtHandler::RemoveFilter(this);
}

int FrameTimer::FilterEvent(wxEvent &evt)
{
    // ProcessEvent below passes the event through the filters again; without m_inside this would
    // recurse without end.
    if (m_inside || evt.GetEventType() != wxEVT_THREAD || evt.GetId() != WORKER_EXPOSE_DONE_EVENT_ID)
        return Event_Skip;
    m_inside = true;
    const auto t0 = std::chrono::steady_clock::now();
    m_frame->GetEventHandler()->ProcessEvent(evt);
    const auto t1 = std::chrono::steady_clock::now();
    m_inside = false;
    if (!m_frame->pGuider->IsLocked())
        lost++;
    starts.push_back(std::chrono::duration<double>(t0.time_since_epoch()).count());
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    // Reports the event as handled, or wx would dispatch it again and the handler would run twice
    // per frame.
    return Event_Processed;
}

} // namespace qorbench

#include "core/host_alert.h"

#include <atomic>

#include <wx/app.h>

#include "core/debuglog.h"

namespace qor {

namespace {
std::atomic<AlertHandler> s_alert{nullptr};
}

AlertHandler SetAlertHandler(AlertHandler handler)
{
    return s_alert.exchange(handler);
}

void RaiseAlert(const wxString &message, int iconFlags)
{
    if (AlertHandler h = s_alert.load())
        h(message, iconFlags);
    else
        Debug.Write("Alert: " + message + "\n");
}

void RaiseAlertLater(const wxString &message, int iconFlags)
{
    if (!wxTheApp)
    {
        RaiseAlert(message, iconFlags);
        return;
    }
    // A copy of its own, as the call may come from any thread.
    wxString text = message.Clone();
    wxTheApp->CallAfter([text, iconFlags] { RaiseAlert(text, iconFlags); });
}

} // namespace qor

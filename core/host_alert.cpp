#include "core/host_alert.h"

#include <atomic>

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

} // namespace qor

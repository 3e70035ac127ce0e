#include "core/yield.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/thread.h>

#include "core/clock.h"

namespace qor {

namespace {

// Only the GUI thread yields, so a plain flag is enough.
bool s_yielding = false;

} // namespace

bool SafeYield(bool onlyIfNeeded)
{
    if (!wxThread::IsMain())
        return !onlyIfNeeded;
    if (s_yielding || !wxTheApp)
        return false;
    // A yield that wx itself runs (outside this helper) counts as one in progress too.
    const wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    if (loop && loop->IsYielding())
        return false;
    s_yielding = true;
    bool result = wxTheApp->Yield(onlyIfNeeded);
    s_yielding = false;
    return result;
}

bool IsYielding()
{
    return wxThread::IsMain() && s_yielding;
}

bool WaitWhileYielding(const std::function<bool()> &done, int timeoutMs, int sliceMs)
{
    const int64_t start = SteadyMs();
    for (;;)
    {
        if (done())
            return true;
        if (timeoutMs >= 0 && SteadyMs() - start >= timeoutMs)
            return false;
        SafeYield();
        if (done())
            return true;
        Clock().SleepMs(sliceMs);
    }
}

} // namespace qor

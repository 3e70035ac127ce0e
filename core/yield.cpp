#include "core/yield.h"

#include <wx/app.h>
#include <wx/thread.h>

#include "core/clock.h"

namespace qor {

namespace {

// Only the GUI thread yields, so a plain flag is enough.
bool s_yielding = false;

} // namespace

bool SafeYield()
{
    if (!wxThread::IsMain() || s_yielding || !wxTheApp)
        return false;
    s_yielding = true;
    // onlyIfNeeded: wx itself also refuses when its loop is already yielding.
    wxTheApp->Yield(true);
    s_yielding = false;
    return true;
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

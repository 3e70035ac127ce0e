/*
 * Holds what camera drivers built on vendor libraries share: binding a library's entries, checking
 * the reported frame size, waiting out an exposure, polling for the frame, copying its pixels and
 * timing guide pulses. The capture waits watch the worker thread's interrupts: a terminate request
 * ends them without calling the driver, while a stop request goes through the driver's own cancel
 * function, which can decline. In the functions that do work and return bool, true means failure
 * or an abandoned capture.
 */
#include "cameras/vendor_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include "core/debuglog.h"
#include "core/clock.h"
#include "core/error_info.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

// Integer division rounds down: 50 gives 31 and 100 gives 63. Nothing is clamped, so the
// percentage has to be within 0 to 100 already.
int GainPercentTo63(int percent)
{
    return percent * 63 / 100;
}

// For a direction outside 0 to 3 the result is true and `code` keeps its old value.
bool LibraryDirection(int direction, const int (&codes)[4], int &code)
{
    if (direction < 0 || direction > 3)
        return true;
    code = codes[direction];
    return false;
}

const int GUIDE_PORT_BITS[4] = {0x40, 0x20, 0x10, 0x80};

// Counts units of 10 ms, rounded down: 125 ms gives 12 and anything under 10 ms gives 0. The count
// stops at 254, so a request of 3000 ms becomes a pulse of 2540 ms.
int GuidePulseCount(int durationMs)
{
    int count = durationMs / 10;
    return count >= 255 ? 254 : count;
}

bool BadFrameSize(const char *driver, long long width, long long height)
{
    if (width >= 1 && width <= MAX_FRAME_SIDE && height >= 1 && height <= MAX_FRAME_SIDE)
        return false;
    Debug.AddLine("%s", ERROR_INFO(wxString::Format("%s: the library reports a frame of %lld x %lld", driver, width,
                                                    height)));
    return true;
}

// Both limits are exclusive; NaN, infinity and values out of range come back as 0.0.
double CheckedPixelSize(double micrometres)
{
    return std::isfinite(micrometres) && micrometres > 0.0 && micrometres < 100.0 ? micrometres : 0.0;
}

VendorCamera::BindResult VendorCamera::BindLibrary(const std::string &library,
                                                   const std::vector<qor::VendorEntry> &entries, std::string &missing)
{
    return BindLibrary(m_library, library, entries, missing);
}

// `missing` is filled for MissingEntry alone and is empty after the other two results.
VendorCamera::BindResult VendorCamera::BindLibrary(qor::VendorLibrary &into, const std::string &library,
                                                   const std::vector<qor::VendorEntry> &entries, std::string &missing)
{
    missing.clear();
    wxString reason;
    // Loading with no entries first separates a library that cannot be loaded from one that lacks
    // a function.
    if (into.Load(library, {}, reason))
    {
        Debug.AddLine("%s", ERROR_INFO(reason));
        return BindResult::CannotLoad;
    }
    // One at a time, so the entry named is the first one missing in the order given.
    for (const qor::VendorEntry &entry : entries)
    {
        if (!into.Load(library, {entry}, reason))
            continue;
        Debug.AddLine("%s", ERROR_INFO(reason));
        missing = entry.ordinal > 0 ? std::to_string(entry.ordinal) : entry.symbol;
        // Entries bound earlier in the loop are cleared too, since their pointers would dangle
        // once the library is unloaded.
        for (const qor::VendorEntry &e : entries)
            e.assign(nullptr);
        into.Unload();
        return BindResult::MissingEntry;
    }
    return BindResult::Bound;
}

void VendorCamera::UnloadLibrary()
{
    m_library.Unload();
}

bool VendorCamera::BindLibraryOrTell(const std::string &library, const std::vector<qor::VendorEntry> &entries)
{
    std::string missing;
    wxString message;
    switch (BindLibrary(library, entries, missing))
    {
    case BindResult::Bound:
        return false;
    case BindResult::CannotLoad:
        message = wxString::Format(_("Could not load DLL %s"), library);
        break;
    case BindResult::MissingEntry:
    {
        // `missing` is plain text, so it is compared with the ordinals to find out which message
        // fits. A symbol name matches none of them and is shown as it is.
        auto byOrdinal = std::find_if(entries.begin(), entries.end(), [&](const qor::VendorEntry &e) {
            return e.ordinal > 0 && std::to_string(e.ordinal) == missing;
        });
        message = byOrdinal != entries.end()
                      ? wxString::Format(_("Function ordinal %d was not found in %s"), byOrdinal->ordinal, library)
                      : wxString::Format(_("Function %s was not found in %s"), missing, library);
        break;
    }
    }
    wxMessageBox(message, _("Error"), wxOK | wxICON_ERROR);
    return true;
}

// Returns the index of the choice, or -1 when the dialog is cancelled. An initial index outside
// the list is ignored.
int ChooseOne(const wxString &message, const wxString &caption, const wxArrayString &choices, int initial)
{
    auto ask = [&]() {
        wxSingleChoiceDialog dialog(nullptr, message, caption, choices);
        dialog.SetSize(200, 150);
        dialog.Centre();
        if (initial >= 0 && initial < (int)choices.size())
            dialog.SetSelection(initial);
        return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
    };
    if (wxIsMainThread() || !wxTheApp)
        return ask();
    // A connect runs in the background while the GUI thread serves its events: the dialog is
    // shown there.
    int choice = -1;
    wxSemaphore done;
    // The lambda uses this function's locals by reference, which holds because the function waits
    // until the semaphore is posted. The GUI thread must not be blocked on the calling thread
    // meanwhile, or neither can go on.
    wxTheApp->CallAfter([&]() {
        choice = ask();
        done.Post();
    });
    done.Wait();
    return choice;
}

int VendorCamera::ChooseCamera(const wxArrayString &names, const wxString &message, const wxString &caption)
{
    if (names.empty())
        return -1;
    if (names.size() == 1)
        return 0;
    return ChooseOne(message, caption, names);
}

bool VendorCamera::ST4HasNonGuiMove()
{
    return HasGuideOutput || GuideCamera::ST4HasNonGuiMove();
}

bool VendorCamera::RefuseFrameSize(const char *driver, long long width, long long height)
{
    if (!BadFrameSize(driver, width, height))
        return false;
    wxMessageBox(_("The camera reported a frame size it cannot have."), _("Error"), wxOK | wxICON_ERROR);
    return true;
}

bool VendorCamera::InitFrame(usImage &img)
{
    if (!img.Init(FullSize))
        return false;
    ReportCaptureFailure(CaptureFailMemory);
    return true;
}

bool VendorCamera::SleepThroughExposure(int sleepMs, const std::function<void()> &cancel)
{
    return SleepThroughExposureOrAbort(sleepMs, [&]() {
        cancel();
        return true;
    });
}

// False means carry on to the frame: the time ran out, there was nothing to sleep, or abort()
// declined to stop. After a terminate request abort() is not called.
bool VendorCamera::SleepThroughExposureOrAbort(int sleepMs, const std::function<bool()> &abort)
{
    if (sleepMs <= 0)
        return false;
    if (InterruptibleSleep(sleepMs, INTERRUPT_STOP | INTERRUPT_TERMINATE) == 0)
        return false;
    if (WorkerThread::TerminateRequested())
        return true;
    return abort();
}

// poll() returns 0 for a ready frame, a negative number for a failure and a positive one to keep
// waiting. The deadline is tested before the poll, so a frame that becomes ready after it is not
// taken. If cancel() returns false the wait goes on, and cancel() is called again on the next pass
// while the stop is pending. The timeout is the one failure reported here.
VendorCamera::WaitResult VendorCamera::WaitForFrame(const ExposureWatchdog &deadline, int pollSleepMs,
                                                    const std::function<int()> &poll,
                                                    const std::function<bool()> &cancel,
                                                    const std::function<void()> &beforeTimeout)
{
    for (;;)
    {
        int pending = WorkerThread::PendingInterrupts();
        if (pending & INTERRUPT_TERMINATE)
            return WaitResult::Failed;
        if ((pending & INTERRUPT_STOP) && cancel())
            return WaitResult::Failed;
        if (deadline.Expired())
        {
            if (beforeTimeout)
                beforeTimeout();
            ReportCaptureFailure(CaptureFailTimeout);
            return WaitResult::TimedOut;
        }
        int state = poll();
        if (state == 0)
            return WaitResult::Ready;
        if (state < 0)
            return WaitResult::Failed;
        if (pollSleepMs > 0)
            qor::Clock().SleepMs(pollSleepMs);
    }
}

void VendorCamera::WaitForLibraryPulse(int durationMs)
{
    // Waits 10 ms longer than the pulse the library times itself. A stop request does not cut this
    // short.
    InterruptibleSleep(durationMs + 10, INTERRUPT_TERMINATE);
}

void VendorCamera::DriverTimedPulse(int durationMs, int mask, const std::function<void()> &on,
                                    const std::function<void()> &off)
{
    on();
    InterruptibleSleep(durationMs, mask);
    // Runs after an interrupted sleep as well, so the pulse is not left on.
    off();
}

namespace {

// `stride` counts pixels, not bytes, and `offset` is where the wanted image starts in the buffer.
// With a subframe the buffer holds just that part: for one at (100, 50) and a zero offset, the
// buffer's first pixel lands at (100, 50) and the rest of the image is zero. Nothing is checked
// against the buffer's size or the image's edges.
template <typename Pixel>
void Copy(usImage &img, const wxRect &subframe, const Pixel *buffer, int stride, const wxPoint &offset)
{
    if (subframe.IsEmpty())
    {
        img.Subframe = wxRect();
        const int width = img.Size.GetWidth();
        for (int r = 0; r < img.Size.GetHeight(); ++r)
        {
            // The cast comes before the multiplication so that the row offset is computed in
            // size_t and not in int.
            const Pixel *src = buffer + (size_t)(offset.y + r) * stride + offset.x;
            unsigned short *dst = img.Pixels + (size_t)r * width;
            for (int c = 0; c < width; ++c)
                dst[c] = src[c];
        }
        return;
    }
    img.Subframe = subframe;
    std::memset(img.Pixels, 0, sizeof(unsigned short) * (size_t)img.NPixels);
    for (int r = 0; r < subframe.GetHeight(); ++r)
    {
        const Pixel *src = buffer + (size_t)(offset.y + r) * stride + offset.x;
        unsigned short *dst = &img.Pixel(subframe.GetX(), subframe.GetY() + r);
        for (int c = 0; c < subframe.GetWidth(); ++c)
            dst[c] = src[c];
    }
}

} // namespace

// 8-bit pixels are widened without scaling, so the image holds values from 0 to 255.
void VendorCamera::CopyFrame(usImage &img, const wxRect &subframe, const unsigned char *buffer, int stride,
                             const wxPoint &offset)
{
    Copy(img, subframe, buffer, stride, offset);
}

void VendorCamera::CopyFrame(usImage &img, const wxRect &subframe, const unsigned short *buffer, int stride,
                             const wxPoint &offset)
{
    Copy(img, subframe, buffer, stride, offset);
}

/*
 * Sends guide pulses through the entry points of the USB adapter's library. One library object is
 * shared by all instances: Connect loads it if necessary and opens the adapter, Guide switches one
 * direction on, waits and switches everything off, and Disconnect closes the adapter but leaves
 * the library loaded. Guide must follow a successful Connect, since it checks only that the
 * library is loaded, not that the adapter is open.
 */
#include "mounts/scope_gpusb.h"

#include <mutex>

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/worker_thread.h"
#include "mounts/mount_links.h"
#include "platform/vendor_library.h"

namespace {

using GpUsbFn = unsigned char (*)();

// The adapter library's entries, by ordinal; loaded once, on the first connect.
struct GpUsbLibrary
{
    qor::VendorLibrary lib;
    GpUsbFn open = nullptr;       // 1: non-zero when the adapter is present and opened
    GpUsbFn close = nullptr;      // 2
    GpUsbFn east = nullptr;       // 4
    GpUsbFn west = nullptr;       // 6
    GpUsbFn south = nullptr;      // 8
    GpUsbFn north = nullptr;      // 10
    GpUsbFn allOff = nullptr;     // 12: ends a pulse
    GpUsbFn ord13 = nullptr;
    GpUsbFn ord14 = nullptr;
    GpUsbFn ord15 = nullptr;
    GpUsbFn ord16 = nullptr;

    // Returns true on failure with the cause in `reason`. A repeated call on a loaded library
    // succeeds at once, so reconnecting does not bind the entries again.
    bool Load(wxString &reason)
    {
        if (lib.IsLoaded())
            return false;
        return lib.Load("ShoestringGPUSB_DLL.dll",
                        {qor::ByOrdinal(1, open), qor::ByOrdinal(2, close), qor::ByOrdinal(4, east),
                         qor::ByOrdinal(6, west), qor::ByOrdinal(8, south), qor::ByOrdinal(10, north),
                         qor::ByOrdinal(12, allOff), qor::ByOrdinal(13, ord13), qor::ByOrdinal(14, ord14),
                         qor::ByOrdinal(15, ord15), qor::ByOrdinal(16, ord16)},
                        reason);
    }
};

// Built on first use and then shared, so unloading affects every instance.
GpUsbLibrary &Library()
{
    static GpUsbLibrary library;
    return library;
}

} // namespace

ScopeGpUsb::ScopeGpUsb()
{
    m_Name = "GPUSB";
}

void ScopeGpUsb::UnloadLibrary()
{
    // The entries are called only while the library is loaded; the next load binds them anew.
    Library().lib.Unload();
}

bool ScopeGpUsb::Connect()
{
    GpUsbLibrary &gp = Library();
    wxString reason;
    if (gp.Load(reason))
    {
        Debug.AddLine("%s", ERROR_INFO("GPUSB library not available: " + reason));
        mountlinks::Frame().Alert(wxString::Format(_("The GPUSB adapter library could not be loaded: %s"), reason),
                                  wxICON_ERROR);
        return true;
    }
    // A zero result means the adapter is absent or could not be opened; the library stays loaded
    // for another try.
    if (!gp.open())
        return true;
    gp.allOff();
    gp.ord13();
    gp.ord15();
    Scope::Connect();
    return false;
}

bool ScopeGpUsb::Disconnect()
{
    GpUsbLibrary &gp = Library();
    // Without the library the entries must not be called, so a disconnect before any successful
    // load only updates the base class.
    if (gp.lib.IsLoaded())
    {
        gp.ord14();
        gp.close();
    }
    Scope::Disconnect();
    return false;
}

Mount::MOVE_RESULT ScopeGpUsb::Guide(GUIDE_DIRECTION direction, int durationMs)
{
    GpUsbLibrary &gp = Library();
    // Tests the library rather than the pointers, because unloading does not reset them to null.
    if (!gp.lib.IsLoaded())
    {
        Debug.AddLine("%s", ERROR_INFO("GPUSB library not loaded"));
        return MOVE_ERROR;
    }
    // Everything is switched off first so that no earlier direction is still active when the new
    // one starts.
    gp.allOff();
    gp.ord16();
    switch (direction)
    {
    case NORTH:
        gp.north();
        break;
    case SOUTH:
        gp.south();
        break;
    case EAST:
        gp.east();
        break;
    case WEST:
        gp.west();
        break;
    // An unknown direction switches nothing on, but the wait below still takes place.
    default:
        break;
    }
    // A stop or terminate request can end the wait early. The outputs are switched off in either
    // case, and a shortened pulse also returns MOVE_OK.
    InterruptibleSleep(durationMs, INTERRUPT_STOP | INTERRUPT_TERMINATE);
    gp.allOff();
    gp.ord15();
    return MOVE_OK;
}

/*
 * Switches a long-exposure webcam by writing five control values to a USB adapter through a table
 * of callables. Each operation asks Api() for that table: one put in place by SetLXUSBApi, or else
 * one built from the vendor library, which is bound on first use. ConnectCamera opens the adapter
 * before the webcam part, because ConnectWebcam ends by sending the idle signals through
 * LEControl, which refuses to run while m_open is false. DisconnectAdapter undoes both parts and
 * serves the failed connect, the disconnect and the destructor alike.
 */
#include "cameras/cam_LELXUSBWebcam.h"

#include <mutex>

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "platform/vendor_library.h"

namespace {

using OpenFn = int();
using VoidFn = void();
using GetFn = void(int *, int *, int *, int *, int *);
using SetFn = void(int, int, int, int, int);

LXUSBApi &InstalledApi()
{
    static LXUSBApi api;
    return api;
}

// The vendor library, bound by ordinal on first use.
struct VendorBinding
{
    // Held while the pointers are bound, copied or cleared, not during the calls made through a
    // returned table. A table obtained before UnloadLXUSBLibrary must therefore not be used after
    // it.
    std::mutex lock;
    qor::VendorLibrary lib;
    // Doubles as the mark that the library is bound: VendorApi loads it while this is null.
    OpenFn *open = nullptr;
    VoidFn *close = nullptr;
    VoidFn *reset = nullptr;
    GetFn *get = nullptr;
    SetFn *set = nullptr;
};

VendorBinding &Binding()
{
    static VendorBinding binding;
    return binding;
}

// An empty table when the library or one of its entries cannot be found.
LXUSBApi VendorApi()
{
    VendorBinding &b = Binding();
    std::lock_guard<std::mutex> guard(b.lock);
    if (!b.open)
    {
        wxString reason;
        if (b.lib.Load("ShoestringLXUSB_DLL.dll",
                       {qor::ByOrdinal(1, b.open), qor::ByOrdinal(2, b.close), qor::ByOrdinal(3, b.reset),
                        qor::ByOrdinal(23, b.get), qor::ByOrdinal(17, b.set)},
                       reason))
        {
            Debug.AddLine("%s", ERROR_INFO(reason));
            return LXUSBApi();
        }
    }
    LXUSBApi api;
    // The callables capture the function pointers by value, so using them needs neither the
    // binding nor its lock. The library's int result becomes a bool here.
    api.Open = [open = b.open] { return open() != 0; };
    api.Close = [close = b.close] { close(); };
    api.Reset = [reset = b.reset] { reset(); };
    api.GetAllControls = [get = b.get](int &f1, int &f2, int &shutter, int &amp, int &led) {
        get(&f1, &f2, &shutter, &amp, &led);
    };
    api.SetAllControls = [set = b.set](int f1, int f2, int shutter, int amp, int led) { set(f1, f2, shutter, amp, led); };
    return api;
}

// A default-constructed table has an empty Open, which is why installing one brings the vendor
// library back.
LXUSBApi Api()
{
    return InstalledApi().Open ? InstalledApi() : VendorApi();
}

} // namespace

void UnloadLXUSBLibrary()
{
    VendorBinding &b = Binding();
    std::lock_guard<std::mutex> guard(b.lock);
    b.open = nullptr;
    b.close = b.reset = nullptr;
    b.get = nullptr;
    b.set = nullptr;
    b.lib.Unload();
}

LXUSBApi SetLXUSBApi(LXUSBApi api)
{
    LXUSBApi previous = InstalledApi();
    InstalledApi() = std::move(api);
    return previous;
}

Camera_LELxUsbWebcamClass::Camera_LELxUsbWebcamClass(int deviceNumber)
    : Camera_LEWebcamClass(deviceNumber), m_open(false)
{
    Name = "Usb USB Webcam";
}

Camera_LELxUsbWebcamClass::~Camera_LELxUsbWebcamClass()
{
    DisconnectAdapter();
}

// True means failure. m_open is set as soon as the adapter opens, so that the idle signals get
// through and a later webcam failure still closes the adapter.
bool Camera_LELxUsbWebcamClass::ConnectCamera()
{
    LXUSBApi api = Api();
    wxString reason;
    if (!api.Open || !api.Open())
    {
        wxMessageBox(_("Unable to open LXUSB device"), _("Error"), wxOK | wxICON_ERROR);
        reason = "LXUSB_Open failed";
    }
    else
    {
        m_open = true;
        api.Reset();
        if (ConnectWebcam())
            reason = "base class Connect() failed";
    }
    if (reason.IsEmpty())
        return false;
    Debug.AddLine("%s", ERROR_INFO(reason));
    DisconnectAdapter();
    return true;
}

// The m_open test keeps a second call, such as the destructor's after a disconnect, from closing
// the adapter twice. The webcam part is disconnected whether or not the adapter was open.
bool Camera_LELxUsbWebcamClass::DisconnectAdapter()
{
    if (m_open)
    {
        LXUSBApi api = Api();
        // The table is empty when the library can no longer be found, and calling an empty
        // std::function throws. Reset stands for Close here, as both are filled together.
        if (api.Reset)
        {
            api.Reset();
            api.Close();
        }
        m_open = false;
    }
    if (DisconnectWebcam())
    {
        Debug.AddLine("%s", ERROR_INFO("Base class Disconnect() failed"));
        return true;
    }
    return false;
}

bool Camera_LELxUsbWebcamClass::DisconnectCamera()
{
    return DisconnectAdapter();
}

// Reads the five current values, changes those the flags name and writes all five back, so a group
// without a flag keeps its setting. LE_IDLE gives frames 1 and 1, shutter 1, amp 1, led 2;
// LE_LONG_PHASE gives 2, 2, 2, 2 and 3.
bool Camera_LELxUsbWebcamClass::LEControl(int flags)
{
    // A closed adapter (the camera was disconnected by a failed capture) is not written to.
    if (!m_open)
    {
        Debug.AddLine("%s", ERROR_INFO("LELxUsbWebcamClass::LEControl: adapter not open"));
        return true;
    }
    LXUSBApi api = Api();
    int frame1 = 0, frame2 = 0, shutter = 0, amp = 0, led = 0;
    api.GetAllControls(frame1, frame2, shutter, amp, led);

    if (flags & LE_EXPOSURE_STOP)
        frame1 = frame2 = 1;
    else
    {
        if (flags & LE_EXPOSURE_START_1)
            frame1 = 2;
        if (flags & LE_EXPOSURE_START_2)
            frame2 = 2;
    }
    if (flags & LE_AUX_OFF)
        shutter = 1;
    else if (flags & LE_AUX_ON)
        shutter = 2;
    // LE_READOUT carries both amplifier flags. Off is tested first, so that phase writes 1, and it
    // leaves the led value as it was read.
    if (flags & LE_AMP_OFF)
        amp = 1;
    else if (flags & LE_AMP_ON)
        amp = 2;
    if (flags & LE_LED_IDLE)
        led = 2;
    else if (flags & LE_LED_LAST_PHASE)
        led = 4;
    else if (flags & LE_LED_LONG_PHASE)
        led = 3;

    api.SetAllControls(frame1, frame2, shutter, amp, led);
    return false;
}

// The guide camera base: what the rest of the program knows of any camera.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "core/globals.h"
#include "core/message_box_proxy.h"

class usImage;

// Drivers ask their questions through the message-box base, from whatever thread they run on.
class GuideCamera : public wxMessageBoxProxy
{
public:
    wxString Name;
    wxSize FullSize;
    bool Connected;
    // Guards the dark frames and the bad-pixel map the camera applies to its captures.
    wxCriticalSection DarkLibraryLock;

    GuideCamera();
    virtual ~GuideCamera();

    // True when Capture may run on a worker thread; otherwise the GUI thread captures.
    virtual bool HasNonGuiCapture();
    // One exposure into `img`, true on failure. A full frame.
    virtual bool Capture(int duration, usImage &img, bool recon);
    // The same for a subframe; an all-zero rectangle means the full frame. With `recon` the
    // driver applies the bad-pixel map or the dark frame before returning.
    virtual bool Capture(int duration, usImage &img, const wxRect &subframe, bool recon) = 0;
    virtual bool Connect() = 0;
    virtual bool Disconnect() = 0;
};

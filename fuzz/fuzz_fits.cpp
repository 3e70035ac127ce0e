// Loading a frame from a FITS file, which may come from any program: each input is the
// file's whole content. A frame that loads has the size its pixels need and sane keys.
#include <cstdint>

#include <wx/filefn.h>

#include "core/usimage.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qorfuzz::Start();
    const wxString path = qorfuzz::TempPath("fuzzed.fit");
    qorfuzz::WriteFile(path, data, size);

    usImage img;
    if (!img.Load(path))
    {
        if (!img.Pixels || img.NPixels == 0 ||
            static_cast<long long>(img.NPixels) != static_cast<long long>(img.Size.GetWidth()) * img.Size.GetHeight())
            qorfuzz::Fail("a loaded frame's pixels do not match its size");
        if (img.ExposureMs < 0 || img.StackCount < 1)
            qorfuzz::Fail("a loaded frame has a negative exposure or no frames stacked");
        img.CalcStats();
    }
    wxRemoveFile(path);
    return 0;
}

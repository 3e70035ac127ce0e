// Loading the dark library, a FITS file of many images that may have been damaged or replaced:
// each input is the file's whole content. Every dark handed over has the pixels its size
// needs, within the library's bounds, and a usable exposure.
#include <cstdint>
#include <vector>

#include <wx/filefn.h>

#include "core/darklib.h"
#include "core/usimage.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qorfuzz::Start();
    const wxString path = qorfuzz::TempPath("fuzzed_lib.fit");
    qorfuzz::WriteFile(path, data, size);

    std::vector<usImage *> darks;
    bool failed = LoadDarkFrames([&](usImage *img) { darks.push_back(img); }, path, 1500);
    for (usImage *img : darks)
    {
        long long w = img->Size.GetWidth(), h = img->Size.GetHeight();
        if (!img->Pixels || img->NPixels != w * h || w < 1 || h < 1 || w > MAX_DARK_SIDE || h > MAX_DARK_SIDE ||
            w * h > MAX_DARK_PIXELS)
            qorfuzz::Fail("a dark's pixels do not match its size, or exceed the bounds");
        if (img->ExposureMs < 0)
            qorfuzz::Fail("a dark has a negative exposure");
        img->CalcStats();
        delete img;
    }
    if (!failed && darks.empty())
        qorfuzz::Fail("a load that handed over no dark reported success");
    wxRemoveFile(path);
    return 0;
}

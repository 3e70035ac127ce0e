// Reading a profile's defect map, a text file the user can edit or copy in: each input is
// the file's whole content. Whatever it lists is then applied to small frames, full and with
// a subframe, since positions from the file index the pixels.
#include <cstdint>

#include "core/darks_paths.h"
#include "core/defect_map.h"
#include "core/usimage.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qorfuzz::Start();
    const int profileId = 1;
    qorfuzz::WriteFile(qor::DefectMapFileName(profileId), data, size);

    DefectMap *map = DefectMap::Load(profileId);
    if (!map)
        qorfuzz::Fail("an existing defect map did not load");
    if (map->m_profileId != profileId)
        qorfuzz::Fail("a loaded defect map belongs to another profile");

    usImage frame;
    if (frame.Init(16, 12))
        qorfuzz::Fail("cannot make a frame");
    for (const wxRect &sub : {wxRect(), wxRect(3, 2, 8, 6), wxRect(14, 0, 4, 1)})
    {
        for (int i = 0; i < frame.NPixels; ++i)
            frame.Pixels[i] = static_cast<unsigned short>(i * 977);
        frame.Subframe = sub;
        RemoveDefects(frame, *map);
    }
    delete map;
    DefectMap::DeleteDefectMap(profileId);
    return 0;
}

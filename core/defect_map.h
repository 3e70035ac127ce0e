// A profile's bad-pixel (defect) map: the hot and cold pixels of the guide camera, kept as a
// small text file in the darks folder and applied to every frame in place of a dark.
#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>

class usImage;

// Positions in full-frame pixels, in file order (the order matters when they are applied: a
// defect next to an earlier one sees the earlier one's new value). Positions outside the frame
// stay in the map and are skipped when it is applied.
class DefectMap : public std::vector<wxPoint>
{
public:
    int m_profileId;

    // An empty map of the current profile.
    DefectMap();
    explicit DefectMap(int profileId);

    bool FindDefect(const wxPoint &pt) const;
    // Appends the position to the map and one line to the file.
    void AddDefect(const wxPoint &pt);
    // Writes the whole file (header, "# " + each information line, the count, the positions).
    // True on failure; the old file is then left as it was.
    bool Save(const wxArrayString &info) const;

    static bool DefectMapExists(int profileId);
    // The map read from the profile's file (owned by the caller), or null when there is none.
    static DefectMap *Load(int profileId);
    static void DeleteDefectMap(int profileId);
};

// Replaces every listed pixel that lies inside the frame (inside its subframe when it has one)
// by the median of its neighbours. True when the frame has no pixels.
bool RemoveDefects(usImage &img, const DefectMap &defects);

// The replacement value for the pixel at (x, y), from its neighbours inside `region` (the frame,
// or the subframe the pixel lies in: pixels outside a subframe hold no data).
unsigned short DefectNeighbourMedian(const usImage &img, const wxRect &region, int x, int y);

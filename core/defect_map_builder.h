// Master darks and the builder that finds a profile's hot and cold pixels in them. A pixel far
// above the local background (the master dark smoothed by a 31 x 31 median) is hot, one far
// below it cold; the user's two aggressiveness settings decide how far is far.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "core/usimage.h"

class DefectMap;

// The half width of the median that gives the filtered dark.
constexpr int MASTER_DARK_FILTER_HALF_WIDTH = 15;

class MasterDarks
{
public:
    usImage masterDark;
    usImage filteredDark;

    // True on failure (no master dark, no memory).
    bool BuildFilteredDark();
    // Both files of the profile, each replaced only when written whole. True on failure.
    bool Save(int profileId, const wxString &note) const;
    // Both files of the profile; true when either could not be read.
    bool Load(int profileId);
    // Both frames hold pixels and have the same size: what the builder needs.
    bool Usable() const;
};

struct ImageStats
{
    double mean = 0;
    double stdev = 0;
    unsigned short median = 0;
    unsigned short mad = 0;
};

class DefectMapBuilder
{
public:
    DefectMapBuilder();
    ~DefectMapBuilder();
    DefectMapBuilder(const DefectMapBuilder &) = delete;
    DefectMapBuilder &operator=(const DefectMapBuilder &) = delete;

    // `darks` must be usable (MasterDarks::Usable) and outlive the builder's use of it.
    void Init(const MasterDarks &darks);
    // True once Init has run: until then there is nothing to count or build.
    bool IsInitialised() const;
    const ImageStats &GetImageStats() const;
    void SetAggressiveness(int aggrCold, int aggrHot);
    int GetColdPixelCnt();
    int GetHotPixelCnt();
    // `cameraName` goes into the information lines.
    void BuildDefectMap(DefectMap &defectMap, bool verbose, const wxString &cameraName);
    const wxArrayString &GetMapInfo() const;

    // The selection threshold in pixel values for a standard deviation and an aggressiveness.
    static double SigmaFactor(int aggressiveness);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

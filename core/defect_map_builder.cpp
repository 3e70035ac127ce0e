/*
 * Finds hot and cold pixels by comparing a master dark with its median-filtered copy. Init takes
 * the statistics of the master dark, collects the pixels that could pass at the highest
 * aggressiveness and sorts them by deviation. A change of aggressiveness then costs only a binary
 * search in each list, done by UpdateThresholds when a count or a map is next asked for.
 * BuildDefectMap turns the selected records into positions and prepares the information lines that
 * GetMapInfo returns. Without a successful Init the lists are empty, and so is the map.
 */
#include "core/defect_map_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <wx/datetime.h>

#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/defect_map.h"
#include "core/image_math.h"

bool MasterDarks::BuildFilteredDark()
{
    if (!masterDark.Pixels)
        return true;
    if (MedianFilter(filteredDark, masterDark, MASTER_DARK_FILTER_HALF_WIDTH))
        return true;
    // The filtered frame is computed, not exposed. With a stack count of 1, usImage::Save also
    // leaves STACKCNT out of its file.
    filteredDark.ExposureMs = 0;
    filteredDark.StackCount = 1;
    return false;
}

bool MasterDarks::Save(int profileId, const wxString &note) const
{
    bool failed = masterDark.Save(qor::MasterDarkFileName(profileId), note);
    // When the master dark cannot be saved, the filtered file is not touched.
    if (!failed)
        failed = filteredDark.Save(qor::FilteredMasterDarkFileName(profileId));
    if (failed)
        Debug.AddLine("Failed to save master dark files for profile %d", profileId);
    return failed;
}

bool MasterDarks::Load(int profileId)
{
    bool failed = masterDark.Load(qor::MasterDarkFileName(profileId));
    // Load stands before the || so that the filtered dark is read even when the master dark
    // failed.
    failed = filteredDark.Load(qor::FilteredMasterDarkFileName(profileId)) || failed;
    return failed;
}

bool MasterDarks::Usable() const
{
    return masterDark.Pixels && filteredDark.Pixels && masterDark.NPixels > 0 &&
           masterDark.Size == filteredDark.Size;
}

namespace {

// 8 bytes a record: the lists can hold most pixels of a large sensor.
struct Defect
{
    uint16_t x;
    uint16_t y;
    // A magnitude above zero in both lists: Init negates the difference of cold pixels, so one
    // sort and one search serve both kinds.
    int32_t deviation;
};

struct DefectList
{
    std::vector<Defect> records; // ascending deviation, scan order among equals
    size_t first = 0;            // first record at or above the threshold
    int count = 0;
};

// Orders records by deviation and keeps scan order among equals in one pass (deviations are
// bounded by 65535).
void CountingSort(std::vector<Defect> &v)
{
    if (v.empty())
        return;
    // Counts are stored one slot up, so after the summing start[d] is the number of records below
    // d, their first output index. Deviations 5, 3, 5 give start[3] = 0 and start[5] = 1, hence 3,
    // 5, 5.
    std::vector<uint32_t> start(65537, 0);
    for (const Defect &d : v)
        start[d.deviation + 1]++;
    for (size_t i = 1; i < start.size(); i++)
        start[i] += start[i - 1];
    std::vector<Defect> out(v.size());
    for (const Defect &d : v)
        out[start[d.deviation]++] = d;
    v.swap(out);
}

void FindThreshold(DefectList &list, int threshold)
{
    // Needs the ascending order made by CountingSort. Records equal to the threshold are selected:
    // 3, 5, 5, 9 with threshold 5 give first = 1 and count = 3.
    auto it = std::lower_bound(list.records.begin(), list.records.end(), threshold,
                               [](const Defect &d, int t) { return d.deviation < t; });
    list.first = static_cast<size_t>(it - list.records.begin());
    list.count = static_cast<int>(list.records.size() - list.first);
}

} // namespace

struct DefectMapBuilder::State
{
    const MasterDarks *darks = nullptr;
    ImageStats stats;
    usImage scratch;
    wxArrayString mapInfo;
    int coldAggressiveness = 100;
    int hotAggressiveness = 100;
    DefectList cold;
    DefectList hot;
    // Covers first and count of both lists; whatever changes the records or an aggressiveness must
    // clear it.
    bool thresholdsValid = false;

    // The cast drops the fraction: a deviation of 43 at aggressiveness 100 gives 5.375, so 5.
    int ColdThreshold() const { return static_cast<int>(stats.stdev * SigmaFactor(coldAggressiveness)); }
    int HotThreshold() const { return static_cast<int>(stats.stdev * SigmaFactor(hotAggressiveness)); }

    void ComputeStats(const usImage &dark)
    {
        // Zeroed first, so an early return does not leave the figures of an earlier dark.
        stats = ImageStats();
        if (scratch.Init(dark.Size) || dark.NPixels == 0)
            return;
        const size_t n = static_cast<size_t>(dark.NPixels);
        double sum = 0, mean = 0, sumSq = 0;
        for (size_t i = 0; i < n; i++)
        {
            unsigned short v = dark.Pixels[i];
            scratch.Pixels[i] = v;
            sum += v;
            double k = static_cast<double>(i + 1);
            double newMean = mean + (v - mean) / k;
            // Welford's running variance needs the mean before and after the value, so mean is
            // updated last. Values 2 and 4 give means 2 and 3, sumSq 1 * 2 = 2 and a deviation of
            // sqrt(2 / 2) = 1.
            sumSq += (v - newMean) * (v - mean);
            mean = newMean;
        }
        stats.mean = sum / n;
        stats.stdev = std::sqrt(sumSq / n);

        unsigned short *p = scratch.Pixels;
        // nth_element reorders the pixels, hence the scratch copy. For an even count this takes
        // the upper middle value: 3 out of 1, 2, 3, 4.
        std::nth_element(p, p + n / 2, p + n);
        stats.median = p[n / 2];
        for (size_t i = 0; i < n; i++)
            p[i] = static_cast<unsigned short>(std::abs(static_cast<int>(p[i]) - stats.median));
        std::nth_element(p, p + n / 2, p + n);
        stats.mad = p[n / 2];
    }

    void UpdateThresholds()
    {
        if (thresholdsValid)
            return;
        int coldPx = ColdThreshold(), hotPx = HotThreshold();
        Debug.AddLine("DefectMap: find thresholds aggr:(%d,%d) sigma:(%.1f,%.1f) px:(%+d,%+d)", coldAggressiveness,
                      hotAggressiveness, SigmaFactor(coldAggressiveness), SigmaFactor(hotAggressiveness), -coldPx,
                      hotPx);
        FindThreshold(cold, coldPx);
        FindThreshold(hot, hotPx);
        Debug.AddLine("DefectMap: find thresholds found (%d,%d)", cold.count, hot.count);
        thresholdsValid = true;
    }
};

DefectMapBuilder::DefectMapBuilder() : m_state(new State) {}

DefectMapBuilder::~DefectMapBuilder() = default;

double DefectMapBuilder::SigmaFactor(int aggressiveness)
{
    // Halves with about every 17 steps: 0 gives 8, 50 gives 1 and 100 gives 0.125, so a higher
    // setting selects more pixels.
    return std::pow(2.0, 3.0 - 0.06 * aggressiveness);
}

void DefectMapBuilder::Init(const MasterDarks &darks)
{
    State &s = *m_state;
    // Reset before the check, so unusable darks leave the builder uninitialised and without old
    // records. The aggressiveness settings survive.
    s.darks = nullptr;
    s.cold.records.clear();
    s.hot.records.clear();
    s.thresholdsValid = false;
    Debug.AddLine("DefectMapBuilder: Init");
    if (!darks.Usable())
        return; // callers check; without matching frames there is nothing to compare
    s.darks = &darks;

    const usImage &master = darks.masterDark;
    const usImage &filtered = darks.filteredDark;
    s.ComputeStats(master);
    Debug.AddLine("DefectMapBuilder: Dark N = %d Mean = %.f Median = %d Standard Deviation = %.f MAD=%d",
                  master.NPixels, s.stats.mean, s.stats.median, s.stats.stdev, s.stats.mad);

    // 0.125 is SigmaFactor(100), the smallest factor, so this cutoff never exceeds a later
    // threshold. The two must change together.
    const int thresh = static_cast<int>(s.stats.stdev * 0.125);
    Debug.AddLine("DefectMapBuilder: load potential defects thresh = %d", thresh);

    const int w = master.Size.GetWidth(), h = master.Size.GetHeight();
    for (int y = 0; y < h; y++)
    {
        for (int x = 0; x < w; x++)
        {
            int d = static_cast<int>(master.Pixel(x, y)) - filtered.Pixel(x, y);
            // Strictly above: a standard deviation under 8 makes thresh 0, and pixels equal to
            // their background must stay out.
            if (d > thresh)
                s.hot.records.push_back(Defect{static_cast<uint16_t>(x), static_cast<uint16_t>(y), d});
            else if (-d > thresh)
                s.cold.records.push_back(Defect{static_cast<uint16_t>(x), static_cast<uint16_t>(y), -d});
        }
    }
    CountingSort(s.cold.records);
    CountingSort(s.hot.records);
    Debug.AddLine("DefectMapBuilder: Loaded %d cold %d hot", static_cast<int>(s.cold.records.size()),
                  static_cast<int>(s.hot.records.size()));
}

bool DefectMapBuilder::IsInitialised() const
{
    return m_state->darks != nullptr;
}

const ImageStats &DefectMapBuilder::GetImageStats() const
{
    return m_state->stats;
}

void DefectMapBuilder::SetAggressiveness(int aggrCold, int aggrHot)
{
    // The upper limit keeps thresholds from falling below the cutoff Init used to collect records.
    m_state->coldAggressiveness = std::clamp(aggrCold, 0, 100);
    m_state->hotAggressiveness = std::clamp(aggrHot, 0, 100);
    m_state->thresholdsValid = false;
}

int DefectMapBuilder::GetColdPixelCnt()
{
    m_state->UpdateThresholds();
    return m_state->cold.count;
}

int DefectMapBuilder::GetHotPixelCnt()
{
    m_state->UpdateThresholds();
    return m_state->hot.count;
}

const wxArrayString &DefectMapBuilder::GetMapInfo() const
{
    return m_state->mapInfo;
}

void DefectMapBuilder::BuildDefectMap(DefectMap &defectMap, bool verbose, const wxString &cameraName)
{
    State &s = *m_state;
    const double coldFactor = SigmaFactor(s.coldAggressiveness), hotFactor = SigmaFactor(s.hotAggressiveness);
    const int deltaCold = -s.ColdThreshold(), deltaHot = s.HotThreshold();
    // Reads the caller's darks again, so they must still exist here and not just during Init.
    const int exposureMs = s.darks ? s.darks->masterDark.ExposureMs : 0;
    const int stackCount = s.darks ? s.darks->masterDark.StackCount : 0;

    wxArrayString &info = s.mapInfo;
    info.Clear();
    info.Add("Generated: " + wxDateTime::Now().Format("%Y-%m-%d %H:%M:%S"));
    info.Add("Camera: " + cameraName);
    info.Add(wxString::Format("Dark Exposure Time: %d ms", exposureMs));
    info.Add(wxString::Format("Dark Frame Count: %d", stackCount));
    info.Add(wxString::Format("Aggressiveness, cold: %d", s.coldAggressiveness));
    info.Add(wxString::Format("Aggressiveness, hot: %d", s.hotAggressiveness));
    info.Add(wxString::Format("Sigma Thresh, cold: %.2f", coldFactor));
    info.Add(wxString::Format("Sigma Thresh, hot: %.2f", hotFactor));
    info.Add(wxString::Format("Mean: %.f", s.stats.mean));
    info.Add(wxString::Format("Stdev: %.f", s.stats.stdev));
    info.Add(wxString::Format("Median: %d", s.stats.median));
    info.Add(wxString::Format("MAD: %d", s.stats.mad));
    info.Add(wxString::Format("DeltaCold: %+d", deltaCold));
    info.Add(wxString::Format("DeltaHot: %+d", deltaHot));

    if (verbose)
        Debug.AddLine("DefectMap: deltaCold = %+d deltaHot = %+d", deltaCold, deltaHot);

    s.UpdateThresholds();
    // Replaces the positions only; the map keeps its profile id.
    defectMap.clear();
    defectMap.reserve(static_cast<size_t>(s.cold.count) + s.hot.count);

    // Cold pixels go first, then hot ones, each from the smallest deviation up. RemoveDefects
    // later applies them in this order.
    auto append = [&](const DefectList &list, int sign) {
        for (size_t i = list.first; i < list.records.size(); i++)
        {
            const Defect &d = list.records[i];
            defectMap.push_back(wxPoint(d.x, d.y));
            if (verbose)
            {
                int val = sign * d.deviation;
                // Avoids dividing by a deviation at or near zero; the log then shows 0.0 sigma.
                double sigma = s.stats.stdev > 0.1 ? val / s.stats.stdev : 0.0;
                Debug.AddLine("DefectMap: defect @ (%d, %d) val = %d (%+.1f sigma)", d.x, d.y, val, sigma);
            }
        }
    };
    append(s.cold, -1);
    append(s.hot, 1);

    if (verbose)
        Debug.AddLine("New defect map created, count=%d (cold=%d, hot=%d)", static_cast<int>(defectMap.size()),
                      s.cold.count, s.hot.count);
}

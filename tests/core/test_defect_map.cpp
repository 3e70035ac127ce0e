#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/tokenzr.h>

#include "core/darks_paths.h"
#include "core/defect_map.h"
#include "core/usimage.h"
#include "support/fixture.h"

namespace {

class DefectMapTest : public qortest::QorTest
{
protected:
    static constexpr int PROFILE = 3;

    wxString MapPath() const { return qor::DefectMapFileName(PROFILE); }

    void WriteRaw(const std::string &bytes) const
    {
        wxFFile f(MapPath(), "wb");
        ASSERT_TRUE(f.IsOpened());
        f.Write(bytes.data(), bytes.size());
    }

    wxString ReadFile() const
    {
        wxFFile f(MapPath(), "rb");
        wxString text;
        f.ReadAll(&text, wxConvUTF8);
        return text;
    }
};

std::vector<wxPoint> Points(const DefectMap &map)
{
    return std::vector<wxPoint>(map.begin(), map.end());
}

TEST_F(DefectMapTest, SaveWritesHeaderInfoCountAndPositionsThatLoadBackInOrder)
{
    DefectMap map(PROFILE);
    map.push_back(wxPoint(5, 7));
    map.push_back(wxPoint(0, 0));
    map.push_back(wxPoint(100, 2));
    wxArrayString info;
    for (int i = 0; i < 14; ++i)
        info.Add(wxString::Format("info %d", i));

    EXPECT_FALSE(map.Save(info));
    wxArrayString lines = wxStringTokenize(ReadFile(), "\n", wxTOKEN_RET_EMPTY_ALL);
    ASSERT_EQ(lines.size(), 20u); // 19 lines, each ended
    EXPECT_EQ(lines[0], "# QOR2 Defect Map v1");
    EXPECT_EQ(lines[1], "# info 0");
    EXPECT_EQ(lines[15], "# Defect count: 3");
    EXPECT_EQ(lines[16], "5 7");
    EXPECT_EQ(lines[18], "100 2");
    EXPECT_TRUE(lines[19].empty());
    EXPECT_TRUE(DefectMap::DefectMapExists(PROFILE));

    // Appended positions follow the stale count line and load last.
    map.AddDefect(wxPoint(9, 9));
    std::unique_ptr<DefectMap> loaded(DefectMap::Load(PROFILE));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->m_profileId, PROFILE);
    EXPECT_EQ(Points(*loaded), (std::vector<wxPoint>{{5, 7}, {0, 0}, {100, 2}, {9, 9}}));
    EXPECT_TRUE(loaded->FindDefect(wxPoint(0, 0)));
    EXPECT_FALSE(loaded->FindDefect(wxPoint(0, 1)));
    EXPECT_TRUE(ReadFile().Contains("# Defect count: 3\n5 7\n0 0\n100 2\n9 9\n"));

    // A save replaces the file whole and leaves nothing else behind in the folder.
    DefectMap other(PROFILE);
    other.push_back(wxPoint(1, 2));
    EXPECT_FALSE(other.Save(wxArrayString()));
    EXPECT_EQ(ReadFile(), "# QOR2 Defect Map v1\n# Defect count: 1\n1 2\n");
    wxArrayString files;
    wxDir::GetAllFiles(qor::DarksDefectsDir(), &files);
    EXPECT_EQ(files.size(), 1u);

    DefectMap::DeleteDefectMap(PROFILE);
    EXPECT_FALSE(DefectMap::DefectMapExists(PROFILE));
    EXPECT_TRUE(ReadDebugLog().Contains("Removing defect map file: "));
}

TEST_F(DefectMapTest, LoadSkipsCommentsAndLogsJunkLinesWithTheirNumbers)
{
    // Mixed line ends, blanks before a comment, junk of several kinds and no final line end.
    WriteRaw("# QOR2 Defect Map v1\r\n"
             "# Defect count: 99\n"
             "12 34 56\r"
             "   # indented comment\n"
             "\n"
             "7\n"
             "12,34\n"
             "0x10 5\n"
             "\t-3\t4\n"
             "99999999999 1\n"
             "9 9");
    std::unique_ptr<DefectMap> map(DefectMap::Load(PROFILE));
    ASSERT_TRUE(map);
    EXPECT_EQ(Points(*map), (std::vector<wxPoint>{{12, 34}, {-3, 4}, {9, 9}}));

    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("DefectMap: ignore junk on line 6: 7"));
    EXPECT_TRUE(log.Contains("DefectMap: ignore junk on line 7: 12,34"));
    EXPECT_TRUE(log.Contains("DefectMap: ignore junk on line 8: 0x10 5"));
    EXPECT_TRUE(log.Contains("DefectMap: ignore junk on line 10: 99999999999 1"));
    EXPECT_FALSE(log.Contains("junk on line 4"));
    EXPECT_TRUE(log.Contains("Loaded 3 defects"));
}

TEST_F(DefectMapTest, HeaderOnlyFileIsAnEmptyMapAndAMissingFileNone)
{
    EXPECT_EQ(DefectMap::Load(PROFILE), nullptr);
    EXPECT_TRUE(ReadDebugLog().Contains("Defect map file not found: "));

    WriteRaw("# QOR2 Defect Map v1\n# Defect count: 0\n");
    std::unique_ptr<DefectMap> map(DefectMap::Load(PROFILE));
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->empty());
    EXPECT_TRUE(ReadDebugLog().Contains("Loaded 0 defects"));
}

// A 5 x 4 frame whose pixel (x, y) holds 10 * (y * 5 + x) + 10: every neighbourhood differs.
void FillRamp(usImage &img)
{
    ASSERT_FALSE(img.Init(5, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            img.Pixel(x, y) = static_cast<unsigned short>(10 * (y * 5 + x) + 10);
}

unsigned short MedianOf(std::vector<unsigned short> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : static_cast<unsigned short>((v[n / 2 - 1] + v[n / 2]) / 2);
}

TEST_F(DefectMapTest, RemoveDefectsUsesTheNeighboursThePositionHas)
{
    usImage img;
    FillRamp(img);
    img.Pixel(0, 0) = 60000;
    img.Pixel(4, 2) = 60000;
    img.Pixel(2, 1) = 60000;
    img.Pixel(2, 0) = 0;
    const usImage *ref = &img;
    auto P = [ref](int x, int y) { return ref->Pixel(x, y); };

    unsigned short corner = MedianOf({P(1, 0), P(0, 1), P(1, 1)});
    unsigned short rightEdge = MedianOf({P(4, 1), P(4, 3), P(3, 2), P(3, 1), P(3, 3)});
    unsigned short topEdge = MedianOf({P(1, 0), P(3, 0), P(1, 1), P(2, 1), P(3, 1)});

    DefectMap map(PROFILE);
    for (wxPoint pt : {wxPoint(0, 0), wxPoint(4, 2), wxPoint(2, 0), wxPoint(2, 1), wxPoint(5, 1), wxPoint(-1, 2),
                       wxPoint(1, 4)})
        map.push_back(pt);
    EXPECT_FALSE(RemoveDefects(img, map));

    EXPECT_EQ(img.Pixel(0, 0), corner);
    EXPECT_EQ(img.Pixel(4, 2), rightEdge);
    EXPECT_EQ(img.Pixel(2, 0), topEdge);
    // The interior defect comes after its top neighbour in the list and sees its new value.
    EXPECT_EQ(img.Pixel(2, 1), MedianOf({P(1, 0), P(2, 0), P(3, 0), P(1, 1), P(3, 1), P(1, 2), P(2, 2), P(3, 2)}));
    EXPECT_EQ(img.Pixel(2, 1), 80); // the mean of 70 and 90: a Median8 rounds the middle pair down

    usImage empty;
    EXPECT_TRUE(RemoveDefects(empty, map));
}

TEST_F(DefectMapTest, RemoveDefectsStaysInsideTheSubframe)
{
    usImage img;
    FillRamp(img);
    // Outside a subframe a captured frame holds zeros: they must not pull a hot pixel down.
    img.Subframe = wxRect(1, 1, 3, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            if (!img.Subframe.Contains(x, y))
                img.Pixel(x, y) = 0;
    img.Pixel(1, 1) = 60000; // the subframe's corner
    img.Pixel(0, 0) = 55555; // outside it

    DefectMap map(PROFILE);
    map.push_back(wxPoint(1, 1));
    map.push_back(wxPoint(0, 0));
    EXPECT_FALSE(RemoveDefects(img, map));
    EXPECT_EQ(img.Pixel(1, 1), MedianOf({80, 120, 130}));
    EXPECT_EQ(img.Pixel(0, 0), 55555);
}

TEST_F(DefectMapTest, RemoveDefectsInAOnePixelWideSubframe)
{
    usImage img;
    FillRamp(img);
    img.Subframe = wxRect(2, 0, 1, 4);
    img.Pixel(2, 0) = 60000;
    img.Pixel(2, 2) = 60000;
    DefectMap map(PROFILE);
    map.push_back(wxPoint(2, 0));
    map.push_back(wxPoint(2, 2));
    EXPECT_FALSE(RemoveDefects(img, map));
    EXPECT_EQ(img.Pixel(2, 0), 80);              // its only neighbour in the column
    EXPECT_EQ(img.Pixel(2, 2), (80 + 180) / 2); // between the two
}

// Each neighbour counts once, and nothing else does: in a 5 x 5 frame a hot defect is given
// neighbours 10, 20, 30, ... in turn, so that each one in its turn holds the value the median
// hangs on (the 4th smallest of 8, the 3rd of 5, the 2nd of 3). The rest of the frame is 1000.
// Expected: the mean of 40 and 50 inside, 30 on an edge, 20 in a corner.
TEST_F(DefectMapTest, EveryNeighbourOfEachPlaceCountsOnce)
{
    struct Place
    {
        wxPoint at;
        std::vector<wxPoint> neighbours; // offsets
        unsigned short median;
    } places[] = {
        {{2, 2}, {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}, 45},
        {{0, 2}, {{0, -1}, {0, 1}, {1, 0}, {1, -1}, {1, 1}}, 30},
        {{4, 2}, {{0, -1}, {0, 1}, {-1, 0}, {-1, -1}, {-1, 1}}, 30},
        {{2, 0}, {{-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}, 30},
        {{2, 4}, {{-1, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}}, 30},
        {{0, 0}, {{1, 0}, {0, 1}, {1, 1}}, 20},
        {{4, 0}, {{-1, 0}, {0, 1}, {-1, 1}}, 20},
        {{0, 4}, {{1, 0}, {0, -1}, {1, -1}}, 20},
        {{4, 4}, {{-1, 0}, {0, -1}, {-1, -1}}, 20},
    };
    for (const Place &place : places)
    {
        const int n = int(place.neighbours.size());
        const int critical = n == 8 ? 3 : n == 5 ? 2 : 1; // rank, from 0, of the value that decides
        for (int k = 0; k < n; ++k)
        {
            SCOPED_TRACE(::testing::Message() << "defect " << place.at.x << "," << place.at.y << " neighbour " << k);
            usImage img;
            ASSERT_FALSE(img.Init(5, 5));
            for (int i = 0; i < 25; ++i)
                img.Pixels[i] = 1000;
            img.Pixel(place.at.x, place.at.y) = 60000;
            for (int j = 0; j < n; ++j)
            {
                const wxPoint p = place.at + place.neighbours[j];
                img.Pixel(p.x, p.y) = static_cast<unsigned short>(10 * ((j - k + critical + n) % n + 1));
            }
            DefectMap map(PROFILE);
            map.push_back(place.at);
            EXPECT_FALSE(RemoveDefects(img, map));
            EXPECT_EQ(img.Pixel(place.at.x, place.at.y), place.median);
        }
    }
}

} // namespace

// Star images and the frames of failed selections, read back from the disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>

#include "guider_test_support.h"
#include "guiding/star_images.h"

using namespace qortest;

namespace {

// The tests here write star cut-outs, failed-selection frames and the current frame to a temporary
// folder, then judge the result by the files found there. Two helpers serve them: one lists
// matching files in sorted order, the other reads a FITS cut-out back into a plain structure. Some
// tests call the cut-out functions directly to pin down positions and refusals; others feed frames
// to the guider and count what it logs. The save functions report failure with true, so
// ASSERT_FALSE marks a successful save.
wxArrayString FilesIn(const wxString &dir, const wxString &pattern)
{
    wxArrayString files;
    wxDir::GetAllFiles(dir, &files, pattern, wxDIR_FILES);
    files.Sort();
    return files;
}

// The origin defaults to -1 because 0 is a valid corner. A file that could not be opened therefore
// cannot pass for a cut-out at the frame's edge.
struct FitsKeys
{
    std::string date, dateObs;
    float exposure = 0;
    unsigned int xbin = 0, ybin = 0;
    int xorg = -1, yorg = -1;
    long width = 0, height = 0;
    std::vector<unsigned short> pixels;
};

FitsKeys ReadStarFits(const wxString &path)
{
    FitsKeys k;
    // The library skips its work once status holds an error, so the calls below are chained
    // without checks and one test of status at the end covers them. A file that does not open
    // returns the defaults.
    int status = 0;
    fitsfile *f = nullptr;
    if (FitsOpenDiskFile(&f, path, READONLY, &status))
        return k;
    char text[FLEN_VALUE];
    fits_read_key(f, TSTRING, "DATE", text, nullptr, &status);
    k.date = text;
    fits_read_key(f, TSTRING, "DATE-OBS", text, nullptr, &status);
    k.dateObs = text;
    fits_read_key(f, TFLOAT, "EXPOSURE", &k.exposure, nullptr, &status);
    fits_read_key(f, TUINT, "XBINNING", &k.xbin, nullptr, &status);
    fits_read_key(f, TUINT, "YBINNING", &k.ybin, nullptr, &status);
    fits_read_key(f, TINT, "XORGSUB", &k.xorg, nullptr, &status);
    fits_read_key(f, TINT, "YORGSUB", &k.yorg, nullptr, &status);
    long axes[2] = {0, 0};
    fits_get_img_size(f, 2, axes, &status);
    k.width = axes[0];
    k.height = axes[1];
    k.pixels.resize(size_t(axes[0] * axes[1]));
    // Elements are counted from 1 in this call. Reading as TUSHORT lets the library convert the
    // stored values back to unsigned 16-bit pixels.
    fits_read_img(f, TUSHORT, 1, long(k.pixels.size()), nullptr, k.pixels.data(), nullptr, &status);
    FitsCloseFile(f, &status);
    EXPECT_EQ(status, 0);
    return k;
}

using StarImageTest = GuiderTest;

TEST_F(StarImageTest, FitsCutOutStaysInsideTheFrameAndCarriesItsKeys)
{
    usImage frame;
    frame.Init(640, 200);
    // Neighbouring pixels differ, so a cut-out shifted by one pixel is noticed. The remainder
    // keeps the 128,000 indices within 16 bits.
    for (int i = 0; i < frame.NPixels; ++i)
        frame.Pixels[i] = static_cast<unsigned short>(i % 60000);
    frame.ExposureMs = 2500;
    frame.StartTime = 1700000000; // 2023-11-14T22:13:20 UTC

    struct
    {
        double x;
        int xorg;
    } cases[] = {{10.0, 0}, {630.0, 580}, {300.4, 270}};
    // The corner is the star minus 30, kept inside the frame. For x = 10 it would be -20 and
    // becomes 0, for 630 it would be 600 and becomes 640 - 60 = 580, and 300.4 gives 270.
    // Vertically 100 - 30 = 70 needs no shift.
    for (const auto &c : cases)
    {
        wxString path = TempPath(wxString::Format("star_%d.fit", c.xorg));
        ASSERT_FALSE(starimages::SaveStarFits(frame, c.x, 100.0, path));
        FitsKeys k = ReadStarFits(path);
        EXPECT_EQ(k.xorg, c.xorg);
        EXPECT_EQ(k.yorg, 70);
        EXPECT_EQ(k.width, 60);
        EXPECT_EQ(k.height, 60);
        EXPECT_FLOAT_EQ(k.exposure, 2.5f);
        EXPECT_EQ(k.xbin, 1u);
        EXPECT_EQ(k.ybin, 1u);
        EXPECT_EQ(k.dateObs, "2023-11-14T22:13:20");
        EXPECT_EQ(k.date, "2023-11-14T22:13:20"); // the test clock's wall time
        ASSERT_EQ(k.pixels.size(), 3600u);
        EXPECT_EQ(k.pixels[0], frame.Pixel(c.xorg, 70));
        // The last of the 3600 pixels is the opposite corner, 59 columns and 59 rows further on.
        // Together with the first it fixes both the position and the row order.
        EXPECT_EQ(k.pixels[3599], frame.Pixel(c.xorg + 59, 129));
    }

    // An existing file is left alone.
    wxString path = TempPath("star_0.fit");
    // The changed exposure tells the files apart: had the save replaced the first case's file, 1.0
    // would be read back instead of 2.5.
    frame.ExposureMs = 1000;
    EXPECT_TRUE(starimages::SaveStarFits(frame, 10.0, 100.0, path));
    EXPECT_FLOAT_EQ(ReadStarFits(path).exposure, 2.5f);

    // A frame smaller than the cut-out gives no image and reads nothing outside itself.
    usImage small;
    small.Init(50, 80);
    EXPECT_TRUE(starimages::SaveStarFits(small, 25.0, 40.0, TempPath("small.fit")));
    EXPECT_FALSE(wxFileExists(TempPath("small.fit")));
    wxPoint corner;
    // CutoutCorner has the opposite sense: false means no cut-out fits. A height of 59 is one row
    // short of the 60 needed.
    EXPECT_FALSE(starimages::CutoutCorner(80, 59, 40, 30, corner));
}

TEST_F(StarImageTest, GuidedFramesLogOneImageEachFromSelectionOn)
{
    frame.starImageLogging = true;
    FeedStar(100, 80);
    EXPECT_TRUE(FilesIn(TempDir(), "QOR_GuideStar*").empty()); // looping: nothing yet

    SelectStarAt(100, 80);
    guider->UpdateImageDisplay(); // repaints of the same frame log nothing more
    guider->UpdateImageDisplay();
    wxArrayString jpegs = FilesIn(TempDir(), "QOR_GuideStar*.jpg");
    ASSERT_EQ(jpegs.size(), 1u);
    EXPECT_TRUE(wxFileName(jpegs[0]).GetFullName().Matches("QOR_GuideStar_3??_??????.jpg")); // mid-November
    wxImage jpeg(jpegs[0], wxBITMAP_TYPE_JPEG);
    ASSERT_TRUE(jpeg.IsOk());
    EXPECT_EQ(jpeg.GetSize(), wxSize(60, 60));
    // The star sits in the middle of the cut-out.
    int brightest = 0, bx = 0, by = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (jpeg.GetRed(x, y) > brightest)
                brightest = jpeg.GetRed(x, y), bx = x, by = y;
    // The scan keeps the first of equally bright pixels, so on a flat star top the result may lie
    // off the centre. The tolerance of 3 allows for that and for JPEG losses.
    EXPECT_GT(brightest, 200);
    EXPECT_NEAR(bx, 30, 3);
    EXPECT_NEAR(by, 30, 3);

    // The new format applies from the next frame on. Since an existing FITS file is not
    // overwritten, two frames must get two different names to give two files, and the JPEG count
    // stays at one.
    frame.loggedImageFormat = 2;
    FeedStar(100, 80);
    FeedStar(100, 80);
    EXPECT_EQ(FilesIn(TempDir(), "QOR_GuideStar*.fit").size(), 2u);
    EXPECT_EQ(FilesIn(TempDir(), "QOR_GuideStar*.jpg").size(), 1u);
}

TEST_F(StarImageTest, JpegCutOutIsKeptInsideThePicture)
{
    wxBitmap picture(100, 100);
    wxString path = TempPath("corner.jpg");
    // The corner would be (-25, 65) and is moved to (0, 40), so the cut-out keeps its full 60x60
    // size. The second picture is only 50 wide, which no shift can make up for, and is refused.
    ASSERT_FALSE(starimages::SaveStarJpeg(picture, wxPoint(5, 95), wxPoint(5, 95), true, 100, path));
    wxImage jpeg(path, wxBITMAP_TYPE_JPEG);
    EXPECT_EQ(jpeg.GetSize(), wxSize(60, 60));
    EXPECT_TRUE(starimages::SaveStarJpeg(wxBitmap(50, 100), wxPoint(25, 50), wxPoint(25, 50), true, -1,
                                         TempPath("narrow.jpg")));
}

TEST_F(StarImageTest, OnlyTheTenNewestFailedSelectionsStay)
{
    const wxString dir = TempDir();
    // Year, month and day are padded with zeros, so sorting by name is sorting by age. Each
    // temporary file object closes its file at the end of the statement.
    for (int day = 1; day <= 12; ++day)
        wxFFile(wxFileName(dir, wxString::Format("QOR2_AutoSelectFail_2023-01-%02d_120000.fit", day)).GetFullPath(),
                "w")
            .Write("x");
    // Things that look alike but are not the program's own files in this folder.
    wxMkdir(wxFileName(dir, "archive").GetFullPath());
    wxString archived = wxFileName(dir + "/archive", "QOR2_AutoSelectFail_2022-01-01_120000.fit").GetFullPath();
    wxFFile(archived, "w").Write("x");
    wxString other = wxFileName(dir, "QOR2_AutoSelectFail_notes.fit").GetFullPath();
    wxFFile(other, "w").Write("x");
    wxString target = TempPath("elsewhere.fit");
    wxFFile(target, "w").Write("x");
    // By its name the link would be the oldest entry and the first to go. It must be neither
    // followed nor removed, nor counted among the ten.
    wxString link = wxFileName(dir, "QOR2_AutoSelectFail_2000-01-01_000000.fit").GetFullPath();
    ASSERT_EQ(symlink(target.fn_str(), link.fn_str()), 0);

    usImage failed;
    failed.Init(100, 80);
    std::fill(failed.Pixels, failed.Pixels + failed.NPixels, 1000);
    guider->SaveAutoSelectFailedImage(failed);

    wxArrayString kept;
    for (const wxString &f : FilesIn(dir, "QOR2_AutoSelectFail_2023*.fit"))
        kept.Add(wxFileName(f).GetFullName());
    // Twelve old files and the new one make thirteen, so the three oldest go and 4 January is the
    // first one left.
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept[0], "QOR2_AutoSelectFail_2023-01-04_120000.fit");
    EXPECT_TRUE(kept.Last().StartsWith("QOR2_AutoSelectFail_2023-11-1")); // the new one, from the test clock
    EXPECT_TRUE(wxFileExists(archived));
    EXPECT_TRUE(wxFileExists(other));
    EXPECT_TRUE(wxFileExists(target));
    // The flags make the test look at the link itself; without them the check would follow it to
    // its target.
    EXPECT_TRUE(wxFileName::Exists(link, wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW));
    EXPECT_TRUE(ReadDebugLog().Contains("GuiderOneStar::AutoSelect failed. Saving image to QOR2_AutoSelectFail_"));
}

TEST_F(StarImageTest, CurrentFrameIsSavedAsFits)
{
    FeedStar(100, 80);
    wxString path = TempPath("current.fit");
    ASSERT_FALSE(guider->SaveCurrentImage(path));
    usImage back;
    ASSERT_FALSE(back.Load(path));
    EXPECT_EQ(back.Size, wxSize(320, 240));
    EXPECT_EQ(back.Pixel(100, 80), guider->CurrentImage()->Pixel(100, 80));
    // A missing folder is reported as a failed save.
    EXPECT_TRUE(guider->SaveCurrentImage(TempPath("no/such/folder/x.fit")));
}

} // namespace

// The dark-library file: many darks in one FITS file, read back exactly.
#include <gtest/gtest.h>

#include <fitsio.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filefn.h>

#include "core/darklib.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "support/fixture.h"

namespace {

// Saves sets of darks with SaveDarkFrames, reads them back with LoadDarkFrames, and then gives the
// loader damaged files made with cfitsio or from raw bytes. AddDark fills the map to be saved,
// Load gathers what the loader's callback delivers, and Key reads header cards through cfitsio
// alone, so the saver is checked without the loader. Saving and loading return true on failure,
// which is why success is asserted with ASSERT_FALSE. Alerts collect in a global list because the
// handler is a free function; a test that provokes several clears the list in between.
std::vector<wxString> g_alerts;
void RecordAlert(const wxString &msg, int) { g_alerts.push_back(msg); }

// The fixture owns the images in both containers: those it made for saving and those the loader
// handed over. TearDown deletes them.
class DarkLibTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        g_alerts.clear();
        qor::SetAlertHandler(&RecordAlert);
        path = TempPath("lib.fit");
    }
    void TearDown() override
    {
        qor::SetAlertHandler(nullptr);
        for (auto &e : darks)
            delete e.second;
        for (usImage *img : loaded)
            delete img;
        QorTest::TearDown();
    }

    // Pixel i holds value + i, so a shifted or swapped pixel shows up. Use each exposure once per
    // test: a second image under the same key would replace the first pointer without freeing it.
    void AddDark(int ms, unsigned short value, int w = 8, int h = 6)
    {
        auto *img = new usImage;
        ASSERT_FALSE(img->Init(w, h));
        for (int i = 0; i < img->NPixels; i++)
            img->Pixels[i] = static_cast<unsigned short>(value + i);
        img->ExposureMs = ms;
        darks[ms] = img;
    }

    // Returns true on failure, yet images delivered before the fault stay in the list. Repeated
    // calls add to that list. The fallback is the exposure in milliseconds for an image whose
    // header has none.
    bool Load(int fallback = 2000)
    {
        return LoadDarkFrames([this](usImage *img) { loaded.push_back(img); }, path, fallback);
    }

    std::vector<int> LoadedMs() const
    {
        std::vector<int> ms;
        for (usImage *img : loaded)
            ms.push_back(img->ExposureMs);
        return ms;
    }

    // HDUs count from 1. cfitsio calls do nothing once status is set, so the single check at the
    // end covers opening, moving and reading. String values come back with their quotes.
    std::string Key(int hdu, const char *key)
    {
        fitsfile *f = nullptr;
        int status = 0;
        char value[FLEN_VALUE] = "";
        fits_open_diskfile(&f, path.fn_str(), READONLY, &status);
        fits_movabs_hdu(f, hdu, nullptr, &status);
        fits_read_keyword(f, key, value, nullptr, &status);
        // Closing gets its own status, so that an earlier error is neither passed to it nor
        // overwritten by it.
        int close = 0;
        fits_close_file(f, &close);
        return status ? std::string("(none)") : std::string(value);
    }

    wxString path;
    std::map<int, usImage *> darks;
    std::vector<usImage *> loaded;
};

TEST_F(DarkLibTest, ManyExposuresRoundTripExactlyInAscendingOrder)
{
    const int durations[] = {10, 20, 50, 100, 200, 500, 1000, 1500, 2500, 15000};
    for (int i = 0; i < 10; i++)
        AddDark(durations[i], static_cast<unsigned short>(100 * i));
    ASSERT_FALSE(SaveDarkFrames(darks, path, wxString::FromUTF8("caf\xc3\xa9 note")));

    // The header holds seconds: HDU 7 is the seventh duration, 1000 ms, and HDU 9 is 2500 ms. In
    // the note, the two UTF-8 bytes of the accented letter become one question mark.
    EXPECT_EQ(Key(7, "EXPOSURE"), "1.");
    EXPECT_EQ(Key(9, "EXPOSURE"), "2.5");
    EXPECT_EQ(Key(1, "USERNOTE"), "'caf? note'");
    EXPECT_EQ(Key(10, "USERNOTE"), "'caf? note'");
    EXPECT_EQ(Key(11, "EXPOSURE"), "(none)"); // nothing beyond the darks

    ASSERT_FALSE(Load());
    EXPECT_EQ(LoadedMs(), std::vector<int>(std::begin(durations), std::end(durations)));
    for (size_t i = 0; i < loaded.size(); i++)
    {
        // The size is asserted first because index 47 is the last pixel of an 8 x 6 image.
        ASSERT_EQ(loaded[i]->Size, wxSize(8, 6));
        EXPECT_EQ(loaded[i]->Pixels[0], 100 * i);
        EXPECT_EQ(loaded[i]->Pixels[47], 100 * i + 47);
    }
}

TEST_F(DarkLibTest, WithoutANoteNoImageHasUserNoteAndALongNoteIsCut)
{
    AddDark(1000, 5);
    ASSERT_FALSE(SaveDarkFrames(darks, path, ""));
    EXPECT_EQ(Key(1, "USERNOTE"), "(none)");

    // Saving again to the same path replaces the earlier file, so HDU 1 is now the image with the
    // note.
    ASSERT_FALSE(SaveDarkFrames(darks, path, wxString('x', 80)));
    EXPECT_EQ(Key(1, "USERNOTE"), "'" + std::string(65, 'x') + "'");
}

TEST_F(DarkLibTest, MissingExposureTakesTheCurrentExposure)
{
    // The file is written with cfitsio directly, since SaveDarkFrames would add the EXPOSURE card
    // that has to be absent here.
    fitsfile *f = nullptr;
    int status = 0;
    long axes[2] = {4, 4};
    unsigned short px[16] = {};
    fits_create_diskfile(&f, path.fn_str(), &status);
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    fits_write_img(f, TUSHORT, 1, 16, px, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);

    ASSERT_FALSE(Load(2000));
    EXPECT_EQ(LoadedMs(), std::vector<int>{2000});
    EXPECT_TRUE(ReadDebugLog().Contains("missing EXPOSURE value, assume 2.000"));
}

TEST_F(DarkLibTest, DamagedFilesAreRefusedWithTheirAlert)
{
    // Missing: only the debug log hears of it.
    EXPECT_TRUE(Load());
    EXPECT_TRUE(g_alerts.empty());
    EXPECT_TRUE(ReadDebugLog().Contains("File does not exist"));

    // A table after the first image: the first dark is kept, one alert names the file.
    AddDark(1000, 5);
    ASSERT_FALSE(SaveDarkFrames(darks, path, ""));
    {
        fitsfile *f = nullptr;
        int status = 0;
        fits_open_diskfile(&f, path.fn_str(), READWRITE, &status);
        // cfitsio takes these names as non-const char pointers, hence the casts.
        char *ttype[] = {const_cast<char *>("A")}, *tform[] = {const_cast<char *>("J")};
        fits_create_tbl(f, BINARY_TBL, 0, 1, ttype, tform, nullptr, "T", &status);
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
    }
    EXPECT_TRUE(Load());
    EXPECT_EQ(LoadedMs(), std::vector<int>{1000});
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "FITS file is not of an image: " + path);

    // Cut short: the pixels cannot all be read.
    AddDark(2000, 9, 200, 200);
    ASSERT_FALSE(SaveDarkFrames(darks, path, ""));
    wxFFile in(path, "rb");
    std::string bytes(static_cast<size_t>(in.Length()), '\0');
    in.Read(bytes.data(), bytes.size());
    in.Close();
    wxFFile out(path, "wb");
    // The second dark has 200 x 200 x 2 = 80,000 bytes of pixels, so dropping 60,000 cuts into it
    // and leaves the first dark whole.
    out.Write(bytes.data(), bytes.size() - 60000);
    out.Close();
    g_alerts.clear();
    EXPECT_TRUE(Load());
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "Error reading data from " + path);
}

TEST_F(DarkLibTest, OversizedHeaderIsRefusedBeforeAllocating)
{
    fitsfile *f = nullptr;
    int status = 0;
    // Only one side is large: 70000 x 1 is fewer pixels than a 300 x 300 frame.
    long axes[2] = {70000, 1};
    fits_create_diskfile(&f, path.fn_str(), &status);
    fits_create_img(f, BYTE_IMG, 2, axes, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(Load());
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "Unsupported type or read error loading FITS file " + path);
}

TEST_F(DarkLibTest, AFailedSaveKeepsTheOldFile)
{
    AddDark(1000, 5);
    ASSERT_FALSE(SaveDarkFrames(darks, path, ""));
    std::map<int, usImage *> none;
    EXPECT_TRUE(SaveDarkFrames(none, path, "")); // cfitsio cannot close a file without images
    // The map now differs from the file, so loading just the 1000 ms dark at the end proves that
    // neither failed save touched it.
    AddDark(3000, 5);
    EXPECT_TRUE(SaveDarkFrames(darks, TempPath("missing/lib.fit"), ""));
    ASSERT_FALSE(Load());
    EXPECT_EQ(LoadedMs(), std::vector<int>{1000});
}

// FITS header blocks of the given cards, END added.
std::string HeaderBlocks(const std::vector<std::string> &cards, bool end = true)
{
    std::string text;
    for (std::string c : cards)
    {
        c.resize(80, ' ');
        text += c;
    }
    if (end)
        text += std::string("END").append(77, ' ');
    // Rounds up to whole 2880-byte blocks: 320 bytes of cards become 2880, while exactly 2880 stay
    // as they are.
    text.resize((text.size() + 2879) / 2880 * 2880, ' ');
    return text;
}

std::string Card(const char *key, const std::string &value)
{
    std::string c = key;
    c.resize(8, ' ');
    // The value is right-aligned to end in column 30: 8 for the keyword, 2 for the equals sign and
    // space, 20 for the value. A longer value is not cut.
    return c + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
}

TEST_F(DarkLibTest, HeadersAreCheckedBeforeTheLibraryReadsThem)
{
    AddDark(1000, 5);
    ASSERT_FALSE(SaveDarkFrames(darks, path, ""));
    std::string oneDark;
    {
        wxFFile in(path, "rb");
        oneDark.resize(static_cast<size_t>(in.Length()));
        in.Read(oneDark.data(), oneDark.size());
    }
    // Anything appended to this file must start on a block boundary to be read as the next HDU.
    ASSERT_EQ(oneDark.size() % 2880, 0u);
    std::vector<std::string> image = {Card("SIMPLE", "T"), Card("BITPIX", "16"), Card("NAXIS", "2")};
    std::string table = HeaderBlocks({Card("XTENSION", "'BINTABLE'"), Card("BITPIX", "8"), Card("NAXIS", "2"),
                                      Card("NAXIS1", "4"), Card("NAXIS2", "1"), Card("PCOUNT", "0"),
                                      Card("GCOUNT", "1"), Card("TFIELDS", "500000")}) +
                        std::string(2880, '\0');
    // This header promises 80,000 bytes of pixels; its case supplies 5000.
    std::string secondImage = HeaderBlocks({Card("XTENSION", "'IMAGE   '"), Card("BITPIX", "16"), Card("NAXIS", "2"),
                                            Card("NAXIS1", "200"), Card("NAXIS2", "200"), Card("PCOUNT", "0"),
                                            Card("GCOUNT", "1")});
    std::vector<std::string> huge = image;
    huge.push_back(Card("NAXIS1", "16400"));
    huge.push_back(Card("NAXIS2", "16400"));
    std::vector<std::string> endless = image;
    endless.push_back(Card("NAXIS1", "8"));
    endless.push_back(Card("NAXIS2", "6"));
    // With 36 cards to a block, the 10,800 cards fill exactly 300 blocks, leaving no padding.
    endless.resize(36 * 300, "COMMENT   no end");

    const std::string opening = "Error opening FITS file ", notImage = "FITS file is not of an image: ",
                      reading = "Error reading data from ", unsupported = "Unsupported type or read error loading FITS file ";
    struct Case
    {
        const char *name;
        std::string bytes;
        std::vector<int> darksLoaded; // the whole images before the fault
        std::string alert;            // of the dark library
        std::string frameAlert;       // of a frame's load, which takes one image only
    };
    // The dark library keeps the whole images before a fault, while a frame refuses the file
    // outright, so the two alerts can differ. The last case keeps one block and 10 bytes, where 8
    // x 6 pixels of 16 bits need 96.
    const Case cases[] = {
        {"a table claiming 500,000 columns after the dark", oneDark + table, {1000}, notImage, unsupported},
        {"cut inside its second image", oneDark + secondImage + std::string(5000, '\0'), {1000}, reading, unsupported},
        {"a length that is not a whole number of blocks", oneDark + std::string(100, ' '), {1000}, reading, unsupported},
        {"a 16400 x 16400 header", HeaderBlocks(huge), {}, unsupported, unsupported},
        {"no END in 300 header blocks", HeaderBlocks(endless, false), {}, opening, opening},
        {"a first image cut short", oneDark.substr(0, 2880) + std::string(10, '\0'), {}, reading,
         "Error reading data from FITS file "},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            wxFFile out(path, "wb");
            ASSERT_TRUE(out.IsOpened());
            out.Write(c.bytes.data(), c.bytes.size());
        }
        // Clearing the vector drops only pointers, so the previous case's images are deleted
        // first.
        for (usImage *img : loaded)
            delete img;
        loaded.clear();
        g_alerts.clear();
        EXPECT_TRUE(Load());
        EXPECT_EQ(LoadedMs(), c.darksLoaded);
        EXPECT_EQ(g_alerts, std::vector<wxString>{c.alert + path});

        g_alerts.clear();
        usImage frame;
        // The frame starts at 2 x 2, a size none of the files has, so the last check shows that a
        // failed load leaves it alone.
        ASSERT_FALSE(frame.Init(2, 2));
        EXPECT_TRUE(frame.Load(path));
        EXPECT_EQ(g_alerts, std::vector<wxString>{c.frameAlert + path});
        EXPECT_EQ(frame.Size, wxSize(2, 2));
    }
}

} // namespace

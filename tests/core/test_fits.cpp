// Frames saved to and loaded from FITS files, including files other programs write.
#include <gtest/gtest.h>

#include <fitsio.h>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "core/host_alert.h"
#include "core/usimage.h"
#include "support/fixture.h"

namespace {

std::vector<std::string> g_alerts;
// Checks the icon on each alert, so the tests below need to compare only the text.
void RecordAlert(const wxString &msg, int icon)
{
    EXPECT_EQ(icon, wxICON_EXCLAMATION);
    g_alerts.push_back(msg.ToStdString());
}

class FitsTest : public qortest::QorTest
{
protected:
    // Frames go into a folder of their own inside the temporary path, so that DataFiles lists just
    // what a test has written there.
    void SetUp() override
    {
        QorTest::SetUp();
        g_alerts.clear();
        qor::SetAlertHandler(&RecordAlert);
        wxFileName::Mkdir(TempPath("data"), 0755);
    }
    void TearDown() override
    {
        qor::FailNextPixelAllocations(0);
        QorTest::TearDown();
    }

    wxString Data(const wxString &name) const { return TempPath("data/" + name); }

    // Returns a set, so comparisons do not depend on the order in which the file system lists
    // names.
    std::set<wxString> DataFiles() const
    {
        std::set<wxString> names;
        wxDir dir(TempPath("data"));
        wxString name;
        // Hidden files are included so that a leftover temporary file with a leading dot would
        // show up too. Folders are not listed.
        bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
        for (; more; more = dir.GetNext(&name))
            names.insert(name);
        return names;
    }
};

// Writes a file the way another program would, straight through cfitsio.
void WriteWithCfitsio(const wxString &path, int bitpix, std::vector<long> axes, int datatype, const void *data,
                      const std::function<void(fitsfile *, int *)> &more = {})
{
    fitsfile *f = nullptr;
    // cfitsio calls do nothing once the status holds an error, so a run of calls can share one
    // status and be checked at the end.
    int st = 0;
    // fits_create_diskfile refuses to write over an existing file, and several tests use the same
    // name again for each case.
    remove(path.fn_str());
    fits_create_diskfile(&f, path.fn_str(), &st);
    ASSERT_EQ(st, 0);
    fits_create_img(f, bitpix, static_cast<int>(axes.size()), axes.data(), &st);
    long n = 1;
    for (long a : axes)
        n *= a;
    // Without data, or with an axis of length 0, the file gets its header but no pixel write.
    if (data && n > 0)
        fits_write_img(f, datatype, 1, n, const_cast<void *>(data), &st);
    // Runs after the pixels are written, so the callback can add header keys or append further
    // units.
    if (more)
        more(f, &st);
    fits_close_file(f, &st);
    ASSERT_EQ(st, 0);
}

// A bare primary header, for sizes cfitsio would otherwise fill with gigabytes of data.
void WriteHeaderOnly(const wxString &path, const std::vector<std::string> &cards)
{
    std::string block;
    for (std::string c : cards)
    {
        // A FITS header is made of cards of exactly 80 characters, padded with blanks and without
        // line ends.
        c.resize(80, ' ');
        block += c;
    }
    // The END card is 3 + 77 = 80 characters long as well.
    block += std::string("END").append(77, ' ');
    // Headers fill whole blocks of 2880 bytes, room for 36 cards. Longer lists than 35 cards plus
    // END would be cut off here, so this helper suits short headers only.
    block.resize(2880, ' ');
    wxFFile f(path, "wb");
    ASSERT_TRUE(f.IsOpened());
    f.Write(block.data(), block.size());
}

// The flags tell a key that is absent from one that holds 0 or an empty text.
struct Header
{
    int bitpix = 0;
    double bzero = 0;
    bool hasExposure = false;
    float exposure = 0;
    std::string exposureComment;
    bool hasStack = false;
    long stack = 0;
    std::string stackComment;
    bool hasNote = false;
    std::string note;
};

// Reads through cfitsio alone, so what Save wrote is checked without relying on Load.
Header ReadHeader(const wxString &path)
{
    Header h;
    fitsfile *f = nullptr;
    int st = 0;
    fits_open_diskfile(&f, path.fn_str(), READONLY, &st);
    // EXPECT followed by a return, because a gtest ASSERT can't be used in a function that returns
    // a value.
    EXPECT_EQ(st, 0);
    if (st)
        return h;
    char comment[FLEN_COMMENT];
    fits_get_img_type(f, &h.bitpix, &st);
    fits_read_key(f, TDOUBLE, "BZERO", &h.bzero, nullptr, &st);
    // A missing key leaves an error in the status, and the next read would then be skipped and
    // look missing too. Hence the reset after each optional key.
    st = 0;
    h.hasExposure = fits_read_key(f, TFLOAT, "EXPOSURE", &h.exposure, comment, &st) == 0;
    h.exposureComment = h.hasExposure ? comment : "";
    st = 0;
    h.hasStack = fits_read_key(f, TLONG, "STACKCNT", &h.stack, comment, &st) == 0;
    h.stackComment = h.hasStack ? comment : "";
    st = 0;
    char note[FLEN_VALUE];
    h.hasNote = fits_read_key(f, TSTRING, "USERNOTE", note, nullptr, &st) == 0;
    h.note = h.hasNote ? note : "";
    st = 0;
    fits_close_file(f, &st);
    return h;
}

} // namespace

TEST_F(FitsTest, RoundTripKeepsPixelsAndExactExposure)
{
    usImage img;
    ASSERT_FALSE(img.Init(7, 5));
    // The ends of the range and the two values around 32768, where the stored signed form changes
    // sign.
    const unsigned short edge[] = {0, 1, 32767, 32768, 65535};
    for (int i = 0; i < img.NPixels; i++)
        img.Pixels[i] = i < 5 ? edge[i] : static_cast<unsigned short>(i * 1237);

    wxString path = Data("frame.fit");
    // The header holds seconds, the frame whole milliseconds. The float nearest to 0.7 lies
    // slightly below it, so cutting off the fraction instead of rounding could turn 700 ms into
    // 699.
    for (int ms : {10, 20, 50, 100, 200, 300, 500, 700, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 6000,
                   7000, 8000, 9000, 10000, 15000, 1, 999, 12345})
    {
        SCOPED_TRACE(ms);
        img.ExposureMs = ms;
        ASSERT_FALSE(img.Save(path));
        usImage back;
        // A value unlike the default shows that Load leaves the count alone when the key is
        // absent.
        back.StackCount = 7;
        ASSERT_FALSE(back.Load(path));
        EXPECT_EQ(back.ExposureMs, ms);
        EXPECT_EQ(back.StackCount, 7) << "no STACKCNT for a single frame";
        ASSERT_EQ(back.Size, img.Size);
        ASSERT_EQ(std::vector<unsigned short>(back.Pixels, back.Pixels + back.NPixels),
                  std::vector<unsigned short>(img.Pixels, img.Pixels + img.NPixels));
    }

    img.ExposureMs = 1500;
    ASSERT_FALSE(img.Save(path));
    Header h = ReadHeader(path);
    EXPECT_EQ(h.bitpix, SHORT_IMG) << "unsigned 16-bit is stored as signed with BZERO";
    EXPECT_EQ(h.bzero, 32768.0);
    EXPECT_TRUE(h.hasExposure);
    // 1.5 has an exact binary form, so an exact comparison is sound here.
    EXPECT_EQ(h.exposure, 1.5f);
    EXPECT_EQ(h.exposureComment, "Exposure time in seconds");
    EXPECT_FALSE(h.hasStack);
    EXPECT_FALSE(h.hasNote);
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(FitsTest, StackCountAndNoteAreWrittenWhenSet)
{
    usImage img;
    ASSERT_FALSE(img.Init(3, 3));
    img.StackCount = 3;
    img.ExposureMs = 2000;
    wxString path = Data("stack.fit");
    ASSERT_FALSE(img.Save(path, wxString::FromUTF8("dark frame ü 5°C")));
    Header h = ReadHeader(path);
    EXPECT_TRUE(h.hasStack);
    EXPECT_EQ(h.stack, 3);
    EXPECT_EQ(h.stackComment, "Stacked frame count");
    // Each character outside ASCII becomes a single question mark, although it takes two bytes in
    // UTF-8.
    EXPECT_EQ(h.note, "dark frame ? 5?C") << "header text is printable ASCII";

    usImage back;
    ASSERT_FALSE(back.Load(path));
    EXPECT_EQ(back.StackCount, 3);
    EXPECT_EQ(back.ExposureMs, 2000);
}

TEST_F(FitsTest, OutsideHeaderValuesAreTakenOnlyWhenSound)
{
    const unsigned short px[4] = {1, 2, 3, 4};
    struct Case
    {
        const char *name;
        std::function<void(fitsfile *, int *)> keys;
        int exposureMs, stackCount; // what a frame with 777 ms and 5 frames ends up with
    };
    auto intKey = [](const char *key, int v) {
        // The lambda holds its own copy of the value and is mutable because cfitsio takes a
        // non-const pointer to it.
        return [key, v](fitsfile *f, int *st) mutable { fits_write_key(f, TINT, key, &v, nullptr, st); };
    };
    auto floatKey = [](const char *key, double v) {
        return [key, v](fitsfile *f, int *st) mutable { fits_write_key(f, TDOUBLE, key, &v, nullptr, st); };
    };
    // A card exactly as another program may have written it.
    auto card = [](std::string text) {
        return [text](fitsfile *f, int *st) { fits_write_record(f, text.c_str(), st); };
    };
    // Each frame starts with 777 ms and 5 frames, so an unchanged figure means the header value
    // was refused. 4294967297 is 2^32 + 1 and would become a believable 1 if cut to 32 bits. The
    // 70 digits fill the card to its full 80 characters. 1e30 seconds is far beyond what an int of
    // milliseconds can hold.
    const Case cases[] = {
        {"no keys", {}, 777, 5},
        {"stack 0", intKey("STACKCNT", 0), 777, 5},
        {"stack -2", intKey("STACKCNT", -2), 777, 5},
        {"stack 4", intKey("STACKCNT", 4), 777, 4},
        // cfitsio's integer read aborted the process on these.
        {"stack of 30 digits", card("STACKCNT= 123456789012345678901234567890"), 777, 5},
        {"stack of 70 digits", card("STACKCNT= " + std::string(70, '9')), 777, 5},
        {"stack beyond 32 bits", card("STACKCNT= 4294967297"), 777, 5},
        {"stack with a sign", card("STACKCNT=                   +6 / frames"), 777, 6},
        {"stack as text", card("STACKCNT= '3'"), 777, 5},
        {"stack as a real", card("STACKCNT= 2.5"), 777, 5},
        {"exposure 0.02", floatKey("EXPOSURE", 0.02), 20, 5},
        {"exposure negative", floatKey("EXPOSURE", -3.0), 777, 5},
        {"exposure huge", floatKey("EXPOSURE", 1e30), 777, 5},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        wxString path = Data("outside.fit");
        WriteWithCfitsio(path, USHORT_IMG, {2, 2}, TUSHORT, px, c.keys);
        usImage img;
        img.ExposureMs = 777;
        img.StackCount = 5;
        ASSERT_FALSE(img.Load(path));
        EXPECT_EQ(img.ExposureMs, c.exposureMs);
        EXPECT_EQ(img.StackCount, c.stackCount);
    }
}

TEST_F(FitsTest, OtherPixelTypesConvertOrFailCleanly)
{
    const unsigned char bytes[3] = {0, 7, 255};
    const short shorts[3] = {0, 100, 32767};
    const short negative[3] = {0, -5, 9};
    const float floats[3] = {0.0f, 1.0f, 65535.0f};
    const float negFloats[3] = {1.0f, -1.0f, 2.0f};
    // 70000 fits the 32-bit file type but exceeds 65535, the largest value a pixel can take.
    const int longs[3] = {1, 70000, 2};
    struct Case
    {
        const char *name;
        int bitpix, datatype;
        const void *data;
        std::vector<unsigned short> expected; // empty: the read fails
    };
    // One pixel out of range fails the whole load; it is neither clipped nor wrapped. The float
    // case shows that 65535 itself is still accepted.
    const Case cases[] = {
        {"8-bit", BYTE_IMG, TBYTE, bytes, {0, 7, 255}},
        {"signed 16-bit", SHORT_IMG, TSHORT, shorts, {0, 100, 32767}},
        {"32-bit float", FLOAT_IMG, TFLOAT, floats, {0, 1, 65535}},
        {"signed 16-bit below zero", SHORT_IMG, TSHORT, negative, {}},
        {"float below zero", FLOAT_IMG, TFLOAT, negFloats, {}},
        {"32-bit beyond 16 bits", LONG_IMG, TINT, longs, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Emptied for each case, because the comparison below expects exactly one alert.
        g_alerts.clear();
        wxString path = Data("other.fit");
        WriteWithCfitsio(path, c.bitpix, {3, 1}, c.datatype, c.data);
        usImage img;
        bool failed = img.Load(path);
        EXPECT_EQ(failed, c.expected.empty());
        if (!failed)
            EXPECT_EQ(std::vector<unsigned short>(img.Pixels, img.Pixels + img.NPixels), c.expected);
        else
        {
            EXPECT_EQ(g_alerts, std::vector<std::string>{("Error reading data from FITS file " + path).ToStdString()});
            EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from usImage:387->Error reading"));
        }
    }
}

TEST_F(FitsTest, SignedPixelsWithAnOffsetLoadAsUnsigned)
{
    // Raw signed values with BZERO 32768, as programs that write the header keys themselves do.
    wxString path = Data("offset.fit");
    remove(path.fn_str());
    fitsfile *f = nullptr;
    int st = 0;
    fits_create_diskfile(&f, path.fn_str(), &st);
    long axes[2] = {3, 1};
    fits_create_img(f, SHORT_IMG, 2, axes, &st);
    double zero = 32768, scale = 1;
    fits_write_key(f, TDOUBLE, "BZERO", &zero, nullptr, &st);
    fits_write_key(f, TDOUBLE, "BSCALE", &scale, nullptr, &st);
    // Without this, cfitsio would apply the BZERO just written and subtract 32768 from the values
    // on their way into the file.
    fits_set_bscale(f, 1.0, 0.0, &st); // write the stored values as given
    short raw[3] = {-32768, 0, 32767};
    fits_write_img(f, TSHORT, 1, 3, raw, &st);
    fits_close_file(f, &st);
    ASSERT_EQ(st, 0);

    usImage img;
    ASSERT_FALSE(img.Load(path));
    // Stored -32768, 0 and 32767 plus the offset of 32768 give 0, 32768 and 65535.
    EXPECT_EQ(std::vector<unsigned short>(img.Pixels, img.Pixels + 3), (std::vector<unsigned short>{0, 32768, 65535}));
}

TEST_F(FitsTest, LoadRejectsWhatIsNotOneTwoAxisImage)
{
    const unsigned short px[24] = {};
    wxString missing = Data("missing.fit");
    wxString text = Data("notes.fit");
    {
        // The inner block closes the file, so its text is on disk before Load opens it.
        wxFFile f(text, "w");
        f.Write("this is not a FITS file\n");
    }
    wxString twoHdus = Data("table.fit");
    WriteWithCfitsio(twoHdus, USHORT_IMG, {4, 3}, TUSHORT, px, [](fitsfile *f, int *st) {
        // Writable arrays instead of literals, since cfitsio takes the column names and formats as
        // non-const char pointers.
        char name[] = "X", form[] = "1J";
        char *names[] = {name}, *forms[] = {form};
        fits_create_tbl(f, BINARY_TBL, 0, 1, names, forms, nullptr, "T", st);
    });
    wxString cube = Data("cube.fit");
    WriteWithCfitsio(cube, USHORT_IMG, {2, 3, 4}, TUSHORT, px);
    wxString oneAxis = Data("line.fit");
    WriteWithCfitsio(oneAxis, USHORT_IMG, {5}, TUSHORT, px);
    wxString zeroWide = Data("zero.fit");
    // No pixels are passed, as an axis of length 0 leaves nothing to write.
    WriteWithCfitsio(zeroWide, USHORT_IMG, {0, 3}, TUSHORT, nullptr);
    wxString huge = Data("huge.fit");
    // 100000 * 100000 is 10^10 pixels, more than a 32-bit int can count and about 20 GB at two
    // bytes each. The header alone has to be enough to refuse it.
    WriteHeaderOnly(huge, {"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  =               100000",
                           "NAXIS2  =               100000"});
    wxString overflow = Data("overflow.fit");
    // 2^32 + 1 columns would become 1 if cut to 32 bits, and the file would then pass for a frame
    // of a single pixel.
    WriteHeaderOnly(overflow, {"SIMPLE  =                    T", "BITPIX  =                   16",
                               "NAXIS   =                    2", "NAXIS1  =           4294967297",
                               "NAXIS2  =                    1"});

    struct Case
    {
        wxString path;
        const char *alert;
        const char *line;
    };
    const char *unsupported = "Unsupported type or read error loading FITS file ";
    const char *unsupportedLine = "Error thrown from usImage:377->unsupported type";
    const Case cases[] = {
        {missing, "File does not exist - cannot load ", "Error thrown from usImage:354->File does not exist"},
        {text, "Error opening FITS file ", "Error thrown from usImage:409->error opening file"},
        {twoHdus, unsupported, unsupportedLine},
        {cube, unsupported, unsupportedLine},
        {oneAxis, unsupported, unsupportedLine},
        {zeroWide, unsupported, unsupportedLine},
        {huge, unsupported, unsupportedLine},
        {overflow, unsupported, unsupportedLine},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.path.ToStdString());
        g_alerts.clear();
        usImage img;
        // The image starts with a size of its own, so a refusal that had already resized it would
        // be noticed.
        ASSERT_FALSE(img.Init(2, 2));
        EXPECT_TRUE(img.Load(c.path));
        EXPECT_EQ(g_alerts, std::vector<std::string>{(c.alert + c.path).ToStdString()});
        EXPECT_TRUE(ReadDebugLog().Contains(c.line));
        EXPECT_EQ(img.Size, wxSize(2, 2)) << "refused before anything was allocated";
    }
}

TEST_F(FitsTest, LoadReportsNoMemory)
{
    usImage img;
    ASSERT_FALSE(img.Init(4, 3));
    wxString path = Data("frame.fit");
    ASSERT_FALSE(img.Save(path));
    // Armed after the save, so that the failure falls on the allocation made by Load.
    qor::FailNextPixelAllocations(1);
    usImage back;
    EXPECT_TRUE(back.Load(path));
    EXPECT_EQ(g_alerts, std::vector<std::string>{("Memory allocation error loading FITS file " + path).ToStdString()});
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from usImage:382->Memory Allocation failure"));
    // An image that had no pixels before must not claim a size afterwards, or later code would
    // read through a null pointer.
    EXPECT_EQ(back.Pixels, nullptr);
    EXPECT_EQ(back.Size, wxSize(0, 0));
}

TEST_F(FitsTest, SavingReplacesAndAFailedSaveKeepsTheOldFile)
{
    wxString path = Data("keep.fit");
    usImage a;
    ASSERT_FALSE(a.Init(3, 2));
    a.Pixels[0] = 111;
    ASSERT_FALSE(a.Save(path));
    a.Pixels[0] = 222;
    ASSERT_FALSE(a.Save(path));
    usImage back;
    ASSERT_FALSE(back.Load(path));
    EXPECT_EQ(back.Pixels[0], 222) << "saving over a file replaces it";

    wxFFile before(path, "rb");
    wxString oldBytes;
    // ISO 8859-1 maps each byte to one character, so comparing the strings compares the files byte
    // for byte.
    ASSERT_TRUE(before.ReadAll(&oldBytes, wxConvISO8859_1));
    before.Close();

    // A write that goes wrong half way leaves the old file and no leftovers.
    fitsfile *f = nullptr;
    int st = 0;
    // With overwriting allowed, the old file must stay in place until the new one has been closed
    // without error.
    ASSERT_EQ(FitsCreateFile(&f, path, true, &st), 0);
    long axes[2] = {3, 2};
    fits_create_img(f, USHORT_IMG, 2, axes, &st);
    // Stands in for a failed write. FitsCloseFile gets the status, has to pass the error on and
    // must drop the unfinished file instead of putting it in place.
    st = WRITE_ERROR;
    EXPECT_EQ(FitsCloseFile(f, &st), WRITE_ERROR);
    wxFFile after(path, "rb");
    wxString newBytes;
    ASSERT_TRUE(after.ReadAll(&newBytes, wxConvISO8859_1));
    EXPECT_EQ(newBytes, oldBytes);
    EXPECT_EQ(DataFiles(), std::set<wxString>{"keep.fit"});

    // Without overwriting, an existing file is refused and a new one is made.
    st = 0;
    EXPECT_EQ(FitsCreateFile(&f, path, false, &st), FILE_NOT_CREATED);
    EXPECT_EQ(f, nullptr);
    // The refused call left its error in the status, and cfitsio would skip the calls that follow.
    st = 0;
    wxString fresh = Data("fresh.fit");
    ASSERT_EQ(FitsCreateFile(&f, fresh, false, &st), 0);
    fits_create_img(f, USHORT_IMG, 2, axes, &st);
    EXPECT_EQ(FitsCloseFile(f, &st), 0);
    EXPECT_EQ(DataFiles(), (std::set<wxString>{"keep.fit", "fresh.fit"}));

    // Neither failure may leave a file behind, which the last comparison of the folder confirms.
    EXPECT_TRUE(a.Save(Data("no/such/folder/x.fit")));
    EXPECT_TRUE(a.Save(TempPath("data"))) << "a folder is never replaced";
    EXPECT_TRUE(wxDirExists(TempPath("data")));
    EXPECT_EQ(DataFiles(), (std::set<wxString>{"keep.fit", "fresh.fit"}));
}

// In cfitsio's extended names brackets select a part of a file, a leading exclamation mark
// overwrites and mem: means a file in memory. Here each of them must be an ordinary character. The
// last check asks for a name ending in [0], which would open the existing b[1].fit if it were read
// as syntax.
TEST_F(FitsTest, FileNamesAreTakenLiterally)
{
    usImage img;
    ASSERT_FALSE(img.Init(2, 2));
    img.Pixels[3] = 4242;
    std::set<wxString> expected;
    // The last name is split into pieces because a hex escape in C++ runs on over following hex
    // digits, so a letter such as c or d right after it would be swallowed.
    for (const char *name : {"with space.fit", "b[1].fit", "c(x).fit", "-lead.fit", "!bang.fit", "mem:x.fit",
                             "frame.fit.gz", "\xc3\xbc" "n" "\xc3\xaf" "c" "\xc3\xb8" "de.fit"})
    {
        wxString n = wxString::FromUTF8(name);
        SCOPED_TRACE(name);
        ASSERT_FALSE(img.Save(Data(n)));
        // The set grows with each name, so the comparison also notices when a save replaces or
        // removes an earlier file.
        expected.insert(n);
        EXPECT_EQ(DataFiles(), expected) << "written at exactly that name, nothing else";
        usImage back;
        ASSERT_FALSE(back.Load(Data(n)));
        EXPECT_EQ(back.Pixels[3], 4242);
    }
    // A name that means something to cfitsio's file-name syntax is not looked up that way.
    EXPECT_TRUE(img.Load(Data("b[1].fit[0]")));
}

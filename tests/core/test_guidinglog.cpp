// The guide log file: its lifecycle, the keep-or-delete rule, headers, the event lines and
// their failures.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>
#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/guidinglog.h"
#include "core/paths.h"
#include "guiding/guide_algorithm.h"
#include "mounts/mount.h"
#include "mounts/mount_fakes.h"
#include "mounts/mount_links.h"
#include "mounts/mount_stub.h"
#include "support/assert_capture.h"
#include "support/fixture.h"
#include "support/message_box_answerer.h"
#include "support/test_files.h"
#include "support/locale_helper.h"

namespace {

using qortest::FilesIn;
using qortest::MessageBoxAnswerer;
using qortest::ReadFile;

// Answers the log's questions about the running program with fixed texts, so the tests can spell
// out whole headers. The log holds a plain pointer to it, which SetUp sets and TearDown clears.
class FakeHost : public GuideLogHost
{
public:
    // When this is true, EnableLogging writes the section header straight after its enabled line.
    // Tests that compare only single lines leave it false or take their mark after enabling.
    bool guiding = false;
    Point lock{101.5, 202.25};
    Point star{100.125, 203.0};

    bool IsGuiding() override { return guiding; }
    // The two summaries carry their own line ends and go into the header as they are. The exposure
    // and pixel scale texts below have none, so the log ends those lines itself.
    wxString SettingsSummaryText() override { return "Dither = both axes, Dither scale = 1.000\nPixel scale = x\n"; }
    wxString GuiderSettingsSummary() override { return "Search region = 15 px\n"; }
    wxString ExposureSettingText() override { return "500 ms"; }
    wxString PixelScaleText() override { return "Pixel scale = 1.50 arc-sec/px, Focal length = 400"; }
    Point LockPosition() override { return lock; }
    Point CurrentPosition() override { return star; }
};

// A mount that differs from the stub only by its name, which is what the calibration lines print.
class TestMount : public qortest::MountStub
{
public:
    explicit TestMount(const wxString &name) { m_Name = name; }
};

class TestCamera : public GuideCamera
{
public:
    TestCamera()
    {
        // The name shows up in the headers as "Camera = Simulator".
        Name = "Simulator";
        FullSize = wxSize(752, 580);
    }
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override { return false; }
    bool ConnectCamera() override { return false; }
    bool DisconnectCamera() override { return false; }
};

// A telescope that reports where it points.
class PointingScope : public qortest::TestScope
{
public:
    // Returned as it is by GetCoordinates, where true means failure. The log then writes Unknown
    // for all three pointing values, the pier side included, even though SideOfPier would still
    // answer.
    bool noCoordinates = false;
    // Chosen so that the hour angle has to wrap: 23.5 - 0.5 = 23 hours, which the log shows as
    // -1.00. The declination 41.25 is an exact tie at one decimal and prints as 41.2.
    double ra = 0.5, dec = 41.25, siderealTime = 23.5;
    PierSide side = PIER_SIDE_EAST;

    bool GetCoordinates(double *pRa, double *pDec, double *pSiderealTime) override
    {
        *pRa = ra;
        *pDec = dec;
        *pSiderealTime = siderealTime;
        return noCoordinates;
    }
    PierSide SideOfPier() override { return side; }
};

// The comma-separated fields of one line without its line end.
std::vector<wxString> Fields(const wxString &line)
{
    wxString body = line;
    // EndsWith changes body only if the suffix is there, so a line passed without its line end
    // goes through unchanged.
    body.EndsWith("\n", &body);
    std::vector<wxString> fields;
    // The escape character 0 turns escaping off, and empty fields are kept: "0,,0" gives three
    // fields. Quotes get no special treatment, so a comma inside a quoted status would count as a
    // separator.
    for (const wxString &f : wxSplit(body, ',', 0))
        fields.push_back(f);
    return fields;
}

// The last line of a guiding header. It has eighteen names, and the field counts in the tests
// below are measured against it.
const char kHeading[] = "Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance,RAGuideDistance,DECGuideDistance,"
                        "RADuration,RADirection,DECDuration,DECDirection,XStep,YStep,StarMass,SNR,ErrorCode\n";

class GuideLogTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        // The clock and the host must be in place before a log is enabled, because the file name,
        // the time stamps and the header come from them.
        QorTest::SetUp();
        qor::SetClock(&clock);
        GuidingLog::SetHost(&host);
        // SetLogDir returns true for success, while EnableLogging returns true for failure. That
        // is why the tests assert one true and the other false.
        ASSERT_TRUE(log.SetLogDir(TempPath("guidelogs")));
    }
    void TearDown() override
    {
        // The host is a member of this fixture, so the log's pointer to it must be gone before the
        // fixture is destroyed.
        GuidingLog::SetHost(nullptr);
        QorTest::TearDown();
    }

    // The manual clock stands still until a test advances it, so calling this right after a log
    // call gives the very second that the log wrote.
    wxString Now() const { return wxDateTime(wxLongLong(clock.WallMs())).Format("%Y-%m-%d %H:%M:%S"); }
    wxString Enabled() const { return "QOR2 version 2.4.0, Log version 2.5. Log enabled at " + Now() + "\n"; }
    // Reads the file from disk, so it shows only what the log has flushed, not what still sits in
    // its buffer.
    wxString Text() const { return ReadFile(log.FileName()); }
    // The text written since `mark` characters.
    wxString TextAfter(size_t mark) const { return Text().Mid(mark); }

    // Without equipment; with a camera its summary and the exposure follow the profile line.
    wxString Header(GuideCamera *camera = nullptr) const
    {
        // The camera's summary ends its own last line, while the exposure text needs the line end
        // added here.
        wxString equipment = camera ? camera->SettingsSummary() + "Exposure = 500 ms\n" : wxString();
        return wxString("Dither = both axes, Dither scale = 1.000\nPixel scale = x\nSearch region = 15 px\n") +
               "Equipment Profile = " + pConfig->GetCurrentProfile() + "\n" + equipment +
               "Lock position = 101.500, 202.250, Star position = 100.125, 203.000\n" + kHeading;
    }

    // Mutable so that the const helpers above can read the time. The clock and the host are
    // declared before the log because members are destroyed in reverse order, which lets both
    // outlive it.
    mutable qor::ManualClock clock;
    FakeHost host;
    GuidingLog log;
};

// Enabling creates the file at once, and Close decides whether it stays. Each case writes
// something different between those two steps, and of these only the guiding section saves the
// file.
TEST_F(GuideLogTest, FileIsKeptOnlyWhenSomethingWorthKeepingWasWritten)
{
    struct Case
    {
        const char *what;
        std::function<void(GuidingLog &)> write;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"nothing", [](GuidingLog &) {}, false},
        {"settling lines only",
         [](GuidingLog &l) {
             l.InfoSettlingStateChange("Settling started");
             l.InfoSettlingStateChange("Settling complete");
         },
         false},
        {"an event line outside a section", [](GuidingLog &l) { l.InfoServerReceived("PAUSE"); }, false},
        {"a disable and enable", [](GuidingLog &l) {
             l.DisableLogging();
             l.EnableLogging();
         },
         false},
        {"a guiding section", [](GuidingLog &l) {
             l.GuidingBegins();
             l.GuidingEnds();
         },
         true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        clock.Advance(1000); // each case its own file name
        ASSERT_FALSE(log.EnableLogging());
        // Taken while the file is open, so that its existence can be checked after Close has run.
        wxString name = log.FileName();
        ASSERT_TRUE(wxFileExists(name));
        c.write(log);
        log.Close();
        EXPECT_FALSE(log.IsEnabled());
        EXPECT_EQ(wxFileExists(name), c.kept);
        if (c.kept)
        {
            // The clock has not moved since enabling, so Now still gives the closing time.
            EXPECT_TRUE(ReadFile(name).EndsWith("\nLog closed at " + Now() + "\n"));
        }
    }
}

// Disabling leaves the file open and enabling appends to it, so one file collects the whole
// history. The expected text grows step by step along with the calls.
TEST_F(GuideLogTest, DisableAndEnableAgainContinueTheSameFile)
{
    ASSERT_FALSE(log.EnableLogging());
    wxString expected = Enabled();
    // The default passed here is the opposite of the expected value, so a missing entry fails the
    // check. The later checks of this setting do the same.
    EXPECT_TRUE(pConfig->Global.GetBoolean("/LoggingMode", false));
    wxString name = log.FileName();

    // Moving the clock makes the disabled line's time differ from the enabled line's, so a stale
    // time stamp would be noticed.
    clock.Advance(5000);
    log.DisableLogging();
    expected += "\nLog disabled at " + Now() + "\n";
    EXPECT_FALSE(log.IsEnabled());
    EXPECT_FALSE(pConfig->Global.GetBoolean("/LoggingMode", true));
    log.DisableLogging(); // already off: nothing more
    EXPECT_EQ(Text(), expected);

    // Nothing reaches a disabled log, even with its file open.
    log.GuidingBegins();
    log.InfoSettlingStateChange("Settling started");
    log.InfoDither(Point(1, 2), 3, 4);
    EXPECT_EQ(Text(), expected);

    clock.Advance(5000);
    // Called with true, it does the same as without an argument. With false, as at the end of this
    // test, it switches logging off and still returns false, because nothing failed.
    ASSERT_FALSE(log.EnableLogging(true));
    expected += Enabled();
    EXPECT_FALSE(log.EnableLogging()); // already on: nothing written
    EXPECT_EQ(log.FileName(), name);
    EXPECT_EQ(Text(), expected);
    // Counting the files shows that enabling again did not leave a second one behind under another
    // name.
    EXPECT_EQ(FilesIn(TempPath("guidelogs")).size(), 1u);
    EXPECT_TRUE(pConfig->Global.GetBoolean("/LoggingMode", false));

    // The section opened while disabled lets event lines through now.
    log.InfoServerReceived("RESUME");
    expected += "INFO: Server received RESUME\n";
    EXPECT_EQ(Text(), expected);

    EXPECT_FALSE(log.EnableLogging(false));
    EXPECT_FALSE(log.IsEnabled());
}

// There are two ways to a header. Enabling while the host is already guiding writes it without a
// "Guiding Begins" line, and GuidingBegins writes that line and then a header of its own.
TEST_F(GuideLogTest, GuidingSectionAndEnablingWhileGuidingWriteTheHeader)
{
    // Built from the same clock reading that EnableLogging will use, so the name can be predicted
    // to the second.
    wxFileName expectedName(TempPath("guidelogs"),
                            wxDateTime(wxLongLong(clock.WallMs())).Format("QOR2_GuideLog_%Y-%m-%d_%H%M%S.txt"));

    host.guiding = true;
    ASSERT_FALSE(log.EnableLogging());
    EXPECT_EQ(log.FileName(), expectedName.GetFullPath());
    wxString expected = Enabled() + Header();
    EXPECT_EQ(Text(), expected);

    TestCamera camera;
    // The log looks at this global for the equipment lines, so the second header gains the camera
    // and exposure lines that the first one lacks. It is cleared again below because the camera
    // lives on this test's stack.
    pCamera = &camera;
    clock.Advance(61000);
    log.GuidingBegins();
    expected += "\nGuiding Begins at " + Now() + "\n" + Header(&camera);
    pCamera = nullptr;
    EXPECT_EQ(Text(), expected);

    log.InfoDither(Point(101.5, 202.25), 1.25, -0.5);
    expected += "INFO: DITHER by 1.250, -0.500, new lock pos = 101.500, 202.250\n";
    clock.Advance(1000);
    log.GuidingEnds();
    // Not flushed on its own, but in the file once the log is closed.
    wxString ends = "Guiding Ends at " + Now() + "\n";
    log.InfoDither(Point(1, 1), 1, 1); // the section is over
    log.Close();
    expected += ends + "\nLog closed at " + Now() + "\n";
    EXPECT_EQ(Text(), expected);
}

// Each writer runs twice, first with no section open, where it must leave no trace, and then
// inside a guiding section, where it must add exactly its line.
TEST_F(GuideLogTest, EventLinesHaveTheirExactTextAndNeedAnOpenSection)
{
    struct Case
    {
        std::function<void(GuidingLog &)> write;
        const char *line;
    };
    // Positions and dither amounts get three decimals, so 0.1234 becomes 0.123. A disabled lock
    // shift ignores its other arguments and ends in a space. The px/sec rate is printed in its
    // short form, such as 0.000123 or 0. Parameter values follow their type: 2500 stays whole and
    // 0.1 becomes 0.100000. The last case has percent signs in name and value, which must come out
    // literally rather than act as format codes.
    const std::vector<Case> cases = {
        {[](GuidingLog &l) { l.InfoDither(Point(10.0, 20.5), 0.1234, -2.0); },
         "INFO: DITHER by 0.123, -2.000, new lock pos = 10.000, 20.500\n"},
        {[](GuidingLog &l) { l.InfoLockShift(false, Point(3, 4), 1, true, Point(1, 1)); },
         "INFO: LOCK SHIFT, enabled = 0 \n"},
        {[](GuidingLog &l) { l.InfoLockShift(true, Point(3.5, -4), 1, true, Point(0.000123, 0.5)); },
         "INFO: LOCK SHIFT, enabled = 1 RA,Dec rate (3.50,-4.00) arc-sec/hr (0.000123,0.5) px/sec\n"},
        {[](GuidingLog &l) { l.InfoLockShift(true, Point(), 0, false, Point()); },
         "INFO: LOCK SHIFT, enabled = 1 X,Y rate (0.00,0.00) pixels/hr (0,0) px/sec\n"},
        {[](GuidingLog &l) { l.InfoSetLockPosition(Point(12.3456, 7)); },
         "INFO: SET LOCK POSITION, new lock pos = 12.346, 7.000\n"},
        {[](GuidingLog &l) { l.InfoServerReceived("PAUSE"); }, "INFO: Server received PAUSE\n"},
        {[](GuidingLog &l) { l.InfoGuidingParamChange("Exposure", wxString("1.5 s")); },
         "INFO: Guiding parameter change, Exposure = 1.5 s\n"},
        {[](GuidingLog &l) { l.InfoGuidingParamChange("Max RA duration", 2500); },
         "INFO: Guiding parameter change, Max RA duration = 2500\n"},
        {[](GuidingLog &l) { l.InfoGuidingParamChange("RA Hysteresis aggression", 0.1); },
         "INFO: Guiding parameter change, RA Hysteresis aggression = 0.100000\n"},
        {[](GuidingLog &l) { l.InfoGuidingParamChange("100% sure", wxString("%s%d")); },
         "INFO: Guiding parameter change, 100% sure = %s%d\n"},
    };

    ASSERT_FALSE(log.EnableLogging());
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.line);
        size_t mark = Text().length();
        c.write(log); // no section open: nothing
        EXPECT_EQ(TextAfter(mark), "");

        log.GuidingBegins();
        // The mark is taken again because GuidingBegins has just written its header, which is not
        // part of the expected line.
        mark = Text().length();
        c.write(log);
        EXPECT_EQ(TextAfter(mark), c.line);
        // Closes the section so that the next case starts without one.
        log.GuidingEnds();
    }
}

// Calibration records do not need CalibrationBegins first. They go to an enabled log without an
// open section, and they are enough for Close to keep the file.
TEST_F(GuideLogTest, CalibrationLinesAreRecordsThatKeepTheFile)
{
    TestMount mount("On-camera");
    ASSERT_FALSE(log.EnableLogging());
    wxString name = log.FileName();
    size_t mark = Text().length();

    // Enabled in the middle of a calibration: no section header, but the lines are kept.
    log.CalibrationStep(&mount, "West", 0, 0.0, 0.0, Point(100.0, 200.0), 0.0);
    log.CalibrationStep(&mount, "West", 3, -1.23456, 0.5, Point(101.23456, 199.5), 1.3316);
    // The angle comes in radians and is printed in degrees: a quarter of pi gives 45.0, and the
    // -1.0 further down gives -57.3. The rate has four decimals, so 0.0123456 becomes 0.0123.
    log.CalibrationDirectionComplete(&mount, "West", 3.141592653589793 / 4, 0.0123456);
    log.CalibrationStep(&mount, "Backlash", 1, 0.0, -2.5, Point(101.0, 202.0), 2.5);
    log.CalibrationDirectionComplete(&mount, "North", -1.0, 0.5);
    log.CalibrationComplete(&mount);
    log.CalibrationFailed(&mount, "RA Calibration Failed: star did not move enough");
    const wxString expected = "West,0,0.000,0.000,100.000,200.000,0.000\n"
                              "West,3,-1.235,0.500,101.235,199.500,1.332\n"
                              "West calibration complete. Angle = 45.0 deg, Rate = 0.0123\n"
                              "Backlash,1,0.000,-2.500,101.000,202.000,2.500\n"
                              "North calibration complete. Angle = -57.3 deg, Rate = 0.5000\n"
                              "Calibration complete, mount = On-camera.\n"
                              "RA Calibration Failed: star did not move enough\n";
    EXPECT_EQ(TextAfter(mark).ToStdString(), expected.ToStdString());
    EXPECT_EQ(Fields("West,0,0.000,0.000,100.000,200.000,0.000").size(), 7u);

    log.Close();
    EXPECT_TRUE(wxFileExists(name));
}

// A section has to close even when nothing can be written, or event lines would slip through after
// logging is enabled again. Each case closes it in a different way while the log is off, then
// enables the log and checks that an event line is dropped.
TEST_F(GuideLogTest, SectionsCloseAlsoWhileDisabled)
{
    TestMount mount("AO");
    ASSERT_FALSE(log.EnableLogging());
    struct Case
    {
        const char *what;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"calibration complete", [&] { log.CalibrationComplete(&mount); }},
        {"calibration failed", [&] { log.CalibrationFailed(&mount, "failed"); }},
        {"guiding ends", [&] { log.GuidingEnds(); }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        log.GuidingBegins();
        log.DisableLogging();
        size_t mark = Text().length();
        c.close();
        log.CalibrationStep(&mount, "Left", 1, 0, 0, Point(1, 1), 0);
        EXPECT_EQ(TextAfter(mark), "");
        ASSERT_FALSE(log.EnableLogging());
        // Enabling has just added its own line, so the comparison must start after it. The log
        // stays enabled for the next case.
        mark = Text().length();
        log.InfoServerReceived("PAUSE");
        EXPECT_EQ(TextAfter(mark), "");
    }
}

TEST_F(GuideLogTest, DroppedFrameRecordHasNineteenFields)
{
    host.guiding = true;
    ASSERT_FALSE(log.EnableLogging());
    size_t mark = Text().length();
    log.FrameDropped(12, 3.4567, 0.0, 0.0, 3, "Star lost - low SNR");
    // Both values are exact ties and round to the even digit: the mass 1234.5 becomes 1234 and the
    // SNR 7.125 becomes 7.12.
    log.FrameDropped(13, 4.0, 1234.5, 7.125, 4, "Star lost - mass changed");
    const wxString first = "12,3.457,\"DROP\",,,,,,,,,,,,,0,0.00,3,\"Star lost - low SNR\"\n";
    const wxString second = "13,4.000,\"DROP\",,,,,,,,,,,,,1234,7.12,4,\"Star lost - mass changed\"\n";
    EXPECT_EQ(TextAfter(mark), first + second);

    std::vector<wxString> fields = Fields(second);
    ASSERT_EQ(fields.size(), 19u);
    EXPECT_EQ(fields[2], "\"DROP\"");
    // Twelve empty fields, from dx to YStep, keep the star mass, SNR and error code of a dropped
    // frame under the same headings as in a normal record.
    for (size_t i = 3; i < 15; ++i)
        EXPECT_EQ(fields[i], "") << "column " << i + 1;
    EXPECT_EQ(fields[15], "1234");
    EXPECT_EQ(fields[18], "\"Star lost - mass changed\"");

    // The heading names the first eighteen; the status is the unnamed nineteenth.
    EXPECT_EQ(Fields(kHeading).size(), 18u);
}

TEST_F(GuideLogTest, CalibrationSectionDescribesTheEquipmentAndThePointing)
{
    TestCamera camera;
    PointingScope scope;
    // CalibrationBegins asserts that its mount is connected, so this has to come first.
    scope.Connect();
    pCamera = &camera;
    pPointingSource = &scope;
    ASSERT_FALSE(log.EnableLogging());
    size_t mark = Text().length();

    clock.Advance(3000);
    log.CalibrationBegins(&scope);
    // Unlike the guiding header, this one adds the pixel scale, the mount with its calibration
    // settings and the pointing line, and it ends with the column names of the calibration steps.
    wxString expected = "\nCalibration Begins at " + Now() + "\n" + "Equipment Profile = " +
                        pConfig->GetCurrentProfile() + "\n" + "Camera = Simulator\nExposure = 500 ms\n" +
                        "Pixel scale = 1.50 arc-sec/px, Focal length = 400\n" + "Mount = Test Scope, " +
                        scope.CalibrationSettingsSummary() + "\n" +
                        "Dec = 41.2 deg, Hour angle = -1.00 hr, Pier side = East\n" +
                        "Lock position = 101.500, 202.250, Star position = 100.125, 203.000\n" +
                        "Direction,Step,dx,dy,x,y,Dist\n";
    EXPECT_EQ(TextAfter(mark).ToStdString(), expected.ToStdString());

    // The pointing line, by what the pointing source can tell.
    struct Case
    {
        bool source, noCoordinates;
        double ra, siderealTime;
        PierSide side;
        const char *line;
    };
    // The hour angle is sidereal time minus right ascension, brought into the range around zero:
    // 0.5 - 23.5 = -23 becomes 1.00, while 1.0 - 6.0 = -5 stays. A failed read and a missing
    // source both give the same line of Unknowns.
    const Case cases[] = {
        {true, false, 23.5, 0.5, PIER_SIDE_WEST, "Dec = 41.2 deg, Hour angle = 1.00 hr, Pier side = West\n"},
        {true, false, 6.0, 1.0, PIER_SIDE_UNKNOWN, "Dec = 41.2 deg, Hour angle = -5.00 hr, Pier side = Unknown\n"},
        {true, true, 0, 0, PIER_SIDE_EAST, "Dec = Unknown, Hour angle = Unknown, Pier side = Unknown\n"},
        {false, false, 0, 0, PIER_SIDE_EAST, "Dec = Unknown, Hour angle = Unknown, Pier side = Unknown\n"},
    };
    // Without a camera its two lines drop out of the header, which fixes the pointing line at
    // index 5 in every case below.
    pCamera = nullptr;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.line);
        scope.noCoordinates = c.noCoordinates;
        scope.ra = c.ra;
        scope.siderealTime = c.siderealTime;
        scope.side = c.side;
        // The last case sets this to null, so the global no longer points at the local scope when
        // the test ends.
        pPointingSource = c.source ? &scope : nullptr;
        mark = Text().length();
        log.CalibrationBegins(&scope);
        wxArrayString lines = wxSplit(TextAfter(mark), '\n', 0);
        // The nine pieces are the blank line, the begin line, profile, pixel scale, mount,
        // pointing, positions, column names and the empty piece after the final line end.
        ASSERT_EQ(lines.size(), 9u); // a blank line first; no camera lines; the last line's end
        EXPECT_EQ(lines[5] + "\n", c.line);
    }
}

// A mount that was never connected and a null mount break the same precondition, so both calls
// must raise the assertion. The capture records them so that the test can go on and count.
TEST_F(GuideLogTest, CalibrationOfAMountThatIsNotConnectedIsAnAssertion)
{
    PointingScope scope;
    ASSERT_FALSE(log.EnableLogging());
    qortest::AssertCapture capture;
    log.CalibrationBegins(&scope);
    log.CalibrationBegins(nullptr);
    EXPECT_EQ(capture.Count(), 2u);
    EXPECT_TRUE(capture.Saw("pCalibrationMount && pCalibrationMount->IsConnected()"));
}

TEST_F(GuideLogTest, GuideStepRecordsFillTheTelescopeOrTheAOColumns)
{
    struct Case
    {
        const char *what;
        bool ao;
        int durationRA;
        GUIDE_DIRECTION directionRA;
        const char *charRA;
        int durationDec;
        GUIDE_DIRECTION directionDec;
        const char *charDec;
        // Telescope pulses fill the first four of these columns, and a direction is left blank
        // when its duration is 0. AO steps leave those four empty and fill the last two with
        // signed counts: left and down are negative, right and up positive.
        const char *columns10to15;
    };
    const Case cases[] = {
        {"west pulse only", false, 350, WEST, "W", 0, NORTH, "N", "350,W,0,,,"},
        {"east and south", false, 60, EAST, "E", 40, SOUTH, "S", "60,E,40,S,,"},
        {"nothing sent", false, 0, EAST, "E", 0, NORTH, "N", "0,,0,,,"},
        {"AO left and down", true, 3, LEFT, "L", 2, DOWN, "D", ",,,,-3,-2"},
        {"AO right and up", true, 3, RIGHT, "R", 2, UP, "U", ",,,,3,2"},
    };
    // No section is opened here: guide step records reach an enabled log without one, unlike the
    // event lines.
    ASSERT_FALSE(log.EnableLogging());
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        GuideStepInfo info;
        info.mountIsStepGuider = c.ao;
        info.frameNumber = 42;
        info.time = 12.3456;
        info.cameraOffset = Point(0.30049, -0.2);
        info.mountOffset = Point(0.25, -1.5);
        info.guideDistanceRA = 0.125;
        info.guideDistanceDec = -1.0;
        info.durationRA = c.durationRA;
        info.directionRA = c.directionRA;
        info.directionCharRA = c.charRA;
        info.durationDec = c.durationDec;
        info.directionDec = c.directionDec;
        info.directionCharDec = c.charDec;
        // This tie rounds to the even number too, so the expected mass is 18766.
        info.starMass = 18765.5;
        info.starSNR = 23.456;
        info.starError = 1;
        size_t mark = Text().length();
        log.GuideStep(info);
        wxString expected = wxString("42,12.346,\"") + (c.ao ? "AO" : "Mount") +
                            "\",0.300,-0.200,0.250,-1.500,0.125,-1.000," + c.columns10to15 + ",18766,23.46,1\n";
        wxString line = TextAfter(mark);
        EXPECT_EQ(line.ToStdString(), expected.ToStdString());
        // One field fewer than a dropped frame, because a normal step has no status text.
        EXPECT_EQ(Fields(line).size(), 18u);
    }
}

TEST_F(GuideLogTest, TelescopeMoveReachesTheGuideLogWithItsHeader)
{
    // The mounts report to the program's one guide log.
    ASSERT_TRUE(GuideLog.SetLogDir(TempPath("program")));
    qortest::TestScope scope;
    scope.Connect();
    // With the axes at 0 and 90 degrees the mount offset equals the camera offset. At a rate of
    // 0.005 the move below needs 0.3 / 0.005 = 60 west and 0.2 / 0.005 = 40 north.
    ASSERT_FALSE(scope.SetCalibration(0.0, 3.141592653589793 / 2, 0.005, 0.005, 0.0, PIER_SIDE_UNKNOWN));
    // Makes the header include this mount's settings, which must stand between the profile and the
    // position lines.
    pMount = &scope;

    ASSERT_FALSE(GuideLog.EnableLogging());
    GuideLog.GuidingBegins();
    wxString text = ReadFile(GuideLog.FileName());
    EXPECT_NE(text.Find("Equipment Profile = " + pConfig->GetCurrentProfile() + "\n" + scope.GetSettingsSummary() +
                        "Lock position = "),
              wxNOT_FOUND)
        << text;

    size_t mark = text.length();
    ASSERT_EQ(scope.Move(Point(0.3, -0.2), false), Mount::MOVE_OK);
    ASSERT_EQ(scope.pulses.size(), 2u);
    // The frame number, time, star mass and SNR are zero because Move is called directly here,
    // without a camera frame behind it.
    EXPECT_EQ(ReadFile(GuideLog.FileName()).Mid(mark).ToStdString(),
              "0,0.000,\"Mount\",0.300,-0.200,0.300,-0.200,0.300,-0.200,60,W,40,N,,,0,0.00,0\n");

    GuideLog.GuidingEnds();
    // This log is a global that outlives the test, so its file is closed here, and the mount
    // pointer is cleared before the scope goes out of scope.
    GuideLog.Close();
    pMount = nullptr;
}

TEST_F(GuideLogTest, NumbersUseAPointUnderACommaLocale)
{
    std::string name = qortest::CommaLocale(TempDir().ToStdString());
    // An empty name means the locale could not be built, and the test is skipped rather than run
    // under a locale that would prove nothing.
    if (name.empty())
        GTEST_SKIP() << "no comma locale can be built here";
    qortest::ScopedLocale locale(name);
    ASSERT_TRUE(locale.Ok());

    host.guiding = true;
    ASSERT_FALSE(log.EnableLogging());
    // A comma as decimal sign would add fields to comma-separated lines. The calls below cover the
    // fixed-decimal formats and the short form, where 0.25 must not become 0,25.
    log.GuidingBegins();
    log.InfoDither(Point(1.5, 2.5), 0.25, -0.75);
    log.InfoGuidingParamChange("Dec Low-pass slope weight", 2.5);
    log.InfoLockShift(true, Point(1.5, 0), 0, false, Point(0.25, 0));
    wxString text = Text();
    EXPECT_NE(text.Find("Lock position = 101.500, 202.250, Star position = 100.125, 203.000\n"), wxNOT_FOUND);
    EXPECT_TRUE(text.EndsWith("INFO: DITHER by 0.250, -0.750, new lock pos = 1.500, 2.500\n"
                              "INFO: Guiding parameter change, Dec Low-pass slope weight = 2.500000\n"
                              "INFO: LOCK SHIFT, enabled = 1 X,Y rate (1.50,0.00) pixels/hr (0.25,0) px/sec\n"))
        << text;
}

TEST_F(GuideLogTest, FolderChangeTakesEffectWhetherEnabledOrNot)
{
    MessageBoxAnswerer answers;
    ASSERT_FALSE(log.EnableLogging());
    log.GuidingBegins();
    wxString first = log.FileName();

    // Enabled: logging moves on at once in a new file in the new folder.
    clock.Advance(1000);
    EXPECT_TRUE(log.ChangeLogDir(TempPath("moved")));
    EXPECT_TRUE(log.IsEnabled());
    EXPECT_TRUE(pConfig->Global.GetBoolean("/LoggingMode", false));
    EXPECT_EQ(wxFileName(log.FileName()).GetPath(), TempPath("moved"));
    // The host is not guiding, so the new file starts with just the enabled line. The section
    // opened in the old file brings no header along.
    EXPECT_EQ(Text(), Enabled());
    wxString old = ReadFile(first);
    // The old file ends as after a plain disable, without a closing line, and it survives because
    // it holds a guiding section.
    EXPECT_TRUE(old.EndsWith("\nLog disabled at " + Now() + "\n")) << old;
    EXPECT_EQ(old.Find("Log closed at"), wxNOT_FOUND);
    EXPECT_TRUE(answers.messages.empty());

    // A folder that cannot be made: the box, and a new file in the folder still in force.
    wxFFile(TempPath("plain"), "w").Close();
    wxString bad = qor::JoinPath(TempPath("plain"), "sub");
    wxString second = log.FileName();
    clock.Advance(1000);
    EXPECT_FALSE(log.ChangeLogDir(bad));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], "invalid folder name " + bad + ", log folder unchanged");
    EXPECT_EQ(answers.captions[0], "Message");
    EXPECT_TRUE(log.IsEnabled());
    EXPECT_EQ(wxFileName(log.FileName()).GetPath(), TempPath("moved"));
    // Even a refused change ends the current file and goes on in a new one. The clock was advanced
    // so that its name, which counts in seconds, could differ.
    EXPECT_NE(log.FileName(), second);

    // Disabled: the open file is let go, so the next enable starts in the new folder.
    log.DisableLogging();
    clock.Advance(1000);
    EXPECT_TRUE(log.ChangeLogDir(TempPath("third")));
    EXPECT_FALSE(log.IsEnabled());
    // Changing the folder while disabled creates no file; that waits for the next enable.
    EXPECT_TRUE(FilesIn(TempPath("third")).empty());
    ASSERT_FALSE(log.EnableLogging());
    EXPECT_EQ(wxFileName(log.FileName()).GetPath(), TempPath("third"));
    EXPECT_EQ(Text(), Enabled());
}

TEST_F(GuideLogTest, RecordsAfterCloseFindTheLogDisabled)
{
    ASSERT_FALSE(log.EnableLogging());
    log.GuidingBegins();
    wxString name = log.FileName();
    log.Close();
    wxString closed = ReadFile(name);
    // A late record during shut-down neither asserts nor writes.
    log.InfoDither(Point(1, 2), 3, 4);
    log.GuidingEnds();
    log.InfoSettlingStateChange("Settling failed");
    // False means no error here, just as for EnableLogging: with nothing open there is nothing
    // that could fail.
    EXPECT_FALSE(log.Flush());
    EXPECT_EQ(ReadFile(name), closed);
    // "/LoggingMode" stays as the user left it, for the next start.
    EXPECT_TRUE(pConfig->Global.GetBoolean("/LoggingMode", false));

    // A new second gives a new file name, so the closed file is not picked up again.
    clock.Advance(1000);
    ASSERT_FALSE(log.EnableLogging());
    EXPECT_NE(log.FileName(), name);
    EXPECT_EQ(Text(), Enabled());
}

TEST_F(GuideLogTest, OpenAndFlushFailuresAreLogged)
{
    // A folder where the file should go cannot be opened as a file.
    wxString name = wxFileName(TempPath("guidelogs"),
                               wxDateTime(wxLongLong(clock.WallMs())).Format("QOR2_GuideLog_%Y-%m-%d_%H%M%S.txt"))
                        .GetFullPath();
    // Makes a folder with exactly the name the log is about to open, so the clock must not move
    // before EnableLogging.
    ASSERT_TRUE(qor::MakeDirs(name));
    EXPECT_TRUE(log.EnableLogging());
    EXPECT_FALSE(log.IsEnabled());
    // A failed enable must leave the setting unwritten, not merely false, which is why the test
    // asks for the entry itself.
    EXPECT_FALSE(pConfig->Global.HasEntry("/LoggingMode"));
    EXPECT_NE(ReadDebugLog().Find("Error thrown from guidinglog:68->unable to open file"), wxNOT_FOUND);

    // A file whose writes cannot reach the disk.
    clock.Advance(1000);
    name = wxFileName(TempPath("guidelogs"),
                      wxDateTime(wxLongLong(clock.WallMs())).Format("QOR2_GuideLog_%Y-%m-%d_%H%M%S.txt"))
               .GetFullPath();
    // Opening /dev/full works, but every write to it fails for lack of space, and with buffered
    // output that shows up at the flush. Enabling therefore succeeds and the failure appears only
    // in the debug log.
    ASSERT_EQ(symlink("/dev/full", name.fn_str()), 0);
    EXPECT_FALSE(log.EnableLogging());
    EXPECT_TRUE(log.IsEnabled());
    EXPECT_NE(ReadDebugLog().Find("Error thrown from guidinglog:158->unable to flush file"), wxNOT_FOUND);
}

TEST_F(GuideLogTest, AlgorithmPanesReportParameterChangesWhileEnabled)
{
    GuideAlgorithm::ReportParamChange("RA Hysteresis hysteresis", 0.25); // no log yet: dropped
    ASSERT_FALSE(log.EnableLogging());
    log.GuidingBegins();
    size_t mark = Text().length();
    // The call names no log object. It reaches this one through the sink that is registered while
    // logging is enabled.
    GuideAlgorithm::ReportParamChange("RA Hysteresis hysteresis", 0.25);
    EXPECT_EQ(TextAfter(mark), "INFO: Guiding parameter change, RA Hysteresis hysteresis = 0.250000\n");

    log.DisableLogging();
    // SetParamChangeSink returns the sink it replaces, so null here shows that disabling had
    // already removed the log's own.
    EXPECT_EQ(GuideAlgorithm::SetParamChangeSink(nullptr), nullptr);
}

TEST_F(GuideLogTest, UseOffTheGuiThreadIsAnAssertion)
{
    ASSERT_FALSE(log.EnableLogging());
    qortest::AssertCapture capture;
    // Joined at once, so the call has finished before the capture is checked and the thread cannot
    // outlive the fixture it uses.
    std::thread([this] { log.InfoSettlingStateChange("Settling started"); }).join();
    EXPECT_TRUE(capture.Saw("wxThread::IsMain()"));
}

} // namespace

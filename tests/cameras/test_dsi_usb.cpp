/*
 * Drives the DSI USB device layer against a fake bus that logs command packets and can be told to
 * answer wrongly, cut an image short or block a transfer. A test opens a device, usually
 * initialises its settings, then requests images either into its own buffer or asynchronously, to
 * be collected later, and compares packets, status flags and pixels. The read-out thread shares
 * the fake camera's log and counters, which is why the helpers take the camera's lock. Substitute
 * clocks let exposures of seconds pass without real waiting and let a test act in the middle of
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cameras/dsi_usb_device.h"
#include "core/clock.h"
#include "fake_dsi.h"
#include "support/fixture.h"

namespace {

using qortest::DsiPattern;
using qortest::FakeDsiBus;
using qortest::FakeDsiCamera;

class DsiUsbTest : public qortest::QorTest
{
protected:
    FakeDsiBus bus;
};

// Returns a copy made under the lock, so the caller can compare it while further packets arrive.
// The log must not be empty; a successful Open() has already sent commands.
std::vector<uint8_t> LastPacket(FakeDsiCamera &cam)
{
    std::lock_guard<std::mutex> g(cam.lock);
    return cam.packets.back();
}

TEST_F(DsiUsbTest, CommandPacketsAndRepliesByteForByte)
{
    auto cam = bus.Add();
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    // Byte 1 is the sequence number. Pinging until it is 0x11 makes the next packet 0x12, however
    // many commands Open() sent; the number wraps in one byte, so the loop is bounded.
    while (LastPacket(*cam)[1] != 0x11)
        dev.SendCommand(DSI_CMD_PING);

    dev.SendCommand(DSI_CMD_SET_GAIN, 59);
    // Length, sequence, command code and argument: the length counts itself, so one argument byte
    // gives 4. Code 51 is 0x33 and gain 59 is 0x3B.
    EXPECT_EQ(LastPacket(*cam), (std::vector<uint8_t>{0x04, 0x12, 0x33, 0x3B}));
    dev.SendCommand(DSI_CMD_SET_EXP_TIME, 1500 * 10);
    // Arguments go low byte first: 15000 is 0x3A98, sent as 98 3A 00 00.
    EXPECT_EQ(LastPacket(*cam), (std::vector<uint8_t>{0x07, 0x13, 0x37, 0x98, 0x3A, 0x00, 0x00}));
    EXPECT_EQ(dev.SendCommand(DSI_CMD_GET_EEPROM_BYTE, 8), 8u); // the name's length
    EXPECT_EQ(LastPacket(*cam), (std::vector<uint8_t>{0x04, 0x14, 0x1F, 0x08}));
    dev.SendCommand(DSI_CMD_SET_OFFSET, 0x0102);
    EXPECT_EQ(LastPacket(*cam), (std::vector<uint8_t>{0x05, 0x15, 0x35, 0x02, 0x01}));
    EXPECT_EQ(dev.SendCommand(DSI_CMD_GET_VERSION), 0x0701010Au);
    EXPECT_FALSE(dev.HasError());

    // Every code of the table goes out with its argument size; results take their size only.
    const int codes[] = {0,  1,  2,  3,  20, 21, 22, 30, 31, 32, 50, 51, 52, 53,  54,  55,  56,  57,  58,  59,  60,  61, 62,
                         63, 64, 65, 66, 67, 68, 69, 71, 73, 74, 75, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    for (int code : codes)
    {
        int argBytes = -1, resultBytes = -1;
        ASSERT_TRUE(DsiCommandSizes(code, argBytes, resultBytes)) << code;
        // With this value argument byte i must be i + 1, which checks byte order and truncation
        // together: a one-byte command sends just 01.
        dev.SendCommand(code, 0x04030201);
        std::vector<uint8_t> p = LastPacket(*cam);
        ASSERT_EQ(p.size(), (size_t) (3 + argBytes)) << code;
        EXPECT_EQ(p[0], 3 + argBytes) << code;
        EXPECT_EQ(p[2], code);
        for (int i = 0; i < argBytes; i++)
            EXPECT_EQ(p[3 + i], i + 1) << code;
    }
    cam->version[3] = 0x99;
    EXPECT_EQ(dev.SendCommand(DSI_CMD_GET_EEPROM_LENGTH), 64u); // one byte of the reply
    EXPECT_FALSE(dev.HasError());
}

TEST_F(DsiUsbTest, SequenceWrapsAndBadRepliesFailStickily)
{
    auto cam = bus.Add();
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    cam->ClearLog();
    // More than 256 commands, so the one-byte sequence number passes from 255 to 0 at least once.
    for (int i = 0; i < 300; i++)
        dev.SendCommand(DSI_CMD_PING);
    EXPECT_FALSE(dev.HasError());
    {
        std::lock_guard<std::mutex> g(cam->lock);
        // The sum is an int, so without the cast 255 + 1 would be 256 and never match the wrapped
        // 0.
        for (size_t i = 1; i < cam->packets.size(); i++)
            ASSERT_EQ((uint8_t) (cam->packets[i - 1][1] + 1), cam->packets[i][1]);
    }

    size_t before = cam->Codes().size();
    EXPECT_EQ(dev.SendCommand(70), 0u);
    EXPECT_EQ(dev.GetLastError(), "Unknown command");
    EXPECT_EQ(cam->Codes().size(), before); // refused before sending
    EXPECT_TRUE(dev.HasError());

    struct Case
    {
        bool wrongSequence;
        const char *error;
    } cases[] = {{true, "Response id mismatch"}, {false, "Response length mismatch"}};
    for (const Case &c : cases)
    {
        // A count of 1 spoils a single reply, which lets the same command succeed on the next
        // call.
        if (c.wrongSequence)
            cam->wrongSequenceOn[DSI_CMD_GET_VERSION] = 1;
        else
            cam->nakOn[DSI_CMD_GET_VERSION] = 1;
        EXPECT_EQ(dev.SendCommand(DSI_CMD_GET_VERSION), 0u);
        EXPECT_EQ(dev.GetLastError(), c.error);
        EXPECT_TRUE(dev.HasError());
        // The result is valid although the flag is still set, so HasError() tells about the past
        // of the device, not about the latest command.
        EXPECT_EQ(dev.SendCommand(DSI_CMD_GET_VERSION), 0x0701010Au); // the next reply is fine again
        EXPECT_TRUE(dev.HasError());                                  // but the flag stays
    }
}

TEST_F(DsiUsbTest, ModelFromEepromName)
{
    // An unrecognised sensor still opens: it is taken as a colour camera with model id 0 and 488
    // rows, one fewer than the known models of the same width.
    struct Case
    {
        std::string ccd;
        const char *model;
        bool colour, dsi2, dsi3;
        int id, width, height;
    } cases[] = {
        {"ICX404AK", "DSI Color", true, false, false, 1, 508, 489},
        {"ICX254AL", "DSI Pro", false, false, false, 1, 508, 489},
        {"ICX429ALL", "DSI II Pro", false, true, false, 2, 748, 577},
        {"ICX429AKL", "DSI II Color", true, true, false, 2, 748, 577},
        {"ICX285AL", "DSI III Pro", false, false, true, 3, 1360, 1024},
        {"ICX285AQ", "DSI III Color", true, false, true, 3, 1360, 1024},
        {"ICX999", "Unknown", true, false, false, 0, 508, 488},
    };
    for (const Case &c : cases)
    {
        // A bus of its own for each case makes the camera just added the one that Open(1) finds.
        FakeDsiBus local;
        auto cam = local.Add(c.ccd);
        DsiUsbDevice dev;
        ASSERT_TRUE(dev.Open(1)) << c.ccd;
        EXPECT_EQ(dev.GetCcdName(), c.ccd);
        EXPECT_EQ(dev.GetModelName(), c.model);
        EXPECT_EQ(dev.IsColourSensor(), c.colour) << c.ccd;
        EXPECT_EQ(dev.IsDsiII(), c.dsi2) << c.ccd;
        EXPECT_EQ(dev.IsDsiIII(), c.dsi3) << c.ccd;
        EXPECT_EQ(dev.GetModelId(), c.id) << c.ccd;
        EXPECT_EQ(dev.GetOutputWidth(), c.width) << c.ccd;
        EXPECT_EQ(dev.GetOutputHeight(), c.height) << c.ccd;
        std::vector<int> codes = cam->Codes();
        bool sendsRows = c.dsi2 || c.dsi3;
        // Open() sends the two row counts as a pair, the second directly after the first, and only
        // to the DSI II and III.
        auto at73 = std::find(codes.begin(), codes.end(), DSI_CMD_SET_FIRST_ROWS);
        EXPECT_EQ(at73 != codes.end(), sendsRows) << c.ccd;
        if (sendsRows)
        {
            EXPECT_EQ(*(at73 + 1), DSI_CMD_SET_SECOND_ROWS);
        }
    }

    // An erased EEPROM name is the first colour model's.
    auto blank = bus.Add();
    // Byte 8 holds the length of the name, and 255 marks it as never written.
    blank->eeprom[8] = 255;
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    EXPECT_EQ(dev.GetCcdName(), "ICX404AK");
    EXPECT_EQ(dev.GetModelName(), "DSI Color");
    EXPECT_EQ(dev.GetRowLength(), 768);
    EXPECT_FALSE(dev.Open(1));
    EXPECT_EQ(dev.GetLastError(), "Device already connected");
}

TEST_F(DsiUsbTest, OpenFailures)
{
    // Rows are padded to whole USB packets, 64 bytes at speed 0 and 512 at speed 1. At two bytes a
    // pixel, 537 pixels are 1074 bytes, which round up to 1088 or 1536 bytes, that is 544 or 768
    // pixels.
    EXPECT_EQ(DsiRowLength(537, 0), 544);
    EXPECT_EQ(DsiRowLength(537, 1), 768);
    {
        DsiUsbDevice none;
        EXPECT_FALSE(none.Open(1));
        EXPECT_EQ(none.GetLastError(), "Could not open device");
    }
    auto cam = bus.Add();
    cam->version[1] = 2;
    DsiUsbDevice dev;
    EXPECT_FALSE(dev.Open(1));
    EXPECT_EQ(dev.GetLastError(), "Family/Model/Firmware error in Open()");
    cam->version[1] = 1;
    cam->busSpeed = 2;
    EXPECT_FALSE(dev.Open(1));
    EXPECT_EQ(dev.GetLastError(), "Unknown busspeed");
    cam->busSpeed = 0;
    cam->nakOn[DSI_CMD_GET_EEPROM_BYTE] = 1;
    EXPECT_FALSE(dev.Open(1));
    EXPECT_EQ(dev.GetLastError(), "EEPROM read error");
    // The same object opens after three failures, so a failed Open() must not leave it marked as
    // connected. The spoiled EEPROM reply was used up by the attempt before.
    ASSERT_TRUE(dev.Open(1));
    EXPECT_EQ(dev.GetRowLength(), 544);
}

struct Sent
{
    int code;
    unsigned arg;
};

// Rebuilds each argument from its bytes, low byte first, starting after the three header bytes.
// The start index counts from the beginning of the log, so a mark taken before ClearLog() no
// longer fits.
std::vector<Sent> SentSince(FakeDsiCamera &cam, size_t from)
{
    std::lock_guard<std::mutex> g(cam.lock);
    std::vector<Sent> out;
    for (size_t i = from; i < cam.packets.size(); i++)
    {
        unsigned arg = 0;
        for (size_t b = 3; b < cam.packets[i].size(); b++)
            arg |= (unsigned) cam.packets[i][b] << (8 * (b - 3));
        out.push_back({cam.packets[i][2], arg});
    }
    return out;
}

void ExpectSent(const std::vector<Sent> &got, const std::vector<Sent> &want)
{
    // A fatal assertion leaves only this helper, which keeps the loop from indexing past the
    // shorter list; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
    {
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].arg, want[i].arg) << "code " << want[i].code;
    }
}

TEST_F(DsiUsbTest, SettingsAreWrittenInOrder)
{
    auto cam = bus.Add();
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    size_t mark = cam->packets.size();
    ASSERT_TRUE(dev.InitialiseSettings(1000, 63, 100, true, 0));
    // The register holds the distance from 255, with bit 8 set for values below it: 255 - 100 =
    // 155, and 155 + 256 = 411. The later offset 300 lies above and gives plain 45.
    EXPECT_EQ(dev.GetOffsetRegister(), 411);
    ExpectSent(SentSince(*cam, mark),
               {{65, 1}, {69, 3}, {55, 10000}, {67, 1}, {59, 0}, {61, 1}, {51, 63}, {53, 411}, {105, 216}});

    // Before each exposure: only what changed, 59 and 105 always.
    std::vector<unsigned short> out(508 * 489);
    dev.SetOffset(300);
    dev.SetGain(59);
    dev.SetExposure(50);
    mark = cam->packets.size();
    ASSERT_TRUE(dev.GetImage(out.data(), false));
    // The exposure travels in tenths of a millisecond, so 50 ms is 500. Code 59 appears twice
    // because a changed exposure sends it again with its own group, after the one that opens each
    // frame.
    ExpectSent(SentSince(*cam, mark),
               {{59, 1}, {55, 500}, {67, 1}, {59, 1}, {61, 0}, {51, 59}, {53, 45}, {105, 216}, {3, 0}});
    // Changes 65 from 1 to 0 and 69 from 3 to 7. Exposure, gain and offset equal what was last
    // written, so they are not sent again.
    dev.SetFastReadout(false);
    mark = cam->packets.size();
    ASSERT_TRUE(dev.GetImage(out.data(), false));
    ExpectSent(SentSince(*cam, mark), {{59, 1}, {65, 0}, {69, 7}, {105, 216}, {3, 0}});
}

TEST_F(DsiUsbTest, DecodesInterlacedFieldsOfTheDsiPro)
{
    auto cam = bus.Add("ICX254AL", 1);
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    ASSERT_TRUE(dev.InitialiseSettings(50, 63, 255, false, 0));
    std::vector<unsigned short> out(508 * 489, 0);
    ASSERT_TRUE(dev.GetImage(out.data(), false));
    EXPECT_TRUE(dev.IsImageReady());
    EXPECT_EQ(cam->imagePos, (size_t) (253 + 252) * 768 * 2); // 388,608 then 387,072 bytes
    // y offset 15 skips 11 rows, alternating from the first field: output row 0 is the second
    // field's row 5.
    for (int y : {0, 1, 2, 488})
        for (int x : {0, 1, 507})
        {
            // Counting from the first field, row k lies in field k % 2 at row k / 2. The last
            // output row, 488, gives k = 499: row 249 of the second field, inside its 252 rows.
            // Columns start after a margin of 23.
            int k = 11 + y;
            ASSERT_EQ(out[y * 508 + x], DsiPattern(k % 2, k / 2, 23 + x)) << x << "," << y;
        }
}

TEST_F(DsiUsbTest, DecodeEdges)
{
    // Two fields of 4 rows of 3 pixels; y offset 4 skips nothing.
    auto field = [](int f) {
        std::vector<uint8_t> b;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 3; c++)
            {
                unsigned short v = DsiPattern(f, r, c);
                // Pixels arrive high byte first, the opposite of command arguments.
                b.push_back((uint8_t) (v >> 8));
                b.push_back((uint8_t) v);
            }
        return b;
    };
    std::vector<uint8_t> f0 = field(0), f1 = field(1);
    std::vector<unsigned short> out(2 * 6);
    // Column offset 1 plus width 2 ends exactly at the row length of 3, and six of the eight
    // interleaved rows are taken.
    ASSERT_TRUE(DsiDecode(f0.data(), 4, f1.data(), 4, true, 3, 1, 4, 2, 6, out.data()));
    for (int y = 0; y < 6; y++)
        EXPECT_EQ(out[y * 2], DsiPattern(y % 2, y / 2, 1)) << y;
    // Progressive: the second transfer, from row y offset.
    ASSERT_TRUE(DsiDecode(nullptr, 0, f1.data(), 4, false, 3, 0, 1, 3, 3, out.data()));
    // Here the row offset counts as it stands, without the 4 that interlaced frames subtract.
    // Output row 2 is therefore source row 1 + 2 = 3, the last one available.
    EXPECT_EQ(out[0], DsiPattern(1, 1, 0));
    EXPECT_EQ(out[8], DsiPattern(1, 3, 2));
    // More rows than the fields hold, or a row wider than transferred.
    EXPECT_FALSE(DsiDecode(f0.data(), 4, f1.data(), 4, true, 3, 0, 4, 3, 9, out.data()));
    EXPECT_FALSE(DsiDecode(f0.data(), 4, f1.data(), 4, true, 3, 1, 0, 3, 2, out.data()));
}

TEST_F(DsiUsbTest, DsiIIIReadsOneProgressiveTransfer)
{
    auto cam = bus.Add("ICX285AL", 0);
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    ASSERT_TRUE(dev.InitialiseSettings(50, 63, 255, false, 0));
    EXPECT_EQ(dev.GetRowLength(), 1440);
    std::vector<unsigned short> out(1360 * 1024);
    ASSERT_TRUE(dev.GetImage(out.data(), false));
    // The margins are 40 columns and 10 rows, so the last pixel comes from column 1359 + 40 = 1399
    // and row 1023 + 10 = 1033.
    EXPECT_EQ(out[0], DsiPattern(1, 10, 40));
    EXPECT_EQ(out[1023 * 1360 + 1359], DsiPattern(1, 1033, 1399));

    dev.SetBinningMode(2);
    EXPECT_EQ(dev.GetOutputWidth(), 680);
    EXPECT_EQ(dev.GetOutputHeight(), 512);
    // Padded afresh for the binned width: half of 1440 would be 720 pixels or 1440 bytes, which is
    // 22.5 packets of 64, while 736 pixels fill 23.
    EXPECT_EQ(dev.GetRowLength(), 736);
    size_t mark = cam->packets.size();
    dev.SetBinningMode(2); // unchanged: nothing sent
    EXPECT_EQ(cam->packets.size(), mark);
}

TEST_F(DsiUsbTest, LongExposuresPollTheRemainingTime)
{
    qor::ManualClock clock;
    struct ClockScope
    {
        explicit ClockScope(qor::ClockSource *c) { qor::SetClock(c); }
        // Runs even when an assertion leaves the test early. Being declared after the clock, the
        // scope is destroyed first, so the global pointer never outlives it.
        ~ClockScope() { qor::SetClock(nullptr); }
    } scope(&clock);
    // Both sides of the limit: 1999 ms never asks for the remaining time. At 2000 ms the first
    // answer, 30000, keeps the polling going and 9999 ends it, hence two queries.
    for (int ms : {1999, 2000})
    {
        FakeDsiBus local;
        auto cam = local.Add();
        cam->remaining = {30000, 9999};
        DsiUsbDevice dev;
        ASSERT_TRUE(dev.Open(1));
        ASSERT_TRUE(dev.InitialiseSettings(ms, 63, 255, false, 0));
        std::vector<unsigned short> out(508 * 489);
        ASSERT_TRUE(dev.GetImage(out.data(), false));
        std::vector<int> codes = cam->Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), DSI_CMD_GET_EXP_REMAINING), ms < 2000 ? 0 : 2) << ms;
    }
}

TEST_F(DsiUsbTest, FailedDownloadsAreNeverDelivered)
{
    auto cam = bus.Add();
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    ASSERT_TRUE(dev.InitialiseSettings(50, 63, 255, false, 0));
    // Filled with 7 so that a buffer touched by a failed download would show.
    std::vector<unsigned short> out(508 * 489, 7);

    // Two bytes are a single pixel, and that is enough to reject the whole frame.
    cam->imageBytesCut = 2;
    EXPECT_FALSE(dev.GetImage(out.data(), false));
    EXPECT_FALSE(dev.IsImageReady());
    EXPECT_TRUE(dev.IsImageFailed());
    EXPECT_EQ(dev.GetLastError(), "Image download error");
    EXPECT_EQ(out[0], 7);

    // A command failure of that frame does not fail the next one.
    cam->imageBytesCut = 0;
    cam->nakOn[DSI_CMD_TRIGGER] = 1;
    EXPECT_FALSE(dev.GetImage(out.data(), false));
    // GetImage() has to start with a clean error state; the sticky flag from the refused trigger
    // would otherwise fail this frame too.
    EXPECT_TRUE(dev.GetImage(out.data(), false));

    // Asynchronous: the image comes from the device's buffer, once, and only when good.
    ASSERT_TRUE(dev.GetImage(nullptr, true));
    ASSERT_TRUE(dev.WaitIdle(10000));
    ASSERT_TRUE(dev.IsImageReady());
    std::vector<unsigned short> collected(508 * 489, 0);
    EXPECT_TRUE(dev.CollectImage(collected.data(), (int) collected.size()));
    EXPECT_EQ(collected, out);
    EXPECT_FALSE(dev.CollectImage(collected.data(), 5));
}

// The read-out thread ends each frame while this thread polls it as the camera does: an image
// seen ready must never still be busy, nor refuse to be collected. A race, so many rounds.
TEST_F(DsiUsbTest, AnImageSeenReadyIsNeverBusyAndIsAlwaysCollected)
{
    bus.Add();
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    ASSERT_TRUE(dev.InitialiseSettings(0, 63, 255, false, 0));
    std::vector<unsigned short> out(508 * 489);
    int readyWhileBusy = 0, refused = 0;
    for (int round = 0; round < 500; round++)
    {
        ASSERT_TRUE(dev.GetImage(nullptr, true)) << round;
        // Polled without a pause, to meet the read-out thread as it ends its frame.
        bool ready = false;
        // Ready is read before busy on purpose. The other way round, the thread could finish
        // between the two calls, and a correct frame would be counted as ready while busy.
        while (!ready && !dev.IsImageFailed())
            if ((ready = dev.IsImageReady()) && dev.IsBusy())
                readyWhileBusy++;
        ASSERT_TRUE(ready) << dev.GetLastError();
        if (!dev.CollectImage(out.data(), (int) out.size()))
            refused++;
        // Lets a read-out that was still ending finish, so each round starts one.
        dev.WaitIdle(10000);
    }
    EXPECT_EQ(readyWhileBusy, 0);
    EXPECT_EQ(refused, 0);
}

TEST_F(DsiUsbTest, OneReadoutAtATimeAndCloseEndsABlockedTransfer)
{
    auto cam = bus.Add();
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    ASSERT_TRUE(dev.InitialiseSettings(50, 63, 255, false, 0));
    cam->blockImage = true;
    ASSERT_TRUE(dev.GetImage(nullptr, true));
    {
        std::unique_lock<std::mutex> g(cam->lock);
        // Waits until the read-out thread is really inside the transfer; otherwise Close() could
        // run before there is anything to cancel.
        cam->wake.wait(g, [&] { return cam->imageReads > 0; });
    }
    EXPECT_TRUE(dev.IsBusy());
    EXPECT_FALSE(dev.GetImage(nullptr, true)); // a second read-out would share the channel
    // The refused request must not have triggered an exposure of its own.
    EXPECT_EQ(cam->triggers, 1);
    dev.Cancel();
    dev.Close(); // cancels the pending transfer and joins the thread
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(dev.IsImageReady());
    std::lock_guard<std::mutex> g(cam->lock);
    EXPECT_FALSE(cam->inUse);
}

// A clock whose sleeps wait until the test lets them go, so the test acts in the middle of an
// exposure.
class GatedClock : public qor::ManualClock
{
public:
    // Each call uses up one release. The inner block gives up the lock before the time is
    // advanced, so the base class is not entered with it held.
    void SleepMs(int64_t ms) override
    {
        {
            std::unique_lock<std::mutex> g(m_lock);
            ++m_sleeping;
            m_wake.notify_all();
            m_wake.wait(g, [this] { return m_released > 0; });
            --m_released;
        }
        Advance(ms);
    }
    void WaitUntilSleeping()
    {
        std::unique_lock<std::mutex> g(m_lock);
        // The count is never lowered, so this waits for the first sleep only and returns at once
        // after that.
        m_wake.wait(g, [this] { return m_sleeping > 0; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_released;
        // Sleepers and WaitUntilSleeping() share one condition variable, so waking a single waiter
        // could pick the wrong one.
        m_wake.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Releases are counted rather than flagged, so one given before the sleep begins is not lost.
    int m_sleeping = 0, m_released = 0;
};

// Cancelled while the sensor integrates: the camera is told to abort, nothing is downloaded
// and no image is delivered; the next exposure is not held back by the old request.
TEST_F(DsiUsbTest, CancelDuringTheExposureAbortsIt)
{
    GatedClock clock;
    struct ClockScope
    {
        explicit ClockScope(qor::ClockSource *c) { qor::SetClock(c); }
        ~ClockScope() { qor::SetClock(nullptr); }
    } scope(&clock);
    auto cam = bus.Add();
    // None of these answers is low enough to end the polling, so the exposure can finish early
    // only through the cancel.
    cam->remaining = {30000, 30000, 30000};
    DsiUsbDevice dev;
    ASSERT_TRUE(dev.Open(1));
    ASSERT_TRUE(dev.InitialiseSettings(5000, 63, 255, false, 0));
    cam->ClearLog();

    ASSERT_TRUE(dev.GetImage(nullptr, true));
    clock.WaitUntilSleeping();
    // The request is made while the thread is held in its sleep, and the single release follows.
    // If the thread missed the request on waking and slept again, it would stay at the gate and
    // WaitIdle() could not succeed.
    dev.Cancel();
    clock.Release();
    ASSERT_TRUE(dev.WaitIdle(10000));
    EXPECT_FALSE(dev.IsImageReady());
    EXPECT_TRUE(dev.IsImageFailed());
    std::vector<int> codes = cam->Codes();
    auto trigger = std::find(codes.begin(), codes.end(), DSI_CMD_TRIGGER);
    ASSERT_NE(trigger, codes.end());
    // Searches from the trigger onwards, so an abort sent before the exposure would not count.
    EXPECT_NE(std::find(trigger, codes.end(), DSI_CMD_ABORT), codes.end());
    {
        std::lock_guard<std::mutex> g(cam->lock);
        EXPECT_EQ(cam->imageReads, 0);
    }

    // A short exposure after it: no abort, the image comes.
    ASSERT_TRUE(dev.InitialiseSettings(50, 63, 255, false, 0));
    cam->ClearLog();
    std::vector<unsigned short> out(508 * 489);
    // No release is left, so this call would hang if a 50 ms exposure slept on the clock.
    EXPECT_TRUE(dev.GetImage(out.data(), false));
    codes = cam->Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DSI_CMD_ABORT), 0);
}

} // namespace

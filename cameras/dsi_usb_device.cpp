/*
 * Drives a DSI camera over USB: identifies the model, programs the exposure, downloads the raw
 * rows and decodes them into a 16-bit image. Open comes first, then InitialiseSettings, which
 * sizes the raw buffer, then GetImage for each frame. Setters such as SetGain only store a value,
 * and the next read-out sends what changed. GetImage works on the caller's thread or on one of its
 * own; in the second case the caller polls the flags and fetches the frame with CollectImage. The
 * state is shared with that thread, so Close can replace it even while a transfer hangs.
 */
#include "cameras/dsi_usb_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/debuglog.h"
#include "platform/usb.h"

namespace {

// How long a command reply and an image transfer may take before the read gives up.
const int REPLY_TIMEOUT_MS = 1000;
// For exposures under 2000 ms this also has to cover the exposure itself, since ExposeAndDownload
// then goes straight to the read.
const int IMAGE_TIMEOUT_MS = 10000;
// How long Close waits for a read-out stuck in a transfer after cancelling it.
const int CLOSE_WAIT_MS = 2000;

// Payload sizes in bytes, without the three header bytes. The row {104, 1, 2} means a packet of 4
// bytes and a reply of at least 5. Send refuses a code that has no row here.
struct CommandSizes
{
    int code;
    int arg;
    int result;
};

const CommandSizes COMMAND_TABLE[] = {
    {0, 0, 0},   {1, 0, 0},   {2, 0, 0},   {3, 0, 0},   {20, 0, 4},  {21, 0, 4},  {22, 0, 4},
    {30, 0, 1},  {31, 1, 1},  {32, 2, 0},  {50, 0, 1},  {51, 1, 0},  {52, 0, 2},  {53, 2, 0},
    {54, 0, 4},  {55, 4, 0},  {56, 0, 1},  {57, 1, 0},  {58, 0, 1},  {59, 1, 0},  {60, 0, 1},
    {61, 1, 0},  {62, 0, 1},  {63, 1, 0},  {64, 0, 1},  {65, 1, 0},  {66, 0, 1},  {67, 1, 0},
    {68, 0, 2},  {69, 2, 0},  {71, 2, 0},  {73, 2, 0},  {74, 0, 2},  {75, 0, 4},  {100, 0, 0},
    {101, 0, 0}, {102, 0, 0}, {103, 0, 0}, {104, 1, 2}, {105, 2, 0}, {106, 0, 0}, {107, 1, 2},
    {108, 0, 4}, {109, 4, 0}, {110, 0, 0},
};

// The models by the CCD name in the EEPROM: each family has a colour and a monochrome sensor,
// known by the whole name (the first DSI) or by its start. The model is the colour one's.
struct DsiFamily
{
    const char *colourCcd;
    const char *monoCcd;
    bool exactName;
    const char *monoName;
    DsiModel model;
};

// Fields not named keep the defaults of DsiModel. Offset plus output size must stay within the raw
// frame, or DsiDecode refuses it: the DSI III needs 10 + 1024 = 1034 of its 1050 rows.
const DsiFamily FAMILIES[] = {
    {"ICX404AK", "ICX254AL", true, "DSI Pro", {.name = "DSI Color", .modelId = 1, .outHeight = 489, .yOffset = 15}},
    {"ICX429", "ICX429ALL", false, "DSI II Pro",
     {.name = "DSI II Color", .dsi2 = true, .modelId = 2, .firstRows = 299, .secondRows = 298, .readWidth = 795,
      .outWidth = 748, .outHeight = 577, .xOffset = 30, .yOffset = 13, .setupOption = true}},
    {"ICX285", "ICX285AL", false, "DSI III Pro",
     {.name = "DSI III Color", .dsi3 = true, .modelId = 3, .interlaced = false, .firstRows = 0, .secondRows = 1050,
      .readWidth = 1438, .outWidth = 1360, .outHeight = 1024, .xOffset = 40, .yOffset = 10}},
};

// Milliseconds on the steady clock, which changes to the system time do not move. Only differences
// between two readings mean anything.
int64_t RealMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A name of "ICX285AL" gives the monochrome DSI III, while any other name starting with "ICX285"
// gives the colour one. The first family needs the whole name to match.
DsiModel DsiModelForCcd(const std::string &ccd)
{
    for (const DsiFamily &f : FAMILIES)
    {
        auto named = [&](const char *name) { return f.exactName ? ccd == name : ccd.rfind(name, 0) == 0; };
        // The monochrome name first: in a family known by the start of the name, it is the longer.
        bool mono = named(f.monoCcd);
        if (!mono && !named(f.colourCcd))
            continue;
        DsiModel m = f.model;
        if (mono)
        {
            m.colour = false;
            m.name = f.monoName;
        }
        return m;
    }
    // An unlisted sensor is not an error: Open carries on with the default geometry under this
    // name.
    DsiModel m;
    m.name = "Unknown";
    return m;
}

// Length in pixels of one raw row as transferred, padded to whole blocks of 64 bytes at bus speed
// 0 or 512 bytes at speed 1. A width of 795 is 1590 bytes: 25 blocks of 64 give 800 pixels, 4
// blocks of 512 give 1024. An exact multiple still gains one more block. Any other speed gives -1,
// which Open takes as a failure.
int DsiRowLength(int readWidth, int busSpeed)
{
    if (busSpeed == 0)
        return ((2 * readWidth) / 64 + 1) * 64 / 2;
    if (busSpeed == 1)
        return ((2 * readWidth) / 512 + 1) * 512 / 2;
    return -1;
}

// Leaves both sizes untouched when the code is unknown, so they may be used only after a true
// result.
bool DsiCommandSizes(int code, int &argBytes, int &resultBytes)
{
    for (const CommandSizes &c : COMMAND_TABLE)
        if (c.code == code)
        {
            argBytes = c.arg;
            resultBytes = c.result;
            return true;
        }
    return false;
}

// Cuts the visible window out of the raw rows and writes width x height pixels to out. Every bound
// is checked before the first pixel is written, so a false result leaves out unchanged. For an
// interlaced sensor the rows are taken in turn from the two fields; otherwise only the second
// field is used.
bool DsiDecode(const uint8_t *first, int firstRows, const uint8_t *second, int secondRows, bool interlaced,
               int rowLength, int xOffset, int yOffset, int width, int height, unsigned short *out)
{
    if (width <= 0 || height <= 0 || xOffset < 0 || yOffset < 0 || xOffset + width > rowLength)
        return false;
    // Pixels arrive with the high byte first, two bytes each, so 0x12 0x34 becomes 0x1234 whatever
    // the byte order of the host.
    auto copyRow = [&](const uint8_t *row, unsigned short *dst) {
        const uint8_t *p = row + 2 * xOffset;
        for (int x = 0; x < width; x++, p += 2)
            dst[x] = (unsigned short) ((p[0] << 8) | p[1]);
    };
    if (!interlaced)
    {
        if (yOffset + height > secondRows)
            return false;
        for (int y = 0; y < height; y++)
            copyRow(second + 2 * ((size_t) (yOffset + y) * rowLength), out + (size_t) y * width);
        return true;
    }
    // Counts rows of the woven frame, not of one field. An offset of 13 skips 9 rows.
    int skip = yOffset < 5 ? 0 : yOffset - 4;
    // Rows taken from each field: the first field takes every other row, starting with the first.
    int total = skip + height;
    // With 9 rows skipped and 577 wanted, total is 586 and each field must hold 293. For an odd
    // total the first field supplies the extra row.
    if ((total + 1) / 2 > firstRows || total / 2 > secondRows)
        return false;
    int rowIndex[2] = {0, 0};
    const uint8_t *fields[2] = {first, second};
    int turn = 0;
    // Skipping moves through the fields in the same alternation as copying. After 9 rows the first
    // field stands at row 5, the second at row 4, and the second is next; starting at a fixed
    // field instead would swap neighbouring lines.
    for (int i = 0; i < skip; i++)
    {
        rowIndex[turn]++;
        turn ^= 1;
    }
    for (int y = 0; y < height; y++)
    {
        copyRow(fields[turn] + 2 * ((size_t) rowIndex[turn] * rowLength), out + (size_t) y * width);
        rowIndex[turn]++;
        turn ^= 1;
    }
    return true;
}

// Everything a read-out touches. The thread holds its own shared pointer to this, so it stays
// valid even after the device object has dropped it.
struct DsiUsbDevice::Impl
{
    std::unique_ptr<qor::UsbTransport> transport;
    // Guards lastError, output and the model fields read by getters; busy, imageReady and
    // imageFailed change together under it, so whoever sees an image ready can collect it.
    mutable std::mutex lock;

    std::atomic<bool> imageReady{false};
    std::atomic<bool> imageFailed{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> error{false};
    std::atomic<bool> open{false};
    std::atomic<bool> exposing{false};
    std::atomic<bool> cancelRequested{false};

    DsiModel model;
    bool highSpeed = false;
    std::string lastError;
    std::string ccdName;
    // In pixels, as are the two field sizes below; ComputeRowLength refreshes them together
    // whenever the geometry changes.
    int rowLength = 0;
    int totalRows = 0;
    int firstFieldPixels = 0;
    int secondFieldPixels = 0;

    std::atomic<int> gain{63};
    // The last values hold what the camera was last sent. They start out different from the wanted
    // values (gain 0 against 63, offset 50 against 0), so UpdateSettings takes nothing as already
    // sent.
    int lastGain = 0;
    std::atomic<int> offsetRegister{0};
    int lastOffset = 50;
    std::atomic<int> exposure{1000};
    int lastExposure = 0;
    std::atomic<bool> fastReadout{false};
    bool lastFastReadout = true;
    std::atomic<bool> setupOption{false};
    std::atomic<int> threshold{0};
    int binningMode = 1;
    int busSpeed = 0;
    // Wraps from 255 to 0, which does no harm because a reply is compared only with the packet
    // just sent.
    uint8_t sequence = 0;
    int eepromLength = 0;

    std::vector<uint8_t> imageBuffer; // raw fields as they came
    std::vector<unsigned short> output; // the last asynchronous read-out's image
    // Must be joined or detached before it is assigned again or destroyed; a std::thread that is
    // still joinable at that point ends the program.
    std::thread readout;

    // Takes the lock, so it must not be called with the lock held: the mutex is not recursive. The
    // error flag stays set until Open or the next read-out clears it.
    void Fail(const std::string &msg)
    {
        error = true;
        {
            std::lock_guard<std::mutex> guard(lock);
            lastError = msg;
        }
        Debug.Write(wxString::Format("DSI: %s\n", msg));
    }

    // Sends one command and waits for its reply. The packet is length, sequence number, code and
    // then the argument, low byte first. A reply counts only if it is long enough, repeats the
    // sequence number and carries the acknowledge byte. Failure returns 0, which is also a valid
    // result, so callers that care must look at the error flag.
    unsigned Send(int code, unsigned arg)
    {
        int argBytes, resultBytes;
        if (!DsiCommandSizes(code, argBytes, resultBytes))
        {
            Fail("Unknown command");
            return 0;
        }
        // Three header bytes plus the longest argument in the table, 4 bytes.
        uint8_t packet[7];
        packet[0] = (uint8_t) (3 + argBytes);
        packet[1] = ++sequence;
        packet[2] = (uint8_t) code;
        for (int i = 0; i < argBytes; i++)
            packet[3 + i] = (uint8_t) (arg >> (8 * i));
        if (!transport || transport->SendPacket(packet, 3 + argBytes))
        {
            Fail("Command send error");
            return 0;
        }
        uint8_t reply[DSI_REPLY_BYTES] = {};
        int got = transport->ReadPipe(DSI_PIPE_REPLY, reply, sizeof(reply), REPLY_TIMEOUT_MS);
        if (got < 3 + resultBytes)
        {
            Fail("Response read error");
            return 0;
        }
        if (reply[1] != packet[1])
        {
            Fail("Response id mismatch");
            return 0;
        }
        if (reply[2] != DSI_ACK)
        {
            Fail("Response length mismatch");
            return 0;
        }
        unsigned result = 0;
        for (int i = 0; i < resultBytes; i++)
            result |= (unsigned) reply[3 + i] << (8 * i);
        return result;
    }

    void ComputeRowLength()
    {
        rowLength = DsiRowLength(model.readWidth, busSpeed);
        totalRows = model.firstRows + model.secondRows;
        firstFieldPixels = model.firstRows * rowLength;
        secondFieldPixels = model.secondRows * rowLength;
    }

    unsigned ShortExposure() const { return exposure < 1000 ? 1 : 0; }
    // With a threshold of 0 this is 1 for every exposure from 0 ms up.
    unsigned LongExposure() const { return exposure >= threshold ? 1 : 0; }
    unsigned FastFlag() const { return fastReadout && highSpeed ? 1 : 0; }
    unsigned ReadoutTiming() const { return fastReadout ? 3 : highSpeed ? 7 : 20; }

    void SendFastPair()
    {
        Send(DSI_CMD_SET_FAST_READOUT, FastFlag());
        Send(DSI_CMD_SET_READOUT_TIMING, ReadoutTiming());
        lastFastReadout = fastReadout;
    }

    // Sends every setting whether changed or not and records each one, so that UpdateSettings can
    // later send only the differences.
    void WriteFirstSettings()
    {
        SendFastPair();
        // Goes out in tenths of a millisecond: 1000 ms is sent as 10000.
        Send(DSI_CMD_SET_EXP_TIME, (unsigned) exposure * 10);
        lastExposure = exposure;
        Send(DSI_CMD_SET_LONG_EXP, LongExposure());
        Send(DSI_CMD_SET_SHORT_EXP, ShortExposure());
        Send(DSI_CMD_SET_FIRST_SETTINGS, 1);
        Send(DSI_CMD_SET_GAIN, (unsigned) gain);
        lastGain = gain;
        Send(DSI_CMD_SET_OFFSET, (unsigned) offsetRegister);
        lastOffset = offsetRegister;
        Send(DSI_CMD_SET_SETUP, setupOption ? 88 : 216);
    }

    // Runs before each trigger. Fast read-out, exposure, gain and offset are sent only when they
    // differ from the recorded value; the short-exposure flag and the setup value go out every
    // time.
    void UpdateSettings()
    {
        Send(DSI_CMD_SET_SHORT_EXP, ShortExposure());
        if (fastReadout != lastFastReadout)
            SendFastPair();
        if (exposure != lastExposure)
        {
            Send(DSI_CMD_SET_EXP_TIME, (unsigned) exposure * 10);
            Send(DSI_CMD_SET_LONG_EXP, LongExposure());
            Send(DSI_CMD_SET_SHORT_EXP, ShortExposure());
            Send(DSI_CMD_SET_FIRST_SETTINGS, 0);
            lastExposure = exposure;
        }
        if (gain != lastGain)
        {
            Send(DSI_CMD_SET_GAIN, (unsigned) gain);
            lastGain = gain;
        }
        if (offsetRegister != lastOffset)
        {
            Send(DSI_CMD_SET_OFFSET, (unsigned) offsetRegister);
            lastOffset = offsetRegister;
        }
        Send(DSI_CMD_SET_SETUP, setupOption ? 88 : 216);
    }

    // Accepts only a complete transfer, because a short field would leave rows of an earlier frame
    // in the buffer. The message tells a deliberate stop from a real fault.
    bool ReadField(uint8_t *dst, size_t bytes)
    {
        int got = transport->ReadPipe(DSI_PIPE_IMAGE, dst, bytes, IMAGE_TIMEOUT_MS);
        if (got != (int) bytes)
        {
            Fail(closing || cancelRequested ? "Image download cancelled" : "Image download error");
            return false;
        }
        return true;
    }

    // Exposes and downloads into the image buffer; false on any failure, cancel or close.
    bool ExposeAndDownload()
    {
        if (closing)
            return false;
        // A fault of an earlier frame must not fail this one, nor hide a fault of this one.
        error = false;
        UpdateSettings();
        int64_t deadline = qor::SteadyMs() + exposure;
        Send(DSI_CMD_TRIGGER, 0);
        // Catches a failure in the settings as well as in the trigger, since the flag was cleared
        // before both.
        if (error)
            return false;
        exposing = true;
        bool ok = true;
        while (qor::SteadyMs() < deadline)
        {
            if (closing)
            {
                ok = false;
                break;
            }
            if (cancelRequested)
            {
                Send(DSI_CMD_ABORT, 0);
                ok = false;
                break;
            }
            // Too short to be worth polling: the image read that follows waits for the data.
            if (exposure < 2000)
                break;
            // A cancel or close is noticed only between these sleeps, so it can take about half a
            // second to act.
            qor::Clock().SleepMs(500);
            unsigned remaining = Send(DSI_CMD_GET_EXP_REMAINING, 0);
            // A failed query ends the wait too. The download still runs, but the error flag makes
            // the final check reject the frame.
            if (error || remaining < 10000 || qor::SteadyMs() >= deadline)
                break;
        }
        exposing = false;
        if (!ok || closing)
            return false;
        size_t firstBytes = (size_t) firstFieldPixels * 2;
        size_t secondBytes = (size_t) secondFieldPixels * 2;
        // The buffer is empty until InitialiseSettings has sized it, so a read-out before that
        // stops here.
        if (imageBuffer.size() < firstBytes + secondBytes)
        {
            Fail("Image buffer not allocated");
            return false;
        }
        // The two fields come as separate transfers and are stored back to back. A sensor without
        // interlacing sends one block, placed at the start of the buffer, and Decode looks for it
        // there.
        if (model.interlaced)
        {
            if (!ReadField(imageBuffer.data(), firstBytes) || !ReadField(imageBuffer.data() + firstBytes, secondBytes))
                return false;
        }
        else if (!ReadField(imageBuffer.data(), secondBytes))
            return false;
        // A cancel or close that came during the download still rejects a frame that arrived
        // whole.
        return !error && !cancelRequested && !closing;
    }

    bool Decode(unsigned short *dest)
    {
        const uint8_t *first = imageBuffer.data();
        const uint8_t *second = model.interlaced ? first + (size_t) firstFieldPixels * 2 : first;
        if (!DsiDecode(first, model.firstRows, second, model.secondRows, model.interlaced, rowLength, model.xOffset,
                       model.yOffset, model.outWidth, model.outHeight, dest))
        {
            Fail("Image does not fit the fields");
            return false;
        }
        return true;
    }

    // The whole read-out; busy stays set until the decoding is done.
    bool RunReadout(unsigned short *dest)
    {
        bool ok = ExposeAndDownload();
        std::vector<unsigned short> image;
        if (ok)
        {
            if (dest)
                ok = Decode(dest);
            else
            {
                // Decoded into a local image, so the lock is needed only for the swap and
                // CollectImage cannot see a half-written frame.
                image.assign((size_t) model.outWidth * model.outHeight, 0);
                ok = Decode(image.data());
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        if (ok && !dest)
            output.swap(image);
        // Idle before ready: a poll of the flags alone never sees a ready image still busy.
        busy = false;
        imageReady = ok;
        imageFailed = !ok;
        return ok;
    }
};

DsiUsbDevice::DsiUsbDevice() : m_impl(std::make_shared<Impl>()) {}

DsiUsbDevice::~DsiUsbDevice()
{
    Close();
}

int DsiUsbDevice::CountDevices()
{
    return qor::NewUsbTransport()->CountDevices();
}

// Connects to the n-th camera, counting from 1, while the transport counts from 0. The steps run
// from the version check through the sensor name and model to the bus speed, as the row length
// needs both the model and the speed. The failures after connecting close and drop the transport,
// so Open can be tried again.
bool DsiUsbDevice::Open(int n)
{
    Impl &d = *m_impl;
    if (d.open)
    {
        d.Fail("Device already connected");
        return false;
    }
    d.transport = qor::NewUsbTransport();
    if (n < 1 || n > d.transport->CountDevices() || d.transport->Open(n - 1))
    {
        d.transport.reset();
        d.Fail("Could not open device");
        return false;
    }
    d.Send(DSI_CMD_PING, 0);
    d.Send(DSI_CMD_RESET, 0);
    // Failures of the ping and the reset are forgiven; the version query is the first reply that
    // has to succeed.
    d.error = false;

    unsigned version = d.Send(DSI_CMD_GET_VERSION, 0);
    // The lowest three bytes must be 10, 1 and 1, so a value of 0x0001010A passes. The top byte is
    // not looked at.
    if (d.error || (version & 0xFF) != 10 || ((version >> 8) & 0xFF) != 1 || ((version >> 16) & 0xFF) != 1)
    {
        d.Fail("Family/Model/Firmware error in Open()");
        d.transport->Close();
        d.transport.reset();
        return false;
    }

    d.eepromLength = (int) d.Send(DSI_CMD_GET_EEPROM_LENGTH, 0);
    // Holds EEPROM addresses 8 to 27: a length byte, then up to 19 characters of the sensor name.
    // Entries beyond the end of the EEPROM stay -1.
    int eeprom[20];
    std::fill(std::begin(eeprom), std::end(eeprom), -1);
    for (int addr = 8; addr < 28 && addr < d.eepromLength && !d.error; addr++)
        eeprom[addr - 8] = (int) d.Send(DSI_CMD_GET_EEPROM_BYTE, (unsigned) addr);
    if (d.error)
    {
        d.Fail("EEPROM read error");
        d.transport->Close();
        d.transport.reset();
        return false;
    }
    std::string name;
    // A missing or 255 value in the length or the first two characters means there is no usable
    // name, and the first DSI's colour sensor is assumed.
    if (eeprom[0] < 0 || eeprom[0] == 255 || eeprom[1] < 0 || eeprom[1] == 255 || eeprom[2] < 0 || eeprom[2] == 255)
        name = "ICX404AK";
    else
    {
        // The array has room for 19 characters after the length byte, so a larger length is cut to
        // that.
        int len = std::min(eeprom[0], 19);
        for (int i = 0; i < len && eeprom[1 + i] >= 0; i++)
            name += (char) eeprom[1 + i];
    }

    DsiModel model = DsiModelForCcd(name);
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.ccdName = name;
        d.model = model;
    }
    d.setupOption = model.setupOption;
    if (model.dsi3)
        d.threshold = 0;
    if (model.dsi2 || model.dsi3)
    {
        d.Send(DSI_CMD_SET_FIRST_ROWS, (unsigned) model.firstRows);
        d.Send(DSI_CMD_SET_SECOND_ROWS, (unsigned) model.secondRows);
    }

    d.busSpeed = (int) (d.Send(DSI_CMD_GET_BUS_SPEED, 0) & 0xFF);
    if (DsiRowLength(model.readWidth, d.busSpeed) < 0)
    {
        d.Fail("Unknown busspeed");
        d.transport->Close();
        d.transport.reset();
        return false;
    }
    d.highSpeed = d.busSpeed == 1;
    d.ComputeRowLength();
    d.binningMode = 1;
    d.open = true;
    return true;
}

// Works in any state, also when nothing was opened, and leaves a fresh Impl so that Open can
// follow. The closing flag is set before the pending read is cancelled, so the read-out sees it as
// soon as the read returns.
void DsiUsbDevice::Close()
{
    std::shared_ptr<Impl> d = m_impl;
    d->closing = true;
    if (d->transport)
        d->transport->CancelRead();
    bool stopped = WaitIdle(CLOSE_WAIT_MS);
    // A read-out that has already finished is still joinable and needs its join here.
    if (d->readout.joinable())
    {
        if (stopped)
            d->readout.join();
        else
        {
            // The transfer never came back: the thread keeps what it uses alive and ends with it.
            Debug.Write("DSI: read-out did not stop, abandoned\n");
            d->readout.detach();
        }
    }
    // Left open if the read-out is stuck, because that thread is still using it; it is released
    // together with the old state.
    if (stopped && d->transport)
        d->transport->Close();
    // A fresh state: whatever an abandoned read-out still holds goes with it.
    m_impl = std::make_shared<Impl>();
}

// Needs an open device, whose row length and row count give the raw buffer its size. The wanted
// values are stored first, since WriteFirstSettings reads them from there.
bool DsiUsbDevice::InitialiseSettings(int exposureMs, int gainRegister, int offset, bool fastReadout, int thresholdMs)
{
    Impl &d = *m_impl;
    if (!d.open)
    {
        d.Fail("Device not open");
        return false;
    }
    d.imageBuffer.assign((size_t) d.rowLength * d.totalRows * 2, 0);
    d.exposure = exposureMs;
    d.gain = gainRegister;
    SetOffset(offset);
    d.threshold = thresholdMs;
    d.fastReadout = fastReadout;
    d.WriteFirstSettings();
    if (d.model.dsi3)
        SetBinningMode(0);
    return !d.error;
}

void DsiUsbDevice::SetGain(int g) { m_impl->gain = std::clamp(g, 0, 63); }
void DsiUsbDevice::SetExposure(int ms) { m_impl->exposure = ms; }
// Folds the offset into the register value: 0 gives 511, 254 gives 257, 255 gives 0 and 355 gives
// 100.
void DsiUsbDevice::SetOffset(int offset) { m_impl->offsetRegister = offset < 255 ? 511 - offset : offset - 255; }
void DsiUsbDevice::SetFastReadout(bool fast) { m_impl->fastReadout = fast; }
void DsiUsbDevice::SetSetupOption(bool on) { m_impl->setupOption = on; }
void DsiUsbDevice::SetLongExposureThreshold(int ms) { m_impl->threshold = ms; }

// Mode 0 sends mode 1 even if it is already set. Otherwise 2 stays 2, anything else becomes 1, and
// an unchanged mode sends nothing.
void DsiUsbDevice::SetBinningMode(int mode)
{
    Impl &d = *m_impl;
    if (mode == 0)
        mode = 1;
    else
    {
        if (mode != 2)
            mode = 1;
        if (mode == d.binningMode)
            return;
    }
    d.Send(DSI_CMD_SET_BINNING, (unsigned) mode);
    d.binningMode = mode;
    if (d.model.dsi3)
    {
        std::lock_guard<std::mutex> guard(d.lock);
        // The full-size values are looked up again from the sensor name, because an earlier switch
        // to mode 2 has overwritten them in the model.
        DsiModel full = DsiModelForCcd(d.ccdName);
        d.model.secondRows = mode == 2 ? 525 : full.secondRows;
        d.model.readWidth = mode == 2 ? 719 : full.readWidth;
        d.model.outWidth = mode == 2 ? 680 : full.outWidth;
        d.model.outHeight = mode == 2 ? 512 : full.outHeight;
        d.model.xOffset = mode == 2 ? 22 : full.xOffset;
        d.model.yOffset = mode == 2 ? 5 : full.yOffset;
    }
    // Sent after the lock is released, as a failing Send takes it to record the message. The row
    // length follows from the new read width: 719 gives 768 pixels at bus speed 1.
    d.Send(DSI_CMD_SET_SECOND_ROWS, (unsigned) d.model.secondRows);
    d.ComputeRowLength();
}

int DsiUsbDevice::GetOutputWidth() const { return m_impl->model.outWidth; }
int DsiUsbDevice::GetOutputHeight() const { return m_impl->model.outHeight; }
bool DsiUsbDevice::IsImageReady() const { return m_impl->imageReady; }
bool DsiUsbDevice::IsImageFailed() const { return m_impl->imageFailed; }
bool DsiUsbDevice::IsBusy() const { return m_impl->busy; }
bool DsiUsbDevice::IsColourSensor() const { return m_impl->model.colour; }
bool DsiUsbDevice::IsDsiII() const { return m_impl->model.dsi2; }
bool DsiUsbDevice::IsDsiIII() const { return m_impl->model.dsi3; }
bool DsiUsbDevice::IsOpen() const { return m_impl->open; }
bool DsiUsbDevice::HasError() const { return m_impl->error; }
int DsiUsbDevice::GetModelId() const { return m_impl->model.modelId; }
int DsiUsbDevice::GetOffsetRegister() const { return m_impl->offsetRegister; }
int DsiUsbDevice::GetRowLength() const { return m_impl->rowLength; }

std::string DsiUsbDevice::GetModelName() const
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->model.name;
}

std::string DsiUsbDevice::GetCcdName() const
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->ccdName;
}

std::string DsiUsbDevice::GetLastError() const
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->lastError;
}

// Asynchronously, true means only that the read-out has started, and dest is not used. Otherwise
// the call blocks until the frame is done, writes it to dest and returns the outcome.
bool DsiUsbDevice::GetImage(unsigned short *dest, bool asynchronous)
{
    std::shared_ptr<Impl> d = m_impl;
    if (d->closing || !d->open)
    {
        d->busy = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(d->lock);
        // One read-out at a time: a second one would interleave on the command channel.
        if (d->busy)
            return false;
        // Cleared here, before the thread starts, so the caller never sees the last frame's flags.
        d->imageReady = false;
        d->imageFailed = false;
        d->busy = true;
    }
    // The previous thread is past its work once busy is clear, so this join is short; without it
    // the assignment below would end the program.
    if (d->readout.joinable())
        d->readout.join();
    d->cancelRequested = false;
    if (asynchronous)
    {
        // Captures the shared pointer by value, which is what keeps the state alive if Close
        // abandons the thread.
        d->readout = std::thread([d] { d->RunReadout(nullptr); });
        return true;
    }
    return d->RunReadout(dest);
}

// Copies the finished frame if pixels matches its size exactly. The frame stays ready, so it can
// be collected again until the next GetImage clears the flag.
bool DsiUsbDevice::CollectImage(unsigned short *dest, int pixels)
{
    Impl &d = *m_impl;
    std::lock_guard<std::mutex> guard(d.lock);
    if (!d.imageReady || d.busy || (int) d.output.size() != pixels)
        return false;
    std::copy(d.output.begin(), d.output.end(), dest);
    return true;
}

// Polls every 10 ms and returns true once no read-out is running. With ms at 0 it just reports the
// current state.
bool DsiUsbDevice::WaitIdle(int ms)
{
    int64_t until = RealMs() + ms;
    while (m_impl->busy)
    {
        if (RealMs() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Only raises a flag and returns at once; the read-out aborts the exposure or drops the frame when
// it next checks. When idle it does nothing.
void DsiUsbDevice::Cancel()
{
    // Also during the download, so a read-out the caller gave up is never taken as good.
    if (m_impl->busy)
        m_impl->cancelRequested = true;
}

// Returns 0 on failure as well, so check HasError to tell the two apart.
unsigned DsiUsbDevice::SendCommand(int code, unsigned argument)
{
    return m_impl->Send(code, argument);
}

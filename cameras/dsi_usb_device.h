// The packet protocol of the Meade DSI cameras: command packets with sequence numbers and
// 64-byte replies, the model read from the CCD name in the camera's EEPROM, the settings
// registers, an exposure on a read-out thread of its own, and the decoding of the raw fields
// into a 16-bit image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One row of the model table, chosen by the CCD name.
struct DsiModel
{
    std::string name;
    bool colour = true;
    bool dsi2 = false;
    bool dsi3 = false;
    int modelId = 0;
    bool interlaced = true;
    int firstRows = 253;
    int secondRows = 252;
    int readWidth = 537;
    int outWidth = 508;
    int outHeight = 488;
    int xOffset = 23;
    int yOffset = 13;
    bool setupOption = false;
};

DsiModel DsiModelForCcd(const std::string &ccdName);

// A transferred row in pixels, padded to whole 64-byte (bus speed 0) or 512-byte (1) packets;
// -1 for any other bus speed.
int DsiRowLength(int readWidth, int busSpeed);

// The argument and result sizes of a command; false for a code the camera does not know.
bool DsiCommandSizes(int code, int &argBytes, int &resultBytes);

// The raw fields (big-endian 16-bit pixels, `rowLength` to a row) into `out` (width x height).
// An interlaced image alternates the rows of the two fields, the first field first. False when
// the fields hold too few rows or too short rows for the image asked for.
bool DsiDecode(const uint8_t *first, int firstRows, const uint8_t *second, int secondRows, bool interlaced,
               int rowLength, int xOffset, int yOffset, int width, int height, unsigned short *out);

// The camera's commands this system sends.
enum DsiCommand
{
    DSI_CMD_PING = 0,
    DSI_CMD_RESET = 1,
    DSI_CMD_ABORT = 2,
    DSI_CMD_TRIGGER = 3,
    DSI_CMD_GET_VERSION = 20,
    DSI_CMD_GET_BUS_SPEED = 21,
    DSI_CMD_GET_EEPROM_LENGTH = 30,
    DSI_CMD_GET_EEPROM_BYTE = 31,
    DSI_CMD_SET_GAIN = 51,
    DSI_CMD_SET_OFFSET = 53,
    DSI_CMD_SET_EXP_TIME = 55,
    DSI_CMD_SET_BINNING = 57,
    DSI_CMD_SET_SHORT_EXP = 59,
    DSI_CMD_SET_FIRST_SETTINGS = 61,
    DSI_CMD_SET_FAST_READOUT = 65,
    DSI_CMD_SET_LONG_EXP = 67,
    DSI_CMD_SET_READOUT_TIMING = 69,
    DSI_CMD_SET_SECOND_ROWS = 71,
    DSI_CMD_SET_FIRST_ROWS = 73,
    DSI_CMD_GET_EXP_REMAINING = 75,
    DSI_CMD_SET_SETUP = 105,
};

// The pipes of the camera's driver.
enum
{
    DSI_PIPE_REPLY = 1,
    DSI_PIPE_IMAGE = 2,
    DSI_REPLY_BYTES = 64,
    DSI_ACK = 6,
};

// Unlike the rest of the system, the operations of this class return true on success.
class DsiUsbDevice
{
public:
    DsiUsbDevice();
    ~DsiUsbDevice();
    DsiUsbDevice(const DsiUsbDevice &) = delete;
    DsiUsbDevice &operator=(const DsiUsbDevice &) = delete;

    static int CountDevices();

    // Device numbers count from 1.
    bool Open(int deviceNumber);
    // Stops the read-out (cancelling a pending transfer, waiting a bounded time) and closes.
    void Close();

    bool InitialiseSettings(int exposureMs, int gainRegister, int offset, bool fastReadout, int thresholdMs);

    void SetGain(int gainRegister);
    void SetExposure(int ms);
    void SetOffset(int offset);
    void SetFastReadout(bool fast);
    void SetSetupOption(bool on);
    void SetLongExposureThreshold(int ms);
    // 1 or 2 (DSI III); 0 means 1 and is always sent.
    void SetBinningMode(int mode);

    int GetOutputWidth() const;
    int GetOutputHeight() const;
    bool IsImageReady() const;
    // The last asynchronous read-out ended without an image.
    bool IsImageFailed() const;
    bool IsBusy() const;
    bool IsColourSensor() const;
    bool IsDsiII() const;
    bool IsDsiIII() const;
    bool IsOpen() const;
    bool HasError() const;
    int GetModelId() const;
    std::string GetModelName() const;
    std::string GetCcdName() const;
    std::string GetLastError() const;
    int GetOffsetRegister() const;
    int GetRowLength() const;

    // Synchronous: exposes, downloads and decodes into `dest`. Asynchronous: starts the
    // read-out thread, which decodes into the device's own buffer; `CollectImage` copies it
    // out once the image is ready. Refused while closing or while a read-out runs.
    bool GetImage(unsigned short *dest, bool asynchronous);
    // Copies the image the last asynchronous read-out decoded; false when there is none.
    bool CollectImage(unsigned short *dest, int pixels);
    // Waits up to `ms` (real time) for a running read-out to end; true when none runs.
    bool WaitIdle(int ms);
    void Cancel();

    // Sends one command of the table and returns its result (0 after a failure).
    unsigned SendCommand(int code, unsigned argument = 0);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

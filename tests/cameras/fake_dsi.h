// A DSI camera on a fake USB bus: answers command packets as the camera does (sequence echo,
// acknowledgement, results), holds an EEPROM with a CCD name, and delivers image fields whose
// pixels follow a known pattern. Faults can be injected per command and on the image pipe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cameras/dsi_usb_device.h"
#include "platform/usb.h"

namespace qortest {

// The pixel the fake sends at (field, row, column).
inline unsigned short DsiPattern(int field, int row, int col)
{
    // The mask keeps the low 16 bits, so large frames wrap: field 1, row 3, column 2 gives 40121,
    // while field 1, row 700, column 0 gives 65900 - 65536 = 364.
    return (unsigned short) ((field * 40000 + row * 37 + col * 5) & 0xFFFF);
}

class FakeDsiCamera
{
public:
    explicit FakeDsiCamera(const std::string &ccdName = "ICX254AL", int busSpeed = 1)
        : busSpeed(busSpeed)
    {
        eeprom.assign(64, 0xFF);
        // Byte 8 holds the name's length and the characters follow from byte 9, so "ICX254AL"
        // fills bytes 9 to 16. A name that would pass the end of the EEPROM is cut there, but byte
        // 8 still gives its full length.
        eeprom[8] = (uint8_t) ccdName.size();
        for (size_t i = 0; i < ccdName.size() && 9 + i < eeprom.size(); i++)
            eeprom[9 + i] = (uint8_t) ccdName[i];
        SetFields(DsiModelForCcd(ccdName), busSpeed);
    }

    // Shapes the fields the fake delivers like the model's.
    void SetFields(const DsiModel &m, int speed)
    {
        interlaced = m.interlaced;
        firstRows = m.firstRows;
        secondRows = m.secondRows;
        rowLength = DsiRowLength(m.readWidth, speed);
    }

    // Held by the transport while it handles a packet or a read. It is not recursive: a test that
    // holds it must not call Codes, ClearLog, Release or anything that reaches the transport.
    std::mutex lock;
    std::condition_variable wake;
    std::vector<uint8_t> eeprom;
    uint8_t version[4] = {10, 1, 1, 7};
    // The answer to code 21. Changing it later does not reshape the image; SetFields does that.
    int busSpeed;
    // Set by Open and cleared by Close. A test may set it beforehand to make Open fail as if
    // another program had the camera.
    bool inUse = false;
    bool interlaced = true;
    int firstRows = 253, secondRows = 252, rowLength = 768;
    std::vector<unsigned> remaining; // results of successive remaining-exposure queries
    std::map<int, int> wrongSequenceOn; // code -> replies with a wrong sequence
    std::map<int, int> nakOn;           // code -> replies without acknowledgement
    // Read when a trigger builds the image, so a change takes effect from the next exposure, not
    // on data already waiting.
    size_t imageBytesCut = 0;           // bytes missing from the end of the image
    bool blockImage = false;            // image reads wait until cancelled or released
    bool opened = false;

    std::vector<std::vector<uint8_t>> packets;
    // Holds one reply: the next packet overwrites an unread one, and a read empties it.
    std::vector<uint8_t> pendingReply;
    std::vector<uint8_t> imageData;
    size_t imagePos = 0;
    int triggers = 0;
    int imageReads = 0;

    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<int> codes;
        for (auto &p : packets)
            codes.push_back(p[2]);
        return codes;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> g(lock);
        packets.clear();
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(lock);
        blockImage = false;
        wake.notify_all();
    }

    // Called with the lock held.
    void Handle(const uint8_t *p, size_t n)
    {
        packets.emplace_back(p, p + n);
        int code = n >= 3 ? p[2] : -1;
        // Argument bytes start at byte 3, lowest first: 0x10, 0x01 make 0x0110 = 272.
        unsigned arg = 0;
        for (size_t i = 3; i < n; i++)
            arg |= (unsigned) p[i] << (8 * (i - 3));
        // Start from a good reply: byte 1 echoes the sequence number and byte 2 is the
        // acknowledgement. The faults below overwrite just these two bytes, and the result goes
        // into bytes 3 to 6.
        pendingReply.assign(64, 0);
        pendingReply[0] = 3;
        pendingReply[1] = p[1];
        pendingReply[2] = 6;
        // Each fault count covers that many replies and then runs out. The command is still
        // carried out: a refused code 3 counts as a trigger and builds its image all the same.
        if (wrongSequenceOn[code] > 0)
        {
            wrongSequenceOn[code]--;
            pendingReply[1] = (uint8_t) (p[1] + 1);
        }
        if (nakOn[code] > 0)
        {
            nakOn[code]--;
            pendingReply[2] = 21;
        }
        unsigned result = 0;
        switch (code)
        {
        case 20:
            result = version[0] | version[1] << 8 | version[2] << 16 | (unsigned) version[3] << 24;
            break;
        case 21:
            result = (unsigned) busSpeed;
            break;
        case 30:
            result = (unsigned) eeprom.size();
            break;
        case 31:
            // An address past the end reads as 0, not as the 0xFF of an unwritten byte.
            result = arg < eeprom.size() ? eeprom[arg] : 0;
            break;
        case 75:
            // Answers are used up from the front; once the list is empty the result is 0, meaning
            // nothing remains.
            if (!remaining.empty())
            {
                result = remaining.front();
                remaining.erase(remaining.begin());
            }
            break;
        case 3:
            triggers++;
            MakeImage();
            break;
        }
        for (int i = 0; i < 4; i++)
            pendingReply[3 + i] = (uint8_t) (result >> (8 * i));
    }

    // Runs under the lock taken for Handle. An interlaced image is field 0 followed by field 1;
    // otherwise the whole image is field 1 with secondRows rows. For 253 + 252 rows of 768 pixels
    // that makes 775680 bytes.
    void MakeImage()
    {
        // The pattern is the same for every frame of a shape: built once, copied after.
        const std::vector<int> shape = {interlaced, firstRows, secondRows, rowLength};
        if (shape != m_patternShape)
        {
            m_pattern.clear();
            auto addField = [&](int field, int rows) {
                for (int r = 0; r < rows; r++)
                    for (int c = 0; c < rowLength; c++)
                    {
                        unsigned short v = DsiPattern(field, r, c);
                        // Pixels go out high byte first: 40121 (0x9CB9) is sent as 0x9C, 0xB9.
                        m_pattern.push_back((uint8_t) (v >> 8));
                        m_pattern.push_back((uint8_t) v);
                    }
            };
            if (interlaced)
                addField(0, firstRows);
            addField(1, secondRows);
            m_patternShape = shape;
        }
        imagePos = 0;
        // The cut is limited to the image's size, so a larger value gives an empty image instead
        // of an end before the beginning.
        imageData.assign(m_pattern.begin(), m_pattern.end() - std::min(imageBytesCut, m_pattern.size()));
    }

private:
    std::vector<uint8_t> m_pattern;
    std::vector<int> m_patternShape;
};

// One connection to one camera of the bus. The bool methods return true on failure, and ReadPipe
// returns a byte count or -1.
class FakeDsiTransport : public qor::UsbTransport
{
public:
    explicit FakeDsiTransport(std::vector<std::shared_ptr<FakeDsiCamera>> cams) : m_cams(std::move(cams)) {}
    int CountDevices() override { return (int) m_cams.size(); }
    bool Open(int index) override
    {
        if (index < 0 || index >= (int) m_cams.size())
            return true;
        std::lock_guard<std::mutex> g(m_cams[index]->lock);
        if (m_cams[index]->inUse)
            return true;
        m_cams[index]->inUse = true;
        m_cams[index]->opened = true;
        m_cam = m_cams[index];
        return false;
    }
    void Close() override
    {
        if (!m_cam)
            return;
        std::lock_guard<std::mutex> g(m_cam->lock);
        m_cam->inUse = false;
        // The mutex under the guard belongs to the camera; m_cams still shares ownership of it, so
        // it outlives this reset.
        m_cam.reset();
    }
    bool SendPacket(const uint8_t *packet, size_t length) override
    {
        if (!m_cam)
            return true;
        std::lock_guard<std::mutex> g(m_cam->lock);
        m_cam->Handle(packet, length);
        return false;
    }
    int ReadPipe(int pipe, uint8_t *buffer, size_t length, int) override
    {
        if (!m_cam)
            return -1;
        std::unique_lock<std::mutex> g(m_cam->lock);
        if (pipe == 1)
        {
            // A buffer shorter than the reply gets its first bytes and the rest is dropped.
            size_t n = std::min(length, m_cam->pendingReply.size());
            std::copy(m_cam->pendingReply.begin(), m_cam->pendingReply.begin() + n, buffer);
            m_cam->pendingReply.clear();
            return (int) n;
        }
        // Counted and announced before blocking, so a test waiting on wake can tell that the
        // reader has arrived.
        m_cam->imageReads++;
        m_cam->wake.notify_all();
        // The wait gives up the lock, which is what lets Release, CancelRead and further packets
        // in while a read is blocked.
        m_cam->wake.wait(g, [&] { return !m_cam->blockImage || m_cancelled; });
        // A cancel wins over waiting data and ends one read. If no read is blocked, the flag stays
        // set and the next image read fails.
        if (m_cancelled)
        {
            m_cancelled = false;
            return -1;
        }
        // Reads stop at the end of the image: with 100 bytes, 60 already taken and 64 asked for,
        // 40 come back, and after that 0.
        size_t n = std::min(length, m_cam->imageData.size() - m_cam->imagePos);
        std::copy(m_cam->imageData.begin() + m_cam->imagePos, m_cam->imageData.begin() + m_cam->imagePos + n, buffer);
        m_cam->imagePos += n;
        return (int) n;
    }
    void CancelRead() override
    {
        if (!m_cam)
            return;
        std::lock_guard<std::mutex> g(m_cam->lock);
        m_cancelled = true;
        m_cam->wake.notify_all();
    }

private:
    std::vector<std::shared_ptr<FakeDsiCamera>> m_cams;
    std::shared_ptr<FakeDsiCamera> m_cam;
    bool m_cancelled = false; // guarded by the camera's lock
};

// Puts cameras on the bus for as long as it lives.
class FakeDsiBus
{
public:
    FakeDsiBus()
    {
        // Each transport copies the camera list when it is made, so a camera added later is seen
        // by later transports only. The camera objects themselves are shared, so faults set by a
        // test act at once.
        m_previous = qor::SetUsbTransportFactory(
            [this] { return std::make_unique<FakeDsiTransport>(cameras); });
    }
    ~FakeDsiBus() { qor::SetUsbTransportFactory(m_previous); }
    std::shared_ptr<FakeDsiCamera> Add(const std::string &ccd = "ICX254AL", int busSpeed = 1)
    {
        cameras.push_back(std::make_shared<FakeDsiCamera>(ccd, busSpeed));
        return cameras.back();
    }
    std::vector<std::shared_ptr<FakeDsiCamera>> cameras;

private:
    qor::UsbTransportFactory m_previous;
};

} // namespace qortest

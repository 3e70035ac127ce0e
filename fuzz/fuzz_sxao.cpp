// The SX AO unit's replies, as a faulty unit or a noisy line may give them: a fake serial port
// hands out the input, byte by byte, for every receive. The driver centres, unjams, steps in
// each direction and asks for its limits; whatever comes back, it answers each call and keeps
// to its own buffers.
#include <cstdint>
#include <cstring>

#include "core/configstore.h"
#include "mounts/serialport.h"
#include "mounts/stepguider_sxao.h"
#include "support.h"

namespace {

class FuzzPort : public SerialPort
{
public:
    FuzzPort(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    wxArrayString GetSerialPortList() override { return wxArrayString(); }
    bool Connect(const wxString &, int, int, int, int, bool, bool) override { return false; }
    bool Disconnect() override { return false; }
    bool Send(const unsigned char *, unsigned) override { return false; }
    bool SetReceiveTimeout(int) override { return false; }
    bool Receive(unsigned char *data, unsigned count) override
    {
        if (m_size - m_pos < count)
        {
            m_pos = m_size;
            return true;
        }
        memcpy(data, m_data + m_pos, count);
        m_pos += count;
        return false;
    }
    bool SetRTS(bool) override { return false; }
    bool SetDTR(bool) override { return false; }
    bool DiscardInput() override { return false; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qorfuzz::Start();
    // The driver reads its settings when it is made; nothing here writes them.
    if (!pConfig)
    {
        pConfig = new ConfigStore("QORGuidingV2", 1);
        pConfig->InitializeProfile();
    }
    StepGuiderSxAO ao(new FuzzPort(data, size));
    ao.Center();
    ao.Unjam();
    const GUIDE_DIRECTION directions[] = {UP, DOWN, LEFT, RIGHT, NONE};
    for (GUIDE_DIRECTION d : directions)
    {
        ao.Step(d, 1 + static_cast<int>(d) * 7);
        bool atLimit = false;
        ao.IsAtLimit(d, &atLimit);
    }
    ao.Step(UP, 100000); // a count the long form cannot carry
    ao.ST4PulseGuideScope(NORTH, 0);
    return 0;
}

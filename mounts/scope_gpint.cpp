/*
 * Guides by raising one bit of a parallel port's data byte for the length of a pulse. Connect
 * claims the port and clears the guide lines, Guide sets and clears one of them, and Disconnect
 * clears them again before giving the port up. Port calls return true on failure and leave the
 * cause in a text that is logged here.
 */
#include "mounts/scope_gpint.h"

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/worker_thread.h"
#include "mounts/mount_links.h"

namespace {

// The union of the four bits in LineBit; a line added there must be added here too, or it would
// not be released.
const uint8_t LINE_BITS = 0xF0;

uint8_t LineBit(GUIDE_DIRECTION direction)
{
    switch (direction)
    {
    case NORTH:
        return 0x80;
    case SOUTH:
        return 0x40;
    case EAST:
        return 0x10;
    case WEST:
        return 0x20;
    default:
        return 0;
    }
}

} // namespace

ScopeGpInt::ScopeGpInt(unsigned long portAddress) : m_portAddress(portAddress)
{
    m_Name = "GPINT";
}

ScopeGpInt::~ScopeGpInt() = default;

bool ScopeGpInt::ReleaseLines(wxString &reason)
{
    uint8_t value;
    if (m_port.ReadByte(value, reason))
        return true;
    // Keeps the lower four bits as they were read: 0xA5 is written back as 0x05.
    return m_port.WriteByte(value & uint8_t(~LINE_BITS), reason);
}

bool ScopeGpInt::Connect()
{
    // The address only ever selects a parallel-port device; nothing else is written to.
    wxString reason;
    if (m_port.Assign(m_portAddress, reason) || ReleaseLines(reason))
    {
        m_port.Release();
        Debug.AddLine("%s", ERROR_INFO(wxString::Format("GPINT connect at 0x%lx failed: ", m_portAddress) + reason));
        mountlinks::Frame().Alert(
            wxString::Format(_("The GPINT adapter at port 0x%lx could not be used: %s"), m_portAddress, reason),
            wxICON_ERROR);
        return true;
    }
    Scope::Connect();
    return false;
}

bool ScopeGpInt::Disconnect()
{
    wxString reason;
    // A failed release is only logged, so the port is given up and the disconnect succeeds
    // regardless.
    if (m_port.IsAssigned() && ReleaseLines(reason))
        Debug.AddLine("%s", ERROR_INFO("GPINT disconnect: " + reason));
    m_port.Release();
    Scope::Disconnect();
    return false;
}

// Blocks for the length of the pulse. The byte is read anew each time so that the lower bits
// survive: with 0x05 in them, a west pulse writes 0x25 and then 0x05.
Mount::MOVE_RESULT ScopeGpInt::Guide(GUIDE_DIRECTION direction, int durationMs)
{
    wxString reason;
    uint8_t value;
    if (m_port.ReadByte(value, reason))
    {
        Debug.AddLine("%s", ERROR_INFO("GPINT pulse: " + reason));
        return MOVE_ERROR;
    }
    uint8_t base = value & uint8_t(~LINE_BITS);
    bool failed = m_port.WriteByte(base | LineBit(direction), reason);
    if (!failed)
        InterruptibleSleep(durationMs, INTERRUPT_STOP | INTERRUPT_TERMINATE);
    // The lines are released whatever happened to the pulse.
    wxString releaseReason;
    // The write must stay the first operand; behind the test of `failed` it would be skipped after
    // a failed pulse. The first error's reason is the one kept.
    if (m_port.WriteByte(base, releaseReason) && !failed)
    {
        failed = true;
        reason = releaseReason;
    }
    if (failed)
    {
        Debug.AddLine("%s", ERROR_INFO("GPINT pulse: " + reason));
        return MOVE_ERROR;
    }
    return MOVE_OK;
}

#include "mounts/mount.h"

#include "core/qor_assert.h"

Mount::Mount() : m_connected(false), m_requestCount(0)
{
}

Mount::~Mount() = default;

bool Mount::IsBusy()
{
    return m_requestCount > 0;
}

void Mount::IncrementRequestCount()
{
    m_requestCount++;
    QOR_ASSERT(m_requestCount <= 2);
}

void Mount::DecrementRequestCount()
{
    QOR_ASSERT(m_requestCount > 0);
    if (m_requestCount > 0)
        m_requestCount--;
}

bool Mount::HasNonGuiMove()
{
    return false;
}

bool Mount::RequiresPrimaryWorker()
{
    return false;
}

wxString Mount::Name() const
{
    return m_Name;
}

bool Mount::IsConnected()
{
    return m_connected;
}

bool Mount::Connect()
{
    m_connected = true;
    return false;
}

bool Mount::Disconnect()
{
    m_connected = false;
    return false;
}

bool Mount::IsCalibrated()
{
    return false;
}

bool Mount::IsCalibrationAdjusted()
{
    return false;
}

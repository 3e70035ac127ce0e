/*
 * Passes connection requests and guide pulses to another device that has the ST-4 output, with
 * m_pOnboardHost as the link. Connect takes a host that reports a guide output and a live
 * connection; Guide and HasNonGuiMove repeat the connection checks on each call, because the host
 * can drop out later. A failed check is thrown as a wxString, logged in the same method and turned
 * into its return value.
 */
#include "mounts/scope_onboard_st4.h"

#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"

ScopeOnboardST4::ScopeOnboardST4() : m_pOnboardHost(nullptr)
{
}

ScopeOnboardST4::~ScopeOnboardST4()
{
    // In a destructor this call reaches Disconnect of this class, not an override further down.
    if (IsConnected())
        Disconnect();
    m_pOnboardHost = nullptr;
}

bool ScopeOnboardST4::Connect(OnboardST4 *pOnboardHost)
{
    try
    {
        if (!pOnboardHost)
            throw ERROR_INFO("Attempt to Connect OnboardST4 mount with pOnboardHost == NULL");
        // This must come before the assignment below, because Disconnect clears m_pOnboardHost.
        if (IsConnected())
            Disconnect();
        m_pOnboardHost = pOnboardHost;
        if (!m_pOnboardHost->ST4HasGuideOutput())
            throw ERROR_INFO("Attempt to Connect Onboard ST4 mount when host does not have guide output");
        if (!m_pOnboardHost->ST4HostConnected())
            throw ERROR_INFO("Attempt to Connect Onboard ST4 mount when host is not connected");
        // The mount is marked connected last, after the host has passed both checks.
        Scope::Connect();
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

bool ScopeOnboardST4::Disconnect()
{
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("Attempt to Disconnect On Camera mount when not connected");
        QOR_ASSERT(m_pOnboardHost);
        m_pOnboardHost = nullptr;
        return Scope::Disconnect();
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
}

Mount::MOVE_RESULT ScopeOnboardST4::Guide(GUIDE_DIRECTION direction, int durationMs)
{
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("Attempt to Guide On Camera mount when not connected");
        if (!m_pOnboardHost)
            throw ERROR_INFO("Attempt to Guide OnboardST4 mount when m_pOnboardHost == NULL");
        if (!m_pOnboardHost->ST4HostConnected())
            throw ERROR_INFO("Attempt to Guide On Camera mount when camera is not connected");
        if (m_pOnboardHost->ST4PulseGuideScope(direction, durationMs))
            return MOVE_ERROR;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return MOVE_ERROR;
    }
    return MOVE_OK;
}

// False also covers a failed check, so a caller cannot tell an error from a host that answers no.
bool ScopeOnboardST4::HasNonGuiMove()
{
    try
    {
        if (!IsConnected())
            throw ERROR_INFO("Attempt to HasNonGuiMove On Camera mount when not connected");
        if (!m_pOnboardHost)
            throw ERROR_INFO("Attempt HasNonGuiMove OnboardST4 mount when m_pOnboardHost == NULL");
        if (!m_pOnboardHost->ST4HostConnected())
            throw ERROR_INFO("Attempt to HasNonGuiMove On Camera mount when camera is not connected");
        return m_pOnboardHost->ST4HasNonGuiMove();
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return false;
    }
}

ScopeOnCamera::ScopeOnCamera()
{
    m_Name = "On Camera";
}

// A null pCamera stays null through the cast and is refused by the base Connect.
bool ScopeOnCamera::Connect()
{
    // The camera is the host; whether it has a guide port is its own answer.
    return ScopeOnboardST4::Connect(static_cast<OnboardST4 *>(pCamera));
}

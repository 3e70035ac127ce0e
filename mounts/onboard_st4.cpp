/*
 * Default answers for a device without an ST-4 port: no output, and an assertion for the other
 * operations.
 */
#include "mounts/onboard_st4.h"

#include "core/qor_assert.h"

bool OnboardST4::ST4HasGuideOutput()
{
    return false;
}

bool OnboardST4::ST4HostConnected()
{
    QOR_ASSERT(false);
    return true;
}

bool OnboardST4::ST4HasNonGuiMove()
{
    QOR_ASSERT(false);
    return true;
}

bool OnboardST4::ST4PulseGuideScope(int, int)
{
    QOR_ASSERT(false);
    return true;
}

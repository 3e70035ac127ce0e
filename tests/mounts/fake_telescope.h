// An automation telescope driver for tests. Time is the test clock: a "blocking" pulse
// advances it by the pulse's length, and the mount reports pulse guiding until a set moment.
#pragma once

#include <atomic>
#include <functional>

#include "core/clock.h"
#include "mounts/mount.h"
#include "support/fake_automation.h"

namespace qortest {

class FakeTelescope : public FakeAutomationObject
{
public:
    FakeTelescope()
    {
        SetValue(L"Connected", am::Variant::Bool(false));
        SetValue(L"Name", am::Variant::Str(L"Fake Mount"));
        SetValue(L"CanPulseGuide", am::Variant::Bool(true));
        SetValue(L"CanSlew", am::Variant::Bool(true));
        SetValue(L"Declination", am::Variant::R8(30.0));
        SetValue(L"RightAscension", am::Variant::R8(5.5));
        SetValue(L"SiderealTime", am::Variant::R8(7.25));
        SetValue(L"SiteLatitude", am::Variant::R8(48.1));
        SetValue(L"SiteLongitude", am::Variant::R8(11.6));
        SetValue(L"GuideRateRightAscension", am::Variant::R8(0.0042));
        SetValue(L"GuideRateDeclination", am::Variant::R8(0.0021));
        SetValue(L"SideOfPier", am::Variant::I2(0));
        SetMethod(L"Slewing", [this](const std::vector<am::Variant> &, am::Variant &r, am::ExcepInfo &) {
            bool slewing = slewingFrom >= 0 && qor::SteadyMs() >= slewingFrom;
            r = am::Variant::Bool(slewing);
            return am::S_OK;
        });
        SetMethod(L"IsPulseGuiding", [this](const std::vector<am::Variant> &, am::Variant &r, am::ExcepInfo &) {
            r = am::Variant::Bool(qor::SteadyMs() < guidingUntil);
            return am::S_OK;
        });
        SetMethod(L"PulseGuide", [this](const std::vector<am::Variant> &args, am::Variant &, am::ExcepInfo &) {
            int ms = args.size() == 2 ? args[1].lVal : 0;
            if (pulseBlocks)
                qor::Clock().SleepMs(ms);
            guidingUntil = qor::SteadyMs() + (pulseBlocks ? 0 : ms) + stuckMs;
            if (onPulse)
                onPulse(GUIDE_DIRECTION(args[0].iVal), ms);
            return am::S_OK;
        });
        SetMethod(L"SlewToCoordinates", nullptr);
        SetMethod(L"AbortSlew", [this](const std::vector<am::Variant> &, am::Variant &, am::ExcepInfo &) {
            ++aborts;
            return am::S_OK;
        });
        SetMethod(L"SetupDialog", nullptr);
    }

    bool pulseBlocks = false;          // PulseGuide returns only when the pulse is over
    int stuckMs = 0;                   // reports pulse guiding this long after the pulse
    std::atomic<int64_t> slewingFrom{-1}; // reports slewing from this clock time on
    std::atomic<int64_t> guidingUntil{0};
    std::atomic<int> aborts{0};
    std::function<void(GUIDE_DIRECTION, int)> onPulse;
};

} // namespace qortest

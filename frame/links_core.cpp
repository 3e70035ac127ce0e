// The main frame's answers to what core asks of it: the window itself, and the summaries and
// guider positions the guide log writes in its headers.
#include "core/guidinglog.h"
#include "core/main_window.h"
#include "frame/myframe.h"
#include "guiding/guider.h"

wxWindow *qor::MainWindow()
{
    return pFrame;
}

namespace {

// Reads the main frame and its guider when there are.
class FrameHost : public GuideLogHost
{
public:
    bool IsGuiding() override { return Guider() && Guider()->GetState() == STATE_GUIDING; }
    wxString SettingsSummaryText() override { return pFrame ? pFrame->SettingsSummaryText() : wxString(); }
    wxString GuiderSettingsSummary() override { return Guider() ? Guider()->GetSettingsSummary() : wxString(); }
    wxString ExposureSettingText() override { return pFrame ? pFrame->ExposureSettingText() : wxString(); }
    wxString PixelScaleText() override { return pFrame ? pFrame->PixelScaleText() : wxString(); }
    Point LockPosition() override { return Guider() ? Guider()->LockPosition() : Point(); }
    Point CurrentPosition() override { return Guider() ? Guider()->CurrentPosition() : Point(); }

private:
    static ::Guider *Guider() { return pFrame ? pFrame->pGuider : nullptr; }
};

} // namespace

GuideLogHost &ProgramGuideLogHost()
{
    static FrameHost host;
    return host;
}

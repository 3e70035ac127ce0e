// The main frame switches the guide log on from the stored choice and closes it when it goes.
#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/menu.h>

#include "core/configstore.h"
#include "core/guidinglog.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "guiding/guider.h"

namespace {

class GuideLogFrameTest : public qortest::FrameTest
{
protected:
    GuideLogFrameTest() { m_buildInSetUp = false; }
};

TEST_F(GuideLogFrameTest, StoredChoiceEnablesTheLogAndClosingTheFrameClosesIt)
{
    ASSERT_TRUE(GuideLog.SetLogDir(TempPath("guidelogs")));
    pConfig->Global.SetBoolean("/LoggingMode", true);

    BuildFrame();
    ASSERT_TRUE(GuideLog.IsEnabled());
    wxString name = GuideLog.FileName();
    EXPECT_TRUE(wxFileExists(name));
    EXPECT_TRUE(m_frame->GetTitle().EndsWith(" (log active)")) << m_frame->GetTitle();
    EXPECT_TRUE(m_frame->GetMenuBar()->IsChecked(MENU_LOG));

    // The guiding header opens with the frame's and the guider's settings blocks.
    GuideLog.GuidingBegins();
    GuideLog.GuidingEnds();
    wxFFile file(name, "r");
    wxString text;
    ASSERT_TRUE(file.ReadAll(&text));
    ASSERT_NE(m_frame->pGuider, nullptr);
    EXPECT_NE(text.Find("\n" + m_frame->SettingsSummaryText() + m_frame->pGuider->GetSettingsSummary() +
                        "Equipment Profile = "),
              wxNOT_FOUND)
        << text;

    ASSERT_TRUE(CloseFrame());
    EXPECT_FALSE(GuideLog.IsEnabled());
    EXPECT_TRUE(wxFileExists(name)); // a guiding section is worth keeping
    EXPECT_TRUE(pConfig->Global.GetBoolean("/LoggingMode", false));
}

} // namespace

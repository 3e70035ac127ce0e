// The options button (built hidden, driven by synthesised mouse events) and the About box.
#include <gtest/gtest.h>

#include <memory>

#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>

#include "frame/aboutdialog.h"
#include "frame/frame_test_support.h"
#include "frame/optionsbutton.h"

namespace {

// The first tests send mouse events straight to an options button on a hidden parent and record
// the button events that reach that parent, then check the drawn arrow pixel by pixel. The others
// open the About box, whose page exists in wxWidgets' in-memory file system only as long as the
// dialog does. Windows are released with Destroy followed by a run of the event loop, because
// top-level windows are deleted later and not at the call.
const int BUTTON_ID = 199;

class OptionsButtonTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        m_parent = new wxFrame(nullptr, wxID_ANY, "parent");
        // Keeping every id, and not just a flag, lets a test check both how many clicks arrived
        // and which button sent them.
        m_parent->Bind(wxEVT_BUTTON, [this](wxCommandEvent &evt) { m_clicks.push_back(evt.GetId()); });
        m_button = new OptionsButton(m_parent, BUTTON_ID, "Clear");
    }

    void TearDown() override
    {
        // The button is a child of this frame and is destroyed with it, so it is not deleted
        // separately.
        m_parent->Destroy();
        qortest::PumpEvents();
        QorTest::TearDown();
    }

    void Send(wxEventType type)
    {
        wxMouseEvent evt(type);
        evt.SetEventObject(m_button);
        // The event is handled before this call returns, so the button's state can be checked
        // right after Send.
        m_button->ProcessWindowEvent(evt);
    }

    wxFrame *m_parent = nullptr;
    OptionsButton *m_button = nullptr;
    std::vector<int> m_clicks;
};

TEST_F(OptionsButtonTest, BestSizeFollowsTheLabel)
{
    for (const char *label : {"Clear", "x100", "A much longer history length"})
    {
        SCOPED_TRACE(label);
        m_button->SetLabel(label);
        EXPECT_EQ(m_button->GetLabel(), label);
        wxSize text = m_button->GetTextExtent(label);
        // The width adds 13, as wide as the arrow bitmap, and 15 more to the text: a label of 30
        // by 16 pixels gives 58 by 26.
        EXPECT_EQ(m_button->GetBestSize(), wxSize(text.GetWidth() + 13 + 15, text.GetHeight() + 10));
    }
}

TEST_F(OptionsButtonTest, HoverHighlightsUntilTheMouseLeaves)
{
    EXPECT_FALSE(m_button->IsHighlighted());
    Send(wxEVT_ENTER_WINDOW);
    EXPECT_TRUE(m_button->IsHighlighted());
    Send(wxEVT_LEAVE_WINDOW);
    EXPECT_FALSE(m_button->IsHighlighted());
    // A motion without an enter (the window appeared under the pointer) highlights too.
    Send(wxEVT_MOTION);
    EXPECT_TRUE(m_button->IsHighlighted());
}

TEST_F(OptionsButtonTest, ReleaseQueuesOneClickToTheParent)
{
    Send(wxEVT_ENTER_WINDOW);
    // A press alone sends nothing; only the release over the button does.
    Send(wxEVT_LEFT_DOWN);
    // Running the loop gives a click wrongly queued by the press the chance to arrive before the
    // list is checked.
    qortest::PumpEvents();
    EXPECT_TRUE(m_clicks.empty());

    Send(wxEVT_LEFT_UP);
    // Queued, not sent: the parent hears of it from the event loop.
    EXPECT_TRUE(m_clicks.empty());
    // The release ends the highlight by itself, without a leave event.
    EXPECT_FALSE(m_button->IsHighlighted());
    ASSERT_TRUE(qortest::PumpUntil([this] { return !m_clicks.empty(); }));
    // The wait above stops at the first click; this further run would bring in a second one, which
    // the comparison below would catch.
    qortest::PumpEvents();
    EXPECT_EQ(m_clicks, std::vector<int>{BUTTON_ID});
}

TEST(OptionsButtonArrow, DownwardTriangleOnTheFace)
{
    wxFrame *parent = new wxFrame(nullptr, wxID_ANY, "parent");
    OptionsButton *button = new OptionsButton(parent, BUTTON_ID, "24", wxDefaultPosition, wxSize(40, -1),
                                              wxALIGN_CENTER_HORIZONTAL);
    for (bool highlighted : {false, true})
    {
        SCOPED_TRACE(highlighted);
        wxImage img = button->ArrowBitmap(highlighted).ConvertToImage();
        ASSERT_EQ(img.GetWidth(), 13);
        ASSERT_EQ(img.GetHeight(), 16);
        unsigned char ink = highlighted ? 0 : 48;
        for (int y = 0; y < 16; ++y)
        {
            // Rows 7 to 10 (from 1) hold 7, 5, 3 and 1 ink pixels, centred.
            int width = y >= 6 && y <= 9 ? 7 - 2 * (y - 6) : 0;
            // In row y = 7 the width is 7 - 2 = 5 and the left edge (13 - 5) / 2 = 4, so x from 4
            // to 8 is inked. Inked widths and 13 are all odd, so the centring is exact.
            int left = (13 - width) / 2;
            for (int x = 0; x < 13; ++x)
            {
                bool inked = x >= left && x < left + width;
                unsigned char expect = inked ? ink : 200;
                ASSERT_EQ(img.GetRed(x, y), expect) << "x " << x << " y " << y;
                ASSERT_EQ(img.GetBlue(x, y), expect) << "x " << x << " y " << y;
            }
        }
    }
    parent->Destroy();
    qortest::PumpEvents();
}

class AboutTest : public qortest::QorTest
{
protected:
    static bool PageStored()
    {
        wxFileSystem fs;
        // OpenFile returns null when the page is not there, and otherwise a new object that the
        // caller must delete.
        std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:about.html"));
        return file != nullptr;
    }
};

TEST_F(AboutTest, ShowsTheSamePageEachTimeAndLeavesNothingBehind)
{
    // The second round shows that the page can be stored again under the same name, which needs
    // the first one to have been removed.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        auto *about = new AboutDialog(nullptr);
        EXPECT_EQ(about->GetTitle(), "About QOR2 Guiding");
        EXPECT_TRUE(PageStored());
        wxHtmlWindow *html = about->HtmlWindow();
        EXPECT_EQ(html->GetId(), 239);
        EXPECT_EQ(html->GetOpenedPage(), "memory:about.html");
        wxString text = html->ToText();
        EXPECT_TRUE(text.Contains("QOR2 Guiding 2.4.0")) << text;
        EXPECT_TRUE(text.Contains("QOR2 open source project page"));
        EXPECT_TRUE(text.Contains("Credits:"));
        about->Destroy();
        qortest::PumpEvents();
        // The page is looked for only after the loop has run, since the dialog is not yet deleted
        // when Destroy returns.
        EXPECT_FALSE(PageStored());
    }
}

TEST_F(AboutTest, LinkOpensOutsideAndThePageStays)
{
    std::vector<wxString> opened;
    AboutDialog::LinkOpener previous = AboutDialog::SetLinkOpener([&opened](const wxString &url) {
        opened.push_back(url);
        return true;
    });
    auto *about = new AboutDialog(nullptr);
    about->HtmlWindow()->OnLinkClicked(wxHtmlLinkInfo("https://qor-guiding.example.org/source"));
    EXPECT_EQ(opened, std::vector<wxString>{"https://qor-guiding.example.org/source"});
    EXPECT_EQ(about->HtmlWindow()->GetOpenedPage(), "memory:about.html");
    about->Destroy();
    qortest::PumpEvents();
    // The opener is shared by all About dialogs and the one set here refers to the local list, so
    // it must be replaced before that list goes out of scope.
    AboutDialog::SetLinkOpener(previous);
}

} // namespace

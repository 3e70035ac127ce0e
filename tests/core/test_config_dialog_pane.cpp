// The settings-pane base: its box, spacing and labelled controls.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/config_dialog_pane.h"
#include "core/control_width.h"
#include "support/fixture.h"

namespace {

// Builds a small settings pane on a real panel inside a frame and checks the layout, labels,
// tooltips and widths that come out. The pane stubs out loading and unloading of values, so what
// the tests see is the behaviour of its base. Controls are created on the panel, handed to the
// pane and then read back as sizer items. The free helpers for spin controls and text widths are
// measured on the same panel.
class PlainPane : public ConfigDialogPane
{
public:
    explicit PlainPane(wxWindow *parent) : ConfigDialogPane("Plain Settings", parent) {}
    void LoadValues() override {}
    void UnloadValues() override {}
};

class ConfigDialogPaneTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        m_frame = new wxFrame(nullptr, wxID_ANY, "test");
        m_page = new wxPanel(m_frame);
        m_pane = new PlainPane(m_page);
        // The panel takes ownership of the pane here and the frame owns the panel, so deleting the
        // frame frees all three.
        m_page->SetSizer(m_pane);
    }

    void TearDown() override
    {
        // A direct delete removes the windows at once. Destroy() would put a top-level window off
        // until the event loop runs, after the base fixture is torn down.
        delete m_frame;
        QorTest::TearDown();
    }

    wxFrame *m_frame = nullptr;
    wxPanel *m_page = nullptr;
    PlainPane *m_pane = nullptr;
};

} // namespace

TEST_F(ConfigDialogPaneTest, BoxIsAVerticalGroupOnTheParent)
{
    wxStaticBox *box = m_pane->GetStaticBox();
    EXPECT_EQ(box->GetLabel(), "Plain Settings");
    EXPECT_EQ(box->GetName(), "groupBox");
    EXPECT_EQ(box->GetParent(), m_page);
    EXPECT_EQ(m_pane->GetOrientation(), wxVERTICAL);
}

TEST_F(ConfigDialogPaneTest, ControlsAndSizersStackWithTheStandardBorder)
{
    wxCheckBox *plain = new wxCheckBox(m_page, wxID_ANY, "plain");
    wxCheckBox *tipped = new wxCheckBox(m_page, wxID_ANY, "tipped");
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    m_pane->AddControl(plain);
    m_pane->AddControlWithTooltip(tipped, "a tip");
    m_pane->AddSizer(row);

    ASSERT_EQ(m_pane->GetItemCount(), 3u);
    // The cast is needed because GetItem also takes a window or a sizer pointer, and a bare 0
    // would fit them all.
    EXPECT_EQ(m_pane->GetItem(size_t(0))->GetWindow(), plain);
    EXPECT_EQ(m_pane->GetItem(size_t(1))->GetWindow(), tipped);
    EXPECT_EQ(m_pane->GetItem(size_t(2))->GetSizer(), row);
    for (size_t i = 0; i < 3; i++)
    {
        wxSizerItem *item = m_pane->GetItem(i);
        EXPECT_EQ(item->GetProportion(), 0);
        // The flags are compared whole, so an extra flag fails too. Proportion 0 with wxEXPAND
        // means that an item fills the width but keeps its own height.
        EXPECT_EQ(item->GetFlag(), wxALL | wxEXPAND);
        EXPECT_EQ(item->GetBorder(), 3);
    }
    EXPECT_EQ(tipped->GetToolTipText(), "a tip");
    EXPECT_TRUE(plain->GetToolTipText().empty());
}

TEST_F(ConfigDialogPaneTest, LabelledControlCarriesColonLabelAndTooltipOnLabelAndControl)
{
    wxTextCtrl *field = new wxTextCtrl(m_page, wxID_ANY);
    wxStaticText *units = new wxStaticText(m_page, wxID_ANY, "px");
    m_pane->AddLabeledControl("Search region", field, "How far to look", units);

    ASSERT_EQ(m_pane->GetItemCount(), 1u);
    wxSizer *row = m_pane->GetItem(size_t(0))->GetSizer();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->GetItemCount(), 3u);
    // The pane creates the label itself, so the test can reach it only through the row. The cast
    // gives null if another kind of window comes first.
    auto *label = dynamic_cast<wxStaticText *>(row->GetItem(size_t(0))->GetWindow());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetLabel(), "Search region: ");
    EXPECT_EQ(label->GetName(), "staticText");
    EXPECT_EQ(label->GetToolTipText(), "How far to look");
    EXPECT_EQ(row->GetItem(size_t(0))->GetFlag(), wxALIGN_CENTER_VERTICAL);
    EXPECT_EQ(row->GetItem(size_t(1))->GetWindow(), field);
    EXPECT_EQ(row->GetItem(size_t(2))->GetWindow(), units);
    EXPECT_EQ(field->GetToolTipText(), "How far to look");

    // Without the extra window the row holds only label and control.
    wxSizer *two = m_pane->MakeLabeledControl("Gain", new wxTextCtrl(m_page, wxID_ANY), "tip");
    EXPECT_EQ(two->GetItemCount(), 2u);
    // The row made above has no owner until it is added to a sizer; without this it would leak.
    m_pane->AddSizer(two);
}

TEST_F(ConfigDialogPaneTest, TextWidthsUseTheParentFont)
{
    // A count of 0 has to give 0 without touching the array, which is null here.
    EXPECT_EQ(m_pane->MaxStringWidth(nullptr, 0), 0);
    const wxString texts[] = {"i", "WWWWWW", "mm"};
    int wide = m_pane->StringWidth("WWWWWW");
    EXPECT_EQ(wide, m_page->GetTextExtent("WWWWWW").GetWidth());
    EXPECT_GT(wide, m_pane->StringWidth("i"));
    EXPECT_EQ(m_pane->MaxStringWidth(texts, 3), wide);
    EXPECT_EQ(m_pane->MaxStringWidth(texts, 1), m_pane->StringWidth("i")); // only the first count
}

TEST_F(ConfigDialogPaneTest, SpinControlsAreNeverNarrowerThanTheirRangeNeeds)
{
    // A width from the text alone leaves no room for the arrows; the helpers widen it.
    wxSpinCtrl *narrowInt = CreateIntSpinCtrl(m_page, 10, 5, 0, 9999, 1, "tip");
    wxSpinCtrlDouble *narrowDouble = CreateDoubleSpinCtrl(m_page, 10, 1.5, -30, 30, 0.5, "tip");
    for (wxControl *spin : std::initializer_list<wxControl *>{narrowInt, narrowDouble})
    {
        EXPECT_GE(spin->GetSize().GetWidth(), spin->GetBestSize().GetWidth());
        // The minimum is checked besides the current size because sizers lay out by the minimum.
        EXPECT_GE(spin->GetMinSize().GetWidth(), spin->GetBestSize().GetWidth());
    }
    // Two digits are shown although the step of 0.5 would need only one.
    EXPECT_EQ(narrowDouble->GetDigits(), 2u);
    EXPECT_EQ(narrowInt->GetToolTipText(), "tip");

    // A wider request is kept.
    int wide = narrowDouble->GetBestSize().GetWidth() + 100;
    wxSpinCtrlDouble *roomy = CreateDoubleSpinCtrl(m_page, wide, 1.5, -30, 30, 0.5, "tip");
    EXPECT_EQ(roomy->GetSize().GetWidth(), wide);
    EXPECT_EQ(roomy->GetMinSize().GetWidth(), wide);
}

TEST_F(ConfigDialogPaneTest, FittingToTextsTakesTheWidestAndKeepsTheHeight)
{
    wxTextCtrl *field = new wxTextCtrl(m_page, wxID_ANY, "1.0", wxDefaultPosition, wxSize(20, -1));
    int height = field->GetSize().GetHeight();
    wxArrayString texts;
    texts.Add("1");
    texts.Add("12345678901234567890");
    qor::FitWidthToTexts(field, texts, 30);
    // Of the two texts the second is the longer one, so it alone decides the width.
    EXPECT_EQ(field->GetMinSize().GetWidth(), qor::WidthForText(field, texts[1]));
    // The width for a text has to exceed the bare text, as the control's own edges take room too.
    EXPECT_GT(qor::WidthForText(field, texts[1]), field->GetTextExtent(texts[1]).GetWidth());
    EXPECT_EQ(field->GetSize().GetHeight(), height);

}

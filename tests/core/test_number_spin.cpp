// Numbers typed into the spin controls through the window system: a whole-number field cuts a
// typed fraction off, a real field keeps its decimals, whether the text is committed with Enter
// or by moving the focus away. These type on the shared display, so they run alone (KeyTest).
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "core/config_dialog_pane.h"
#include "core/number_spin.h"
#include "frame/frame_test_support.h"

using namespace qortest;

namespace {

class KeyTestNumbers : public QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        m_frame = new wxFrame(nullptr, wxID_ANY, "numbers");
        auto *panel = new wxPanel(m_frame);
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        m_whole = new qor::NumberSpinCtrl(panel, wxID_ANY, qor::NumberSpinCtrl::WHOLE, 0, 0, 5000, 300, 1);
        m_real = new qor::NumberSpinCtrl(panel, wxID_ANY, qor::NumberSpinCtrl::REAL, 0, -5000, 5000, 0, 1);
        // The settings panes' integer fields, as every pane makes them.
        m_int = CreateIntSpinCtrl(panel, 80, 300, 0, 5000, 1, "whole");
        m_other = new wxTextCtrl(panel, wxID_ANY);
        for (wxWindow *w : {static_cast<wxWindow *>(m_whole), static_cast<wxWindow *>(m_real), static_cast<wxWindow *>(m_other)})
            sizer->Add(w, wxSizerFlags().Border(wxALL, 5));
        panel->SetSizer(sizer);
        m_frame->SetSize(400, 300);
        m_frame->Show();
        m_frame->Raise();
    }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpEvents();
        QorTest::TearDown();
    }
    bool Focus(wxWindow *win)
    {
        win->SetFocus();
        return PumpUntil([win] { return wxWindow::FindFocus() == win || win->HasFocus(); }, 30000);
    }
    // Replaces the field's text with `text`, then commits it with Enter or by moving the focus.
    void Type(wxSpinCtrlGTKBase *spin, const char *text, bool enter)
    {
        ASSERT_TRUE(Focus(spin));
        wxUIActionSimulator sim;
        sim.Char('a', wxMOD_CONTROL);
        sim.Text(text);
        PumpUntil([&] { return spin->GetTextValue() == text; }, 10000);
        EXPECT_EQ(spin->GetTextValue(), text) << "what the field took while typing";
        if (enter)
        {
            sim.Char(WXK_RETURN);
            PumpEvents();
        }
        else
            ASSERT_TRUE(Focus(m_other));
    }

    wxFrame *m_frame = nullptr;
    qor::NumberSpinCtrl *m_whole = nullptr;
    qor::NumberSpinCtrl *m_real = nullptr;
    wxSpinCtrl *m_int = nullptr;
    wxTextCtrl *m_other = nullptr;
};

TEST_F(KeyTestNumbers, TypedNumbersReadAsTheirFieldMeans)
{
    struct Case
    {
        const char *text;
        bool enter;
        double whole; // read and shown by the whole-number field
        const char *wholeShown;
        double real;  // read by the real field (shown without decimals)
        const char *realShown;
    } cases[] = {
        {"123.7", true, 123, "123", 123.7, "124"},
        {"1234.7", false, 1234, "1234", 1234.7, "1235"},
        {"364.92", true, 364, "364", 364.92, "365"},
        {"42", false, 42, "42", 42, "42"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.enter ? "Enter" : "focus change");
        Type(m_whole, c.text, c.enter);
        EXPECT_TRUE(PumpUntil([&] { return m_whole->GetTextValue() == c.wholeShown; }, 10000));
        EXPECT_EQ(m_whole->GetValue(), c.whole);
        EXPECT_EQ(m_whole->GetTextValue(), c.wholeShown);
        Type(m_real, c.text, c.enter);
        EXPECT_TRUE(PumpUntil([&] { return m_real->GetTextValue() == c.realShown; }, 10000));
        EXPECT_DOUBLE_EQ(m_real->GetValue(), c.real);
        EXPECT_EQ(m_real->GetTextValue(), c.realShown);
        Type(m_int, c.text, c.enter);
        EXPECT_TRUE(PumpUntil([&] { return m_int->GetTextValue() == c.wholeShown; }, 10000));
        EXPECT_EQ(m_int->GetValue(), static_cast<int>(c.whole));
    }
}

// What the program sets is kept exactly, however few decimals are shown; the arrows step from it.
TEST_F(KeyTestNumbers, GivenValuesAreKeptExactly)
{
    m_real->SetValue(364.92);
    EXPECT_EQ(m_real->GetTextValue(), "365");
    EXPECT_DOUBLE_EQ(m_real->GetValue(), 364.92);
    EXPECT_DOUBLE_EQ(m_real->GetValue(), 364.92);
    m_whole->SetValue(123.7);
    EXPECT_EQ(m_whole->GetTextValue(), "123");
    EXPECT_EQ(m_whole->GetValue(), 123.0);
    ASSERT_TRUE(Focus(m_real));
    wxUIActionSimulator sim;
    sim.Char(WXK_UP);
    EXPECT_TRUE(PumpUntil([&] { return m_real->GetTextValue() == "366"; }, 10000));
    EXPECT_DOUBLE_EQ(m_real->GetValue(), 365.92);
}

} // namespace

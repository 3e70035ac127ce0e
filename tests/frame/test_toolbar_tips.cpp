// The main tool bar's tooltips: each item under the pointer shows its own tip or none, never the
// text of the tool hovered before. The pointer is played as the toolkit's own events, so the
// frame's handlers see what a user's pointer would send.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include <wx/aui/auibar.h>
#include <wx/combobox.h>

#include "frame/frame_test_support.h"
#include "frame/myframe.h"

using namespace qortest;

namespace {

// The tip the toolkit shows over `widget`: the first of it and its parents with a tooltip.
std::string ShownTip(GtkWidget *widget)
{
    for (; widget; widget = gtk_widget_get_parent(widget))
    {
        if (!gtk_widget_get_has_tooltip(widget))
            continue;
        gchar *text = gtk_widget_get_tooltip_text(widget);
        std::string tip = text ? text : "";
        g_free(text);
        if (!tip.empty())
            return tip;
    }
    return "";
}

GtkWidget *FindDescendant(GtkWidget *widget, GType type)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    struct Search
    {
        GType type;
        GtkWidget *found;
    } search{type, nullptr};
    // Internal children too: a combo box's arrow is one.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget *child, gpointer data) {
            auto *s = static_cast<Search *>(data);
            if (!s->found)
                s->found = FindDescendant(child, s->type);
        },
        &search);
    return search.found;
}

class ToolBarTipTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        m_frame->Show();
        m_toolBar = dynamic_cast<wxAuiToolBar *>(m_frame->GetAuiManager().GetPane("MainToolBar").window);
        ASSERT_NE(m_toolBar, nullptr);
        ASSERT_TRUE(PumpUntil([this] {
            return gtk_widget_get_window(m_toolBar->GetHandle()) && m_toolBar->GetSize().GetWidth() > 0;
        }));
    }

    GdkEvent *NewEvent(GdkEventType type)
    {
        GdkEvent *event = gdk_event_new(type);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_toolBar->GetHandle())));
        event->any.send_event = TRUE;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        return event;
    }

    void Send(GdkEvent *event)
    {
        gtk_main_do_event(event);
        gdk_event_free(event);
        PumpEvents();
    }

    // The pointer moves over the bar to `at`, in the bar's own coordinates.
    void MoveTo(wxPoint at)
    {
        GdkEvent *event = NewEvent(GDK_MOTION_NOTIFY);
        event->motion.time = GDK_CURRENT_TIME;
        event->motion.x = at.x;
        event->motion.y = at.y;
        wxPoint screen = m_toolBar->ClientToScreen(at);
        event->motion.x_root = screen.x;
        event->motion.y_root = screen.y;
        Send(event);
    }

    void MoveOnto(int toolId) { MoveTo(m_toolBar->GetToolRect(toolId).GetPosition() + wxPoint(4, 4)); }

    // The pointer leaves the bar's own window: into one of its controls, or off the bar.
    void Leave(GdkNotifyType detail)
    {
        GdkEvent *event = NewEvent(GDK_LEAVE_NOTIFY);
        event->crossing.time = GDK_CURRENT_TIME;
        event->crossing.mode = GDK_CROSSING_NORMAL;
        event->crossing.detail = detail;
        Send(event);
    }

    std::string Help(int toolId) { return m_toolBar->GetToolShortHelp(toolId).utf8_string(); }

    wxAuiToolBar *m_toolBar = nullptr;
};

// After a tool has shown its tip, each other kind of item under the pointer shows its own.
TEST_F(ToolBarTipTest, EachItemShowsItsOwnTipOrNone)
{
    GtkWidget *bar = m_toolBar->GetHandle();
    GtkWidget *arrow = FindDescendant(m_frame->GetExposureCombo()->GetHandle(), GTK_TYPE_TOGGLE_BUTTON);
    ASSERT_NE(arrow, nullptr);
    wxWindow *camDialog = m_toolBar->FindTool(BUTTON_CAM_PROPERTIES)->GetWindow();
    ASSERT_FALSE(camDialog->IsEnabled());
    GtkWidget *camDialogLabel = gtk_bin_get_child(GTK_BIN(camDialog->GetHandle()));
    ASSERT_FALSE(m_toolBar->GetToolEnabled(BUTTON_LOOP));
    wxRect last = m_toolBar->GetToolRect(BUTTON_CAM_PROPERTIES);
    ASSERT_GT(m_toolBar->GetClientSize().GetWidth(), last.GetRight() + 4);

    const struct
    {
        const char *what;
        std::function<void()> pointer;
        GtkWidget *under;
        std::string tip;
    } cases[] = {
        {"exposure combo arrow", [this] { Leave(GDK_NOTIFY_INFERIOR); }, arrow,
         m_frame->GetExposureCombo()->GetToolTipText().utf8_string()},
        {"disabled Cam Dialog button", [this] { Leave(GDK_NOTIFY_INFERIOR); }, camDialogLabel, ""},
        {"disabled Loop tool", [this] { MoveOnto(BUTTON_LOOP); }, bar, Help(BUTTON_LOOP)},
        {"empty space after the last item", [&] { MoveTo(wxPoint(last.GetRight() + 3, last.y + 4)); }, bar, ""},
        {"off the bar", [this] { Leave(GDK_NOTIFY_NONLINEAR); }, bar, ""},
        {"back over a tool from a control", [this] {
             Leave(GDK_NOTIFY_INFERIOR);
             MoveOnto(BUTTON_STOP);
         },
         bar, Help(BUTTON_STOP)},
    };
    ASSERT_FALSE(cases[0].tip.empty());
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        MoveOnto(BUTTON_GEAR);
        ASSERT_EQ(ShownTip(bar), Help(BUTTON_GEAR));
        c.pointer();
        EXPECT_EQ(ShownTip(c.under), c.tip);
    }
}

} // namespace

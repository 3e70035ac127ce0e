#include "frame/toolbar_tips.h"

#include <gtk/gtk.h>

#include <wx/aui/auibar.h>
#include <wx/tooltip.h>

namespace qor {

void KeepToolBarTipsTrue(wxAuiToolBar *toolBar)
{
    for (int i = 0; i < static_cast<int>(toolBar->GetToolCount()); ++i)
    {
        wxAuiToolBarItem *item = toolBar->FindToolByIndex(i);
        wxWindow *control = item ? item->GetWindow() : nullptr;
        if (!control || control->GetToolTipText().empty())
            continue;
        // The toolkit gives the tip to the part it sends events to (a combo box's text field);
        // on the outer widget it covers every part, the arrow too.
        GtkWidget *outer = control->GetHandle();
        gchar *own = gtk_widget_get_tooltip_text(outer);
        if (!own)
            gtk_widget_set_tooltip_text(outer, control->GetToolTipText().utf8_str());
        g_free(own);
    }
    // The pointer has gone into a control or off the bar: the bar then shows no tool's text
    // until a motion over a tool sets it again.
    toolBar->Bind(wxEVT_LEAVE_WINDOW, [toolBar](wxMouseEvent &evt) {
        toolBar->UnsetToolTip();
        evt.Skip();
    });
}

} // namespace qor

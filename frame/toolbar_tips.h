// What a tool bar's tooltip says, kept true to the item under the pointer.
#pragma once

class wxAuiToolBar;

namespace qor {

// The tool bar draws its tools itself and shows a tool's text as its own tooltip, set on the
// last motion over a tool. GTK looks a tooltip up from the widget under the pointer through its
// parents, so without this a control's inner parts (a combo box's arrow) and a control that has
// no tooltip (or takes no motion while disabled) showed the text of the tool last hovered.
// Call once the tool bar holds its controls, with their tooltips set.
void KeepToolBarTipsTrue(wxAuiToolBar *toolBar);

} // namespace qor

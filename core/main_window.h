// The main window as the code below it sees it: the parent of the dialogs it opens and the
// target of the requests other threads hand to the GUI thread. The main frame answers
// (frame/links_core.cpp); null before the window is built and after it is gone.
#pragma once

class wxWindow;

namespace qor {

wxWindow *MainWindow();

} // namespace qor

/*
 * Supplies the program's entry point, which creates and runs a QorApp.
 */
#include "core/qor.h"

wxIMPLEMENT_APP(QorApp);

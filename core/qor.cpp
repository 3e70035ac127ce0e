#include "core/qor.h"

#include <clocale>
#include <wx/log.h>

#include "core/paths.h"

bool QorApp::OnInit()
{
    SetAppName("QORGuidingV2");
    SetVendorName("Vintrelco");
    qor::UseXdgPaths();
    // wx's default log target opens a modal box per error, which would hang an unattended run.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    setlocale(LC_NUMERIC, "C");
    return true;
}

int QorApp::OnRun()
{
    return 0;
}

int QorApp::OnExit()
{
    return wxApp::OnExit();
}

// The application object.
#pragma once

#include <wx/app.h>

class QorApp : public wxApp
{
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
};

wxDECLARE_APP(QorApp);

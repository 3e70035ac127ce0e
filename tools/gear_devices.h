// What the equipment dialog builds its devices from (the choice lists and factories of the
// four kinds) and what it asks of the program around it when equipment changes.
#pragma once

#include <functional>

#include <wx/arrstr.h>
#include <wx/string.h>

class GuideCamera;
class Mount;
class Scope;

struct GearFactories
{
    std::function<wxArrayString()> cameraList;
    std::function<GuideCamera *(const wxString &choice)> cameraFactory;
    std::function<wxArrayString()> scopeList;
    std::function<wxArrayString()> auxScopeList;
    std::function<Scope *(const wxString &choice)> scopeFactory;
    std::function<wxArrayString()> stepGuiderList;
    std::function<Mount *(const wxString &choice)> stepGuiderFactory;

    // The program's own lists and factories.
    static GearFactories Default();
};

// The frame's darks, tool bar, displays and advanced settings, as the dialog reaches them.
// The defaults do what the program has of each; tests install their own.
class GearHost
{
public:
    virtual ~GearHost() = default;

    // The Darks menu's "Use Bad-pixel Map" and "Use Dark Library" switches.
    virtual void SetUseDefectMap(bool use);
    virtual void SetUseDarkLibrary(bool use);
    virtual void UpdateDarksMenuItems();
    // The tool bar and menus after the equipment changed.
    virtual void RefreshButtonStates();
    // The guide graph's control panes and the target view's controls.
    virtual void UpdateDisplayControls();
    // The advanced settings dialog's device pages.
    virtual void UpdateCameraPage();
    virtual void UpdateMountPage();
    virtual void UpdateAoPage();
    // The dark-library dialog, after a new profile asked for one.
    virtual void OpenDarkLibrary();
};

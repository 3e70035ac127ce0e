/*
 * Turns the name of a camera, as picked from a list, into a camera object. CameraList offers the
 * names: "None", the ASCOM drivers and the fixed choices, sorted together. CameraFactory takes
 * such a name back and looks for the text of each table row inside it, so the fixed choices and
 * the rows have to agree in wording. "None", an empty name and an unknown name all give a null
 * pointer, the last two with a line in the debug log.
 */
#include <functional>

#include <wx/intl.h>

#include "cameras/cam_LELXUSBWebcam.h"
#include "cameras/cam_LEParallelWebcam.h"
#include "cameras/cam_LESerialWebcam.h"
#include "cameras/cam_ascomlate.h"
#include "cameras/cam_dsi.h"
#include "cameras/cam_inovaplc.h"
#include "cameras/cam_qguider.h"
#include "cameras/cam_sbig.h"
#include "cameras/cam_sbigrotator.h"
#include "cameras/cam_opencv.h"
#include "cameras/cam_simulator.h"
#include "cameras/cam_atik.h"
#include "cameras/cam_qhy5ii.h"
#include "cameras/cam_SSAG.h"
#include "cameras/cam_sac42.h"
#include "cameras/cam_sspiag.h"
#include "cameras/cam_starshootdsci.h"
#include "cameras/cam_starfish.h"
#include "cameras/cam_sxv.h"
#include "cameras/cam_wdm.h"
#include "cameras/cam_zwo.h"
#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"

namespace {

// Fixed choices, in the order they are offered before sorting.
const char *const FIXED_CHOICES[] = {
    "Atik 16 series, mono",
    "Atik 16 series, color",
    "Atik Gen3, mono",
    "Atik Gen3, color",
    "CCD Labs Q-Guider",
    "Fishcamp Starfish",
    "i-Nova PLC-M",
    "StarShoot Autoguider",
    "StarShoot Planetary Imager & Autoguider",
    "Orion StarShoot DSCI",
    "MagZero MZ-5",
    "Meade DSI I, II, or III",
    "QHY 5-II",
    "QHY 5L-II",
    "ZWO ASI Camera",
    "SAC4-2",
    "SBIG",
    "SBIG Rotator",
    "Starlight Xpress SXV",
    "OpenCV webcam 1",
    "OpenCV webcam 2",
    "Windows WDM-style webcam camera",
    "Long exposure LXUSB webcam",
    "Long exposure Parallel webcam",
    "Long exposure Serial webcam",
    "Simulator",
};

// One recognised text and the function that builds its camera. The function receives the whole
// choice, so one row can serve several names, as with the mono and color Atik models.
struct FactoryRow
{
    const char *contains;
    std::function<GuideCamera *(const wxString &choice)> make;
};

// Replaces the name the constructor left, which lets one driver class serve a camera sold under
// another name.
GuideCamera *Named(GuideCamera *camera, const char *name)
{
    camera->Name = name;
    return camera;
}

// The second argument is true only if the choice holds "color" in lower case; a choice without it
// counts as mono.
GuideCamera *AtikCamera(const wxString &choice, bool hsModel)
{
    return new Camera_Atik16Class(hsModel, choice.Contains("color"));
}

// Has the plain function form that wxArrayString::Sort expects. Ignoring case puts "i-Nova PLC-M"
// before "Long exposure LXUSB webcam"; the default order would put it after all the capitals.
int CompareNoCase(const wxString &a, const wxString &b)
{
    return a.CmpNoCase(b);
}

// Tested in order, the first contained text deciding: "ASCOM" first, so a driver whose name
// holds another choice's text still builds the ASCOM camera, and "SBIG Rotator" before "SBIG".
const FactoryRow &AscomRow()
{
    // Kept apart from the other rows because CameraFactory must test it before it looks for
    // "None".
    static const FactoryRow row{"ASCOM", [](const wxString &c) -> GuideCamera * { return new Camera_ASCOMLateClass(c); }};
    return row;
}

const std::vector<FactoryRow> &FactoryRows()
{
    // Built on the first call and shared afterwards. Each fixed choice needs a row whose text it
    // contains, in the same case; otherwise it would be offered in the list and then rejected as
    // unknown.
    static const std::vector<FactoryRow> rows = {
        {"Simulator", [](const wxString &) -> GuideCamera * { return new Camera_SimClass(); }},
        {"SAC4-2", [](const wxString &) -> GuideCamera * { return new Camera_SAC42Class(); }},
        {"Atik 16 series", [](const wxString &c) -> GuideCamera * { return AtikCamera(c, false); }},
        {"Atik Gen3", [](const wxString &c) -> GuideCamera * { return AtikCamera(c, true); }},
        {"CCD Labs Q-Guider", [](const wxString &) -> GuideCamera * { return new Camera_QGuiderClass(); }},
        {"MagZero MZ-5", [](const wxString &) { return Named(new Camera_QGuiderClass(), "MagZero MZ-5"); }},
        {"QHY 5-II", [](const wxString &) -> GuideCamera * { return new Camera_QHY5IIClass(); }},
        {"QHY 5L-II", [](const wxString &) -> GuideCamera * { return new Camera_QHY5LIIClass(); }},
        {"ZWO ASI Camera", [](const wxString &) -> GuideCamera * { return new Camera_ZWO(); }},
        {"StarShoot Autoguider", [](const wxString &) -> GuideCamera * { return new Camera_SSAGClass(); }},
        {"StarShoot Planetary Imager & Autoguider",
         [](const wxString &) -> GuideCamera * { return new Camera_SSPIAGClass(); }},
        {"Orion StarShoot DSCI", [](const wxString &) -> GuideCamera * { return new Camera_StarShootDSCIClass(); }},
        {"OpenCV webcam", [](const wxString &c) -> GuideCamera * {
             // The names count from 1 and the argument from 0: "OpenCV webcam 2" passes 1, "OpenCV
             // webcam 1" passes 0.
             return new Camera_OpenCVClass(c.Contains("2") ? 1 : 0);
         }},
        {"Windows WDM", [](const wxString &) -> GuideCamera * { return new Camera_WDMClass(-1); }},
        {"Long exposure Serial webcam",
         [](const wxString &) -> GuideCamera * { return new Camera_LESerialWebcamClass(-1); }},
        {"Long exposure Parallel webcam",
         [](const wxString &) -> GuideCamera * { return new Camera_LEParallelWebcamClass(-1); }},
        {"Long exposure LXUSB webcam",
         [](const wxString &) -> GuideCamera * { return new Camera_LELxUsbWebcamClass(-1); }},
        {"Meade DSI I, II, or III", [](const wxString &) -> GuideCamera * { return new Camera_DSIClass(); }},
        {"Fishcamp Starfish", [](const wxString &) -> GuideCamera * { return new Camera_StarfishClass(); }},
        {"Starlight Xpress SXV", [](const wxString &) -> GuideCamera * { return new Camera_SXVClass(); }},
        {"SBIG Rotator", [](const wxString &) -> GuideCamera * { return new Camera_SBIGRotatorClass(); }},
        {"SBIG", [](const wxString &) -> GuideCamera * { return new Camera_SBIGClass(); }},
        {"i-Nova PLC-M", [](const wxString &) -> GuideCamera * { return new Camera_INovaPLCClass(); }},
    };
    return rows;
}

// The installed ASCOM camera drivers; none unless a driver was registered in process.
wxArrayString AscomCameraChoices()
{
    wxArrayString list;
    Camera_ASCOMLateClass::AscomCameraChoices(list);
    return list;
}

} // namespace

wxArrayString CameraList()
{
    wxArrayString list;
    // CameraFactory looks for the same translated text, so the two must go on using the same
    // message.
    list.Add(_("None"));
    for (const wxString &ascom : AscomCameraChoices())
        list.Add(ascom);
    for (const char *choice : FIXED_CHOICES)
        list.Add(choice);
    // "None" is sorted along with the rest, so no caller can count on finding it at index 0.
    list.Sort(CompareNoCase);
    return list;
}

// The returned camera is newly allocated and not kept here, so the caller owns it. A null result
// does not tell "None" from a failure; only the log does.
GuideCamera *CameraFactory(const wxString &choice)
{
    try
    {
        if (choice.IsEmpty())
            throw ERROR_INFO("CameraFactory called with choice.IsEmpty()");

        Debug.AddLine("CameraFactory(%s)", choice);

        // Tested ahead of "None", so a driver whose name happens to contain that text is still
        // built.
        if (choice.Contains(AscomRow().contains))
            return AscomRow().make(choice);
        if (choice.Contains(_("None")))
            return nullptr;
        for (const FactoryRow &row : FactoryRows())
            if (choice.Contains(row.contains))
                return row.make(choice);

        // Caught just below, so an unknown name and an empty one share the same path: logged, then
        // null.
        throw ERROR_INFO("CameraFactory: Unknown camera choice");
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
    }
    return nullptr;
}

/*
 * Builds the per-profile file names inside the darks folder and removes such files on request.
 * Every name is resolved through DarksDefectsDir at the time of the call, so merely asking for a
 * name may create the folder.
 */
#include "core/darks_paths.h"

#include <wx/filefn.h>

#include "core/debuglog.h"
#include "core/paths.h"
#include "core/safe_file.h"

namespace qor {

namespace {

// The pattern must hold exactly one %d, which takes the profile id: 3 gives "QOR2_dark_lib_3.fit".
wxString InDarksDir(const char *pattern, int profileId)
{
    return JoinPath(DarksDefectsDir(), wxString::Format(pattern, profileId));
}

void RemoveIfExists(const wxString &path, const char *what)
{
    if (!wxFileExists(path))
        return;
    Debug.Write(wxString(what) + path + "\n");
    wxRemoveFile(path);
}

} // namespace

wxString DarksDefectsDir()
{
    wxString base = UserDataDir();
    wxString dir = JoinPath(base, "darks_defects");
    // When the folder cannot be made, names, deletions and the clean-up of leftovers all move to
    // the user data folder together, because each asks here.
    return MakeDirs(dir) ? dir : base;
}

wxString DarkLibraryFileName(int profileId)
{
    return InDarksDir("QOR2_dark_lib_%d.fit", profileId);
}

wxString DefectMapFileName(int profileId)
{
    return InDarksDir("QOR2_defect_map_%d.txt", profileId);
}

wxString MasterDarkFileName(int profileId)
{
    return InDarksDir("QOR2_defect_map_master_%d.fit", profileId);
}

wxString FilteredMasterDarkFileName(int profileId)
{
    return InDarksDir("QOR2_defect_map_master_filt_%d.fit", profileId);
}

void DeleteDefectMapFile(int profileId)
{
    RemoveIfExists(DefectMapFileName(profileId), "Removing defect map file: ");
}

void DeleteDarkLibraryFiles(int profileId)
{
    RemoveIfExists(DarkLibraryFileName(profileId), "Removing dark library file: ");
    DeleteDefectMapFile(profileId);
}

void RemoveLeftoverSaves()
{
    RemoveStaleSaves({std::string(DarksDefectsDir().fn_str()), std::string(Debug.GetLogDir().fn_str())});
}

} // namespace qor

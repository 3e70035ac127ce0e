// Where each profile's dark library, defect map and master darks live: the folder
// "darks_defects" of the user data folder. Deleting a profile's files needs no main frame, so
// resetting the settings at start-up can do it too.
#pragma once

#include <wx/string.h>

namespace qor {

// The darks folder, created when missing; the user data folder when it cannot be made.
wxString DarksDefectsDir();

wxString DarkLibraryFileName(int profileId);        // "QOR2_dark_lib_%d.fit"
wxString DefectMapFileName(int profileId);          // "QOR2_defect_map_%d.txt"
wxString MasterDarkFileName(int profileId);         // "QOR2_defect_map_master_%d.fit"
wxString FilteredMasterDarkFileName(int profileId); // "QOR2_defect_map_master_filt_%d.fit"

// Removes the profile's defect-map file when it exists (logged); master darks stay.
void DeleteDefectMapFile(int profileId);
// Removes the profile's dark-library file and then its defect-map file, each only when it
// exists (logged); master darks stay.
void DeleteDarkLibraryFiles(int profileId);

// At start: removes the leftovers of saves a kill cut short from the folders the program saves
// into by itself (the darks folder and the log folder). The settings store clears its own.
void RemoveLeftoverSaves();

} // namespace qor

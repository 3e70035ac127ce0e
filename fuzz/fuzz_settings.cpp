// The settings file as a start reads it: it may have been edited by hand, cut short or
// damaged. Each input is the file's whole content. The store opens, answers reads, and a value
// set then reads back the same from the file after the store is opened again.
#include <cstdint>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "core/configstore.h"
#include "core/paths.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qorfuzz::Start();
    wxString path;
    {
        ConfigStore probe("QORGuidingV2", 1);
        path = probe.FilePath();
    }
    qor::MakeDirs(wxFileName(path).GetPath());
    qorfuzz::WriteFile(path, data, size);
    {
        ConfigStore store("QORGuidingV2", 1);
        ConfigStore *previous = pConfig;
        pConfig = &store;
        store.InitializeProfile();
        store.Global.GetLong("/ConfigVersion", 0);
        store.Global.GetString("/frame/LogDir", "");
        store.Profile.GetDouble("/scope/CalibrationDuration", 1.0);
        store.Profile.GetBoolean("/camera/UseSubframes", false);
        store.Global.SetString("/fuzz/written", "value");
        pConfig = previous;
    }
    {
        ConfigStore again("QORGuidingV2", 1);
        if (again.Global.GetString("/fuzz/written", "") != "value")
            qorfuzz::Fail("a value set in a store read from this file did not read back");
    }
    // Nothing of this input stays for the next: the file and any leftover beside it.
    wxString dir = wxFileName(path).GetPath();
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
    return 0;
}

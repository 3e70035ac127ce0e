// Importing a profile file, which a user may have from anywhere: each input is the file's
// whole content, imported into a fresh settings store. A file that imports is exported and
// imported again, and that second export must equal the first: what was taken in is kept
// exactly, and what export writes reads back as it was.
#include <cstdint>
#include <string>

#include <wx/filefn.h>

#include "core/configstore.h"
#include "core/paths.h"
#include "support.h"

namespace {

// Imported into a fresh store, made current and exported; empty when the import failed.
std::string ImportThenExport(const wxString &importPath, const wxString &exportPath)
{
    ConfigStore store("QORGuidingV2", 1);
    ConfigStore *previous = pConfig;
    pConfig = &store;
    std::string exported;
    if (!store.ImportProfile(importPath))
    {
        if (store.ExportProfile(exportPath))
            qorfuzz::Fail("export of an imported profile failed");
        exported = qorfuzz::ReadFile(exportPath);
    }
    pConfig = previous;
    wxRemoveFile(store.FilePath());
    return exported;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qorfuzz::Start();
    // The profile takes the file's name; both passes use the same so the exports compare.
    const wxString dir = qorfuzz::TempPath("profiles");
    const wxString first = qor::JoinPath(dir, "fuzzed.txt");
    const wxString exported = qorfuzz::TempPath("fuzzed-export.txt");
    qor::MakeDirs(dir);
    qorfuzz::WriteFile(first, data, size);

    std::string once = ImportThenExport(first, exported);
    if (!once.empty())
    {
        qorfuzz::WriteFile(first, reinterpret_cast<const uint8_t *>(once.data()), once.size());
        std::string twice = ImportThenExport(first, exported);
        if (twice != once)
            qorfuzz::Fail("a profile reads back differently after export:\n--- first\n" + once + "--- second\n" +
                          twice);
    }
    wxRemoveFile(first);
    wxRemoveFile(exported);
    return 0;
}

// What every fuzz target shares: a private home folder, wx started once without a display,
// and the program's assertions turned into crashes so the fuzzer reports them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

namespace qorfuzz {

// Idempotent; the first call sets everything up (private HOME and XDG folders, wx, the
// C numeric locale, assertion handlers that abort).
void Start();

// The private folder Start made (removed at exit).
const wxString &TempDir();
wxString TempPath(const wxString &name);

// Writes the input as a file's whole content; aborts when it cannot, since every later
// result would then be meaningless.
void WriteFile(const wxString &path, const uint8_t *data, size_t size);
std::string ReadFile(const wxString &path);

// Aborts with the message: a property of the target did not hold.
[[noreturn]] void Fail(const std::string &what);

} // namespace qorfuzz

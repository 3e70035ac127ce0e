// Base fixture: each test gets a private HOME and XDG folders under a fresh temporary
// folder, and every global the program keeps is restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

#include <wx/string.h>

namespace qortest {

class QorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The test's private folder (removed after the test).
    const wxString &TempDir() const { return m_tempDir; }
    // A path inside the private folder.
    wxString TempPath(const wxString &name) const;
    // Everything the debug log holds so far in this test.
    wxString ReadDebugLog() const;

private:
    void SetEnv(const char *name, const std::string &value);

    wxString m_tempDir;
    std::map<std::string, std::optional<std::string>> m_savedEnv;
};

} // namespace qortest

// Base of the program's log files: owns the log folder (where it is stored, its default, and
// how a new folder is checked and taken over).
#pragma once

#include <wx/string.h>

class Logger
{
public:
    Logger() : m_initialized(false) {}
    virtual ~Logger() = default;

    // The documents folder and "QOR2", or the documents folder when that cannot be made.
    static wxString GetDefaultLogDir();
    wxString GetLogDir();
    // True when the folder was taken; false when it is unusable (nothing changes).
    bool SetLogDir(const wxString &dir);
    virtual bool ChangeLogDir(const wxString &dir);

protected:
    wxString m_logDir;
    bool m_initialized;
};

// The debug log: the program's diagnostic trace, one file per run, one stamped line per call
// from any thread (wall time, time since the previous line, thread id, text).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/string.h>

#include "core/logger.h"

class DebugLog : public wxFFile, public Logger
{
public:
    DebugLog();
    ~DebugLog() override;

    bool Enable(bool enable, bool forceNewFile = false);
    bool SetEnabled(bool enable);
    bool IsEnabled() const { return m_enabled; }
    bool Flush();
    bool ChangeLogDir(const wxString &dir) override;

    // Formats like printf (wx's formatter, so wxString arguments are fine for %s), appends a
    // newline and writes the line. Never pass outside text as the format: use AddLine("%s", t).
    template <typename... Args> wxString AddLine(const wxFormatString &format, Args &&...args)
    {
        return Write(wxString::Format(format, std::forward<Args>(args)...) + "\n");
    }
    // A format without arguments must be a literal of our own; a text built at run time (a
    // file name, a device reply) goes through AddLine("%s", text) or Write(text + "\n").
    template <size_t N> wxString AddLine(const char (&format)[N]) { return Write(wxString::Format(format) + "\n"); }
    template <size_t N> wxString AddLine(const wchar_t (&format)[N])
    {
        return Write(wxString::Format(format) + "\n");
    }
    wxString AddLine(const wxString &text) = delete;
    wxString AddBytes(const wxString &prefix, const unsigned char *bytes, unsigned count);
    wxString Write(const wxString &text);

    // Full name of the current file; empty until one was opened.
    const wxString &Path() const { return m_path; }

private:
    // The file is written and closed with stdio directly: wxFFile reports its failures through
    // wx's log, whose target writes to this log again.
    // 0, or the error of a line that did not reach the file whole.
    int PutLine(const wxString &line);
    void CloseFile();
    // Under the lock: a write that failed closes the file and turns the log off; the returned
    // text is the alert to raise once the lock is released.
    wxString StopAfterFailure(int err);

    std::atomic<bool> m_enabled;
    std::recursive_mutex m_lock;
    wxDateTime m_lastWriteTime;
    wxString m_path;
};

extern DebugLog Debug;

// The program's wx log target: every framework message goes to the debug log, errors also to
// the terminal. wx's own GUI target would open a modal box for each error, which nobody may be
// there to answer.
class DebugLogTarget : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel level, const wxString &msg, const wxLogRecordInfo &info) override;
};

#include "core/debuglog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "core/paths.h"
#include "core/qor_assert.h"

DebugLog Debug;

namespace {

void AssertToDebugLog(const char *line)
{
    Debug.Write(wxString::FromUTF8(line) + "\n");
}

// Appends to the named file without following a symbolic link planted under that name.
FILE *OpenForAppend(const wxString &path)
{
    int fd = open(path.fn_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "a");
    if (!fp)
        close(fd);
    return fp;
}

} // namespace

DebugLog::DebugLog() : m_enabled(false), m_lastWriteTime(wxDateTime::UNow())
{
}

DebugLog::~DebugLog()
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    qor::SetAssertLogSink(nullptr);
    m_enabled = false;
    if (IsOpened())
    {
        wxFFile::Flush();
        wxFFile::Close();
    }
}

bool DebugLog::Enable(bool enable, bool forceNewFile)
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);

    // Only a disable or a new file closes the current one; re-enabling keeps writing to it.
    if (IsOpened() && (!enable || forceNewFile))
    {
        wxFFile::Flush();
        wxFFile::Close();
    }
    m_enabled = false;

    if (enable)
    {
        if (m_path.empty() || forceNewFile)
        {
            wxDateTime now = wxDateTime::Now();
            wxString name = "QOR2_DebugLog" + now.Format("_%Y-%m-%d") + now.Format("_%H%M%S") + ".txt";
            m_path = qor::JoinPath(GetLogDir(), name);
        }
        if (!IsOpened())
        {
            FILE *fp = OpenForAppend(m_path);
            if (fp)
                Attach(fp, m_path);
            else
                wxMessageBox(wxString::Format(_("unable to open file %s"), m_path), _("Message"), wxOK);
        }
    }

    m_enabled = enable;
    qor::SetAssertLogSink(enable ? &AssertToDebugLog : nullptr);
    return m_enabled;
}

bool DebugLog::SetEnabled(bool enable)
{
    bool prev = m_enabled;
    m_enabled = enable;
    return prev;
}

bool DebugLog::Flush()
{
    if (!m_enabled)
        return true;
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (!IsOpened())
        return false;
    return wxFFile::Flush();
}

bool DebugLog::ChangeLogDir(const wxString &dir)
{
    bool wasEnabled = m_enabled;
    bool ok = SetLogDir(dir);
    if (!ok)
        wxMessageBox(wxString::Format(_("invalid folder name %s, debug log folder unchanged"), dir), _("Message"),
                     wxOK);
    Enable(wasEnabled, true);
    return ok;
}

wxString DebugLog::AddBytes(const wxString &prefix, const unsigned char *bytes, unsigned count)
{
    wxString line = prefix + " - ";
    for (unsigned i = 0; i < count; ++i)
    {
        unsigned char c = bytes[i];
        line += wxString::Format("%2.2X (%c) ", c, (c >= 0x20 && c <= 0x7e) ? c : '?');
    }
    line += "\n";
    return Write(line);
}

wxString DebugLog::Write(const wxString &text)
{
    if (!m_enabled)
        return text;

    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (!IsOpened())
        return text;

    wxDateTime now = wxDateTime::UNow();
    wxTimeSpan elapsed = now.Subtract(m_lastWriteTime);
    m_lastWriteTime = now;

    wxString line = wxString::Format("%s %s %lu %s", now.Format("%H:%M:%S.%l"), elapsed.Format("%S.%l"),
                                     static_cast<unsigned long>(wxThread::GetCurrentId()), text);
    wxFFile::Write(line, wxConvUTF8);
    wxFFile::Flush();
    return text;
}

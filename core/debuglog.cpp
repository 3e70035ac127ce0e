#include "core/debuglog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "core/clock.h"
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

// Both callers run on the GUI thread, so the box is shown directly.
void ShowLogMessage(const wxString &text)
{
    wxMessageBox(text, _("Message"), wxOK);
}

} // namespace

DebugLog::DebugLog() : m_enabled(false), m_lastWriteTime(wxLongLong(qor::Clock().WallMs()))
{
}

DebugLog::~DebugLog()
{
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (this == &Debug)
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
    // The folder is settled before the lock is taken: finding it may read the settings.
    wxString dir;
    if (enable && (m_path.empty() || forceNewFile))
        dir = GetLogDir();

    wxString failedPath;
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
                wxDateTime now(wxLongLong(qor::Clock().WallMs()));
                wxString name = "QOR2_DebugLog" + now.Format("_%Y-%m-%d") + now.Format("_%H%M%S") + ".txt";
                m_path = qor::JoinPath(dir, name);
            }
            if (!IsOpened())
            {
                FILE *fp = OpenForAppend(m_path);
                if (fp)
                    Attach(fp, m_path);
                else
                    failedPath = m_path;
            }
        }

        m_enabled = enable;
        if (this == &Debug)
            qor::SetAssertLogSink(enable ? &AssertToDebugLog : nullptr);
    }

    // Shown without the lock, so other threads' lines are not held up while the box waits.
    if (!failedPath.empty())
        ShowLogMessage(wxString::Format(_("unable to open file %s"), failedPath));
    return enable;
}

bool DebugLog::SetEnabled(bool enable)
{
    return m_enabled.exchange(enable);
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
        ShowLogMessage(wxString::Format(_("invalid folder name %s, debug log folder unchanged"), dir));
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

    wxDateTime now(wxLongLong(qor::Clock().WallMs()));
    wxTimeSpan elapsed = now.Subtract(m_lastWriteTime);
    m_lastWriteTime = now;

    wxString line = wxString::Format("%s %s %lu %s", now.Format("%H:%M:%S.%l"), elapsed.Format("%S.%l"),
                                     static_cast<unsigned long>(wxThread::GetCurrentId()), text);
    wxFFile::Write(line, wxConvUTF8);
    wxFFile::Flush();
    return text;
}

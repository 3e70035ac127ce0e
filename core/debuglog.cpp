#include "core/debuglog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "core/clock.h"
#include "core/host_alert.h"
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

// Set while this thread writes a line: whatever is logged from inside (a framework message
// about the file, an assertion) is dropped instead of re-entering the write.
thread_local bool t_inWrite = false;

class InWrite
{
public:
    InWrite() { t_inWrite = true; }
    ~InWrite() { t_inWrite = false; }
};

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
    CloseFile();
}

int DebugLog::PutLine(const wxString &line)
{
    FILE *f = fp();
    wxScopedCharBuffer utf8 = line.utf8_str();
    errno = 0;
    if (fwrite(utf8.data(), 1, utf8.length(), f) != utf8.length() || fflush(f) != 0)
        return errno ? errno : EIO;
    return 0;
}

void DebugLog::CloseFile()
{
    if (!IsOpened())
        return;
    FILE *f = fp();
    Detach();
    fclose(f);
}

wxString DebugLog::StopAfterFailure(int err)
{
    CloseFile();
    m_enabled = false;
    if (this == &Debug)
        qor::SetAssertLogSink(nullptr);
    return wxString::Format(_("Writing the debug log %s failed (%s): the debug log is off."), m_path,
                            wxSysErrorMsgStr(err));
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
        if (!enable || forceNewFile)
            CloseFile();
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
    wxString alert;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!IsOpened())
            return false;
        if (fflush(fp()) == 0)
            return true;
        alert = StopAfterFailure(errno);
    }
    qor::RaiseAlertLater(alert);
    return false;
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
    if (!m_enabled || t_inWrite)
        return text;

    // A full disk must cost the log, never the program: the first failed line closes the
    // file and turns the log off, and the user hears of it once.
    wxString alert;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!IsOpened())
            return text;
        InWrite guard;

        wxDateTime now(wxLongLong(qor::Clock().WallMs()));
        wxTimeSpan elapsed = now.Subtract(m_lastWriteTime);
        m_lastWriteTime = now;

        wxString line = wxString::Format("%s %s %lu %s", now.Format("%H:%M:%S.%l"), elapsed.Format("%S.%l"),
                                         static_cast<unsigned long>(wxThread::GetCurrentId()), text);
        if (int err = PutLine(line))
            alert = StopAfterFailure(err);
    }
    if (!alert.empty())
        qor::RaiseAlertLater(alert);
    return text;
}

void DebugLogTarget::DoLogRecord(wxLogLevel level, const wxString &msg, const wxLogRecordInfo &)
{
    Debug.AddLine("wx log(%d): %s", static_cast<int>(level), msg);
    if (level <= wxLOG_Error)
    {
        fprintf(stderr, "%s\n", static_cast<const char *>(msg.utf8_str()));
        fflush(stderr);
    }
}

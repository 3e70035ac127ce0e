/*
 * Writes the guide log as plain text through one file object, gated by an enabled flag. Enabling
 * opens the file or continues it, and disabling stops the writing without closing it. A separate
 * section flag, set when calibration or guiding begins and cleared when it ends, decides whether
 * event lines other than settling changes get in; records need only the enabled flag. Records and
 * those event lines mark the file as worth keeping, which closing consults before deleting it.
 * Parameter changes arrive through a callback that is installed on enabling and removed on
 * disabling or closing.
 */
#include "core/guidinglog.h"

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/numfmt.h"
#include "core/qor_assert.h"
#include "guiding/guide_algorithm.h"
#include "mounts/mount.h"
#include "mounts/scope.h"

GuidingLog GuideLog;

namespace {

GuideLogHost *g_pHost = nullptr;

// The log whose parameter-change line the guide algorithms' panes feed while it is enabled.
GuidingLog *g_pParamSinkLog = nullptr;

// A plain function, since the sink is a function pointer that carries no object; it finds the log
// through g_pParamSinkLog.
void ParamChangeToGuideLog(const wxString &name, double value)
{
    if (g_pParamSinkLog)
        g_pParamSinkLog->InfoGuidingParamChange(name, value);
}

const char *const kColumnHeading = "Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance,RAGuideDistance,"
                                   "DECGuideDistance,RADuration,RADirection,DECDuration,DECDirection,XStep,"
                                   "YStep,StarMass,SNR,ErrorCode\n";

void SetLoggingMode(bool enabled)
{
    if (pConfig)
        pConfig->Global.SetBoolean("/LoggingMode", enabled);
}

wxString ProfileName()
{
    return pConfig ? pConfig->GetCurrentProfile() : wxString();
}

wxString LockAndStarLine(GuideLogHost &host)
{
    Point lock = host.LockPosition();
    Point star = host.CurrentPosition();
    return qor::WxFormat("Lock position = %.3f, %.3f, Star position = %.3f, %.3f\n", lock.X, lock.Y, star.X, star.Y);
}

// Hours east (negative) or west of the meridian, in -12..12.
double HourAngle(double siderealTime, double ra)
{
    // One correction of 24 hours is enough while both inputs lie in 0 to 24. At sidereal time 1
    // and right ascension 23 the difference is -22, which becomes 2 hours west.
    double h = siderealTime - ra;
    if (h > 12.0)
        h -= 24.0;
    if (h < -12.0)
        h += 24.0;
    return h;
}

wxString PointingLine()
{
    double ra, dec, siderealTime;
    // GetCoordinates returns true on failure, so the values are used only after it returned false.
    // The null test must come first.
    if (!pPointingSource || pPointingSource->GetCoordinates(&ra, &dec, &siderealTime))
        return "Dec = Unknown, Hour angle = Unknown, Pier side = Unknown\n";
    return qor::WxFormat("Dec = %0.1f deg, Hour angle = %0.2f hr, Pier side = ", dec, HourAngle(siderealTime, ra)) +
           Mount::PierSideStr(pPointingSource->SideOfPier()) + "\n";
}

} // namespace

GuidingLog::GuidingLog() : m_enabled(false), m_keepFile(false), m_sectionActive(false)
{
}

GuidingLog::~GuidingLog()
{
    RemoveParamSink();
}

void GuidingLog::SetHost(GuideLogHost *host)
{
    QOR_ASSERT(wxThread::IsMain());
    g_pHost = host;
}

GuideLogHost &GuidingLog::Host()
{
    return g_pHost ? *g_pHost : ProgramGuideLogHost();
}

wxString GuidingLog::NowText()
{
    return wxDateTime(wxLongLong(qor::Clock().WallMs())).Format("%Y-%m-%d %H:%M:%S");
}

// The enabled flag is tested before the file assertion, because a disabled log may have no file
// open.
bool GuidingLog::CanWrite()
{
    QOR_ASSERT(wxThread::IsMain());
    if (!m_enabled)
        return false;
    QOR_ASSERT(m_file.IsOpened());
    return m_file.IsOpened();
}

void GuidingLog::Write(const wxString &text)
{
    m_file.Write(text, wxConvUTF8);
}

// Event lines outside a section are dropped without an error. Flushing after each line limits what
// a crash can lose.
void GuidingLog::WriteInfo(const wxString &line)
{
    if (!CanWriteInfo())
        return;
    Write(line);
    m_keepFile = true;
    Flush();
}

// Differs from WriteInfo in ignoring the section flag, which is why CalibrationComplete and
// CalibrationFailed can clear that flag first and still get their last line written.
void GuidingLog::WriteRecord(const wxString &line)
{
    if (!CanWrite())
        return;
    Write(line);
    m_keepFile = true;
    Flush();
}

void GuidingLog::InstallParamSink()
{
    g_pParamSinkLog = this;
    GuideAlgorithm::SetParamChangeSink(&ParamChangeToGuideLog);
}

void GuidingLog::RemoveParamSink()
{
    // Another log may have installed itself since; its registration must survive this one being
    // disabled or destroyed.
    if (g_pParamSinkLog != this)
        return;
    g_pParamSinkLog = nullptr;
    GuideAlgorithm::ParamChangeSink previous = GuideAlgorithm::SetParamChangeSink(nullptr);
    if (previous != &ParamChangeToGuideLog)
        GuideAlgorithm::SetParamChangeSink(previous); // someone else's: leave it in place
}

bool GuidingLog::EnableLogging()
{
    QOR_ASSERT(wxThread::IsMain());
    if (m_enabled)
        return false;

    wxDateTime now(wxLongLong(qor::Clock().WallMs()));
    // A file left open by DisableLogging is continued with its name and keep flag unchanged. A new
    // one carries the date and the time to the second in its name, since mode "w" empties an
    // existing file of the same name.
    if (!m_file.IsOpened())
    {
        wxFileName name(GetLogDir(), "QOR2_GuideLog" + now.Format("_%Y-%m-%d") + now.Format("_%H%M%S") + ".txt");
        m_fileName = name.GetFullPath();
        if (!m_file.Open(m_fileName, "w"))
        {
            Debug.Write(ERROR_INFO_AT(68, "unable to open file") + "\n");
            return true;
        }
        m_keepFile = false;
    }

    Write("QOR2 version 2.4.0, Log version 2.5. Log enabled at " + now.Format("%Y-%m-%d %H:%M:%S") + "\n");
    // Set before the header below is written, because Flush does nothing while the log is
    // disabled.
    m_enabled = true;
    SetLoggingMode(true);
    InstallParamSink();

    // Records that follow need their header, and the guider will not write one again.
    if (Host().IsGuiding())
        GuidingHeader();
    else
        Flush();
    return false;
}

bool GuidingLog::EnableLogging(bool enable)
{
    if (enable)
        return EnableLogging();
    DisableLogging();
    return false;
}

void GuidingLog::DisableLogging()
{
    QOR_ASSERT(wxThread::IsMain());
    if (!m_enabled)
        return;
    Write("\nLog disabled at " + NowText() + "\n");
    // Must come before the flag is cleared, after which Flush would return without acting.
    Flush();
    m_enabled = false;
    SetLoggingMode(false);
    RemoveParamSink();
}

void GuidingLog::Close()
{
    QOR_ASSERT(wxThread::IsMain());
    if (!m_enabled)
        return;
    Write("\nLog closed at " + NowText() + "\n");
    Flush();
    // The file is closed before it may be removed, since some platforms refuse to delete an open
    // file.
    m_file.Close();
    if (!m_keepFile)
        wxRemoveFile(m_fileName);
    // A record that arrives late (a move completing during shut-down) then finds the log
    // disabled instead of writing to a closed file.
    m_enabled = false;
    RemoveParamSink();
}

bool GuidingLog::ChangeLogDir(const wxString &dir)
{
    QOR_ASSERT(wxThread::IsMain());
    // Remembered because DisableLogging clears the flag. That call also stores the logging setting
    // as false, which a successful EnableLogging at the end turns back to true.
    bool wasEnabled = m_enabled;
    if (wasEnabled)
        DisableLogging();
    // Also the file of a disabled log: left open, the next enable would continue it in the
    // folder the user just left.
    if (m_file.IsOpened())
        m_file.Close();

    bool ok = SetLogDir(dir);
    if (!ok)
        wxMessageBox(wxString::Format(_("invalid folder name %s, log folder unchanged"), dir), _("Message"), wxOK);

    // Runs even when the new folder was refused, so logging resumes in a new file in the old
    // folder.
    if (wasEnabled)
        EnableLogging();
    return ok;
}

bool GuidingLog::Flush()
{
    if (!m_enabled || !m_file.IsOpened())
        return false;
    // wxFFile::Flush returns true on success, the reverse of this method's own result.
    if (!m_file.Flush())
    {
        Debug.Write(ERROR_INFO_AT(158, "unable to flush file") + "\n");
        return true;
    }
    return false;
}

// Checks only that the file is open, not the enabled flag, and does not mark the file as kept:
// when a new file is started in mid-run, the header alone will not save it from deletion.
// GuidingBegins sets the mark itself.
bool GuidingLog::GuidingHeader()
{
    QOR_ASSERT(wxThread::IsMain());
    QOR_ASSERT(m_file.IsOpened());
    if (!m_file.IsOpened())
        return true;

    GuideLogHost &host = Host();
    Write(host.SettingsSummaryText());
    Write(host.GuiderSettingsSummary());
    Write("Equipment Profile = " + ProfileName() + "\n");
    if (pCamera)
    {
        Write(pCamera->SettingsSummary());
        Write("Exposure = " + host.ExposureSettingText() + "\n");
    }
    if (pMount)
        Write(pMount->GetSettingsSummary());
    if (pSecondaryMount)
        Write(pSecondaryMount->GetSettingsSummary());
    Write(LockAndStarLine(host));
    Write(kColumnHeading);
    return Flush();
}

void GuidingLog::CalibrationBegins(Mount *pCalibrationMount)
{
    // Set before the enabled test, so that enabling the log in the middle of a calibration still
    // lets event lines through.
    m_sectionActive = true;
    if (!CanWrite())
        return;

    GuideLogHost &host = Host();
    Write("\nCalibration Begins at " + NowText() + "\n");
    Write("Equipment Profile = " + ProfileName() + "\n");
    QOR_ASSERT(pCalibrationMount && pCalibrationMount->IsConnected());
    if (pCamera)
        Write("Camera = " + pCamera->Name + "\nExposure = " + host.ExposureSettingText() + "\n");
    Write(host.PixelScaleText() + "\n");
    if (pCalibrationMount)
    {
        wxString line = "Mount = " + pCalibrationMount->Name();
        wxString summary = pCalibrationMount->CalibrationSettingsSummary();
        if (!summary.empty())
            line += ", " + summary;
        Write(line + "\n");
    }
    Write(PointingLine());
    Write(LockAndStarLine(host));
    Write("Direction,Step,dx,dy,x,y,Dist\n");
    m_keepFile = true;
    Flush();
}

void GuidingLog::CalibrationStep(Mount *, const wxString &direction, int step, double dX, double dY,
                                 const Point &position, double dist)
{
    WriteRecord(direction + qor::WxFormat(",%d,%.3f,%.3f,%.3f,%.3f,%.3f\n", step, dX, dY, position.X, position.Y, dist));
}

void GuidingLog::CalibrationDirectionComplete(Mount *, const wxString &direction, double angle, double rate)
{
    // The angle comes in radians and is logged in degrees: 1.5708 becomes 90.0. The rate is
    // written unscaled.
    WriteRecord(direction + qor::WxFormat(" calibration complete. Angle = %.1f deg, Rate = %.4f\n",
                                          angle * 180.0 / 3.141592653589793, rate));
}

void GuidingLog::CalibrationComplete(Mount *mount)
{
    m_sectionActive = false;
    wxString name = mount ? mount->Name() : wxString();
    WriteRecord("Calibration complete, mount = " + name + ".\n");
}

void GuidingLog::CalibrationFailed(Mount *, const wxString &message)
{
    m_sectionActive = false;
    WriteRecord(message + "\n");
}

// The nine leading columns are common to both kinds of mount. The branches then fill the six from
// RADuration to YStep, and mass, SNR and error code end the line.
void GuidingLog::GuideStep(const GuideStepInfo &info)
{
    if (!CanWrite())
        return;
    bool ao = info.mountIsStepGuider;
    wxString line = qor::WxFormat("%d,%.3f,\"%s\",%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,", info.frameNumber, info.time,
                                  ao ? "AO" : "Mount", info.cameraOffset.X, info.cameraOffset.Y, info.mountOffset.X,
                                  info.mountOffset.Y, info.guideDistanceRA, info.guideDistanceDec);
    if (ao)
    {
        // An AO's columns are signed step counts: left and down count negative.
        int xSteps = info.directionRA == LEFT ? -info.durationRA : info.durationRA;
        int ySteps = info.directionDec == DOWN ? -info.durationDec : info.durationDec;
        // The four duration and direction columns stay empty. LEFT with 3 and DOWN with 2 give
        // ",,,,-3,-2,".
        line += qor::WxFormat(",,,,%d,%d,", xSteps, ySteps);
    }
    else
    {
        // A zero duration leaves its direction empty. RA 250 with direction W and Dec 0 gives
        // "250,W,0,,,,", where the last commas step over the empty XStep and YStep.
        line += qor::WxFormat("%d,", info.durationRA) + (info.durationRA > 0 ? info.directionCharRA : wxString()) +
                qor::WxFormat(",%d,", info.durationDec) +
                (info.durationDec > 0 ? info.directionCharDec : wxString()) + ",,,";
    }
    line += qor::WxFormat("%.f,%.2f,%d\n", info.starMass, info.starSNR, info.starError);
    WriteRecord(line);
}

void GuidingLog::FrameDropped(int frameNumber, double time, double starMass, double starSNR, int starError,
                              const wxString &status)
{
    // Keeps the column layout of GuideStep: the offset, distance, duration, direction and step
    // columns are empty, so mass, SNR and error code stay under their headings. The quoted status
    // follows as an extra last field.
    WriteRecord(qor::WxFormat("%d,%.3f,\"DROP\",,,,,,,,,,,,,%.f,%.2f,%d,\"", frameNumber, time, starMass, starSNR,
                              starError) +
                status + "\"\n");
}

void GuidingLog::GuidingBegins()
{
    m_sectionActive = true;
    if (!CanWrite())
        return;
    Write("\nGuiding Begins at " + NowText() + "\n");
    // The opening line alone is reason to keep the file, even if no frame follows.
    m_keepFile = true;
    GuidingHeader();
}

void GuidingLog::GuidingEnds()
{
    m_sectionActive = false;
    if (!CanWrite())
        return;
    Write("Guiding Ends at " + NowText() + "\n");
}

void GuidingLog::InfoDither(const Point &lockPosition, double dRA, double dDec)
{
    WriteInfo(qor::WxFormat("INFO: DITHER by %.3f, %.3f, new lock pos = %.3f, %.3f\n", dRA, dDec, lockPosition.X,
                            lockPosition.Y));
}

void GuidingLog::InfoLockShift(bool shiftEnabled, const Point &shiftRate, int shiftUnits, bool shiftIsMountCoords,
                               const Point &cameraRate)
{
    // Stays empty when the shift is off, so the line then ends after "enabled = 0". With the shift
    // on, an invalid rate is logged as zeros.
    wxString details;
    if (shiftEnabled)
    {
        double rateX = shiftRate.IsValid() ? shiftRate.X : 0.0;
        double rateY = shiftRate.IsValid() ? shiftRate.Y : 0.0;
        double camX = cameraRate.IsValid() ? cameraRate.X : 0.0;
        double camY = cameraRate.IsValid() ? cameraRate.Y : 0.0;
        details = qor::WxFormat("%s rate (%.2f,%.2f) %s/hr (%.3g,%.3g) px/sec", shiftIsMountCoords ? "RA,Dec" : "X,Y",
                                rateX, rateY, shiftUnits == 1 ? "arc-sec" : "pixels", camX, camY);
    }
    WriteInfo(qor::WxFormat("INFO: LOCK SHIFT, enabled = %d ", shiftEnabled ? 1 : 0) + details + "\n");
}

void GuidingLog::InfoSetLockPosition(const Point &lockPosition)
{
    WriteInfo(qor::WxFormat("INFO: SET LOCK POSITION, new lock pos = %.3f, %.3f\n", lockPosition.X, lockPosition.Y));
}

void GuidingLog::InfoSettlingStateChange(const wxString &text)
{
    // Settling is reported outside sections too, and a file holding only these is not kept.
    if (!CanWrite())
        return;
    Write("INFO: SETTLING STATE CHANGE, " + text + "\n");
    Flush();
}

void GuidingLog::InfoServerReceived(const wxString &text)
{
    WriteInfo("INFO: Server received " + text + "\n");
}

void GuidingLog::InfoGuidingParamChange(const wxString &name, const wxString &value)
{
    // Name and value are joined as text and not passed through a format string, so a percent sign
    // in them is written as it is.
    WriteInfo("INFO: Guiding parameter change, " + name + " = " + value + "\n");
}

void GuidingLog::InfoGuidingParamChange(const wxString &name, int value)
{
    WriteInfo("INFO: Guiding parameter change, " + name + qor::WxFormat(" = %d\n", value));
}

void GuidingLog::InfoGuidingParamChange(const wxString &name, double value)
{
    // Six decimals are written: 0.7 is logged as 0.700000.
    WriteInfo("INFO: Guiding parameter change, " + name + qor::WxFormat(" = %f\n", value));
}

// The guide log: a text file for people and analysis tools, written only while the user has it
// enabled. Calibration and guiding sections hold one comma-separated line per step or frame,
// each headed by the settings it ran with, and "INFO: " lines mark the events that change
// what the numbers mean (a dither, a new lock position, a changed parameter). A file that
// received nothing worth keeping is deleted when the log is closed.
//
// GUI thread only: records made by a move on a worker reach it through the GUI thread.
#pragma once

#include <wx/ffile.h>
#include <wx/string.h>

#include "core/logger.h"
#include "core/point.h"

// What the guide log reads of the main frame and its guider for its headers. By default it
// reads them through pFrame and its guider (empty texts and unknown positions without them);
// tests install their own answers with GuidingLog::SetHost.
class Mount;
struct GuideStepInfo;

class GuideLogHost
{
public:
    // The frame's guider is in STATE_GUIDING.
    virtual bool IsGuiding() = 0;
    // The frame's settings block (ends in "\n") and the guider's, both written verbatim.
    virtual wxString SettingsSummaryText() = 0;
    virtual wxString GuiderSettingsSummary() = 0;
    // "%d ms" or the automatic exposure's limits, and "Pixel scale = ..., Focal length = ...".
    virtual wxString ExposureSettingText() = 0;
    virtual wxString PixelScaleText() = 0;
    // The guider's lock position and the star's current position, camera pixels.
    virtual Point LockPosition() = 0;
    virtual Point CurrentPosition() = 0;

protected:
    ~GuideLogHost() = default;
};

// The program's own host, which the main frame answers (frame/links_core.cpp).
GuideLogHost &ProgramGuideLogHost();

class GuidingLog : public Logger
{
public:
    GuidingLog();
    ~GuidingLog() override;
    GuidingLog(const GuidingLog &) = delete;
    GuidingLog &operator=(const GuidingLog &) = delete;

    // Opens a new file in the log folder, or continues the one still open from an earlier
    // enable in this run. True on failure (the file cannot be opened; nothing changes).
    bool EnableLogging();
    // true: EnableLogging(); false: DisableLogging() and false.
    bool EnableLogging(bool enable);
    // Stops writing; the file stays open so that enabling again continues it.
    void DisableLogging();
    bool IsEnabled() const { return m_enabled; }
    // Ends an enabled log: the closing line, then the file is closed and deleted when nothing
    // worth keeping was written. The log is disabled afterwards ("/LoggingMode" is left as
    // the user set it, for the next start). A disabled log is left as it is.
    void Close();
    // Takes the new folder (true) or keeps the old one after a message box (false). An open
    // file is closed either way, so the next file is made in the folder now in force; an
    // enabled log goes on at once in a new file there.
    bool ChangeLogDir(const wxString &dir) override;
    // True on failure; false when disabled.
    bool Flush();
    // The settings block and column heading of a guiding section; the flush result.
    bool GuidingHeader();

    // Full name of the file opened last; empty until one was.
    const wxString &FileName() const { return m_fileName; }

    // Event lines. Each is written only while the log is enabled and a calibration or
    // guiding section is open, except the settling line, which needs only the log enabled.
    // `lockPosition` is the guider's lock position (after the dither, for a dither).
    void InfoDither(const Point &lockPosition, double dRA, double dDec);
    // The lock-position shift as requested (`shiftRate` per hour in arc-seconds when
    // `shiftUnits` is 1, else pixels) and its rate on the camera in pixels per second.
    void InfoLockShift(bool shiftEnabled, const Point &shiftRate, int shiftUnits, bool shiftIsMountCoords,
                       const Point &cameraRate);
    void InfoSetLockPosition(const Point &lockPosition);
    void InfoSettlingStateChange(const wxString &text);
    void InfoServerReceived(const wxString &text);
    void InfoGuidingParamChange(const wxString &name, const wxString &value);
    void InfoGuidingParamChange(const wxString &name, int value);
    void InfoGuidingParamChange(const wxString &name, double value);

    // Opens the calibration section of a connected mount: the equipment, where the telescope
    // points, the lock and star positions and the step heading.
    void CalibrationBegins(Mount *pCalibrationMount);
    // A calibration section's lines. `direction` is the leg's name ("West", "Backlash",
    // "Left", ...); dX and dY are the leg's start minus the star's position, `dist` the
    // distance between them. `angle` is in radians, `rate` pixels per ms or per AO step.
    // Complete and failed close the section, also while the log is disabled.
    void CalibrationStep(Mount *mount, const wxString &direction, int step, double dX, double dY,
                         const Point &position, double dist);
    void CalibrationDirectionComplete(Mount *mount, const wxString &direction, double angle, double rate);
    void CalibrationComplete(Mount *mount);
    // `message` is the untranslated text shown to the user.
    void CalibrationFailed(Mount *mount, const wxString &message);

    // One move of a telescope or AO unit, both axes in one line.
    void GuideStep(const GuideStepInfo &info);
    // A frame of a guiding run in which the star was lost, from the guider's dropped-frame
    // record: frame number, seconds since guiding started, the rejected star's mass and SNR
    // (0 when none was found), the find result and the status text shown for the frame.
    void FrameDropped(int frameNumber, double time, double starMass, double starSNR, int starError,
                      const wxString &status);

    // A guiding section: the frame's guider enters and leaves guiding. The section is opened
    // and closed also while the log is disabled, so that enabling mid-run lets event lines in.
    void GuidingBegins();
    // The closing line is not flushed: it reaches the disk with the next flush or the close.
    void GuidingEnds();

    // nullptr restores the stand-in. The host must outlive its installation.
    static void SetHost(GuideLogHost *host);

private:
    // True when a writer may write now; asserts that an enabled log has its file open.
    bool CanWrite();
    bool CanWriteInfo() { return m_sectionActive && CanWrite(); }
    void Write(const wxString &text);
    // A record: written only while enabled, and the file is kept with it, header or not.
    void WriteRecord(const wxString &line);
    void WriteInfo(const wxString &line);
    static wxString NowText();
    static GuideLogHost &Host();
    void InstallParamSink();
    void RemoveParamSink();

    bool m_enabled;
    wxFFile m_file;
    wxString m_fileName;
    bool m_keepFile;
    bool m_sectionActive;
};

extern GuidingLog GuideLog;

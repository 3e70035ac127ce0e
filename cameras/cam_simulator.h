// The camera simulator: a guide camera without hardware. It renders a drifting, wobbling star
// field (periodic error, Dec drift and backlash, seeing, a rotated camera, a pier flip, an
// optional comet, clouds and hot pixels) and carries an ST-4 port whose pulses move the
// simulated mount, so the whole guiding road runs with no equipment.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/gdicmn.h>

#include "cameras/camera.h"

namespace qor {
class Random;
}

struct SimStar
{
    double x, y;  // pixels from the field centre, before the camera rotation
    double inten; // brightness factor
};

// The simulation's settings, one record for the whole process (camera, dialog, pier flip and
// AO simulator share it). Read and write it only while holding SimulatorLock().
struct SimCamParams
{
    int nr_stars = 20;
    int nr_hot_pixels = 8;
    double noise = 2.0;          // multiplier of the sky background
    double dec_backlash = 5.0;   // pixels
    double pe_scale = 5.0;       // arc-seconds, amplitude of the built-in periodic-error curve
    double dec_drift = 5.0 / 60; // pixels per second
    double seeing_scale = 2.0;   // arc-seconds FWHM
    double cam_angle = 15.0;     // degrees
    double guide_rate = 7.5;     // pixels per second of guide pulse
    int pier_side = 0;           // east 0, west 1
    bool reverse_dec_pulse_on_west_side = true;
    bool use_pe = true;
    bool use_default_pe = true;
    bool show_comet = false;
    int clouds = 0; // 0 or 10; not stored
    double image_scale = 1.0;    // pixels per arc-second
    double pe_cust_amp = 2.0;    // arc-seconds
    double pe_cust_period = 240; // seconds
    double comet_rate_x = 555;   // pixels per hour
    double comet_rate_y = -123.4;
};

// The one lock of the simulator: its settings, every camera simulator's state and the
// connected AO are touched only under it, from the GUI thread and the workers alike.
std::mutex &SimulatorLock();
SimCamParams &SimParams();

// An AO unit whose position shifts the rendered field. The AO simulator registers itself
// while connected; with none registered the field is not shifted.
class SimAoSource
{
public:
    // The position in steps: x toward east, y toward north. Called with SimulatorLock() held.
    virtual wxPoint SimAoPosition() = 0;

protected:
    ~SimAoSource() = default;
};

// Each takes SimulatorLock(). Unregistering an AO that is not the registered one does nothing.
void RegisterSimAo(SimAoSource *ao);
void UnregisterSimAo(SimAoSource *ao);
// The registered AO or null; the caller holds SimulatorLock().
SimAoSource *SimConnectedAo();

// The simulated sky and mount of one camera simulator. Every call needs SimulatorLock() held.
class SimCamState
{
public:
    static const int SENSOR_WIDTH = 752;
    static const int SENSOR_HEIGHT = 580;

    int width;
    int height;
    std::vector<SimStar> stars;
    std::vector<wxPoint> hotpx;
    double raGuideOffset;   // pixels of RA displacement made by guide pulses
    double decAxisPosition; // pixels: where the simulated Dec gear stands
    double decStarOffset;   // pixels: the field's Dec displacement, following the gear through the backlash
    double decBacklashWidth;
    double decDriftOffset;  // pixels of accumulated Dec drift
    int64_t lastFrameTimeMs;

    // The simulation clock starts now; `rng` is the simulator's generator unless a caller
    // brings its own.
    explicit SimCamState(qor::Random *rng = nullptr);

    // A new star field and hot pixels from a fixed seed, and the mount back at rest.
    void Reset(const SimCamParams &p, int sensorWidth = SENSOR_WIDTH, int sensorHeight = SENSOR_HEIGHT);
    // Draws the sky into `img` (already sized to the sensor and holding the background) over
    // `area`, the subframe or the whole sensor.
    void RenderFrame(usImage &img, const wxRect &area, int exposureMs, int gain, int offset, const SimCamParams &p,
                     bool shutterClosed, SimAoSource *ao);
    // Moves the simulated mount by one guide pulse; true for an unknown direction.
    bool Pulse(const SimCamParams &p, int direction, int durationMs);
    // Milliseconds since the state was created.
    int64_t ClockMs() const;

    qor::Random &Rng() { return *m_rng; }

private:
    qor::Random *m_rng;
    int64_t m_clockStartMs;
};

// The background: every pixel of `area` set to (r mod (gain x 100) + gain / 10 x offset x e / 100) x noise.
void AddSimNoise(usImage &img, const wxRect &area, int exposureMs, int gain, int offset, double noise,
                 qor::Random &rng);
// A dark frame's background: bias `offset` plus up to `gain` of read noise, times `noise`.
void AddSimDarkNoise(usImage &img, const wxRect &area, int gain, int offset, double noise, qor::Random &rng);
// Clouds overwrite `area` (stars included) with a dim, noisy veil scaled by `clouds`.
void FillSimClouds(usImage &img, const wxRect &area, int exposureMs, int gain, int offset, int clouds,
                   qor::Random &rng);
// A star of total flux `total` at (X, Y), spread by a 5 x 5 kernel split bilinearly between pixels.
void DrawSimStar(usImage &img, const wxRect &area, double X, double Y, double total);
// Two independent standard normal values.
void SimGaussianPair(qor::Random &rng, double &g0, double &g1);
double SimClamp(double value, double low, double high);

class Camera_SimClass : public GuideCamera
{
public:
    Camera_SimClass();
    ~Camera_SimClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool HasNonGuiCapture() override { return true; }
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;
    void PrepareCapture() override {}
    void ShowSetupDialog() override;

    // Turns the simulated mount to the other side of the pier (the camera turns by 180 degrees).
    void FlipPierSide();

    // The simulation of this camera; hold SimulatorLock() while using it.
    SimCamState &State() { return *m_state; }

private:
    std::unique_ptr<SimCamState> m_state;
};

// The camera simulator behind `camera`, or null: a camera is known as the simulator by its
// type, never by its display name, which drivers take from their devices.
Camera_SimClass *AsCameraSimulator(GuideCamera *camera);

// The "/SimCam/" settings of the current profile into SimParams() (checked as they are read)
// and back. Angles and rates are stored in sky units and held in pixels at the image scale of
// the moment.
void ReadSimCamSettings();
void WriteSimCamSettings();

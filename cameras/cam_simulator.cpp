#include "cameras/cam_simulator.h"

#include <algorithm>
#include <cmath>

#include <wx/intl.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/host_alert.h"
#include "core/numfmt.h"
#include "core/random.h"
#include "core/runinbg.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

namespace {

const int STAR_BORDER = 12;   // star-free border when stars are placed
const int SKY_GAIN = 30;      // sky background gain and offset handed to the renderer
const int SKY_OFFSET = 100;
const double AO_PIXELS_PER_STEP = 0.1;
const double AO_ANGLE_DEG = 35.0;
const double PI = 3.14159265358979323846;

SimAoSource *s_connectedAo = nullptr;

unsigned short Saturate(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<unsigned short>(v);
}

struct Periodic
{
    double phase, period, amplitude;
};

// The built-in periodic-error curve: a few harmonics with steep and smooth stretches.
const Periodic DEFAULT_PE[] = {
    {0.0, 230.5, 2.02}, {1.4, 122.0, 0.69}, {98.8, 49.4, 0.22}, {35.9, 9.56, 0.137}, {150.4, 76.84, 0.14},
};

// Sets every pixel of `area`, row by row, to value(r) for a fresh draw r. The draws come in
// blocks, so the generator's lock is taken once per block and nothing is allocated.
template <typename F> void ForEachDraw(usImage &img, const wxRect &area, qor::Random &rng, F value)
{
    int draws[1024];
    for (int y = area.y; y < area.y + area.height; ++y)
    {
        unsigned short *row = &img.Pixel(area.x, y);
        for (int done = 0; done < area.width;)
        {
            const int n = std::min<int>(area.width - done, static_cast<int>(std::size(draws)));
            rng.NextN(draws, n);
            for (int i = 0; i < n; ++i)
                row[done + i] = value(draws[i]);
            done += n;
        }
    }
}

class SimConnectTask : public ConnectCameraInBg
{
public:
    using ConnectCameraInBg::ConnectCameraInBg;
    bool Entry() override { return false; }
};

} // namespace

std::mutex &SimulatorLock()
{
    static std::mutex lock;
    return lock;
}

SimCamParams &SimParams()
{
    static SimCamParams params;
    return params;
}

void RegisterSimAo(SimAoSource *ao)
{
    std::lock_guard<std::mutex> lk(SimulatorLock());
    s_connectedAo = ao;
}

void UnregisterSimAo(SimAoSource *ao)
{
    std::lock_guard<std::mutex> lk(SimulatorLock());
    if (s_connectedAo == ao)
        s_connectedAo = nullptr;
}

SimAoSource *SimConnectedAo()
{
    return s_connectedAo;
}

double SimClamp(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

void SimGaussianPair(qor::Random &rng, double &g0, double &g1)
{
    // A draw of 0 would put the star at infinity (the logarithm of 0): draw again.
    int r;
    while ((r = rng.Next()) == 0)
    {
    }
    double radius = std::sqrt(-2.0 * std::log(r / 32767.0));
    double angle = 2.0 * PI * (rng.Next() / 32767.0);
    g0 = radius * std::cos(angle);
    g1 = radius * std::sin(angle);
}

void AddSimNoise(usImage &img, const wxRect &area, int exposureMs, int gain, int offset, double noise,
                 qor::Random &rng)
{
    const int modulus = gain * 100;
    const double base = gain / 10.0 * offset * exposureMs / 100;
    ForEachDraw(img, area, rng, [&](int r) { return Saturate((static_cast<double>(r % modulus) + base) * noise); });
}

void AddSimDarkNoise(usImage &img, const wxRect &area, int gain, int offset, double noise, qor::Random &rng)
{
    ForEachDraw(img, area, rng, [&](int r) { return Saturate((offset + r % gain) * noise); });
}

void FillSimClouds(usImage &img, const wxRect &area, int exposureMs, int gain, int offset, int clouds,
                   qor::Random &rng)
{
    const int modulus = gain * 100;
    const double base = gain / 10.0 * offset * exposureMs / 100;
    ForEachDraw(img, area, rng, [&](int r) { return Saturate(((r % modulus) / 30.0 + base) * clouds); });
}

void DrawSimStar(usImage &img, const wxRect &area, double X, double Y, double total)
{
    static const double KERNEL[5][5] = {
        {0.0, 0.8, 2.2, 0.8, 0.0},      {0.8, 16.6, 46.1, 16.6, 0.8}, {2.2, 46.1, 128.0, 46.1, 2.2},
        {0.8, 16.6, 46.1, 16.6, 0.8}, {0.0, 0.8, 2.2, 0.8, 0.0},
    };

    // A star far off the sensor (or at a non-finite place) touches no pixel.
    const double FAR = 1e6;
    if (!std::isfinite(X) || !std::isfinite(Y) || std::fabs(X) > FAR || std::fabs(Y) > FAR)
        return;

    const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
    const double fx = X - ix, fy = Y - iy;
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;

    double acc[6][6] = {};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
        {
            double k = KERNEL[b][a];
            if (k <= 0)
                continue;
            double v = total / 256 * k;
            acc[a][b] += v * w00;
            acc[a + 1][b] += v * w10;
            acc[a][b + 1] += v * w01;
            acc[a + 1][b + 1] += v * w11;
        }

    const wxRect frame(0, 0, img.Size.GetWidth(), img.Size.GetHeight());
    const wxRect clip = area.Intersect(frame);
    for (int i = 0; i < 6; ++i)
    {
        int cx = ix - 2 + i;
        if (cx < clip.GetLeft() || cx > clip.GetRight())
            continue;
        for (int j = 0; j < 6; ++j)
        {
            int cy = iy - 2 + j;
            if (cy < clip.GetTop() || cy > clip.GetBottom())
                continue;
            // Negative weights (a star just left of or above the sensor edge) must dim a pixel,
            // never wrap it round to bright: sum signed, then saturate.
            int add = static_cast<int>(std::min(acc[i][j], 65535.0));
            unsigned short &p = img.Pixel(cx, cy);
            p = static_cast<unsigned short>(std::clamp(static_cast<int>(p) + add, 0, 65535));
        }
    }
}

SimCamState::SimCamState(qor::Random *rng)
    : width(SENSOR_WIDTH), height(SENSOR_HEIGHT), raGuideOffset(0), decAxisPosition(0), decStarOffset(0),
      decBacklashWidth(0), decDriftOffset(0), lastFrameTimeMs(0), m_rng(rng ? rng : &qor::SimulatorRandom()),
      m_clockStartMs(qor::SteadyMs())
{
}

int64_t SimCamState::ClockMs() const
{
    return qor::SteadyMs() - m_clockStartMs;
}

void SimCamState::Reset(const SimCamParams &p, int sensorWidth, int sensorHeight)
{
    width = sensorWidth;
    height = sensorHeight;

    qor::Random &rng = *m_rng;
    stars.assign(std::max(p.nr_stars, 0), SimStar{0, 0, 0});
    rng.Seed(2);
    for (size_t i = 0; i < stars.size(); ++i)
    {
        double x = (rng.Next() % (width - 2 * STAR_BORDER)) - width * 0.5;
        double y = (rng.Next() % (height - 2 * STAR_BORDER)) - height * 0.5;
        double k = (rng.Next() % 90) / 3.0;
        stars[i] = SimStar{x, y, k * k * k / 9000 + 0.1};
        // Star 3 joins star 2 as a close pair, so the field always holds one to tell apart.
        if (i == 3)
            stars[i] = SimStar{stars[2].x + 8, stars[2].y + 8, stars[2].inten};
    }

    hotpx.assign(std::max(p.nr_hot_pixels, 0), wxPoint(0, 0));
    for (wxPoint &hp : hotpx)
    {
        hp.x = rng.Next() % width;
        hp.y = rng.Next() % height;
    }

    rng.Seed(static_cast<uint32_t>(qor::SteadyMs()));

    raGuideOffset = 0;
    decAxisPosition = 0;
    decStarOffset = p.dec_backlash;
    decBacklashWidth = p.dec_backlash;
    decDriftOffset = 0;
    // The clock runs on through a reset (the periodic error keeps its phase), so the drift must
    // count from now, not from when the camera was made.
    lastFrameTimeMs = ClockMs();
}

void SimCamState::RenderFrame(usImage &img, const wxRect &area, int exposureMs, int gain, int offset,
                              const SimCamParams &p, bool shutterClosed, SimAoSource *ao)
{
    qor::Random &rng = *m_rng;
    const double e = exposureMs;

    const int64_t now = ClockMs();
    const double dt = static_cast<double>(lastFrameTimeMs - now);
    lastFrameTimeMs = now;
    const double t = now / 1000.0;

    double pe = 0;
    if (p.use_pe)
    {
        if (p.use_default_pe)
        {
            double sum = 0;
            for (const Periodic &term : DEFAULT_PE)
                sum += term.amplitude * std::cos((t - term.phase) / term.period * 2 * PI);
            pe = p.pe_scale / 4.85 * p.image_scale * sum;
        }
        else
            pe = std::cos(t / p.pe_cust_period * 2 * PI) * p.pe_cust_amp * p.image_scale;
    }

    double raOffset = raGuideOffset + pe;
    decDriftOffset += dt * p.dec_drift / 1000;
    double decOffset = decDriftOffset + decStarOffset;

    if (p.seeing_scale > 0)
    {
        double g0, g1;
        SimGaussianPair(rng, g0, g1);
        double s = p.seeing_scale / 7.879199999999999 * p.image_scale;
        raOffset += s * g0;
        decOffset += s * g1;
    }

    const double angle = p.cam_angle * PI / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    auto toSensor = [&](double x, double y, double &X, double &Y) {
        X = x * c - y * s + width * 0.5;
        Y = x * s + y * c + height * 0.5;
    };

    double aoX = 0, aoY = 0;
    if (ao)
    {
        wxPoint pos = ao->SimAoPosition();
        const double ax = pos.x * AO_PIXELS_PER_STEP, ay = pos.y * AO_PIXELS_PER_STEP;
        const double c35 = std::cos(AO_ANGLE_DEG * PI / 180.0), s35 = std::sin(AO_ANGLE_DEG * PI / 180.0);
        aoX = ax * c35 - ay * s35;
        aoY = ax * s35 + ay * c35;
    }

    if (!shutterClosed)
    {
        const int modulus = gain * 100;
        const double base = gain / 10.0 * offset * e / 100;
        for (const SimStar &star : stars)
        {
            double X, Y;
            toSensor(star.x + raOffset, star.y + decOffset, X, Y);
            double total = base + star.inten * e * gain + (rng.Next() % modulus);
            DrawSimStar(img, area, X + aoX, Y + aoY, total);
        }
        if (p.show_comet)
        {
            double X, Y;
            toSensor(p.comet_rate_x * t / 3600 + raOffset, p.comet_rate_y * t / 3600 + decOffset, X, Y);
            double total = base + 3 * e * gain + (rng.Next() % modulus);
            DrawSimStar(img, area, X, Y, total);
            DrawSimStar(img, area, X + 2, Y, total * 0.5);
        }
    }

    if (p.clouds != 0)
        FillSimClouds(img, area, exposureMs, gain, offset, p.clouds, rng);

    const wxRect clip = area.Intersect(wxRect(0, 0, img.Size.GetWidth(), img.Size.GetHeight()));
    for (const wxPoint &hp : hotpx)
        if (clip.Contains(hp))
            img.Pixel(hp.x, hp.y) = 65535;
}

bool SimCamState::Pulse(const SimCamParams &p, int direction, int durationMs)
{
    const double dist = durationMs * p.guide_rate / 1000.0;

    if (p.pier_side == 1 && p.reverse_dec_pulse_on_west_side)
    {
        if (direction == NORTH)
            direction = SOUTH;
        else if (direction == SOUTH)
            direction = NORTH;
    }

    double d;
    switch (direction)
    {
    case EAST:
        raGuideOffset -= dist;
        return false;
    case WEST:
        raGuideOffset += dist;
        return false;
    case NORTH:
        d = dist;
        break;
    case SOUTH:
        d = -dist;
        break;
    default:
        return true;
    }

    // The field follows the Dec gear only once the gear has taken up the backlash.
    decAxisPosition += d;
    if (d > 0 && decAxisPosition > decStarOffset)
        decStarOffset = decAxisPosition;
    else if (d < 0 && decAxisPosition < decStarOffset - decBacklashWidth)
        decStarOffset = decAxisPosition + decBacklashWidth;
    return false;
}

Camera_SimClass::Camera_SimClass() : m_state(new SimCamState())
{
    Name = "Simulator";
    FullSize = wxSize(640, 480);
    HasGuideOutput = true;
    HasGainControl = true;
    HasShutter = true;
    HasSubFrames = true;
    SetupDialogAvailability = 1;
    Connected = false;
}

Camera_SimClass::~Camera_SimClass() = default;

bool Camera_SimClass::ConnectCamera()
{
    ReadSimCamSettings();
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        m_state->Reset(SimParams());
    }

    auto task = std::make_shared<SimConnectTask>(GetCameraHost().ConnectParent());
    if (task->Run())
        return true;

    // The sensor size is known from now on, not only after the first frame.
    FullSize = wxSize(m_state->width, m_state->height);
    Connected = true;
    return false;
}

bool Camera_SimClass::DisconnectCamera()
{
    Connected = false;
    return false;
}

bool Camera_SimClass::CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon)
{
    const ExposureWatchdog watchdog(duration, TimeoutMs);

    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        wxSize sensor(m_state->width, m_state->height);
        if (FullSize != sensor)
            FullSize = sensor;
    }

    const wxRect sub = CaptureSubframe(subframe);
    const bool useSubframe = !sub.IsEmpty();

    if (img.Init(FullSize))
    {
        qor::RaiseAlert(_("Memory allocation error"), wxICON_EXCLAMATION);
        return true;
    }

    const wxRect area = useSubframe ? sub : wxRect(wxPoint(0, 0), FullSize);
    if (useSubframe)
        std::fill(img.Pixels, img.Pixels + img.NPixels, 0);

    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        const SimCamParams &p = SimParams();
        // A closed shutter keeps the sky out: a dark holds only the sensor's bias and read noise
        // (and the hot pixels), as a cooled guide camera's does. With the sky in it, every dark
        // was sky noise at mid-scale, saturated at the long exposures of a bad-pixel map, and the
        // defect-map builder marked a third of the frame hot instead of the hot pixels.
        if (ShutterClosed)
            AddSimDarkNoise(img, area, SKY_GAIN, SKY_OFFSET, p.noise, m_state->Rng());
        else
            AddSimNoise(img, area, duration, SKY_GAIN, SKY_OFFSET, p.noise, m_state->Rng());
        m_state->RenderFrame(img, area, duration, SKY_GAIN, SKY_OFFSET, p, ShutterClosed, SimConnectedAo());
    }

    img.Subframe = useSubframe ? sub : wxRect();
    FinishCapture(img, duration, recon);

    // Paced like a real exposure; when rendering alone took longer there is nothing to wait for.
    const int64_t elapsed = watchdog.ElapsedMs();
    if (elapsed < duration)
    {
        if (InterruptibleSleep(static_cast<int>(duration - elapsed), INTERRUPT_STOP | INTERRUPT_TERMINATE))
            return true;
        if (watchdog.Expired())
        {
            ReportCaptureFailure(CaptureFailTimeout);
            return true;
        }
    }
    return false;
}

bool Camera_SimClass::PulseGuideCamera(int direction, int durationMs)
{
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        if (m_state->Pulse(SimParams(), direction, durationMs))
            return true;
    }
    // The lock is not held while the pulse lasts: frames render meanwhile.
    InterruptibleSleep(durationMs, INTERRUPT_STOP | INTERRUPT_TERMINATE);
    return false;
}

void Camera_SimClass::FlipPierSide()
{
    int side;
    double angle;
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        SimCamParams &p = SimParams();
        p.pier_side = p.pier_side == 0 ? 1 : 0;
        p.cam_angle += 180.0;
        if (p.cam_angle >= 360.0)
            p.cam_angle -= 360.0;
        side = p.pier_side;
        angle = p.cam_angle;
    }
    Debug.AddLine("%s", qor::WxFormat("CamSimulator FlipPierSide: side = %d  cam_angle = %.1f", side, angle));
}

Camera_SimClass *AsCameraSimulator(GuideCamera *camera)
{
    return dynamic_cast<Camera_SimClass *>(camera);
}

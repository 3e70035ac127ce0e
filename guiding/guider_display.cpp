// The guider display: the frame stretched to 8 bits and fitted to the window, the marks drawn
// over it, and the guider's own settings with their pane.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/defect_map.h"
#include "core/error_info.h"
#include "guiding/guider.h"
#include "mounts/mount.h"

int XWinSize = 640;
int YWinSize = 512;

namespace {

const wxColour OVERLAY_COLOUR(200, 50, 50);
const wxColour FLASH_COLOUR(64, 0, 0);

DisplayMark Line(const wxColour &c, int width, wxPenStyle style, int x1, int y1, int x2, int y2)
{
    return DisplayMark{DisplayMark::LINE, c, width, style, x1, y1, x2, y2, 0};
}

DisplayMark Circle(const wxColour &c, wxPenStyle style, int x, int y, int r)
{
    return DisplayMark{DisplayMark::CIRCLE, c, 1, style, x, y, 0, 0, r};
}

} // namespace

DisplayScale ComputeDisplayScale(int w, int h, int W, int H, bool forceScale, double previousScale)
{
    // A window not laid out yet has no size to fit to.
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0)
        return DisplayScale{w, h, previousScale > 0.0 ? previousScale : 1.0, false};
    if (w == W && h == H)
        return DisplayScale{w, h, 1.0, false};

    double rx = double(w) / W;
    double ry = double(h) / H;
    double r = std::max(rx, ry);
    if (rx > 1.0 || ry > 1.0 || rx < 0.5 || ry < 0.5 || forceScale)
        return DisplayScale{int(w / r), int(h / r), 1.0 / r, true};
    return DisplayScale{w, h, 1.0, false};
}

namespace {

// The input pixels, first and last, that output pixel `i` of `n` averages along an axis of
// `N`: the toolkit's high-quality box, centred where the output pixel starts and as wide as the
// ratio (one pixel wider where the ratio is not whole), so every input pixel counts wholly.
struct Box
{
    int first, last;
};

std::vector<Box> Boxes(int N, int n)
{
    std::vector<Box> boxes(static_cast<size_t>(n));
    const double r = double(N) / n;
    const int half = int(r / 2);
    for (int i = 0; i < n; i++)
    {
        const int at = int(i * r);
        boxes[size_t(i)].first = std::clamp(int(at - r / 2.0 + 1), 0, N - 1);
        boxes[size_t(i)].last = std::clamp(at + half, 0, N - 1);
    }
    return boxes;
}

// The mean over each output pixel's box, in whole input pixels as the toolkit's box
// resampling takes them: a single bright pixel is never shared out in fractions between
// neighbours and lost in the sky. Each value is taken through `lut` when given (the display
// stretch; the means then truncated, as the toolkit's are), else as it is (means rounded).
void BoxAverage(const unsigned short *in, int W, int H, const unsigned char *lut, int w, int h, unsigned short *out)
{
    const std::vector<Box> cols = Boxes(W, w), rows = Boxes(H, h);
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range &band) {
        std::vector<uint64_t> sum(static_cast<size_t>(w));
        for (int y = band.start; y < band.end; y++)
        {
            const Box &ry = rows[size_t(y)];
            std::fill(sum.begin(), sum.end(), 0);
            for (int r = ry.first; r <= ry.last; r++)
            {
                const unsigned short *row = in + size_t(r) * size_t(W);
                for (int x = 0; x < w; x++)
                {
                    uint64_t s = 0;
                    if (lut)
                        for (int c = cols[size_t(x)].first; c <= cols[size_t(x)].last; c++)
                            s += lut[row[c]];
                    else
                        for (int c = cols[size_t(x)].first; c <= cols[size_t(x)].last; c++)
                            s += row[c];
                    sum[size_t(x)] += s;
                }
            }
            unsigned short *o = out + size_t(y) * size_t(w);
            for (int x = 0; x < w; x++)
            {
                const uint64_t n = uint64_t(cols[size_t(x)].last - cols[size_t(x)].first + 1) *
                                   uint64_t(ry.last - ry.first + 1);
                o[x] = static_cast<unsigned short>((sum[size_t(x)] + (lut ? 0 : n / 2)) / n);
            }
        }
    });
}

} // namespace

void RenderFrameForDisplay(const usImage &frame, const DisplayScale &ds, int blevel, int wlevel, double power,
                           DisplayScratch &scratch, wxImage **img)
{
    const int w = frame.Size.GetWidth(), h = frame.Size.GetHeight();
    const bool smaller = ds.resized && ds.width > 0 && ds.height > 0 && ds.width <= w && ds.height <= h;
    // The linear stretch commutes with the mean (but for clipping at white, where a bright
    // pixel only gains), so the 16-bit frame is averaged first and only the small image is
    // stretched. A gamma curve does not: averaging first would dim single bright pixels under
    // a gamma above 1 and lift the sky under one below, so there the stretched frame is averaged.
    const bool linear = power == 1.0 || blevel >= wlevel;
    if (smaller)
    {
        usImage &averaged = scratch.averaged;
        if (averaged.Init(ds.width, ds.height))
            return;
        if (linear)
        {
            BoxAverage(frame.Pixels, w, h, nullptr, ds.width, ds.height, averaged.Pixels);
            averaged.CopyToImage(img, blevel, wlevel, power);
            return;
        }
        BoxAverage(frame.Pixels, w, h, usImage::DisplayTable(blevel, wlevel, power), ds.width, ds.height,
                   averaged.Pixels);
        unsigned char *o = usImage::ImageOfSize(img, ds.width, ds.height).GetData();
        for (int i = 0; i < averaged.NPixels; i++, o += 3)
            o[0] = o[1] = o[2] = static_cast<unsigned char>(averaged.Pixels[i]);
        return;
    }

    frame.CopyToImage(img, blevel, wlevel, power);
    if (ds.resized && ds.width > 0 && ds.height > 0)
        (*img)->Rescale(ds.width, ds.height, wxIMAGE_QUALITY_HIGH);
}

// ---------------------------------------------------------------------------------------
// The picture

void Guider::RenderDisplay()
{
    wxSize window = GetClientSize();
    if (window.GetWidth() > 0 && window.GetHeight() > 0)
    {
        XWinSize = window.GetWidth();
        YWinSize = window.GetHeight();
    }

    double gamma = guiderlinks::Frame().DisplayGamma();
    if (!m_displayDirty && window == m_displayBitmapSize && gamma == m_displayGamma && m_displayBitmap.IsOk())
        return;
    m_displayDirty = false;
    m_displayGamma = gamma;

    const bool haveFrame = m_pCurrentImage->Pixels && m_pCurrentImage->NPixels > 0;
    // The frame's size is the size its rendering would have; with no frame, the last picture
    // is fitted again.
    int w = haveFrame ? m_pCurrentImage->Size.GetWidth() : m_displayedImage->GetWidth();
    int h = haveFrame ? m_pCurrentImage->Size.GetHeight() : m_displayedImage->GetHeight();
    DisplayScale ds = ComputeDisplayScale(w, h, window.GetWidth(), window.GetHeight(), m_scaleImage, m_scaleFactor);
    m_scaleFactor = ds.scale;
    if (ds.resized)
        Debug.AddLine("Resizing image to %d,%d", ds.width, ds.height);
    if (haveFrame)
        RenderFrameForDisplay(*m_pCurrentImage, ds, m_pCurrentImage->FiltMin, m_pCurrentImage->FiltMax, gamma,
                              m_displayScratch, &m_displayedImage);
    else if (ds.resized && ds.width > 0 && ds.height > 0)
        m_displayedImage->Rescale(ds.width, ds.height, wxIMAGE_QUALITY_HIGH);

    if (window.GetWidth() <= 0 || window.GetHeight() <= 0)
        return;

    // The frame at the top left of a black window-sized picture, cropped where larger.
    wxImage picture(window.GetWidth(), window.GetHeight(), true);
    picture.Paste(*m_displayedImage, 0, 0);
    m_displayBitmap = wxBitmap(picture);
    m_displayBitmapSize = window;
}

bool Guider::PaintHelper(wxDC &dc)
{
    RenderDisplay();

    if (m_flashing)
    {
        wxSize window = GetClientSize();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(FLASH_COLOUR));
        dc.DrawRectangle(0, 0, window.GetWidth(), window.GetHeight());
        return false;
    }

    if (!m_displayBitmap.IsOk())
        return true;
    wxMemoryDC memDC;
    memDC.SelectObjectAsSource(m_displayBitmap);
    dc.Blit(0, 0, m_displayBitmap.GetWidth(), m_displayBitmap.GetHeight(), &memDC, 0, 0);
    memDC.SelectObject(wxNullBitmap);

    DrawMarks(dc, DisplayMarks());
    return false;
}

void Guider::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    if (PaintHelper(dc))
        Debug.AddLine("%s", qor::ErrorText("guider_onestar", 708, "PaintHelper failed"));
}

void Guider::DrawMarks(wxDC &dc, const std::vector<DisplayMark> &marks)
{
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (const DisplayMark &m : marks)
    {
        dc.SetPen(wxPen(m.colour, m.width, m.style));
        switch (m.kind)
        {
        case DisplayMark::LINE:
            dc.DrawLine(m.x1, m.y1, m.x2, m.y2);
            break;
        case DisplayMark::CIRCLE:
            dc.DrawCircle(m.x1, m.y1, m.r);
            break;
        case DisplayMark::ELLIPSE:
            dc.DrawEllipse(m.x1, m.y1, m.r, m.r);
            break;
        case DisplayMark::RECT:
            dc.DrawRectangle(m.x1, m.y1, m.x2, m.y2);
            break;
        case DisplayMark::POINT:
            dc.DrawPoint(m.x1, m.y1);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The marks

void Guider::AppendRaDecGrid(std::vector<DisplayMark> &marks, double angle, const wxColour &colour, int w, int h)
{
    // Fourteen horizontal lines across the frame turned by `angle` about its centre.
    double cx = w / 2.0, cy = h / 2.0;
    double c = cos(angle), s = sin(angle);
    auto turn = [&](double x, double y, int &ox, int &oy) {
        double dx = x - cx, dy = y - cy;
        ox = int(lround(cx + dx * c - dy * s));
        oy = int(lround(cy + dx * s + dy * c));
    };
    for (int i = -2; i <= 11; ++i)
    {
        double y = i * h / 10.0;
        int x1, y1, x2, y2;
        turn(0.0, y, x1, y1);
        turn(double(w), y, x2, y2);
        marks.push_back(Line(colour, 1, wxPENSTYLE_DOT, x1, y1, x2, y2));
    }
}

std::vector<DisplayMark> Guider::DisplayMarks()
{
    std::vector<DisplayMark> marks;
    const double s = m_scaleFactor;
    const int w = m_displayedImage->GetWidth();
    const int h = m_displayedImage->GetHeight();

    switch (m_overlayMode)
    {
    case OVERLAY_BULLSEYE: {
        int cx = w / 2, cy = h / 2;
        for (int r : {25, 50, 100})
            marks.push_back(Circle(OVERLAY_COLOUR, wxPENSTYLE_SOLID, cx, cy, r));
        marks.push_back(Line(OVERLAY_COLOUR, 1, wxPENSTYLE_SOLID, 0, cy, w, cy));
        marks.push_back(Line(OVERLAY_COLOUR, 1, wxPENSTYLE_SOLID, cx, 0, cx, h));
        break;
    }
    case OVERLAY_GRID_FINE:
    case OVERLAY_GRID_COARSE: {
        int g = 20 * (int(m_overlayMode) - 1);
        for (int x = g; x < w; x += g)
            marks.push_back(Line(OVERLAY_COLOUR, 1, wxPENSTYLE_SOLID, x, 0, x, h));
        for (int y = g; y < h; y += g)
            marks.push_back(Line(OVERLAY_COLOUR, 1, wxPENSTYLE_SOLID, 0, y, w, y));
        break;
    }
    case OVERLAY_RADEC: {
        if (!pMount)
        {
            Debug.AddLine("No mount specified for View/RA_Dec overlay");
            break;
        }
        double a = pMount->GetXAngle();
        double b = pMount->GetYAngle();
        const Point &star = CurrentPosition();
        double sx = s * star.X, sy = s * star.Y;
        wxColour ra = guiderlinks::Frame().RaColor();
        wxColour dec = guiderlinks::Frame().DecColor();
        auto stroke = [&](double angle, const wxColour &colour) {
            marks.push_back(Line(colour, 2, wxPENSTYLE_DOT, int(floor(sx - 15 * cos(angle) + 0.5)),
                                 int(floor(sy - 15 * sin(angle) + 0.5)), int(floor(sx + 15 * cos(angle) + 0.5)),
                                 int(floor(sy + 15 * sin(angle) + 0.5))));
        };
        stroke(a, ra);
        stroke(b, dec);
        AppendRaDecGrid(marks, a, ra, w, h);
        AppendRaDecGrid(marks, b, dec, w, h);
        break;
    }
    case OVERLAY_NONE:
        break;
    }

    if (m_defectMapPreview)
        for (const wxPoint &p : *m_defectMapPreview)
            marks.push_back(
                DisplayMark{DisplayMark::POINT, wxColour(255, 0, 0), 1, wxPENSTYLE_SOLID, int(p.x * s), int(p.y * s), 0, 0, 0});

    const Point &lock = LockPosition();
    if (m_state >= STATE_CALIBRATING_PRIMARY && m_state <= STATE_GUIDING && lock.IsValid())
    {
        bool calibrating = m_state == STATE_CALIBRATING_PRIMARY || m_state == STATE_CALIBRATING_SECONDARY;
        wxColour colour = calibrating ? wxColour(255, 255, 0) : wxColour(0, 255, 0);
        wxPenStyle style = calibrating ? wxPENSTYLE_DOT : wxPENSTYLE_SOLID;
        int ly = int(lock.Y * s), lx = int(lock.X * s);
        marks.push_back(Line(colour, 1, style, 0, ly, w, ly));
        marks.push_back(Line(colour, 1, style, lx, 0, lx, h));
    }

    if (m_polarAlignCircleRadius != 0.0)
    {
        wxPenStyle style = m_polarAlignCircleCorrection == 1.0 ? wxPENSTYLE_DOT : wxPENSTYLE_SOLID;
        int radius = int(floor(m_polarAlignCircleRadius * m_polarAlignCircleCorrection * s + 0.5));
        marks.push_back(Circle(wxColour(255, 0, 255), style, int(m_polarAlignCircleCenter.X * s),
                               int(m_polarAlignCircleCenter.Y * s), radius));
    }

    return marks;
}

// ---------------------------------------------------------------------------------------
// Commands

void Guider::UpdateImageDisplay(usImage *image)
{
    const usImage *shown = image ? image : m_pCurrentImage;
    Debug.AddLine("UpdateImageDisplay: Size=(%d,%d) min=%d, max=%d, FiltMin=%d, FiltMax=%d", shown->Size.GetWidth(),
                  shown->Size.GetHeight(), shown->Min, shown->Max, shown->FiltMin, shown->FiltMax);
    m_displayDirty = true;
    LogStarImage();
    Refresh();
    Update();
}

bool Guider::SetOverlayMode(int mode)
{
    bool error = false;
    if (mode < OVERLAY_NONE || mode > OVERLAY_RADEC)
    {
        Debug.AddLine("%s", qor::ErrorText("guider", 189, "invalid overlayMode"));
        mode = OVERLAY_NONE;
        error = true;
    }
    m_overlayMode = OVERLAY_MODE(mode);
    Refresh();
    return error;
}

void Guider::SetDefectMapPreview(const DefectMap *defectMap)
{
    m_defectMapPreview = defectMap;
    Refresh();
}

void Guider::SetPolarAlignCircle(const Point &centre, double radius)
{
    m_polarAlignCircleCenter = centre;
    m_polarAlignCircleRadius = radius;
}

void Guider::SetPolarAlignCircleCorrection(double factor)
{
    m_polarAlignCircleCorrection = factor;
}

wxImage *Guider::DisplayedImage()
{
    return m_displayedImage;
}

double Guider::ScaleFactor()
{
    return m_scaleFactor;
}

// ---------------------------------------------------------------------------------------
// Settings

void Guider::LoadProfileSettings()
{
    if (!pConfig)
        return;
    SetFastRecenterEnabled(pConfig->Profile.GetBoolean("/guider/FastRecenter", true));
    SetScaleImage(pConfig->Profile.GetBoolean("/guider/ScaleImage", false));
}

void Guider::SetFastRecenterEnabled(bool enable)
{
    m_fastRecenterEnabled = enable;
    if (pConfig)
        pConfig->Profile.SetInt("/guider/FastRecenter", enable ? 1 : 0);
}

bool Guider::SetScaleImage(bool scale)
{
    if (scale != m_scaleImage)
        m_displayDirty = true;
    m_scaleImage = scale;
    if (pConfig)
        pConfig->Profile.SetBoolean("/guider/ScaleImage", scale);
    return false;
}

wxString Guider::GetSettingsSummary()
{
    return wxEmptyString;
}

ConfigDialogPane *Guider::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuiderConfigDialogPane(pParent, this);
}

Guider::GuiderConfigDialogPane::GuiderConfigDialogPane(wxWindow *pParent, Guider *pGuider)
    : ConfigDialogPane(_("Guider Settings"), pParent), m_pGuider(pGuider)
{
    m_pScaleImage = new wxCheckBox(pParent, wxID_ANY, _("Always Scale Images"));
    AddControlWithTooltip(m_pScaleImage, _("Always scale images to fill window"));

    m_pEnableFastRecenter = new wxCheckBox(pParent, wxID_ANY, _("Fast recenter after calibration or dither"));
    AddControlWithTooltip(m_pEnableFastRecenter,
                          _("Speed up calibration and dithering by using larger guide pulses to return the star to "
                            "the center position. Un-check to use the old, slower method of recentering after "
                            "calibration or dither."));
}

void Guider::GuiderConfigDialogPane::LoadValues()
{
    m_pScaleImage->SetValue(m_pGuider->GetScaleImage());
    m_pEnableFastRecenter->SetValue(m_pGuider->GetFastRecenterEnabled());
}

void Guider::GuiderConfigDialogPane::UnloadValues()
{
    m_pGuider->SetScaleImage(m_pScaleImage->GetValue());
    m_pGuider->SetFastRecenterEnabled(m_pEnableFastRecenter->GetValue());
}

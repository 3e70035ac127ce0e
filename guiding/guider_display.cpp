// The guider display: the frame stretched to 8 bits and fitted to the window, the marks drawn
// over it, and the guider's own settings with their pane.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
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

// floor(s / n) by one multiplication: with M = ceil(2^64 / n), the high half of M * s is the
// quotient for every s and n below 2^32. For n = 1, where M would not fit, it is s itself.
struct ExactDivisor
{
    uint64_t n = 1, m = 0;
    void Set(uint64_t divisor)
    {
        n = divisor;
        m = divisor > 1 ? UINT64_MAX / divisor + 1 : 0;
    }
    uint64_t Divide(uint64_t s) const
    {
        if (m == 0)
            return s;
        return static_cast<uint64_t>((static_cast<unsigned __int128>(m) * s) >> 64);
    }
};

// The mean over each output pixel's box, in whole input pixels as the toolkit's box
// resampling takes them: a single bright pixel is never shared out in fractions between
// neighbours and lost in the sky. Each value is taken through `lut` when given (the display
// stretch; the means then truncated, as the toolkit's are), else as it is (means rounded).
// The box's rows are first added column by column (a plain vector add over the input row),
// then each output pixel adds its box's column sums: every sum is exact, so neither the order
// nor the split between threads changes a result.
void BoxAverage(const unsigned short *in, int W, int H, const unsigned char *lut, int w, int h, unsigned short *out)
{
    const std::vector<Box> cols = Boxes(W, w), rows = Boxes(H, h);
    // The boxes come in very few widths: each output column keeps which, so a row needs only
    // a divisor per width.
    std::vector<int> widths;
    std::vector<unsigned char> widthOf(cols.size());
    for (size_t x = 0; x < cols.size(); x++)
    {
        const int width = cols[x].last - cols[x].first + 1;
        auto at = std::find(widths.begin(), widths.end(), width);
        if (at == widths.end())
            at = widths.insert(widths.end(), width);
        widthOf[x] = static_cast<unsigned char>(at - widths.begin());
    }
    // A box sum then stays below 2^32. Beyond, the quotient is taken the slow way (a box of
    // 65,536 pixels or more, or widths too many to index: no window is that small).
    int tallest = 0;
    for (const Box &b : rows)
        tallest = std::max(tallest, b.last - b.first + 1);
    const int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    const bool fast = widths.size() <= 255 && int64_t(widest) * tallest < 65536;

    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range &band) {
        // Everything the loops read, in locals: the sums are written through pointers that the
        // compiler must otherwise suppose may reach the sizes, and it would not vectorise.
        const int inWidth = W, outWidth = w;
        const unsigned char *const table = lut;
        const Box *const colBoxes = cols.data();
        const unsigned char *const widthIndex = widthOf.data();
        // A frame is far shorter than 65,536 rows, so a column of 16-bit values fits 32 bits;
        // the running total along the row (for the largest boxes) takes 64.
        thread_local std::vector<uint32_t> columnSums;
        thread_local std::vector<uint64_t> runningTotal;
        thread_local std::vector<ExactDivisor> divisors;
        columnSums.resize(static_cast<size_t>(inWidth));
        runningTotal.resize(static_cast<size_t>(inWidth) + 1);
        divisors.resize(widths.size());
        uint32_t *const sum = columnSums.data();
        uint64_t *const total = runningTotal.data();
        for (int y = band.start; y < band.end; y++)
        {
            const Box ry = rows[size_t(y)];
            std::fill(sum, sum + inWidth, 0u);
            for (int r = ry.first; r <= ry.last; r++)
            {
                const unsigned short *const row = in + size_t(r) * size_t(inWidth);
                if (table)
                    for (int c = 0; c < inWidth; c++)
                        sum[c] += table[row[c]];
                else
                    for (int c = 0; c < inWidth; c++)
                        sum[c] += row[c];
            }
            const uint64_t height = uint64_t(ry.last - ry.first + 1);
            const uint64_t rounding = table ? 0 : 1;
            unsigned short *const o = out + size_t(y) * size_t(outWidth);
            if (fast)
            {
                // Each box adds its column sums: under 65,536 values of 16 bits, within 32 bits.
                for (size_t i = 0; i < widths.size(); i++)
                    divisors[i].Set(uint64_t(widths[i]) * height);
                const ExactDivisor *const divisor = divisors.data();
                for (int x = 0; x < outWidth; x++)
                {
                    const Box cx = colBoxes[x];
                    const ExactDivisor &d = divisor[widthIndex[x]];
                    uint32_t s = 0;
                    for (int c = cx.first; c <= cx.last; c++)
                        s += sum[c];
                    o[x] = static_cast<unsigned short>(d.Divide(s + rounding * (d.n / 2)));
                }
                continue;
            }
            uint64_t running = 0;
            total[0] = 0;
            for (int c = 0; c < inWidth; c++)
                total[c + 1] = running += sum[c];
            for (int x = 0; x < outWidth; x++)
            {
                const Box cx = colBoxes[x];
                const uint64_t n = uint64_t(cx.last - cx.first + 1) * height;
                o[x] = static_cast<unsigned short>((total[cx.last + 1] - total[cx.first] + rounding * (n / 2)) / n);
            }
        }
    });
}

} // namespace

bool ShownSmaller(const usImage &frame, const DisplayScale &ds)
{
    return ds.resized && ds.width > 0 && ds.height > 0 && ds.width <= frame.Size.GetWidth() &&
           ds.height <= frame.Size.GetHeight() && frame.Pixels;
}

bool ReduceFrameForDisplay(const usImage &frame, const DisplayScale &ds, int blevel, int wlevel, double power,
                           DisplayScratch &scratch, const unsigned char **table)
{
    const int w = frame.Size.GetWidth(), h = frame.Size.GetHeight();
    if (!ShownSmaller(frame, ds))
        return false;
    usImage &averaged = scratch.averaged;
    if (averaged.Init(ds.width, ds.height))
        return false;
    // The linear stretch commutes with the mean (but for clipping at white, where a bright
    // pixel only gains), so the 16-bit frame is averaged first and only the small image is
    // stretched. A gamma curve does not: averaging first would dim single bright pixels under
    // a gamma above 1 and lift the sky under one below, so there the stretched frame is averaged.
    const bool linear = power == 1.0 || blevel >= wlevel;
    const unsigned char *lut = usImage::DisplayTable(blevel, wlevel, power);
    BoxAverage(frame.Pixels, w, h, linear ? nullptr : lut, ds.width, ds.height, averaged.Pixels);
    *table = linear ? lut : nullptr;
    return true;
}

void RenderFrameForDisplay(const usImage &frame, const DisplayScale &ds, int blevel, int wlevel, double power,
                           DisplayScratch &scratch, wxImage **img)
{
    const unsigned char *table = nullptr;
    if (ShownSmaller(frame, ds))
    {
        // Without memory for the reduced frame the last picture stays.
        if (!ReduceFrameForDisplay(frame, ds, blevel, wlevel, power, scratch, &table))
            return;
        const usImage &averaged = scratch.averaged;
        unsigned char *o = usImage::ImageOfSize(img, ds.width, ds.height).GetData();
        const unsigned short *in = averaged.Pixels;
        for (int i = 0; i < averaged.NPixels; i++, o += 3)
            o[0] = o[1] = o[2] = table ? table[in[i]] : static_cast<unsigned char>(in[i]);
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
    if (!m_displayDirty && window == m_displayPicture.GetSize() && gamma == m_displayGamma && m_displayPicture.IsOk())
        return;
    m_displayDirty = false;
    m_displayGamma = gamma;

    const bool haveFrame = m_pCurrentImage->Pixels && m_pCurrentImage->NPixels > 0;
    // The frame's size is the size its rendering would have; with no frame, the last picture
    // is fitted again.
    const wxSize shownBefore = DisplayedSize();
    int w = haveFrame ? m_pCurrentImage->Size.GetWidth() : shownBefore.GetWidth();
    int h = haveFrame ? m_pCurrentImage->Size.GetHeight() : shownBefore.GetHeight();
    DisplayScale ds = ComputeDisplayScale(w, h, window.GetWidth(), window.GetHeight(), m_scaleImage, m_scaleFactor);
    m_scaleFactor = ds.scale;
    if (ds.resized)
        Debug.AddLine("Resizing image to %d,%d", ds.width, ds.height);
    const bool haveWindow = window.GetWidth() > 0 && window.GetHeight() > 0;
    const int blevel = m_pCurrentImage->FiltMin, wlevel = m_pCurrentImage->FiltMax;

    // A frame shown smaller goes from its reduced values straight into the picture; the
    // displayed image is made from the picture only when something asks for it.
    const unsigned char *table = nullptr;
    if (haveFrame && haveWindow && ShownSmaller(*m_pCurrentImage, ds))
    {
        if (!ReduceFrameForDisplay(*m_pCurrentImage, ds, blevel, wlevel, gamma, m_displayScratch, &table))
            return;
        const usImage &reduced = m_displayScratch.averaged;
        m_displayPicture.SetGrey(reduced.Pixels, table, ds.width, ds.height, window);
        m_displayedSize = wxSize(ds.width, ds.height);
        m_displayedImageStale = true;
        return;
    }

    // The displayed image is brought up to date first: a rendering that cannot be had keeps it,
    // and with no frame it is what is fitted again.
    wxImage *displayed = DisplayedImage();
    if (haveFrame)
        RenderFrameForDisplay(*m_pCurrentImage, ds, blevel, wlevel, gamma, m_displayScratch, &m_displayedImage);
    else if (ds.resized && ds.width > 0 && ds.height > 0)
        displayed->Rescale(ds.width, ds.height, wxIMAGE_QUALITY_HIGH);

    if (!haveWindow)
        return;

    // The frame at the top left of a black window-sized picture, cropped where larger.
    m_displayPicture.Set(*m_displayedImage, window);
}

wxSize Guider::DisplayedSize() const
{
    return m_displayedImageStale ? m_displayedSize : m_displayedImage->GetSize();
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

    if (!m_displayPicture.IsOk())
        return true;
    m_displayPicture.Paint(dc);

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
    const int w = DisplayedSize().GetWidth();
    const int h = DisplayedSize().GetHeight();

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
    if (m_displayedImageStale)
    {
        *m_displayedImage = m_displayPicture.Region(m_displayedSize);
        m_displayedImageStale = false;
    }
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

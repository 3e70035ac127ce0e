/*
 * Measures a star's brightness in a small pixel box and paints one of its three profiles as a
 * graph, beside a magnified piece of the displayed image. UpdateData passes an image to
 * StarProfile::Update, which refills the box and the profiles; OnPaint later collects the guider's
 * state and gives both to PaintStarProfile. The two halves of the picture therefore have different
 * sources: the graph shows the last image passed in, the magnified view what the guider reports at
 * the moment of painting.
 */
#include "frame/star_profile.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/image.h>

#include "core/usimage.h"
#include "frame/canvas.h"
#include "frame/myframe.h"
#include "guiding/guider.h"

namespace {

const int REGION = 30; // pixels of the displayed image magnified

// Shifts the 21-pixel box inwards at an edge instead of cutting it. With extent 100 and centre 95
// the origin 85 is beyond 78, so the box covers 78 to 98. Below an extent of 22 the origin is 0
// and the box may stick out, which Update handles.
int BoxOrigin(int centre, int extent)
{
    int origin = centre - 10;
    if (origin < 0)
        return 0;
    // Never reaches the image's last column or row.
    if (origin > extent - 22)
        origin = std::max(0, extent - 22);
    return origin;
}

// The 30 x 30 region of `image` at (x, y), black where it lies outside the image.
wxImage Region(const wxImage &image, int x, int y)
{
    wxImage region(REGION, REGION, true);
    wxRect want(x, y, REGION, REGION);
    // GetSubImage needs a rectangle wholly inside the image, so the wanted square is cut first;
    // pasting at the difference of the origins keeps the pixels at their true offsets.
    wxRect have = want.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    if (!have.IsEmpty())
        region.Paste(image.GetSubImage(have), have.x - x, have.y - y);
    return region;
}

} // namespace

void StarProfile::Update(const usImage &image, double x, double y)
{
    int cx = int(std::floor(x + 0.5)), cy = int(std::floor(y + 0.5));
    int width = image.Size.GetWidth(), height = image.Size.GetHeight();
    left = BoxOrigin(cx, width);
    top = BoxOrigin(cy, height);
    std::fill(colSums, colSums + BOX, 0);
    std::fill(rowSums, rowSums + BOX, 0);
    for (int i = 0; i < BOX; ++i)
    {
        for (int j = 0; j < BOX; ++j)
        {
            int px = left + j, py = top + i;
            uint16_t v = (image.Pixels && px < width && py < height) ? image.Pixels[py * width + px] : 0;
            box[i * BOX + j] = v;
            colSums[j] += v;
            rowSums[i] += v;
        }
    }
    // Row 10 is the star's own row only while the box is centred on it; where BoxOrigin has
    // shifted the box at an edge, it is just the box's middle row.
    std::copy(box + 10 * BOX, box + 11 * BOX, midRow);
}

double ProfileWidth(const int p[StarProfile::BOX])
{
    int lo = *std::min_element(p, p + StarProfile::BOX);
    int hi = *std::max_element(p, p + StarProfile::BOX);
    if (lo >= hi)
        return 0.0;
    int m = lo + (hi - lo) / 2;
    int rising = 0, falling = 0;
    for (int k = 1; k < StarProfile::BOX; ++k)
    {
        // A step lying flat on the half level counts as a rise, so a recorded fall is strictly
        // downward and its span, used as a divisor below, is not zero. Later crossings overwrite
        // earlier ones.
        bool up = p[k - 1] <= m && m <= p[k];
        if (up)
            rising = k;
        else if (p[k - 1] >= m && m >= p[k])
            falling = k;
    }
    // A star cut off at the box's edge has no width, nor has a faint one whose noise crosses
    // the half level rising again after its last fall.
    if (rising == 0 || falling < rising)
        return 0.0;
    // The last rise may be such a flat step with a span of 0, hence the test before dividing.
    int riseSpan = p[rising] - p[rising - 1];
    double riseFrac = riseSpan != 0 ? double(p[rising] - m) / riseSpan : 0.0;
    double fallFrac = double(p[falling - 1] - m) / double(p[falling - 1] - p[falling]);
    return (falling - fallFrac) - (rising - riseFrac);
}

void PaintStarProfile(Canvas &canvas, const StarProfile &profile, int mode, int w, int h,
                      const ProfileGuiderView &guider)
{
    canvas.Clear(wxColour(10, 30, 30));
    if (!guider.active)
        return;

    static const char *const names[] = {wxTRANSLATE("Mid row"), wxTRANSLATE("Avg row"), wxTRANSLATE("Avg col")};
    const int *p = profile.Profile(mode);
    int lo = *std::min_element(p, p + StarProfile::BOX);
    int hi = *std::max_element(p, p + StarProfile::BOX);
    double width = 0.0;
    if (lo < hi && h > 30)
    {
        // Brightness per screen pixel: the lowest entry lands at h - 25 and the highest at 5,
        // leaving room for the text below.
        float v = float(hi - lo) / float(h - 30);
        if (v == 0.0f)
            v = 1.0f;
        // Whole pixels between neighbouring entries, 20 gaps in the left half: w = 215 gives (100
        // - 5) / 20 = 4.
        int d = ((w - 15) / 2 - 5) / 20;
        wxPoint points[StarProfile::BOX];
        for (int j = 0; j < StarProfile::BOX; ++j)
            points[j] = wxPoint(5 + j * d, int((h - 25) - (p[j] - lo) / v));
        width = ProfileWidth(p);
        canvas.SetPen(wxColour(255, 0, 0), 1, wxPENSTYLE_SOLID);
        canvas.DrawLines(StarProfile::BOX, points);
    }

    canvas.SetTextForeground(wxColour(255, 0, 0));
    canvas.SetFont(0);
    wxString name = wxGetTranslation(names[mode]);
    canvas.DrawText(name, 5, h - 20);
    // Past the mode name in whatever font the desktop gives, never on top of it; in a narrow
    // pane, where it would run under the magnified view, on the line above.
    if (width != 0.0)
    {
        wxString fwhm = wxString::Format(_("FWHM: %.2f"), width);
        wxSize nameSize = canvas.GetTextExtent(name);
        int x = std::max(50, 5 + nameSize.x + 8);
        if (x + canvas.GetTextExtent(fwhm).x > (w - 15) / 2)
            canvas.DrawText(fwhm, 5, h - 22 - nameSize.y);
        else
            canvas.DrawText(fwhm, x, h - 20);
    }

    // Without a valid lock position there is nothing to centre the view on.
    if (!guider.displayed || !guider.displayed->IsOk() || !guider.lock.IsValid())
        return;
    // The square view starts where the graph's half ends. For w = 215 and h = 105, a is 100 and S
    // is min(110, 100) = 100.
    int a = (w - 15) / 2;
    int S = std::min(w - a - 5, h - 5);
    if (S <= 0)
        return;
    int t = S / 2;
    double s = guider.scale;
    // The lock position is in unscaled coordinates, so it is scaled to the displayed image before
    // the region is centred on it.
    int rx = int(std::floor(guider.lock.X * s + 0.5)) - REGION / 2;
    int ry = int(std::floor(guider.lock.Y * s + 0.5)) - REGION / 2;
    wxImage region = Region(*guider.displayed, rx, ry);
    canvas.DrawImage(region.Scale(S, S, wxIMAGE_QUALITY_HIGH), a, 0);

    canvas.SetPen(wxColour(0, 200, 0), 1, wxPENSTYLE_DOT);
    canvas.DrawLine(a, t, a + S, t);
    canvas.DrawLine(a + t, 0, a + t, S);

    if (!guider.current.IsValid())
        return;
    // The star's distance from the lock is magnified like the region: 3 displayed pixels to the
    // right with S = 100 puts the cross 10 pixels right of the centre, plus the fixed 1.
    double sx = a + t - (guider.lock.X * s - guider.current.X * s) * S / 30.0 + 1;
    double sy = t - (guider.lock.Y * s - guider.current.Y * s) * S / 30.0 + 1;
    // Further left the cross would be centred on the graph.
    if (sx >= a)
    {
        canvas.SetPen(*wxRED_PEN);
        canvas.DrawLine(int(sx - 3), int(sy), int(sx + 3), int(sy));
        canvas.DrawLine(int(sx), int(sy - 3), int(sx), int(sy + 3));
    }
}

ProfileWindow::ProfileWindow(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE, _("Profile")),
      m_profile(new StarProfile), m_mode(0), m_visible(false)
{
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ProfileWindow::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ProfileWindow::OnLeftButtonDown, this);
}

ProfileWindow::~ProfileWindow()
{
    delete m_profile;
}

void ProfileWindow::UpdateData(const usImage *image, float x, float y)
{
    if (!m_profile || !image)
        return;
    // The profile is kept up to date while the pane is hidden, so SetState needs only a repaint to
    // show current data.
    m_profile->Update(*image, x, y);
    if (m_visible)
        Refresh();
}

void ProfileWindow::SetState(bool shown)
{
    m_visible = shown;
    if (shown)
        Refresh();
}

void ProfileWindow::OnLeftButtonDown(wxMouseEvent &evt)
{
    m_mode = (m_mode + 1) % 3;
    Refresh();
    evt.Skip();
}

void ProfileWindow::OnPaint(wxPaintEvent &)
{
    wxAutoBufferedPaintDC dc(this);
    DcCanvas canvas(dc);
    ProfileGuiderView view;
    Guider *guider = pFrame ? pFrame->pGuider : nullptr;
    if (guider && guider->GetState() != STATE_UNINITIALIZED)
    {
        // Without a usable guider the view keeps its inactive default and the painter stops after
        // clearing.
        view.active = true;
        view.displayed = guider->DisplayedImage();
        view.scale = guider->ScaleFactor();
        view.lock = guider->LockPosition();
        view.current = guider->CurrentPosition();
    }
    wxSize size = GetClientSize();
    PaintStarProfile(canvas, *m_profile, m_mode, size.x, size.y, view);
}

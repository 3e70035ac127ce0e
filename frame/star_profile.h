// The star profile: the guide star's brightness across a 21 x 21 box with its width at half
// maximum, beside a magnified view of the star's surroundings at the lock position.
#pragma once

#include <cstdint>

#include <wx/window.h>

#include "core/point.h"

class Canvas;
class usImage;
class wxImage;

// The box around the star and its three profiles, apart from the window.
struct StarProfile
{
    static const int BOX = 21;
    uint16_t box[BOX * BOX] = {};
    int colSums[BOX] = {}; // "Avg row": across the star
    int rowSums[BOX] = {}; // "Avg col": down the star
    int midRow[BOX] = {};  // "Mid row"
    int left = 0, top = 0; // box origin in the image

    // Copies the box around (x, y) out of the image; pixels outside a small image read 0.
    void Update(const usImage &image, double x, double y);
    const int *Profile(int mode) const { return mode == 1 ? colSums : mode == 2 ? rowSums : midRow; }
};

// The width at half maximum of a 21-entry profile as this window measures it, in pixels;
// 0 when the profile is flat, a half-level crossing is missing or the last fall comes before
// the last rise.
double ProfileWidth(const int p[StarProfile::BOX]);

// What the painter needs of the guider.
struct ProfileGuiderView
{
    bool active = false; // a frame with a guider that is not uninitialised
    const wxImage *displayed = nullptr;
    double scale = 1.0;
    Point lock;
    Point current;
};

void PaintStarProfile(Canvas &canvas, const StarProfile &profile, int mode, int w, int h,
                      const ProfileGuiderView &guider);

class ProfileWindow : public wxWindow
{
public:
    explicit ProfileWindow(wxWindow *parent);
    ~ProfileWindow() override;

    void UpdateData(const usImage *image, float x, float y);
    void SetState(bool shown);
    bool IsShownPane() const { return m_visible; }

    const StarProfile &Profile() const { return *m_profile; }
    int Mode() const { return m_mode; }

private:
    void OnPaint(wxPaintEvent &evt);
    void OnLeftButtonDown(wxMouseEvent &evt);

    StarProfile *m_profile;
    int m_mode;
    bool m_visible;
};

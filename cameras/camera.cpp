#include "cameras/camera.h"

GuideCamera::GuideCamera() : FullSize(0, 0), Connected(false)
{
}

GuideCamera::~GuideCamera() = default;

bool GuideCamera::HasNonGuiCapture()
{
    return false;
}

bool GuideCamera::Capture(int duration, usImage &img, bool recon)
{
    return Capture(duration, img, wxRect(0, 0, 0, 0), recon);
}

// The calibration step worked out from the optics and the mount: the pulse that moves the star
// 25 pixels in the wanted number of steps at the given declination.
#pragma once

// Image scale in arc-seconds per pixel and the step in ms (a multiple of 50, never more than a
// sixth of the leg time). Focal length in mm, pixel size in microns, guide speed as a multiple
// of the sidereal rate, declination in degrees. The inputs must be positive (the declination
// aside); the callers check them.
void CalculateStepSize(int focalLengthMm, double pixelSizeUm, double guideSpeed, int steps, double declinationDeg,
                       double *imageScale, int *stepMs);

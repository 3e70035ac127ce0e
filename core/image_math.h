// Pixel-level operations on frames: noise filters, dark subtraction, the large median for
// master darks, the square-pixel stretch, small median selectors, and two numeric routines of the algorithms.
#pragma once

#include <wx/gdicmn.h>

class usImage;

bool Mean2x2(usImage &img);
// True when its working frame could not be allocated (the frame is then unchanged).
bool Median3x3(usImage &img);
// The median of each pixel's 3x3 neighbourhood clipped to `region` (which is clipped to the
// frame), written to the region of `dst`; both arrays are frame-sized.
void Median3x3Region(unsigned short *dst, const unsigned short *src, const wxSize &size, const wxRect &region);
// Smallest and largest value of a width x height block whose rows are `stride` values apart,
// and of its 3x3 median, in one pass and without keeping the filtered block. The block must not
// be empty.
void BlockStats(const unsigned short *src, int stride, int width, int height, int *min, int *max, int *fmin,
                int *fmax);
// Subtracts the dark from the frame over its subframe (the whole frame without one), lifted
// by the most negative difference and limited to 0..65535. True, changing nothing, when
// either is empty or their sizes differ.
bool Subtract(usImage &light, const usImage &dark);
// Half widths 0..127 (the histogram counters are 16 bits); true on failure.
bool MedianFilter(usImage &dst, const usImage &src, int halfWidth);
bool ResampleToSquarePixels(usImage &img, float pixelWidth, float pixelHeight);

unsigned short Median5(const unsigned short v[5]);
unsigned short Median6(const unsigned short v[6]);
unsigned short Median8(const unsigned short v[8]);
unsigned short Median9(const unsigned short v[9]);

// Slope of the least-squares line through (i, y[i-1]) for i = 1..n; 0 for fewer than 2 values.
float LeastSquaresSlope(const double *y, int n);
int CompareDoubles(const void *a, const void *b);

/*
 * Adds one 8-bit frame pixel by pixel into a 16-bit accumulator.
 */
#include "cameras/webcam_stack.h"

#include <algorithm>

uint64_t StackGreyFrame(unsigned short *dst, size_t dstPixels, const unsigned char *src, size_t srcPixels)
{
    if (!dst || !src)
        return 0;
    size_t n = std::min(dstPixels, srcPixels);
    uint64_t total = 0;
    for (size_t i = 0; i < n; i++)
    {
        // For example, 65500 + 100 is stored as 65535, while the total still grows by 100.
        unsigned int sum = static_cast<unsigned int>(dst[i]) + src[i];
        dst[i] = static_cast<unsigned short>(std::min(sum, 65535u));
        total += src[i];
    }
    return total;
}

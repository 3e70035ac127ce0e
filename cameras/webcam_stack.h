// Stacking grey video frames into a 16-bit guide image: a video device has no exposure time,
// so an exposure adds up the frames that arrive during it.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds the 8-bit pixels of a frame, in row order, to the first pixels of `dst`, saturating at
// 65535 so a long stack of bright frames cannot wrap a star back to black. Never writes past
// `dstPixels`, whatever the frame's size. Returns the total of the frame's bytes that were added.
uint64_t StackGreyFrame(unsigned short *dst, size_t dstPixels, const unsigned char *src, size_t srcPixels);

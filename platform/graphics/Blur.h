// Our blur for shadows (cairo has none): three box-blur passes each way over
// an 8-bit alpha plane, which approximates a Gaussian of the given standard
// deviation to within a few percent.
#pragma once

#include <cstdint>

namespace platform {

// Blurs `height` rows of `width` bytes, `stride` bytes apart, in place.
// A sigma below 0.5 changes nothing.
void blurAlphaPlane(std::uint8_t* data, int width, int height, int stride, double sigma);

// The margin (in pixels) a blur of this sigma spreads an edge by.
int blurMargin(double sigma);

}  // namespace platform

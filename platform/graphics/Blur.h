// Our blur for shadows (cairo has none): three box-blur passes each way over
// an 8-bit alpha plane, which approximates a Gaussian of the given standard
// deviation to within a few percent. Only the part of the plane the shape
// (its non-zero samples) can spread to is blurred.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// A rectangle of a plane's samples: columns x0 up to x1, rows y0 up to y1.
struct PixelBounds {
  int x0, y0, x1, y1;
  bool operator==(const PixelBounds&) const = default;
};

// Blurs `height` rows of `width` bytes, `stride` bytes apart, in place.
// A sigma below 0.5 changes nothing. Answers a rectangle outside which every
// sample is 0 (none when all are).
std::optional<PixelBounds> blurAlphaPlane(std::uint8_t* data, int width, int height, int stride,
                                          double sigma);

// The smallest rectangle holding every non-zero sample; none when all are 0.
std::optional<PixelBounds> nonZeroBounds(const std::uint8_t* data, int width, int height,
                                         int stride);

// The margin (in pixels) a blur of this sigma spreads an edge by.
int blurMargin(double sigma);

// The radii of the three box passes that make a blur of this sigma.
std::array<int, 3> blurBoxRadii(double sigma);

}  // namespace platform

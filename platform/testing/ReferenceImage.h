// Drawing checks against small reference images: a rendering passes when
// every pixel is close enough to the reference's (each channel within a
// tolerance, on a 0…255 scale) except for a small share of pixels, so that a
// broken drawing fails while anti-aliasing noise does not. References live in
// tests/data/reference/; with TARNWELL_UPDATE_REFERENCE_IMAGES=1 in the
// environment a check writes the rendering as the new reference and passes
// (look at it before committing it).
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/BitmapImageRep.h"

namespace platform::testing {

struct ReferenceImageTolerance {
  int channel = 24;                  // the largest difference of one channel
  double differingFraction = 0.005;  // the share of pixels allowed beyond it
};

// The folder of the reference images.
std::filesystem::path referenceImageFolder();

// Compares `rendering` with the reference <name>.png. On failure the
// rendering is saved beside the test output (TARNWELL_TEST_OUTPUT or the
// temp folder) as <name>-actual.png, named in the message.
::testing::AssertionResult matchesReferenceImage(const BitmapImageRep& rendering,
                                                 const std::string& name,
                                                 ReferenceImageTolerance tolerance = {});

}  // namespace platform::testing

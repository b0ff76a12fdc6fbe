// Drawing checks against small reference pictures kept with the tests
// (tests/data/reference/*.png), with a tolerance, so that a broken drawing
// fails a test and not only a person looking at it.
//
// TARNWELL_UPDATE_REFERENCE_IMAGES=1 in the environment writes the picture
// as the new reference instead (look at it before committing it). A picture
// that does not match is written beside the test output
// ($TARNWELL_TEST_OUTPUT, else the temp folder) as <name>-actual.png.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graphics/BitmapImageRep.h"

namespace platform::testing {

struct ReferenceImageTolerance {
  // A pixel differs when one of its channels differs by more (0…255).
  int channelDelta = 24;
  // The share of the pixels that may differ.
  double differingShare = 0.01;
};

::testing::AssertionResult matchesReferenceImage(const BitmapImageRep& actual,
                                                 const std::filesystem::path& reference,
                                                 ReferenceImageTolerance tolerance = {});

}  // namespace platform::testing

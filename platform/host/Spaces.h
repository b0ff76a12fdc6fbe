// The simulated desktop's Spaces: the desktops first, then one Space per
// full-screen application window, in the order they were made. One Space is
// current; switching moves one Space left or right and stops at either end
// (there is no wrap-around). Every switch is recorded while tests record.
//
// By default three desktops, the first one current. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Space {
  enum class Kind { Desktop, FullScreen };
  std::uint64_t spaceID = 0;
  Kind kind = Kind::Desktop;
  // The application whose full-screen window fills the Space; 0 for desktops.
  std::int32_t ownerProcessIdentifier = 0;
  friend bool operator==(const Space&, const Space&) = default;
};

struct SpaceSwitch {
  std::uint64_t fromSpaceID = 0;
  std::uint64_t toSpaceID = 0;
  friend bool operator==(const SpaceSwitch&, const SpaceSwitch&) = default;
};

class Spaces {
 public:
  static std::vector<Space> spaces();
  static Space currentSpace();
  static std::size_t currentSpaceIndex();

  // Fewer than one desktop is refused (answers false). The current Space
  // stays current when it survives, otherwise the last remaining desktop
  // becomes current (not recorded as a switch).
  static bool setDesktopCount(std::size_t count);
  // Appends a full-screen Space for the application and answers its id.
  static std::uint64_t addFullScreenSpace(std::int32_t ownerProcessIdentifier);
  // False for desktops and unknown ids. When it was current, the Space to
  // its left becomes current.
  static bool removeFullScreenSpace(std::uint64_t spaceID);

  // One Space to the left or right; false (nothing recorded) at the end.
  static bool switchToPreviousSpace();
  static bool switchToNextSpace();
  // False for an index past the end; switching to the current Space does
  // nothing and answers true.
  static bool switchToSpaceAtIndex(std::size_t index);

  // Test-only.

  // What reached it, kept only while recording is on (platform/core/Recording.h).
  static std::vector<SpaceSwitch> recordedSwitchesForTesting();
  static void clearRecordedSwitchesForTesting();

  // Back to three desktops, the first current, nothing recorded. Runs
  // before every test.
  static void resetForTesting();
};

}  // namespace platform

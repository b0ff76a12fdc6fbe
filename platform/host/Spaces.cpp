/*
 * Holds the ordered list of Spaces, the index of the current one and a log of switches in one
 * locked state, built with its defaults on first use. The public switching calls go through one
 * function that checks the index, logs the move and notes a screen change. Edits to the list
 * itself bypass that function, so they log no switch and must keep the index valid themselves.
 */
#include "platform/host/Spaces.h"

#include <algorithm>
#include <mutex>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/ScreenChanges.h"

namespace platform {
namespace {

constexpr std::size_t kDefaultDesktopCount = 3;

struct SpacesState {
  std::vector<Space> spaces;
  std::size_t current = 0;
  // Goes up with each Space made and is not reused after a removal, so an old id cannot come to
  // name a newer Space; only a return to the defaults starts again at 1.
  std::uint64_t nextID = 1;
  RecordLog<SpaceSwitch> switches;

  void setDefaults() {
    spaces.clear();
    nextID = 1;
    for (std::size_t i = 0; i < kDefaultDesktopCount; ++i)
      spaces.push_back(Space{nextID++, Space::Kind::Desktop, 0});
    current = 0;
    switches.clear();
  }

  std::size_t desktopCount() const {
    return std::size_t(std::count_if(spaces.begin(), spaces.end(), [](const Space& s) {
      return s.kind == Space::Kind::Desktop;
    }));
  }

  bool switchTo(std::size_t index) {
    if (index >= spaces.size()) return false;
    if (index == current) return true;
    // Logged before `current` moves, since the old index is still needed to name the Space being
    // left.
    switches.add(SpaceSwitch{spaces[current].spaceID, spaces[index].spaceID});
    current = index;
    ScreenChanges::note();
    return true;
  }
};

LockedState<SpacesState>& spacesState() {
  static NoDestructor<LockedState<SpacesState>> s([] {
    SpacesState d;
    d.setDefaults();
    return d;
  }());
  static const ResetRegistration reset(ResetStage::Host, &Spaces::resetForTesting);
  return *s;
}

}  // namespace

std::vector<Space> Spaces::spaces() {
  auto [s, lock] = spacesState().lock();
  return s.spaces;
}

Space Spaces::currentSpace() {
  auto [s, lock] = spacesState().lock();
  return s.spaces[s.current];
}

std::size_t Spaces::currentSpaceIndex() {
  auto [s, lock] = spacesState().lock();
  return s.current;
}

bool Spaces::setDesktopCount(std::size_t count) {
  if (count < 1) return false;
  ScreenChanges::note();
  auto [s, lock] = spacesState().lock();
  // The id is kept rather than the index, because full-screen Spaces shift when desktops are added
  // or dropped before them. From desktops 1, 2, 3 and full-screen 4 (current), a count of 5 gives
  // 1, 2, 3, 5, 6, 4, and the current index goes from 3 to 5.
  const std::uint64_t currentID = s.spaces[s.current].spaceID;
  std::vector<Space> desktops;
  std::vector<Space> fullScreen;
  for (const Space& space : s.spaces)
    (space.kind == Space::Kind::Desktop ? desktops : fullScreen).push_back(space);
  desktops.resize(std::min(desktops.size(), count));
  while (desktops.size() < count) desktops.push_back(Space{s.nextID++, Space::Kind::Desktop, 0});
  s.spaces = std::move(desktops);
  s.spaces.insert(s.spaces.end(), fullScreen.begin(), fullScreen.end());
  const auto it = std::find_if(s.spaces.begin(), s.spaces.end(),
                               [&](const Space& x) { return x.spaceID == currentID; });
  // Only a dropped desktop can be missing here, as the full-screen Spaces are all put back; `count
  // - 1` is then the last desktop.
  s.current = it != s.spaces.end() ? std::size_t(it - s.spaces.begin()) : count - 1;
  return true;
}

std::uint64_t Spaces::addFullScreenSpace(std::int32_t ownerProcessIdentifier) {
  ScreenChanges::note();
  auto [s, lock] = spacesState().lock();
  const std::uint64_t id = s.nextID++;
  s.spaces.push_back(Space{id, Space::Kind::FullScreen, ownerProcessIdentifier});
  return id;
}

bool Spaces::removeFullScreenSpace(std::uint64_t spaceID) {
  ScreenChanges::note();
  auto [s, lock] = spacesState().lock();
  const auto it = std::find_if(s.spaces.begin(), s.spaces.end(), [&](const Space& x) {
    return x.spaceID == spaceID && x.kind == Space::Kind::FullScreen;
  });
  if (it == s.spaces.end()) return false;
  const std::size_t index = std::size_t(it - s.spaces.begin());
  s.spaces.erase(it);
  // Keeps the same Space current when one to its left goes: with current 4, removing index 3
  // leaves 3. Removing the current Space itself lands on its left neighbour.
  if (s.current >= index && s.current > 0) --s.current;
  return true;
}

bool Spaces::switchToPreviousSpace() {
  auto [s, lock] = spacesState().lock();
  return s.current > 0 && s.switchTo(s.current - 1);
}

bool Spaces::switchToNextSpace() {
  auto [s, lock] = spacesState().lock();
  return s.current + 1 < s.spaces.size() && s.switchTo(s.current + 1);
}

bool Spaces::switchToSpaceAtIndex(std::size_t index) {
  auto [s, lock] = spacesState().lock();
  return s.switchTo(index);
}

std::vector<SpaceSwitch> Spaces::recordedSwitchesForTesting() {
  auto [s, lock] = spacesState().lock();
  return s.switches.entries();
}

void Spaces::clearRecordedSwitchesForTesting() {
  auto [s, lock] = spacesState().lock();
  s.switches.clear();
}

void Spaces::resetForTesting() {
  auto [s, lock] = spacesState().lock();
  s.setDefaults();
}

}  // namespace platform

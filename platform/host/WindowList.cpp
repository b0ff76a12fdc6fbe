/*
 * Keeps the windows of the simulated desktop in one locked vector whose order records the stacking
 * within each layer. Calls that add, change or remove entries note a screen change before they
 * take the lock, the reset aside. Queries first settle the Mission Control modes and read the
 * current Space, then take the lock and work out what is on screen from each entry's shown flag
 * and Space. Numbers come from one count shared by added and reserved windows.
 */
#include "platform/host/WindowList.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/ScreenChanges.h"
#include "platform/host/Spaces.h"

namespace platform {
namespace {

struct Entry {
  std::uint32_t windowNumber = 0;
  WindowDescription description;
};

struct WindowListState {
  // In the order added.
  std::vector<Entry> windows;
  // The next candidate; after a reset it can be a number still reserved, which takeNumber() steps
  // over.
  std::uint32_t nextNumber = 1;
  // Numbers of windows that exist beyond a reset (their owners' objects).
  std::set<std::uint32_t> reserved;

  // Leaves the reserved set alone, because the objects holding those numbers outlive the reset and
  // may register again under them.
  void setDefaults() {
    windows.clear();
    nextNumber = 1;
  }

  // Needs the list's lock. With 1 and 2 reserved and the count back at 1 after a reset, the next
  // window gets 3 and the count moves to 4.
  std::uint32_t takeNumber() {
    while (reserved.contains(nextNumber)) ++nextNumber;
    return nextNumber++;
  }

  // The pointer leads into the vector, so it is good only under the lock and until an entry is
  // added, moved or removed.
  Entry* find(std::uint32_t windowNumber) {
    for (Entry& entry : windows)
      if (entry.windowNumber == windowNumber) return &entry;
    return nullptr;
  }
};

LockedState<WindowListState>& windowListState() {
  static NoDestructor<LockedState<WindowListState>> s;
  static const ResetRegistration reset(ResetStage::Host, &WindowList::resetForTesting);
  return *s;
}

WindowInfo infoFor(const Entry& entry, std::uint64_t currentSpaceID) {
  const WindowDescription& d = entry.description;
  // A window without a Space counts as being on the current one. A shown window on Space 7 is off
  // screen while Space 3 is current.
  const bool onCurrentSpace = !d.spaceID || *d.spaceID == currentSpaceID;
  return WindowInfo{entry.windowNumber, d.ownerProcessIdentifier, d.ownerName, d.name, d.layer,
                    d.bounds,           d.shown && onCurrentSpace};
}

}  // namespace

std::uint32_t WindowList::addWindow(WindowDescription description) {
  ScreenChanges::note();
  auto [s, lock] = windowListState().lock();
  const std::uint32_t number = s.takeNumber();
  s.windows.push_back(Entry{number, std::move(description)});
  return number;
}

std::uint32_t WindowList::reserveWindowNumber() {
  auto [s, lock] = windowListState().lock();
  const std::uint32_t number = s.takeNumber();
  // No entry is made yet, so the window stays out of the list until setWindow() brings it to the
  // front.
  s.reserved.insert(number);
  return number;
}

void WindowList::releaseWindowNumber(std::uint32_t windowNumber) {
  ScreenChanges::note();
  auto [s, lock] = windowListState().lock();
  // The count has already passed this number, so it is handed out again only once a reset has
  // restarted the count.
  s.reserved.erase(windowNumber);
  std::erase_if(s.windows, [&](const Entry& e) { return e.windowNumber == windowNumber; });
}

void WindowList::setWindow(std::uint32_t windowNumber, WindowDescription description,
                           bool toFront) {
  ScreenChanges::note();
  auto [s, lock] = windowListState().lock();
  auto it = std::find_if(s.windows.begin(), s.windows.end(),
                         [&](const Entry& e) { return e.windowNumber == windowNumber; });
  if (it == s.windows.end()) {
    // Only ordering front registers: an entry a reset took stays away.
    if (toFront) s.windows.push_back(Entry{windowNumber, std::move(description)});
    return;
  }
  // Without toFront the entry keeps its place. With it the entry goes to the end of the whole
  // vector, whatever its layer: A in [A, B, C] gives [B, C, A]. The queries compare layers
  // themselves, so this cannot lift it above a higher layer.
  it->description = std::move(description);
  // Later entries of a layer lie in front of earlier ones.
  if (toFront) std::rotate(it, it + 1, s.windows.end());
}

bool WindowList::removeWindow(std::uint32_t windowNumber) {
  ScreenChanges::note();
  auto [s, lock] = windowListState().lock();
  return std::erase_if(s.windows, [&](const Entry& e) { return e.windowNumber == windowNumber; }) >
         0;
}

bool WindowList::setWindowShown(std::uint32_t windowNumber, bool shown) {
  // Noted before the lookup, so a call that finds no such window notes a change as well.
  ScreenChanges::note();
  auto [s, lock] = windowListState().lock();
  Entry* entry = s.find(windowNumber);
  if (!entry) return false;
  entry->description.shown = shown;
  return true;
}

std::size_t WindowList::removeWindowsOfProcess(std::int32_t ownerProcessIdentifier) {
  ScreenChanges::note();
  auto [s, lock] = windowListState().lock();
  return std::erase_if(s.windows, [&](const Entry& e) {
    return e.description.ownerProcessIdentifier == ownerProcessIdentifier;
  });
}

std::vector<WindowInfo> WindowList::copyWindowInfo(WindowListOption option) {
  // Modes that have left take their windows away first. The current Space is
  // read before taking the list's lock: no two pieces hold each other's locks.
  MissionControlModes::settle();
  const std::uint64_t currentSpaceID = Spaces::currentSpace().spaceID;
  std::vector<WindowInfo> infos;
  {
    auto [s, lock] = windowListState().lock();
    infos.reserve(s.windows.size());
    // Walked from the back to get the newest first. A on layer 0, B on layer 3 and C on layer 0,
    // added in that order, are collected as C, B, A and sorted to B, C, A.
    for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it) {
      WindowInfo info = infoFor(*it, currentSpaceID);
      if (option == WindowListOption::OnScreenOnly && !info.onScreen) continue;
      infos.push_back(std::move(info));
    }
  }
  // Newest first already; a stable sort by layer keeps that within a layer.
  std::stable_sort(infos.begin(), infos.end(),
                   [](const WindowInfo& a, const WindowInfo& b) { return a.layer > b.layer; });
  return infos;
}

std::optional<WindowInfo> WindowList::windowInfo(std::uint32_t windowNumber) {
  MissionControlModes::settle();
  const std::uint64_t currentSpaceID = Spaces::currentSpace().spaceID;
  auto [s, lock] = windowListState().lock();
  const Entry* entry = s.find(windowNumber);
  if (!entry) return std::nullopt;
  return infoFor(*entry, currentSpaceID);
}

std::optional<std::int32_t> WindowList::ownerOfWindowAtPoint(Point global) {
  MissionControlModes::settle();
  const std::uint64_t currentSpaceID = Spaces::currentSpace().spaceID;
  auto [s, lock] = windowListState().lock();
  // Points into the vector, so the owner is read from it while the lock is still held.
  const WindowDescription* front = nullptr;
  // Later windows of a layer lie in front of earlier ones.
  for (const Entry& entry : s.windows) {
    const WindowDescription& d = entry.description;
    const Rect& b = d.bounds;
    if (!d.shown || (d.spaceID && *d.spaceID != currentSpaceID)) continue;
    // Half-open bounds: a window at x 0 with width 100 holds 0 but not 100, so two windows side by
    // side never both claim the shared edge. An empty rectangle holds no point.
    if (global.x < b.origin.x || global.x >= b.origin.x + b.size.width || global.y < b.origin.y ||
        global.y >= b.origin.y + b.size.height)
      continue;
    // With >= a later entry wins a tie, which matches the order copyWindowInfo() gives. For layers
    // 0, 3, 3, 0 the third entry is the front one.
    if (!front || d.layer >= front->layer) front = &d;
  }
  if (!front) return std::nullopt;
  return front->ownerProcessIdentifier;
}

void WindowList::resetForTesting() {
  auto [s, lock] = windowListState().lock();
  s.setDefaults();
}

}  // namespace platform

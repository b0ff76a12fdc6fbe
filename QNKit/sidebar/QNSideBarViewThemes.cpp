// The four built-in colour themes of the sidebar. Elements: 0 profile disc,
// 1 profile ring, 2 icon tint and title, 3 divider line, 4 new-point dot,
// 5 count fill, 6 count text, 7-9 unread, 10 rounded highlight, 11 flat
// highlight bar; above 11 none.
#include <memory>

#include "QNKit/sidebar/QNSideBarView.h"
#include "QNKit/theme/QNTheme.h"

namespace {

using ColorPtr = std::shared_ptr<const platform::Color>;

ColorPtr accent(QNThemeUIState state) {
  return QNTheme::sharedTheme()->systemActiveColorForUIState(state, 1);
}

ColorPtr grey(QNThemeUIState state) {
  return QNTheme::sharedTheme()->systemInactiveColorForUIState(state, 1);
}

// The sidebar marks the selected item pressed and the pressed one selected;
// the accent colours want them the other way round.
QNThemeUIState swappedState(QNThemeUIState state) {
  // Pressed is tested first, so a state with both bits comes out as selected alone. Bits other
  // than these two pass through unchanged.
  if (state & QNThemeUIStatePressed) {
    return (state & ~QNThemeUIStatePressed) | QNThemeUIStateSelected;
  }
  if (state & QNThemeUIStateSelected) {
    return (state & ~QNThemeUIStateSelected) | QNThemeUIStatePressed;
  }
  return state;
}

ColorPtr white(double white, double alpha = 1) {
  return platform::Color::calibratedWhite(white, alpha);
}

// What every theme answers alike; none for the elements a theme decides.
ColorPtr commonElement(std::uint64_t element) {
  switch (element) {
    case 0:
      return white(0.9);
    case 1:
    case 4:
      // Asks for the selected accent whatever state the item is in, so the ring and the dot do not
      // change with a press or a selection.
      return accent(QNThemeUIStateSelected);
    case 5:
      return platform::Color::calibratedRGB(1, 0, 0);
    case 6:
    case 7:
      return platform::Color::whiteColor();
    case 8:
      return white(1, 0.5);
    case 9:
      return platform::Color::blackColor();
    default:
      return nullptr;
  }
}

ColorPtr defaultTint(QNThemeUIState state, bool active) {
  return active ? accent(swappedState(state)) : grey(state);
}

ColorPtr darkTint(QNThemeUIState state) {
  // The order matters when both bits are set: selected wins and gives 0.4. As the sidebar passes
  // selected for the item under the mouse button, a held item dims to 0.4, the selection shows at
  // 1.0 and the rest at 0.5.
  if (state & QNThemeUIStateSelected) return white(0.4);
  if (state & QNThemeUIStatePressed) return white(1.0);
  return white(0.5);
}

ColorPtr darkLabeledHighlight(QNThemeUIState state, bool active) {
  return active ? accent(swappedState(state)) : grey(state);
}

QNSideBarColorTheme makeTheme(QNSideBarColorThemeBlock block) {
  return std::make_shared<const QNSideBarColorThemeBlock>(std::move(block));
}

// The two themes differ in element 10 alone, a quarter-opaque white for the default theme and a
// quarter-opaque black for the light one. The value is captured by copy because the theme outlives
// this call.
QNSideBarColorTheme defaultOrLightTheme(double highlightWhite) {
  return makeTheme(
      [highlightWhite](std::uint64_t element, QNThemeUIState state, bool active) -> ColorPtr {
        switch (element) {
          case 2:
            return defaultTint(state, active);
          case 3:
            return grey(state);
          case 10:
            return white(highlightWhite, 0.25);
          case 11:
            return accent(state);
          default:
            return commonElement(element);
        }
      });
}

}  // namespace

QNSideBarColorTheme QNSideBarView::defaultTheme() { return defaultOrLightTheme(1.0); }

QNSideBarColorTheme QNSideBarView::lightTheme() { return defaultOrLightTheme(0.0); }

QNSideBarColorTheme QNSideBarView::darkTheme() {
  // Leaves the active flag unused, so this theme gives the same colours whether or not the caller
  // passes active.
  return makeTheme([](std::uint64_t element, QNThemeUIState state, bool) -> ColorPtr {
    switch (element) {
      case 2:
      case 11:
        return darkTint(state);
      case 3:
        return white(0.7);
      case 10:
        return white(1.0, 0.25);
      default:
        return commonElement(element);
    }
  });
}

QNSideBarColorTheme QNSideBarView::darkLabeledSideBarTheme() {
  return makeTheme([](std::uint64_t element, QNThemeUIState state, bool active) -> ColorPtr {
    switch (element) {
      case 2:
        // Full white needs both an active view and a marked item. A selected item in an inactive
        // view falls back to the three-quarter white of unmarked items.
        if (active && (state & (QNThemeUIStateSelected | QNThemeUIStatePressed))) {
          return platform::Color::whiteColor();
        }
        return white(1.0, 0.75);
      case 3:
        return grey(state);
      case 10:
      case 11:
        return darkLabeledHighlight(state, active);
      default:
        return commonElement(element);
    }
  });
}

std::shared_ptr<const platform::Color> QNSideBarView::themeColorForElement(std::uint64_t element,
                                                                           QNThemeUIState state,
                                                                           bool active) const {
  // Covers both a missing theme and a theme holding an empty block. Null is also the answer for an
  // element the theme has no colour for, so callers have to expect it.
  if (!colorTheme_ || !*colorTheme_) return nullptr;
  return (*colorTheme_)(element, state, active);
}

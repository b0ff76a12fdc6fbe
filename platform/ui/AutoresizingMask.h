// Autoresizing masks ("springs and struts"): which of a view's margins and
// size follow its superview's size. One rule serves both the direct resizing
// of subviews and the constraints the layout engine makes from a mask.
#pragma once

namespace platform {

inline constexpr unsigned kViewNotSizable = 0;
inline constexpr unsigned kViewMinXMargin = 1;
inline constexpr unsigned kViewWidthSizable = 2;
inline constexpr unsigned kViewMaxXMargin = 4;
inline constexpr unsigned kViewMinYMargin = 8;
inline constexpr unsigned kViewHeightSizable = 16;
inline constexpr unsigned kViewMaxYMargin = 32;

// Along one axis a view splits its superview's extent into the margin on the
// low side, its size and the margin on the high side. When the extent grows
// by d, the low margin grows by d × `lowShare` and the size by d × `sizeShare`.
struct AutoresizingShares {
  double lowShare = 0;
  double sizeShare = 0;
};

// The flexible parts share a change in proportion to their lengths (equally
// when they are all zero long); with none flexible the high margin takes it,
// so the view keeps its origin and size.
inline AutoresizingShares autoresizingShares(double low, double size, double high, bool lowFlexible,
                                             bool sizeFlexible, bool highFlexible) {
  if (!lowFlexible && !sizeFlexible) return {};
  double total = (lowFlexible ? low : 0) + (sizeFlexible ? size : 0) + (highFlexible ? high : 0);
  if (total > 0) {
    return {lowFlexible ? low / total : 0, sizeFlexible ? size / total : 0};
  }
  double parts = (lowFlexible ? 1 : 0) + (sizeFlexible ? 1 : 0) + (highFlexible ? 1 : 0);
  return {lowFlexible ? 1 / parts : 0, sizeFlexible ? 1 / parts : 0};
}

}  // namespace platform

// Badges: small marks a sidebar places on its items (a dot for something
// new, a pill with a count). Each badge kind is an entry of one process-wide
// registry: a type identifier, a placement code the sidebar reads, and a
// render callback that sizes the badge and draws it into the badge's own
// layer. Two kinds are registered on first use: "newPoint" and "itemCount".
//
// A badge caches its size from the first request; a change of its count
// drops that size, so a pill that grows from 9 to 10 is placed with its new
// width. A badge of a built-in kind also keeps its last drawing: the sidebar
// asks every shown badge to draw on every change, and only a new count,
// state, scale or colour theme changes what the built-in kinds draw.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/core/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Layer.h"

class QNSideBarBadge;
class QNSideBarItem;
class QNSideBarView;

QN_KIT_EXPORT extern const char* const kQNSideBarBadgeTypeNewPoint;   // "newPoint"
QN_KIT_EXPORT extern const char* const kQNSideBarBadgeTypeItemCount;  // "itemCount"

// Answers the badge's size; with `sizeOnly` false it also sets the badge
// layer's contents and contents scale.
using QNSideBarBadgeRenderBlock =
    std::function<platform::Size(QNSideBarBadge& badge, QNSideBarView* view, QNSideBarItem* item,
                                 QNThemeUIState state, bool sizeOnly, double scalingFactor)>;

class QN_KIT_EXPORT QNSideBarBadge : public platform::Object {
 public:
  QNSideBarBadge();

  // Adds or replaces the kind; nothing without an identifier or a callback.
  static void registerBadgeWithTypeIdentifier(std::string_view identifier, std::uint64_t location,
                                              QNSideBarBadgeRenderBlock renderBlock);
  static void unregisterBadgeWithTypeIdentifier(std::string_view identifier);
  // A new badge of the kind; null for an unknown kind.
  static std::shared_ptr<QNSideBarBadge> badgeWithTypeIdentifier(std::string_view identifier,
                                                                 std::int64_t count);

  // Empty: no kind.
  const std::string& typeIdentifier() const { return typeIdentifier_; }
  void setTypeIdentifier(std::string identifier) { typeIdentifier_ = std::move(identifier); }
  // 0 leading edge, 1 trailing edge, 2 corner of the icon (the sidebar places it).
  std::uint64_t location() const { return location_; }
  void setLocation(std::uint64_t location) { location_ = location; }
  std::int64_t count() const { return count_; }
  // A new count drops the cached size.
  void setCount(std::int64_t count);
  const QNSideBarBadgeRenderBlock& renderBlock() const { return renderBlock_; }
  void setRenderBlock(QNSideBarBadgeRenderBlock block) {
    renderBlock_ = std::move(block);
    drawn_ = {};
  }
  platform::Size cachedSize() const { return cachedSize_; }
  const std::shared_ptr<platform::Layer>& layer() const { return layer_; }
  bool summaryBadge() const { return summaryBadge_; }
  void setSummaryBadge(bool summary) { summaryBadge_ = summary; }
  // Stored for callers only.
  bool removeOnSelection() const { return removeOnSelection_; }
  void setRemoveOnSelection(bool remove) { removeOnSelection_ = remove; }

  // The cached size, else the callback's size-only answer (cached); (0, 0)
  // without a callback.
  platform::Size sizeForView(QNSideBarView* view, QNSideBarItem* item, double scalingFactor);
  // Draws into the layer; (1, 1) without a callback.
  platform::Size prepareLayerContentsForState(QNThemeUIState state, QNSideBarView* view,
                                              QNSideBarItem* item, double scalingFactor);

  // Same kind, location, count, callback and summary flag; a new layer, no
  // cached size.
  std::shared_ptr<Object> copy() const override;
  std::shared_ptr<QNSideBarBadge> copyBadge() const;

 private:
  // What the layer shows, as a built-in kind drew it last.
  struct DrawnLook {
    bool valid = false;
    std::int64_t count = 0;
    QNThemeUIState state = 0;
    double scale = 0;
    bool withView = false;
    std::weak_ptr<const void> colorTheme;
    platform::Size size;
  };
  // Whether the layer already shows what the built-in kind would draw now.
  bool showsDrawing(const DrawnLook& look) const;

  std::string typeIdentifier_;
  std::uint64_t location_ = 0;
  std::int64_t count_ = 0;
  QNSideBarBadgeRenderBlock renderBlock_;
  platform::Size cachedSize_;
  std::shared_ptr<platform::Layer> layer_;
  bool summaryBadge_ = false;
  bool removeOnSelection_ = false;
  DrawnLook drawn_;
};

using QNSideBarBadges = std::vector<std::shared_ptr<QNSideBarBadge>>;

// The delegate of the layers whose contents items and badges set
// themselves: a redisplay (a new contents scale asks for one) keeps them
// instead of drawing the layer afresh.
std::shared_ptr<platform::LayerDelegate> QNSideBarContentsKeeper();

// Whether a cache filled with colour theme `cached` still holds for `theme`
// (compared by identity; a theme that has gone matches nothing but none).
bool QNSideBarIsSameColorTheme(const std::weak_ptr<const void>& cached,
                               const std::shared_ptr<const void>& theme);

/*
 * Keeps a registry of badge kinds and produces badges that draw themselves into a layer of their
 * own. A badge copies what it needs from its registered kind, so later changes to the registry
 * leave existing badges alone. The kind's render block does two jobs: asked for the size only, it
 * measures; otherwise it also draws. sizeForView() caches the measurement until the count changes,
 * and prepareLayerContentsForState() skips drawing when a built-in kind would repeat the picture
 * already in the layer.
 */
#include "QNKit/sidebar/QNSideBarBadge.h"

#include <cstdio>
#include <map>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/NoDestructor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"

const char* const kQNSideBarBadgeTypeNewPoint = "newPoint";
const char* const kQNSideBarBadgeTypeItemCount = "itemCount";

namespace {

using platform::Size;

// One registered badge kind.
struct BadgeKind {
  std::string typeIdentifier;
  std::uint64_t location = 0;
  QNSideBarBadgeRenderBlock renderBlock;
};

using BadgeRegistry = std::map<std::string, BadgeKind, std::less<>>;

std::shared_ptr<const platform::Color> badgeColor(QNSideBarView* view, std::uint64_t element,
                                                  QNThemeUIState state) {
  return view ? view->themeColorForElement(element, state, true) : nullptr;
}

// The image and the scale it was drawn for are set together: with centre gravity the layer does
// not stretch the image, so the scale decides how large it appears.
void setBadgeContents(QNSideBarBadge& badge, std::shared_ptr<platform::Image> image, double scale) {
  badge.layer()->setContents(platform::Value(std::move(image)));
  badge.layer()->setContentsScale(scale);
}

Size renderNewPoint(QNSideBarBadge& badge, QNSideBarView* view, QNSideBarItem*,
                    QNThemeUIState state, bool sizeOnly, double scale) {
  const Size size{6, 6};
  if (sizeOnly) return size;
  auto fill = badgeColor(view, 4, state);
  setBadgeContents(badge,
                   QNImageTools::imageWithSize(size, scale,
                                               [&](const platform::Rect& r) {
                                                 if (fill) fill->setFill();
                                                 platform::BezierPath::oval(r)->fill();
                                               }),
                   scale);
  return size;
}

Size renderItemCount(QNSideBarBadge& badge, QNSideBarView* view, QNSideBarItem*,
                     QNThemeUIState state, bool sizeOnly, double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(badge.count()));
  const auto attributes = QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Mini, false, badgeColor(view, 6, state), nullptr);
  const Size t = platform::StringDrawing::sizeWithAttributes(text, attributes);
  const double height = t.height + 8;
  // A short count gives a circle, a long one a pill.
  const double padding = t.width < height ? (height - t.width) / 2 : 4;
  // With text 12 high the badge is 20 high. Text 6 wide gets a padding of (20 - 6) / 2 = 7 and a
  // width of 20, a circle; text 30 wide gets 4 on each side and a width of 38.
  const Size size{t.width + 2 * padding, height};
  if (sizeOnly) return size;
  auto fill = badgeColor(view, 5, state);
  auto stroke = badgeColor(view, 6, state);
  setBadgeContents(badge,
                   QNImageTools::imageWithSize(
                       size, scale,
                       [&](const platform::Rect& r) {
                         if (fill) fill->setFill();
                         if (stroke) stroke->setStroke();
                         platform::BezierPath::roundedRect(r, height / 2, height / 2)->fill();
                         platform::StringDrawing::drawAtPoint(text, {padding, 4}, attributes);
                       }),
                   scale);
  return size;
}

// Claims the display operation and does nothing in it, so that a display pass leaves the image set
// by the renderer in place.
class ContentsKeeper : public platform::LayerDelegate {
 public:
  bool respondsToLayerOperation(platform::LayerDelegateOperation operation) const override {
    return operation == platform::LayerDelegateOperation::DisplayLayer;
  }
  void displayLayer(platform::Layer&) override {}
};

BadgeRegistry& badgeRegistry() {
  // Built on first use with the two built-in kinds already in it, so lookups need no setup call.
  static platform::NoDestructor<BadgeRegistry> registry([] {
    BadgeRegistry kinds;
    kinds[kQNSideBarBadgeTypeNewPoint] = {kQNSideBarBadgeTypeNewPoint, 1, renderNewPoint};
    kinds[kQNSideBarBadgeTypeItemCount] = {kQNSideBarBadgeTypeItemCount, 2, renderItemCount};
    return kinds;
  }());
  return *registry;
}

}  // namespace

std::shared_ptr<platform::LayerDelegate> QNSideBarContentsKeeper() {
  static platform::NoDestructor<std::shared_ptr<platform::LayerDelegate>> keeper(
      std::make_shared<ContentsKeeper>());
  return *keeper;
}

QNSideBarBadge::QNSideBarBadge() : layer_(platform::Layer::layer()) {
  layer_->setContentsGravity(platform::kLayerGravityCenter);
  layer_->setDelegate(QNSideBarContentsKeeper());
}

void QNSideBarBadge::registerBadgeWithTypeIdentifier(std::string_view identifier,
                                                     std::uint64_t location,
                                                     QNSideBarBadgeRenderBlock renderBlock) {
  if (identifier.empty() || !renderBlock) return;
  // An identifier already present is replaced, a built-in one too; new badges of that kind are
  // then drawn on every prepare call, because the redraw check goes by the function and not by the
  // identifier.
  badgeRegistry()[std::string(identifier)] = {std::string(identifier), location,
                                              std::move(renderBlock)};
}

void QNSideBarBadge::unregisterBadgeWithTypeIdentifier(std::string_view identifier) {
  auto& registry = badgeRegistry();
  if (auto it = registry.find(identifier); it != registry.end()) registry.erase(it);
}

std::shared_ptr<QNSideBarBadge> QNSideBarBadge::badgeWithTypeIdentifier(std::string_view identifier,
                                                                        std::int64_t count) {
  const auto& registry = badgeRegistry();
  auto it = registry.find(identifier);
  if (it == registry.end()) return nullptr;
  auto badge = std::make_shared<QNSideBarBadge>();
  badge->location_ = it->second.location;
  badge->typeIdentifier_ = it->second.typeIdentifier;
  badge->renderBlock_ = it->second.renderBlock;
  badge->count_ = count;
  return badge;
}

void QNSideBarBadge::setCount(std::int64_t count) {
  // Only the size is dropped: the drawn look carries its own count, so the next prepare call sees
  // the difference and draws again.
  if (count != count_) cachedSize_ = {};
  count_ = count;
}

Size QNSideBarBadge::sizeForView(QNSideBarView* view, QNSideBarItem* item, double scalingFactor) {
  // A zero size means not measured yet, so a block that answers zero is asked again on the next
  // call.
  if (cachedSize_.width != 0 || cachedSize_.height != 0) return cachedSize_;
  if (!renderBlock_) return {};
  const QNThemeUIState state = view ? view->sideBarViewUIState() : QNThemeUIStateNormal;
  cachedSize_ = renderBlock_(*this, view, item, state, true, scalingFactor);
  return cachedSize_;
}

// Compares by ownership, not address: the weak pointer keeps its control block in being, so a new
// theme allocated where an old one stood is not taken for it. With no current theme only an empty
// cached pointer matches; an expired one differs, because its picture was drawn with a theme.
bool QNSideBarIsSameColorTheme(const std::weak_ptr<const void>& cached,
                               const std::shared_ptr<const void>& theme) {
  if (!theme)
    return cached.expired() && !cached.owner_before(std::weak_ptr<const void>{}) &&
           !std::weak_ptr<const void>{}.owner_before(cached);
  return !cached.owner_before(theme) && !theme.owner_before(cached) && !cached.expired();
}

bool QNSideBarBadge::showsDrawing(const DrawnLook& look) const {
  // The contents test catches a layer whose image has been cleared: the look would still match,
  // but nothing would be shown.
  return drawn_.valid && drawn_.count == look.count && drawn_.state == look.state &&
         drawn_.scale == look.scale && drawn_.withView == look.withView &&
         QNSideBarIsSameColorTheme(drawn_.colorTheme, look.colorTheme.lock()) &&
         !layer_->contents().isNone();
}

Size QNSideBarBadge::prepareLayerContentsForState(QNThemeUIState state, QNSideBarView* view,
                                                  QNSideBarItem* item, double scalingFactor) {
  if (layer_->contentsScale() != scalingFactor) layer_->setContentsScale(scalingFactor);
  if (!renderBlock_) return {1, 1};
  // Only the built-in kinds are known to draw from these inputs alone.
  const auto* function = renderBlock_.target<Size (*)(
      QNSideBarBadge&, QNSideBarView*, QNSideBarItem*, QNThemeUIState, bool, double)>();
  // target() gives null unless the block holds a plain function of exactly this signature, so a
  // lambda is never taken for a built-in kind and is run every time.
  const bool builtIn = function && (*function == &renderItemCount || *function == &renderNewPoint);
  if (!builtIn) return renderBlock_(*this, view, item, state, false, scalingFactor);
  DrawnLook look{true, count_, state, scalingFactor, view != nullptr, {}, {}};
  if (view) look.colorTheme = view->colorTheme();
  if (showsDrawing(look)) return drawn_.size;
  look.size = renderBlock_(*this, view, item, state, false, scalingFactor);
  // Recorded only after drawing, because the look describes what the layer now holds.
  drawn_ = std::move(look);
  return drawn_.size;
}

std::shared_ptr<platform::Object> QNSideBarBadge::copy() const { return copyBadge(); }

std::shared_ptr<QNSideBarBadge> QNSideBarBadge::copyBadge() const {
  // The constructor gives the copy a layer of its own. The cached size and drawn look are left
  // out, since they belong to the original; the copy measures and draws afresh.
  auto badge = std::make_shared<QNSideBarBadge>();
  badge->typeIdentifier_ = typeIdentifier_;
  badge->location_ = location_;
  badge->count_ = count_;
  badge->renderBlock_ = renderBlock_;
  badge->summaryBadge_ = summaryBadge_;
  return badge;
}

/*
 * Paints one stripe and supplies the numbers the stack lays it out by. The stack reads the height
 * limits and the visible flag, then sets the frame; drawRect takes the title height, indent and
 * text attributes back from the stack, so an item paints only while it is a direct subview of one.
 * Y runs upwards here: the title band lies at the top of the bounds, the divider at the bottom.
 */
#include "QNKit/lists/QNStripeStackItem.h"

#include <algorithm>
#include <cmath>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "QNKit/lists/QNStripeStackNoticeView.h"
#include "QNKit/lists/QNStripeStackView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

namespace {
// Taller than any stripe can need: the width an item may grow to.
constexpr double kUnlimitedWidth = 65535;
}  // namespace

// Built on the first call and shared afterwards; the constructor calls this so that the class
// exists before an item can be observed.
const std::shared_ptr<platform::Class>& QNStripeStackItem::runtimeClass() {
  using I = QNStripeStackItem;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<I>("QNStripeStackItem", platform::Class::root())
          .property("visible", "TB,N", &I::visible, &I::setVisible, false)
          .commit();
  return cls;
}

QNStripeStackItem::QNStripeStackItem() : View(platform::makeRect(0, 0, 1, 1)) { runtimeClass(); }

QNStripeStackItem::~QNStripeStackItem() {
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, false);
}

std::shared_ptr<QNStripeStackItem> QNStripeStackItem::initWithTitle(
    std::optional<std::string> title, std::optional<std::string> identifier,
    std::shared_ptr<platform::View> view, bool visible, CalculateVisibilityBlock block) {
  auto item = std::make_shared<QNStripeStackItem>();
  // An empty string still counts as a title and gives a blank band; only an absent one leaves the
  // band out.
  item->showTitle_ = title.has_value();
  item->title_ = std::move(title);
  item->itemIdentifier_ = std::move(identifier);
  item->setView(std::move(view));
  item->visible_ = visible;
  item->visibilityBlock_ = std::move(block);
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*item, true);
  return item;
}

void QNStripeStackItem::setView(std::shared_ptr<platform::View> view) {
  view_ = std::move(view);
  // Read once: a later resize of the view leaves the limits as they are. A plain 200 by 80 view
  // gives a minimum of 200 by 80 and a maximum height of 80, so the stack adds no spare room until
  // setMaximumSize raises it; no view gives zero heights.
  const platform::Size size = view_ ? view_->bounds().size : platform::Size{};
  minimumSize_ = size;
  maximumSize_ = {kUnlimitedWidth, size.height};
}

double QNStripeStackItem::minimumHeightForWidth(double width) const {
  // Wrapped text needs more height in a narrower column, so the stored minimum does not serve for
  // a notice.
  if (auto* notice = dynamic_cast<QNStripeStackNoticeView*>(view_.get())) {
    return notice->heightForWidth(width);
  }
  return minimumSize_.height;
}

void QNStripeStackItem::setVisible(bool visible) {
  // Announced even when unchanged: the stack compares old and new itself.
  platform::KeyValueChangeScope scope(*this, "visible");
  visible_ = visible;
}

void QNStripeStackItem::recalculateVisibilityForStackView(QNStripeStackView* stackView) {
  if (!visibilityBlock_) return;
  const bool answer = visibilityBlock_(stackView, *this);
  if (answer != visible_) setVisible(answer);
}

namespace {

void drawBackground(const platform::Gradient* gradient, const platform::Rect& rect,
                    QNThemeUIState state) {
  // Gradient first, as it covers the whole rect and would hide the divider. drawRect calls this
  // for body and band, so a titled stripe has a line under each.
  if (gradient) gradient->drawInRect(rect, 90);
  auto divider = QNTheme::sharedTheme()->highlightDividerColorForUIState(state);
  auto context = platform::GraphicsContext::currentContext();
  if (!divider || !context) return;
  context->setFillColor(*divider);
  context->fillRect(platform::makeRect(rect.origin.x, rect.origin.y, rect.size.width, 1));
}

}  // namespace

void QNStripeStackItem::drawSectionHeaderBackgroundInRect(const platform::Rect& rect,
                                                          QNThemeUIState state) {
  drawBackground(QNTheme::sharedTheme()->sectionHeaderGradientForUIState(state).get(), rect, state);
}

void QNStripeStackItem::drawSectionBodyBackgroundInRect(const platform::Rect& rect,
                                                        QNThemeUIState state) {
  drawBackground(QNTheme::sharedTheme()->sectionBodyBackgroundGradientForUIState(state).get(), rect,
                 state);
}

void QNStripeStackItem::drawRect(const platform::Rect& dirtyRect) {
  auto* stack = dynamic_cast<QNStripeStackView*>(superview());
  if (!stack) return;
  const platform::Rect b = bounds();
  const double t = showTitle_ ? stack->titleHeight() : 0;
  const QNThemeUIState state = QNViewTools::themeUIState(*this);
  // With a height of 111 and a band of 30, the body covers 0 to 81 and the band 81 to 111.
  drawSectionBodyBackgroundInRect(
      platform::makeRect(b.origin.x, b.origin.y, b.size.width, b.size.height - t), state);
  if (!showTitle_) return;
  const platform::Rect header =
      platform::makeRect(b.origin.x, b.origin.y + b.size.height - t, b.size.width, t);
  drawSectionHeaderBackgroundInRect(header, state);
  const std::string text = title_.value_or("");
  const platform::Value attributes = stack->textAttributes();
  const platform::Size size = platform::StringDrawing::sizeWithAttributes(text, attributes);
  const double indent = stack->titleIndent();
  // A 17-point text in a 30-point band starts floor(6.5) = 6 points above the band's bottom edge.
  const double y = header.origin.y + std::floor(static_cast<float>((t - size.height) * 0.5));
  const double width = std::min(header.size.width - 2 * indent, size.width);
  platform::StringDrawing::drawInRect(
      text, platform::makeRect(header.origin.x + indent, y, width, size.height), attributes);
}

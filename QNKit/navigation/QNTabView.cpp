/*
 * Runs layout, drawing and hit testing through one enumeration of the tabs, so a tab skipped for
 * lack of room can be neither seen nor clicked. The selection is kept twice, as an index and as an
 * item; setting either updates the other, and noCrossSetting_ stops the call from coming back. A
 * change of item runs the delegate's will calls, then the exchange of content, then the did calls.
 * While the tab view shows the content itself, it observes the selected item and follows changes
 * of its view.
 */
#include "QNKit/navigation/QNTabView.h"

#include <algorithm>
#include <cmath>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kUnderlineHeight = 2;
constexpr double kHighlightRadius = 3;
constexpr double kPressedShade = 0.1;
// Its address is the observing context that marks this class's own registrations; the value is not
// read.
const int kObservedItemViewContext = 0;

platform::Value withColor(platform::Value attributes,
                          std::shared_ptr<const platform::Color> color) {
  auto dictionary = attributes.asDictionary();
  dictionary[platform::Value(platform::kForegroundColorAttributeName)] =
      platform::Value(std::const_pointer_cast<platform::Color>(std::move(color)));
  return platform::Value(std::move(dictionary));
}

}  // namespace

QNTabView::QNTabView(platform::Rect frame) : View(frame) {
  setControlSize(platform::ControlSize::Regular);
}

QNTabView::~QNTabView() {
  if (redrawsOnKeyChange_) QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, false);
  // The item can outlive the tab view, so its flag is cleared and the observer removed; otherwise
  // it would go on reporting to a view that is gone. sharedObserver is no use here, since
  // shared_from_this has no owner left.
  if (selected_) selected_->setIsSelectedItem(false);
  if (observed_)
    platform::KeyValueObserving::removeObserver(*observed_, this, kQNTabViewItemViewKey);
}

std::shared_ptr<platform::KeyValueObserver> QNTabView::sharedObserver() {
  // View and KeyValueObserver are separate bases, so the pointer goes down to QNTabView first and
  // then converts to the observer, with the same ownership.
  return std::static_pointer_cast<QNTabView>(
      std::static_pointer_cast<platform::View>(shared_from_this()));
}

void QNTabView::viewDidMoveToWindow() {
  View::viewDidMoveToWindow();
  // Registered once the view has an owner to reach.
  if (!redrawsOnKeyChange_) {
    QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, true);
    redrawsOnKeyChange_ = true;
  }
}

void QNTabView::viewDidMoveToSuperview() {
  if (superview() && !wantsLayer()) setWantsLayer(true);
}

// --- Sizes and layout ---------------------------------------------------------

void QNTabView::setControlSize(platform::ControlSize size) {
  controlSize_ = size;
  const double fontSize = platform::Font::systemFontSizeForControlSize(size);
  auto paragraph = std::make_shared<platform::ParagraphStyle>(
      platform::LineBreakMode::TruncatingTail, platform::TextAlignment::Natural);
  auto color = platform::Color::calibratedWhite(0.1, 1);
  auto attributes = [&](std::shared_ptr<platform::Font> font) {
    return platform::Value::dictionary(
        {{platform::Value(platform::kFontAttributeName), platform::Value(font)},
         {platform::Value(platform::kParagraphStyleAttributeName), platform::Value(paragraph)},
         {platform::Value(platform::kForegroundColorAttributeName), platform::Value(color)}});
  };
  itemTextAttributes_ = attributes(platform::Font::systemFontOfSize(fontSize));
  selectedItemTextAttributes_ = attributes(platform::Font::boldSystemFontOfSize(fontSize));
  // Replaces a height given to setRowHeight earlier. A font size of 13 gives 32.5, floored to 32.
  rowHeight_ = platform::floorf32(2.5 * fontSize);
}

const platform::Value& QNTabView::textAttributesForItem(const QNTabViewItem*, bool selected) const {
  return selected ? selectedItemTextAttributes_ : itemTextAttributes_;
}

platform::Size QNTabView::sizeOfItem(const QNTabViewItem& item) const {
  const std::string title = item.title();
  // Measured in the bold attributes whether or not the tab is selected, so it keeps its width when
  // the selection moves. A title 41.3 wide with padding 5 gives 51.3, rounded up to 52; an empty
  // title leaves just the padding, 10.
  const double titleWidth =
      title.empty()
          ? 0
          : platform::StringDrawing::sizeWithAttributes(title, selectedItemTextAttributes_).width;
  return {std::ceil(2 * itemPadding_ + titleWidth), std::floor(rowHeight_)};
}

platform::Rect QNTabView::tabRectForViewRect(const platform::Rect& rect) const {
  return {rect.origin, {rect.size.width, rowHeight_}};
}

platform::Rect QNTabView::itemRectForViewRect(const platform::Rect& rect) const {
  return {{rect.origin.x, rect.origin.y + rowHeight_},
          {rect.size.width, rect.size.height - rowHeight_}};
}

std::vector<platform::Size> QNTabView::itemSizes(double& total) const {
  std::vector<platform::Size> sizes;
  sizes.reserve(items_.size());
  total = 0;
  for (const auto& item : items_) {
    sizes.push_back(sizeOfItem(*item));
    // The first tab adds no spacing: three tabs 50 wide with spacing 4 total 158.
    total += sizes.back().width + (sizes.size() > 1 ? itemSpacing_ : 0);
  }
  return sizes;
}

void QNTabView::enumerateItemsWithBlock(const ItemBlock& block) const {
  const platform::Rect strip = tabRectForViewRect(bounds());
  double total = 0;
  const std::vector<platform::Size> sizes = itemSizes(total);
  // A total of 158 in a strip 300 wide puts the first tab at 71; a total that fills or exceeds the
  // strip starts at 0.
  double x = total < strip.size.width ? platform::floorf32((strip.size.width - total) / 2) : 0;
  const auto count = static_cast<std::int64_t>(items_.size());
  for (std::int64_t index = 0; index < count; ++index) {
    const auto& item = items_[static_cast<std::size_t>(index)];
    const platform::Size size = sizes[static_cast<std::size_t>(index)];
    // A tab that does not fit is skipped; a later narrower one may fit.
    if (x + size.width > strip.size.width) continue;
    const platform::Rect rect{
        {strip.origin.x + x,
         strip.origin.y + platform::floorf32((strip.size.height - size.height) / 2)},
        size};
    bool flag = false;
    block(item, rect, index, count, index == selectedIndex_, flag);
    if (!flag) x += size.width + itemSpacing_;
  }
}

platform::Size QNTabView::intrinsicContentSize() const {
  double width = 0;
  itemSizes(width);
  return {width, rowHeight_};
}

// --- Items and selection --------------------------------------------------------

void QNTabView::setItems(Items items) {
  const std::string previous = selected_ ? selected_->identifier() : std::string();
  items_ = std::move(items);
  invalidateIntrinsicContentSize();
  auto has = [this](const std::string& identifier) {
    return !identifier.empty() && std::any_of(items_.begin(), items_.end(), [&](const auto& item) {
      return item->identifier() == identifier;
    });
  };
  // The choice falls to the preferred identifier, then the previous one, then the same index, then
  // the first tab. An empty identifier does not count as a match, so unnamed tabs are matched by
  // index.
  if (has(preferredIdentifier_)) {
    selectTabItemWithIdentifier(preferredIdentifier_);
  } else if (has(previous)) {
    selectTabItemWithIdentifier(previous);
  } else if (selectedIndex_ >= 0 && selectedIndex_ < static_cast<std::int64_t>(items_.size())) {
    // The same index again: its item may be another one now.
    const std::int64_t index = selectedIndex_;
    selectedIndex_ = -1;
    setSelectedIndex(index);
  } else {
    setSelectedIndex(0);
  }
}

void QNTabView::setSelectedIndex(std::int64_t index) {
  // An index out of range changes nothing; while there are no items, that is every index.
  if (index < 0 || index >= static_cast<std::int64_t>(items_.size())) return;
  selectedIndex_ = index;
  // With the flag up, setSelectedTabViewItem is already at work and just needs the index stored.
  // Otherwise the flag is raised for the call below, so that method does not come back here and
  // the strip is redrawn once, at the end.
  if (noCrossSetting_) return;
  noCrossSetting_ = true;
  setSelectedTabViewItem(items_[static_cast<std::size_t>(index)]);
  noCrossSetting_ = false;
  redrawStrip();
}

void QNTabView::setSelectedTabViewItem(const std::shared_ptr<QNTabViewItem>& item) {
  // Held locally because selected_ is replaced before the did calls, which still need the old
  // item. The delegate is likewise locked once for the whole change.
  auto old = selected_;
  auto delegate = this->delegate();
  const bool switchesContent = delegate && delegate->respondsToSwitchContent();
  if (delegate && old) delegate->tabViewWillDeselectItem(*this, *old);
  if (delegate && item) delegate->tabViewWillSelectItem(*this, *item);
  auto found = std::find(items_.begin(), items_.end(), item);
  // An item that is not in the list is still selected, but the index stays where it was.
  if (item && found != items_.end() && !noCrossSetting_) {
    noCrossSetting_ = true;
    setSelectedIndex(found - items_.begin());
    noCrossSetting_ = false;
  }
  std::shared_ptr<platform::View> oldContent;
  if (!switchesContent) {
    stopObserving();
    if (old && old->hasView() && old->view()->superview() == this) oldContent = old->view();
  }
  // Selecting the same item again skips the flags, yet the delegate still gets its will and did
  // calls, with that item on both sides.
  if (item != old) {
    if (old) old->setIsSelectedItem(false);
    selected_ = item;
    if (item) item->setIsSelectedItem(true);
  }
  if (switchesContent) {
    delegate->tabViewSwitchContent(*this, old, item);
  } else if (item) {
    if (auto content = item->view()) {
      if (auto parent = parentViewController()) {
        // The old controller leaves the parent before the new one joins, and both happen before
        // the new view enters the content area.
        if (old && old->viewController()) old->viewController()->removeFromParentViewController();
        if (auto controller = item->viewController()) parent->addChildViewController(controller);
      }
      replaceContentView(oldContent != content ? oldContent : nullptr, content);
    }
    // Registered after the content is in place, so the exchange above is not reported, just later
    // changes of the item's view. The view is remembered because a report arrives when the item no
    // longer has the outgoing one.
    observed_ = item;
    observedView_ = item->hasView() ? item->view() : nullptr;
    platform::KeyValueObserving::addObserver(item, sharedObserver(), kQNTabViewItemViewKey, 0,
                                             &kObservedItemViewContext);
  }
  if (delegate && old) delegate->tabViewDidDeselectItem(*this, *old);
  if (delegate && item) delegate->tabViewDidSelectItem(*this, *item);
  if (!noCrossSetting_) redrawStrip();
}

void QNTabView::stopObserving() {
  if (!observed_) return;
  platform::KeyValueObserving::removeObserver(*observed_, this, kQNTabViewItemViewKey,
                                              &kObservedItemViewContext);
  observed_.reset();
  observedView_.reset();
}

void QNTabView::observeValueForKeyPath(const std::string&,
                                       const std::shared_ptr<platform::Object>& object,
                                       const platform::KeyValueChange&, const void* context) {
  if (context != &kObservedItemViewContext || object != observed_) return;
  auto incoming = observed_->hasView() ? observed_->view() : nullptr;
  auto outgoing = observedView_;
  observedView_ = incoming;
  replaceContentView(outgoing, incoming);
}

void QNTabView::replaceContentView(const std::shared_ptr<platform::View>& outgoing,
                                   const std::shared_ptr<platform::View>& incoming) {
  // An incoming view that is already here stays put and just the outgoing one goes; a null
  // incoming view takes the outgoing one away without a successor.
  if (incoming && incoming->superview() != this) {
    incoming->setFrame(itemRectForViewRect(bounds()));
    // Both sizes follow the tab view while the origin stays below the strip: with a row of 32,
    // growing the height from 200 to 250 takes the content from 168 to 218.
    incoming->setAutoresizingMask(platform::kViewWidthSizable | platform::kViewHeightSizable);
    if (outgoing && outgoing->superview() == this) {
      replaceSubview(outgoing, incoming);
    } else {
      addSubview(incoming);
    }
    return;
  }
  if (outgoing && outgoing != incoming) outgoing->removeFromSuperview();
}

bool QNTabView::selectTabItemWithIdentifier(const std::string& identifier) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The first match wins when identifiers repeat; without a match the selection stays.
    if (items_[i]->identifier() == identifier) {
      setSelectedIndex(static_cast<std::int64_t>(i));
      return true;
    }
  }
  return false;
}

std::string QNTabView::selectedTabIdentifier() const {
  return selected_ ? selected_->identifier() : std::string();
}

void QNTabView::setLeftAccessoryView(const std::shared_ptr<platform::View>& view) {
  if (view == leftAccessory_) return;
  if (leftAccessory_) leftAccessory_->removeFromSuperview();
  leftAccessory_ = view;
  if (!view) return;
  const platform::Size size = view->bounds().size;
  // Centred in the row: a view 20 high in a row of 32 sits 6 from the top. Later changes of the
  // margin or row height do not move a view already placed.
  view->setFrame({{accessoryMargin_, std::floor((rowHeight_ - size.height) / 2)}, size});
  view->setAutoresizingMask(platform::kViewMinYMargin);
  addSubview(view);
  setNeedsLayout(true);
}

void QNTabView::redrawStrip() { setNeedsDisplayInRect(tabRectForViewRect(bounds())); }

// --- Mouse ------------------------------------------------------------------

void QNTabView::mouseDown(const platform::UIEvent& event) { handleMouseEvent(event, false); }
void QNTabView::mouseDragged(const platform::UIEvent& event) { handleMouseEvent(event, false); }
void QNTabView::mouseUp(const platform::UIEvent& event) { handleMouseEvent(event, true); }

void QNTabView::handleMouseEvent(const platform::UIEvent& event, bool up) {
  const platform::Point point = convertPointFromView(event.locationInWindow(), nullptr);
  std::int64_t hit = -1;
  enumerateItemsWithBlock(
      [&](const auto&, const platform::Rect& rect, std::int64_t index, std::int64_t, bool, bool&) {
        if (mouseInRect(point, rect)) hit = index;
      });
  // Dragging off the tabs gives -1 and clears the highlight; dragging onto another tab presses
  // that one. The release therefore acts on the tab under the pointer, not on the one first
  // pressed.
  if (hit != pressedIndex_) {
    pressedIndex_ = hit;
    redrawStrip();
  }
  if (up && hit >= 0) {
    // Cleared before the delegate is asked, so a refusal leaves no tab looking pressed.
    pressedIndex_ = -1;
    redrawStrip();
    const auto& item = items_[static_cast<std::size_t>(hit)];
    auto delegate = this->delegate();
    if (delegate && !delegate->tabViewShouldSelectItem(*this, *item)) return;
    setSelectedIndex(hit);
    // Reached after an accepted click; selecting by index, item or identifier leaves the preferred
    // identifier alone.
    preferredIdentifier_ = item->identifier();
  }
  // The three mouse handlers share this method, so the type check is what keeps drags and releases
  // from starting a window drag.
  if (emptySpaceMovesWindow_ && hit < 0 && event.type() == platform::kUIEventTypeLeftMouseDown) {
    if (auto window = this->window()) window->performWindowDragWithEvent(event);
  }
}

// --- Drawing ------------------------------------------------------------------

void QNTabView::drawRect(const platform::Rect& dirtyRect) {
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  const platform::Rect strip = tabRectForViewRect(bounds());
  if (drawsBackground_) {
    const platform::Rect content = itemRectForViewRect(bounds());
    if (platform::rectIntersection(content, dirtyRect)) {
      context->setFillColor(*platform::Color::windowBackgroundColor());
      context->fillRect(content);
    }
    context->setFillColor(*platform::Color::whiteColor());
    context->fillRect(strip);
  }
  auto accent =
      QNTheme::sharedTheme()->systemActiveColorForUIState(QNViewTools::themeUIState(*this), 1.0);
  platform::Rect underline{};
  enumerateItemsWithBlock([&](const std::shared_ptr<QNTabViewItem>& item,
                              const platform::Rect& rect, std::int64_t index, std::int64_t,
                              bool selected, bool&) {
    platform::Value attributes = textAttributesForItem(item.get(), selected);
    const std::string title = item->title();
    if (style_ == 1) {
      auto path = platform::BezierPath::roundedRect(platform::insetRect(rect, 2, 4),
                                                    kHighlightRadius, kHighlightRadius);
      if (selected) {
        context->setFillColor(*accent);
        path->fill();
        attributes = withColor(attributes, platform::Color::whiteColor());
      } else {
        attributes = withColor(attributes, platform::Color::deviceWhite(0.1, 1));
      }
      // Laid over the fill and under the title, so the title is not darkened.
      if (index == pressedIndex_) {
        context->setFillColor(
            *platform::Color::blackColor()->colorWithAlphaComponent(kPressedShade));
        path->fill();
      }
    } else if (style_ != 0) {
      return;
    }
    // Measured in the tab's own attributes, which can be narrower than the bold ones that sized
    // the tab; a title 40 wide in a tab of 52 starts 6 in.
    const platform::Size size = platform::StringDrawing::sizeWithAttributes(title, attributes);
    platform::StringDrawing::drawInRect(
        title,
        {{rect.origin.x + std::floor((rect.size.width - size.width) / 2),
          rect.origin.y + std::floor((rect.size.height - size.height) / 2)},
         size},
        attributes);
    if (style_ == 0 && selected) {
      // Painted after the loop, so no title is drawn over it. In a strip 32 high it covers 30 to
      // 32; when the selected tab was skipped, the height stays 0 and nothing is painted.
      underline = {{rect.origin.x, strip.size.height - kUnderlineHeight},
                   {rect.size.width, kUnderlineHeight}};
    }
  });
  if (underline.size.height > 0) {
    context->setFillColor(*accent);
    context->fillRect(underline);
  }
}

/*
 * Draws the main frame's document as laid-out text blocks and turns mouse, wheel and key events
 * into hover, press, focus, scrolling and clicks on the page's elements. Drawing, hit testing,
 * scrolling and focus moves go through pageLayout(), which builds the layout when first needed and
 * keeps it until the document or the view's size changes. Elements are held weakly and pass
 * through liveElement() before they are drawn as active or clicked, since the page may drop them.
 * Block frames are in page coordinates; subtracting scrollOffset_ from their y gives view
 * coordinates.
 */
#include "QNKit/Catalog/QNCatalogWebView.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"
#include "platform/web/DocumentTree.h"

namespace {

using platform::DocumentNode;

// Points one line of the wheel scrolls.
constexpr double kWheelLine = 16;
// Room kept above and below a control scrolled into view by the focus.
constexpr double kFocusMargin = 8;

// Tested beside the characters, so a key still counts when its event carries other characters.
constexpr std::uint16_t kKeyCodeReturn = 36;
constexpr std::uint16_t kKeyCodeTab = 48;
constexpr std::uint16_t kKeyCodeSpace = 49;
constexpr std::uint16_t kKeyCodeEnter = 76;

}  // namespace

QNCatalogWebView::QNCatalogWebView(platform::Rect frame,
                                   std::unique_ptr<platform::WebPageHost> host)
    : HoverTrackingView(frame), host_(std::move(host)) {}

// The hovered, pressed and focused elements are left as they are; liveElement() filters out those
// the new document no longer holds.
void QNCatalogWebView::pageDidChange() {
  // Laid out again when next drawn or asked about, not on every change.
  layout_.reset();
  setNeedsDisplay(true);
}

void QNCatalogWebView::setFrame(const platform::Rect& frame) {
  // Compared before the base class takes the new frame, after which the old size is gone. A mere
  // move keeps the layout.
  const bool resized = frame.size.width != this->frame().size.width ||
                       frame.size.height != this->frame().size.height;
  HoverTrackingView::setFrame(frame);
  if (resized) layout_.reset();
}

// The reference points into layout_, so it must not be held across a document change or a resize.
const QNCatalogPageDrawing::PageLayout& QNCatalogWebView::pageLayout() {
  // Only a rebuild has to bring the offset back in range. If a page shrinks from 900 to 500 points
  // in a 400 point view, an offset of 300 becomes 100.
  if (!layout_) {
    platform::DocumentTree* document = host_->mainFrame().document();
    layout_ = document ? QNCatalogPageDrawing::layoutTextBlocks(
                             QNCatalogPageDrawing::visibleTextBlocks(*document->document()),
                             bounds().size.width)
                       : QNCatalogPageDrawing::PageLayout{};
    // A page that got shorter (or a taller view) keeps the page in reach.
    scrollOffset_ =
        std::clamp(scrollOffset_, 0.0, std::max(0.0, layout_->height - bounds().size.height));
  }
  return *layout_;
}

double QNCatalogWebView::pageHeight() { return pageLayout().height; }

void QNCatalogWebView::drawRect(const platform::Rect& dirtyRect) {
  // The view says it is opaque, so it must cover its whole bounds even when there is no document.
  platform::Color::whiteColor()->setFill();
  platform::BezierPath::fillRect(bounds());
  if (!host_->mainFrame().document()) return;
  // These locals keep the elements alive while their raw pointers are in use below.
  const auto hovered = liveElement(hovered_);
  // A press dragged off its control loses the pressed look, though pressed_ still remembers it.
  const auto pressed = pressedInside_ ? liveElement(pressed_) : nullptr;
  const auto focused = isFirstResponder() ? liveElement(focused_) : nullptr;
  QNCatalogPageDrawing::drawLayout(pageLayout(),
                                   {bounds().origin.x, bounds().origin.y - scrollOffset_}, bounds(),
                                   {hovered.get(), pressed.get(), focused.get()});
}

std::shared_ptr<DocumentNode> QNCatalogWebView::liveElement(
    const std::weak_ptr<DocumentNode>& element) const {
  // A node can outlive its place in the page when something else holds it, so a successful lock is
  // not enough and the document is asked too.
  auto node = element.lock();
  platform::DocumentTree* document = host_->mainFrame().document();
  if (!node || !document || !document->document()->contains(*node)) return nullptr;
  return node;
}

std::shared_ptr<DocumentNode> QNCatalogWebView::elementAtPoint(platform::Point point) {
  const platform::Point inPage{point.x, point.y + scrollOffset_};
  // Blocks without an element are plain text and never hit. With overlapping frames the first in
  // layout order wins.
  for (const auto& placed : pageLayout().blocks) {
    if (placed.block.element && platform::pointInRect(inPage, placed.frame)) {
      return placed.block.element;
    }
  }
  return nullptr;
}

std::optional<platform::Rect> QNCatalogWebView::frameOfElementWithId(std::string_view id) {
  for (const auto& placed : pageLayout().blocks) {
    if (placed.block.element && placed.block.element->attribute("id") == id) {
      // May lie outside the visible bounds when the element is scrolled away.
      return platform::offsetRect(placed.frame, 0, -scrollOffset_);
    }
  }
  return std::nullopt;
}

std::shared_ptr<DocumentNode> QNCatalogWebView::focusedElement() const {
  return liveElement(focused_);
}

bool QNCatalogWebView::isFirstResponder() const {
  const auto window = this->window();
  return window && window->firstResponder().get() == this;
}

platform::Point QNCatalogWebView::pointOf(const platform::UIEvent& event) const {
  return convertPointFromView(event.locationInWindow(), nullptr);
}

// ---- The mouse.

void QNCatalogWebView::mouseDown(const platform::UIEvent& event) {
  const auto element = elementAtPoint(pointOf(event));
  // A press on plain text empties pressed_, but leaves the focus where it was.
  pressed_ = element;
  pressedInside_ = static_cast<bool>(element);
  setHoveredElement(element);
  // As in a browser, a pressed control takes the focus.
  if (element) focused_ = element;
  setNeedsDisplay(true);
}

void QNCatalogWebView::mouseDragged(const platform::UIEvent& event) {
  const auto pressed = liveElement(pressed_);
  const bool inside = pressed && elementAtPoint(pointOf(event)) == pressed;
  // Redraws only when the pointer crosses the control's edge. Coming back inside before the
  // release makes it look pressed again.
  if (inside != pressedInside_) {
    pressedInside_ = inside;
    setNeedsDisplay(true);
  }
}

void QNCatalogWebView::mouseUp(const platform::UIEvent& event) {
  const auto pressed = liveElement(pressed_);
  // Forgotten before the click is passed on, because the page's listeners may change the document
  // while it runs. The local pointer keeps the element alive until then.
  pressed_.reset();
  pressedInside_ = false;
  setNeedsDisplay(true);
  // A click is a press and a release on the same control.
  if (pressed && elementAtPoint(pointOf(event)) == pressed) host_->clickElement(pressed);
}

void QNCatalogWebView::mouseMoved(const platform::UIEvent& event) {
  setHoveredElement(elementAtPoint(pointOf(event)));
}

void QNCatalogWebView::setIsHovered(bool hovered) {
  HoverTrackingView::setIsHovered(hovered);
  // The pointer has left the view, so the last element under it must not stay highlighted.
  if (!hovered) setHoveredElement(nullptr);
}

void QNCatalogWebView::setHoveredElement(const std::shared_ptr<DocumentNode>& element) {
  // An expired element compares equal to null, so clearing it again asks for no redraw.
  if (hovered_.lock() == element) return;
  hovered_ = element;
  setNeedsDisplay(true);
}

// ---- Scrolling.

void QNCatalogWebView::scrollWheel(const platform::UIEvent& event) {
  // A positive delta moves the content down, towards its top.
  scrollTo(scrollOffset_ - event.deltaY() * kWheelLine);
}

void QNCatalogWebView::scrollTo(double offset) {
  // Zero for a page shorter than the view. A 900 point page in a 400 point view has a limit of
  // 500, so a wheel delta of -3 at offset 480 asks for 528 and stops at 500.
  const double limit = std::max(0.0, pageLayout().height - bounds().size.height);
  offset = std::clamp(offset, 0.0, limit);
  if (offset == scrollOffset_) return;
  scrollOffset_ = offset;
  setNeedsDisplay(true);
}

void QNCatalogWebView::scrollToShow(const DocumentNode& element) {
  for (const auto& placed : pageLayout().blocks) {
    if (placed.block.element.get() != &element) continue;
    const double top = platform::minY(placed.frame) - kFocusMargin;
    const double bottom = platform::maxY(placed.frame) + kFocusMargin;
    // Scrolls no further than needed, and not at all for a control already in view with its
    // margins. A control at 600 to 620 in a 400 point view at offset 0 has its bottom at 628 and
    // scrolls to 228. scrollTo() clamps margins that reach past the page's ends.
    if (top < scrollOffset_) {
      scrollTo(top);
    } else if (bottom > scrollOffset_ + bounds().size.height) {
      scrollTo(bottom - bounds().size.height);
    }
    return;
  }
}

// ---- The keyboard.

void QNCatalogWebView::keyDown(const platform::UIEvent& event) {
  const std::string& characters = event.charactersIgnoringModifiers();
  const std::uint16_t code = event.keyCode();
  const bool shift = event.modifierFlags() & platform::kUIEventModifierFlagShift;
  if (characters == "\t" || characters == "\x19" || code == kKeyCodeTab) {
    // The \x19 character means backwards even when the event lacks the Shift flag.
    moveFocus(!shift && characters != "\x19");
    return;
  }
  const bool activates = characters == "\r" || characters == "\x03" || characters == " " ||
                         code == kKeyCodeReturn || code == kKeyCodeEnter || code == kKeyCodeSpace;
  if (activates) {
    // With no live focused element the key goes on to the base class, like any other key not
    // handled here.
    if (const auto focused = liveElement(focused_)) {
      host_->clickElement(focused);
      return;
    }
  }
  HoverTrackingView::keyDown(event);
}

void QNCatalogWebView::moveFocus(bool forward) {
  std::vector<std::shared_ptr<DocumentNode>> controls;
  for (const auto& placed : pageLayout().blocks) {
    if (placed.block.element) controls.push_back(placed.block.element);
  }
  // Also keeps the remainders below from dividing by zero.
  if (controls.empty()) return;
  const auto focused = liveElement(focused_);
  const auto at = std::find(controls.begin(), controls.end(), focused);
  std::size_t next;
  // Nothing focused, or a focused element no longer drawn: start from the end that the direction
  // comes from.
  if (at == controls.end()) {
    next = forward ? 0 : controls.size() - 1;
  } else {
    // The size is added before one is taken away, so the unsigned index cannot wrap. Going back
    // from 0 among 3 controls gives (0 + 3 - 1) % 3 = 2.
    const auto index = static_cast<std::size_t>(at - controls.begin());
    // Past the last one the focus goes round to the first.
    next =
        forward ? (index + 1) % controls.size() : (index + controls.size() - 1) % controls.size();
  }
  focused_ = controls[next];
  scrollToShow(*controls[next]);
  setNeedsDisplay(true);
}

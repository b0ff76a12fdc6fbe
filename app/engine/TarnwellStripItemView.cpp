/*
 * Shows an icon in a sublayer whose size and glow follow the hover and press flags, and runs the
 * item's action when a mouse button is released over it. Tracking and mouse handlers don't touch
 * the icon layer themselves: they change a flag and mark the view's layer as needing layout. The
 * layout manager's callback then reads the flags and applies the frame and shadow. A release runs
 * the action only while the item is hovered.
 */
#include "app/engine/TarnwellStripItemView.h"

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/controls/QNBlockLayerLayoutManager.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/UIEvent.h"

namespace {

constexpr double kStripItemIconInset = 20;
constexpr double kStripItemHoveredIconInset = 15;
constexpr double kStripItemPressedIconInset = 30;
constexpr double kStripItemGlowRadius = 10;
// The right button's bit among the pressed mouse buttons.
constexpr std::uint32_t kStripItemRightButtonBit = 2;

// The dictionary test comes first, so the key is looked up only in user information that is a
// dictionary. It serves both tracking areas and the events they deliver.
bool stripItemHasOwnTrackingKey(const platform::Value& userInfo) {
  return userInfo.isDictionary() &&
         !userInfo[platform::Value(kTarnwellStripItemViewTrackingArea)].isNone();
}

}  // namespace

std::shared_ptr<TarnwellStripItemView> TarnwellStripItemView::init() {
  return std::make_shared<TarnwellStripItemView>();
}

TarnwellStripItemView::TarnwellStripItemView(platform::Rect frame) : Button(frame) {
  runtimeClass();
  sharedInit();
}

TarnwellStripItemView::~TarnwellStripItemView() {
  // The layout callback reaches this item; its layer may outlive it.
  if (auto own = layer()) own->setLayoutManager(nullptr);
}

const std::shared_ptr<platform::Class>& TarnwellStripItemView::runtimeClass() {
  // Built once, on the first call. The constructor calls this function, so the class exists before
  // an item sets up its layer.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<TarnwellStripItemView>("TarnwellStripItemView",
                                                    platform::Button::runtimeClass())
          .commit();
  return cls;
}

void TarnwellStripItemView::sharedInit() {
  hasCloseIcon_ = false;
  auto own = platform::Layer::layer();
  // The callback captures a bare pointer because shared_from_this cannot be used while the
  // constructor is still running.
  own->setLayoutManager(QNBlockLayerLayoutManager::blockLayoutManagerWithOwner(
      nullptr, [this](QNBlockLayerLayoutManager&, const std::shared_ptr<platform::Object>&,
                      platform::Layer& laidOut) { layoutSubLayersOfLayer(laidOut); }));
  setLayer(own);
  setWantsLayer(true);
  own->setNeedsLayout();
}

// For bounds of 100 by 100 the icon is 60 wide at rest, 70 when hovered and 40 when hovered and
// pressed. The press flags count only under hover, so dragging off a pressed icon brings it back
// to the resting size.
platform::Rect TarnwellStripItemView::frameRectForImage() const {
  double inset = kStripItemIconInset;
  if (isHovered_) {
    inset = pressedIcon_ || enteredWithRightMouseButtonPressed_ ? kStripItemPressedIconInset
                                                                : kStripItemHoveredIconInset;
  }
  return platform::insetRect(bounds(), inset, inset);
}

void TarnwellStripItemView::setNeedsIconLayout() {
  if (auto own = layer()) own->setNeedsLayout();
}

void TarnwellStripItemView::layoutSubLayersOfLayer(platform::Layer& laidOut) {
  const platform::Rect r = frameRectForImage();
  if (!imageLayer_) {
    imageLayer_ = platform::Layer::layer();
    // Taken once: a later image does not reach the layer.
    if (image_) imageLayer_->setContents(platform::Value(image_));
  }
  imageLayer_->setFrame(r);
  if (isHovered_) {
    // Uses the same condition as the inset in frameRectForImage; keep the two in step, or the glow
    // colour and the icon size will disagree.
    const bool pressed = pressedIcon_ || enteredWithRightMouseButtonPressed_;
    imageLayer_->setShadowColor(pressed ? platform::Color::calibratedRGB(0.42f, 0.69f, 0.96f, 1)
                                        : platform::Color::whiteColor());
    imageLayer_->setShadowOffset({0, 0});
    imageLayer_->setShadowRadius(kStripItemGlowRadius);
    imageLayer_->setShadowOpacity(1);
  } else {
    imageLayer_->setShadowOpacity(0);
  }
  // Layout runs many times, but the icon layer is attached only when it isn't already a child of
  // this layer.
  if (imageLayer_->superlayer() != &laidOut) laidOut.addSublayer(imageLayer_);
}

void TarnwellStripItemView::setIsHovered(bool hovered) {
  // The scope has to open before the flag is assigned, so that observers are told around the
  // change. Layout, unlike the notification, is requested only when the value differs.
  platform::KeyValueChangeScope scope(*this, "isHovered");
  const bool changed = hovered != isHovered_;
  isHovered_ = hovered;
  if (changed) setNeedsIconLayout();
}

void TarnwellStripItemView::updateTrackingAreas() {
  // Walks a copy of the list, because removing an area changes the original. The owner and key
  // tests leave areas that were added for other purposes in place.
  for (const auto& area : std::vector(trackingAreas())) {
    if (area->owner().get() == this && stripItemHasOwnTrackingKey(area->userInfo()))
      removeTrackingArea(area);
  }
  const platform::Point p = QNViewTools::currentMousePositionRelativeToView(*this);
  const platform::Rect r = frameRectForImage();
  const bool wasHovered = isHovered_;
  platform::TrackingAreaOptions options =
      platform::kTrackingMouseEnteredAndExited | platform::kTrackingMouseMoved |
      platform::kTrackingActiveAlways | platform::kTrackingEnabledDuringMouseDrag;
  if (mouseInRect(p, r)) {
    // Covers a pointer that is already over the icon when the area is rebuilt, with the right
    // button held.
    if (platform::UIEvent::pressedMouseButtons() & kStripItemRightButtonBit)
      enteredWithRightMouseButtonPressed_ = true;
    setIsHovered(true);
    // The pointer is already inside, so the new area should report its exit without waiting for an
    // entry first.
    options |= platform::kTrackingAssumeInside;
  } else {
    enteredWithRightMouseButtonPressed_ = false;
    setIsHovered(false);
  }
  addTrackingArea(std::make_shared<platform::TrackingArea>(
      r, options, std::static_pointer_cast<platform::Responder>(shared_from_this()),
      platform::Value::dictionary({{platform::Value(kTarnwellStripItemViewTrackingArea), true}})));
  if (isHovered_ != wasHovered) setNeedsIconLayout();
  Button::updateTrackingAreas();
}

void TarnwellStripItemView::mouseEntered(const platform::UIEvent& event) {
  // Events from areas without the item's key belong to the base class and must not change the
  // hover state here.
  if (!stripItemHasOwnTrackingKey(event.userData())) return Button::mouseEntered(event);
  // Set before the hover flag, so observers of isHovered already see how the pointer arrived.
  if (platform::UIEvent::pressedMouseButtons() & kStripItemRightButtonBit)
    enteredWithRightMouseButtonPressed_ = true;
  setIsHovered(true);
}

void TarnwellStripItemView::mouseExited(const platform::UIEvent& event) {
  if (!stripItemHasOwnTrackingKey(event.userData())) return Button::mouseExited(event);
  setIsHovered(false);
  enteredWithRightMouseButtonPressed_ = false;
}

void TarnwellStripItemView::mouseDown(const platform::UIEvent&) {
  // No button tracking: the strip's own action is never sent for an item.
  pressedIcon_ = true;
  setNeedsIconLayout();
}

void TarnwellStripItemView::runActionIfHovered() {
  if (isHovered_ && actionBlock_) {
    auto keepAlive = shared_from_this();
    actionBlock_(*this);
  }
}

// A release away from the icon skips the action but still ends the press. The flag stays set while
// the action runs, so the block can still read pressedIcon as true.
void TarnwellStripItemView::mouseUp(const platform::UIEvent&) {
  if (!pressedIcon_) return;
  runActionIfHovered();
  if (pressedIcon_) {
    pressedIcon_ = false;
    setNeedsIconLayout();
  }
}

// Does nothing on purpose of the right press itself: the base class doesn't get it, and the flag
// that rightMouseUp checks is set by entering or by a tracking update.
void TarnwellStripItemView::rightMouseDown(const platform::UIEvent&) {}

void TarnwellStripItemView::rightMouseUp(const platform::UIEvent&) {
  // Without a recorded arrival with the right button held, the release is ignored even when the
  // pointer is over the icon.
  if (!enteredWithRightMouseButtonPressed_) return;
  runActionIfHovered();
  if (enteredWithRightMouseButtonPressed_) {
    enteredWithRightMouseButtonPressed_ = false;
    setNeedsIconLayout();
  }
}

void TarnwellStripItemView::drawRect(const platform::Rect&) {
  if (image_) image_->drawInRect(bounds(), {}, platform::CompositingOperation::SourceOver, 1, true);
}

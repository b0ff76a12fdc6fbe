/*
 * Connects a pop-up button to a list controller, so that pressing the button opens the list and a
 * picked item becomes the button's title and image. The factory wires the press to openPopup,
 * which installs a result handler on the controller before showing it. Without a controller the
 * button opens nothing.
 */
#include "QNKit/lists/QNItemListPopUpView.h"

#include "QNKit/Kernel/QNBlockAction.h"
#include "QNKit/NSCategories/QNViewTools.h"

std::shared_ptr<QNItemListPopUpView> QNItemListPopUpView::make(platform::Rect frame) {
  auto view = std::make_shared<QNItemListPopUpView>(frame);
  // The weak reference needs a shared_ptr that already owns the view, so the wiring is done here
  // and not in the constructor. It also keeps the action from holding its own view alive.
  std::weak_ptr<QNItemListPopUpView> weak = view;
  auto action = QNBlockAction::assignBlockAction(
      [weak](QNBlockAction&, const std::shared_ptr<platform::Object>&) {
        if (auto self = weak.lock()) self->openPopup();
      },
      view);
  // Set directly: this class has no record of its own in the class registry.
  view->setTarget(action);
  view->setAction("performActionBlock");
  return view;
}

QNItemListPopUpView::QNItemListPopUpView(platform::Rect frame) : QNPopUpButtonView(frame) {}

QNItemListPopUpView::~QNItemListPopUpView() {
  if (viewController_) viewController_->setResultHandler(nullptr);
}

void QNItemListPopUpView::setSelectedItem(Item item) {
  selectedItem_ = std::move(item);
  // The height is read before sizeToFit can change it. A button 24 high asks for a 24 by 24 image.
  const double h = frame().size.height;
  if (viewController_) {
    setImage(viewController_->imageForItem(selectedItem_, {h, h}));
    setTitle(viewController_->titleForItem(selectedItem_));
  }
  sizeToFit();
  setNeedsDisplay(true);
}

void QNItemListPopUpView::openPopup() {
  if (!viewController_) return;
  viewController_->setMinPopupWidth(frame().size.width);
  std::weak_ptr<platform::View> weak = std::static_pointer_cast<platform::View>(shared_from_this());
  viewController_->setResultHandler(
      [weak](QNItemListViewController& controller, const Item& item, bool closed) {
        auto self = std::static_pointer_cast<QNItemListPopUpView>(weak.lock());
        if (!self) return;
        // The owner's handler runs first, so during that call the button still holds the previous
        // item. It is copied beforehand, so it may replace itself. A result with closed set is
        // passed on but leaves the selection as it was.
        if (auto handler = self->resultHandler_) handler(controller, item, closed);
        if (!closed) {
          self->setSelectedItem(item);
          self->setNeedsDisplay(true);
        }
      });
  viewController_->showRelativeToRect(bounds(),
                                      std::static_pointer_cast<platform::View>(shared_from_this()),
                                      platform::RectEdge::MaxY, false);
  setNeedsDisplay(true);
}

bool QNItemListPopUpView::isHighlighted() const {
  const auto& popover = viewController_ ? viewController_->popover() : nullptr;
  // The button stays highlighted for as long as its popover is shown, not just while it is
  // pressed.
  return QNPopUpButtonView::isHighlighted() || (popover && popover->isShown());
}

QNThemeUIState QNItemListPopUpView::themeUIState() const {
  return QNViewTools::themeUIState(*this);
}
